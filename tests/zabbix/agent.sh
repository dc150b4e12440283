# shellcheck shell=bash
# shellcheck disable=SC2154 # repo, bin and work: set by tests/lib/wine.sh, sourced first
# Sourced by the Zabbix suites after wine.sh: Debian's zabbix_agent2 with a
# configuration of its own in the working folder (log, pid and sockets
# there too) and the shipped UserParameter lines of contrib/zabbix, which
# run zqmon under Wine against the simulated driver.
#
#   agent_lines            the shipped lines as the agent here runs them ($work/zq_ioc.conf)
#   agent_config PORT      $work/agent.conf listening on 127.0.0.1:PORT
#   start_agent            the agent on a free port ($agent_port, $agent_pid), or status 1
#   stop_agent             stopped by its pid (registered with at_exit)
agent_contrib=$repo/contrib/zabbix
agent_pid=""
agent_port=""

# zqmon.exe's path as the shipped lines name it: where the x64 package
# installs it (packaging/layout.cmake).
zqmon_windows_path() {
    local folder exe
    folder=$(sed -n 's/^set(ZQ_PACKAGE_FOLDER "\(.*\)")$/\1/p' "$repo/packaging/layout.cmake")
    exe=$(sed -n 's/^set(ZQ_PACKAGE_ZQMON "\(.*\)")$/\1/p' "$repo/packaging/layout.cmake")
    printf 'C:\\Program Files\\%s\\%s' "$folder" "${exe//\//\\}"
}

# The Windows path of zqmon.exe becomes wine and the build's zqmon.exe,
# Windows' null device Linux's; the rest of each line is the agent's as
# shipped.
agent_lines() {
    local exe
    exe=$(zqmon_windows_path | sed 's/[\\.()]/\\&/g')
    sed -e "s|\"$exe\"|wine '$bin/zqmon.exe'|" -e 's|2>NUL$|2>/dev/null|' \
        "$agent_contrib/zq_ioc.conf" >"$work/zq_ioc.conf"
}

agent_config() { # agent_config PORT
    cat >"$work/agent.conf" <<CONF
LogType=file
LogFile=$work/agent.log
PidFile=$work/agent.pid
ControlSocket=$work/agent.sock
PluginSocket=$work/agent-plugin.sock
Server=127.0.0.1
ListenIP=127.0.0.1
ListenPort=$1
Hostname=zq-test
EnablePersistentBuffer=0
Timeout=30
Include=$work/zq_ioc.conf
CONF
}

agent_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_agent() {
    local _
    for _ in 1 2 3; do
        agent_port=$(free_port 32767) # the agent takes a ListenPort of 1024..32767 only
        agent_config "$agent_port"
        WINEPATH="Z:${bin//\//\\}" zabbix_agent2 -c "$work/agent.conf" -f </dev/null \
            >>"$work/agent.stdout" 2>&1 &
        agent_pid=$!
        wait_for 20 agent_listening "$agent_port" && return 0
        stop_agent
    done
    return 1
}

stop_agent() {
    [ -n "$agent_pid" ] || return 0
    kill "$agent_pid" 2>/dev/null
    # bounded: an agent that ignores TERM for 10 s is killed
    for _ in $(seq 1 40); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.25; done
    kill -9 "$agent_pid" 2>/dev/null
    wait "$agent_pid" 2>/dev/null
    agent_pid=""
}
at_exit stop_agent
