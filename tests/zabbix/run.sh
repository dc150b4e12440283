#!/usr/bin/env bash
# The Zabbix integration against the real agent: Debian's zabbix_agent2,
# started here with its own configuration on 127.0.0.1 and a free port
# (pid, log and sockets in the working folder, stopped by process id on
# every way out), runs the shipped UserParameter lines, which run zqmon
# under Wine against the simulated driver. The items are read over the
# agent's passive protocol and checked against zqmon's own output and the
# template (contrib/zabbix). Ends with one line "N passed, N failed".
#
#   tests/zabbix/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/zabbix.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init zabbix
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools zabbix_agent2 wine node /usr/bin/python3
here=$repo/tests/zabbix
contrib=$repo/contrib/zabbix
template=$contrib/zq_ioc_zabbix6.yaml
py=/usr/bin/python3 # Debian's, with python3-jsonpath-rw and python3-yaml
mkdir -p "$out"

# shellcheck source=tests/zabbix/agent.sh
. "$here/agent.sh"

# ---- the shipped lines, the agent's configuration --------------------------

keys=$(sed -n 's/^UserParameter=\([^,]*\),.*/\1/p' "$contrib/zq_ioc.conf" | tr '\n' ' ')
check_eq "zq_ioc.conf: UserParameter lines for zq.discovery and zq.status" \
    "zq.discovery zq.status " "$keys"
agent_lines
check "every shipped command names the installed zqmon.exe and keeps stderr out of the value" \
    eval "! grep '^UserParameter=' '$work/zq_ioc.conf' | grep -v \"wine '$bin/zqmon.exe' .* 2>/dev/null\$\" | grep -q ."

start_session
sim reset

# zqmon's own answers, for comparison.
zq show --json && cp "$out/stdout" "$work/show.json"
check "zqmon show --json at the start state" test "$rc" = 0
zq discover --zabbix && cp "$out/stdout" "$work/discover.json"
check "zqmon discover --zabbix at the start state" test "$rc" = 0

export WINEPATH="Z:${bin//\//\\}"

# ---- in process: zabbix_agent2 -t ------------------------------------------

agent_config 10050 # -t listens on nothing
timeout -k 5 120 zabbix_agent2 -c "$work/agent.conf" -t zq.discovery \
    >"$out/t.raw" 2>"$out/t.err" </dev/null
rc=$?
tr -d '\r' <"$out/t.raw" >"$out/t.out"
check "zabbix_agent2 -t zq.discovery runs the shipped line (exit $rc)" \
    eval "[ $rc = 0 ] && grep -q '^zq.discovery *\[s|\[{\"{#SENSOR}\":\"in0\"' '$out/t.out'"

# ---- the running agent ------------------------------------------------------

if ! start_agent; then
    fail "zabbix_agent2 listens on 127.0.0.1 (see $work/agent.log)"
    tail -n 20 "$work/agent.log" 2>/dev/null | sed 's/^/  /'
    finish
fi
port=$agent_port
pass "zabbix_agent2 listens on 127.0.0.1:$port"

get() { # get KEY FILE: one passive check, the value in FILE
    timeout -k 5 90 "$py" "$here/zbx_get.py" 127.0.0.1 "$port" "$1" >"$2.raw" 2>"$2.err"
    local status=$?
    tr -d '\r' <"$2.raw" >"$2"
    return $status
}

check "the agent answers zq.discovery over the passive protocol" get zq.discovery "$work/lld.json"
check "zq.discovery follows the discovery rules (flat objects, {#UPPER} macros, scalars)" \
    "$py" "$here/template.py" lld "$work/lld.json"
check "zq.discovery: the sensors, labels, kinds, units and limits of discover --zabbix" \
    eval "[ \"\$(jq -S . '$work/lld.json')\" = \"\$(jq -S . '$work/discover.json')\" ]"
check "zq.discovery: every sensor, temp1 with its limit 70" \
    eval "[ \"\$(jq length '$work/lld.json')\" = 12 ] && jq -e '.[] | select(.\"{#SENSOR}\" == \"temp1\") | .\"{#MAX}\" == 70' '$work/lld.json' >/dev/null"

check "the agent answers zq.status over the passive protocol" get zq.status "$work/status.json"
check "zq.status is zqmon's document: show --json but for the time" \
    eval "[ \"\$(jq -S 'del(.time)' '$work/status.json')\" = \"\$(jq -S 'del(.time)' '$work/show.json')\" ]"
check "an unknown key is refused, the agent keeps running" \
    eval "! get zq.nothing '$work/none.txt' && grep -q 'ZBX_NOTSUPPORTED\|Unknown metric' '$work/none.txt.err' && kill -0 $agent_pid"

# ---- the template against these answers -----------------------------------

check "template: keys, masters, value maps, uuids and discovered macros resolve" \
    "$py" "$here/template.py" structure "$template" "$work/lld.json"
check "template: every JSONPath yields the value show --json has" \
    "$py" "$here/template.py" paths "$template" "$work/status.json" "$work/show.json" "$work/lld.json"
"$py" "$here/template.py" fired "$template" "$work/status.json" "$work/lld.json" >"$work/fired-start.txt"
check_eq "template: no trigger fires on the start state" "" "$(cat "$work/fired-start.txt")"

sim set temp1 85 # limit 70
check "the agent answers zq.status with temp1 at 85" \
    eval "get zq.status '$work/hot.json' && jq -e '.readings.temp1.value == 85' '$work/hot.json' >/dev/null"
"$py" "$here/template.py" fired "$template" "$work/hot.json" "$work/lld.json" >"$work/fired-hot.txt"
check_eq "template: temp1 at 85 fires its limit trigger (the discovered 70) and the board's; its critical state depends on the limit" \
    "ZQ: board critical or faulty
ZQ: temp1 (temperature 1) above 70 °C" "$(cat "$work/fired-hot.txt")"

sim set fan1 900rpm # reads as stopped
get zq.status "$work/stopped.json"
"$py" "$here/template.py" fired "$template" "$work/stopped.json" "$work/lld.json" >"$work/fired-fan.txt"
check "template: fan1 stopped fires its trigger below the discovered 2800 RPM" \
    grep -qx "ZQ: fan1 (fan 1) below 2800 RPM" "$work/fired-fan.txt"

sc stop zqgauge
get zq.status "$work/gone.json"
"$py" "$here/template.py" fired "$template" "$work/gone.json" "$work/lld.json" \
    >"$work/fired-gone.txt" 2>"$work/fired-gone.err"
check "no driver: zq.status says unreachable, the driver's trigger fires" \
    eval "jq -e '.driver.reachable == false' '$work/gone.json' >/dev/null && grep -qx 'ZQ: monitor driver not reachable' '$work/fired-gone.txt'"
sc start zqgauge

check_eq "the agent's pid file is in the working folder, its pid the one started" \
    "$agent_pid" "$(cat "$work/agent.pid" 2>/dev/null)"
pid=$agent_pid
stop_agent
check "the agent stopped by its pid" eval "! kill -0 $pid 2>/dev/null"

finish
