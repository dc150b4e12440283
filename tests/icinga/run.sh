#!/usr/bin/env bash
# The Icinga 2 definitions of the zqmon check. `icinga2 daemon -C` (its
# own constants point every path into the working folder) accepts a
# configuration that includes the shipped CheckCommand and example
# services; the command lines are assembled from the objects it validated,
# as Icinga assembles them, and run: zqmon under Wine against the simulated
# driver. Then the icinga2 daemon itself runs the same configuration with
# its checker and its API on 127.0.0.1 and a free port (certificate, state,
# logs and pid file in the working folder; nothing in /etc or /var): its
# checks run zqmon under Wine, they are forced through the API after each
# change of the board, and each service's state, output, performance data
# and command line are read back from the API, for an OK board, a warm and
# a hot temperature and no driver. The daemon runs as root (RunAsUser),
# the user that owns the Wine prefix (Wine refuses a prefix owned by
# another user); it is stopped by its process id on every way out. The
# plugins folder of the configuration is an empty one of the suite's, so
# no system plugin runs (the example host's ping check fails at once).
# Ends with one line "N passed, N failed".
#
#   tests/icinga/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/icinga.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init icinga
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools icinga2 wine /usr/bin/python3 curl jq
here=$repo/tests/icinga
py=/usr/bin/python3
mkdir -p "$out" "$work/icinga"/{data/certs,log,cache,spool,run,plugins}
export WINEPATH="Z:${bin//\//\\}"

# zqmon as the check runs it on the PC: the test's hosts point zqmon_path
# here. The daemon's checks start with the daemon's environment: the
# wrapper names the suite's Wine itself.
cat >"$work/zqmon" <<WRAP
#!/bin/sh
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPATH='$WINEPATH' HOME='$HOME'
unset DISPLAY
exec timeout -k 10 120 wine '$bin/zqmon.exe' "\$@" </dev/null 2>/dev/null
WRAP
chmod +x "$work/zqmon"
winpath() { echo "Z:${1//\//\\}"; }
cat >"$work/zqmon.toml" <<'TOML'
[temp3]
warning = "~:30"
TOML
config_win=$(winpath "$work/zqmon.toml")

# ---- validation --------------------------------------------------------------

i=$work/icinga
cat >"$i/main.conf" <<MAIN
const PluginDir = "$i/plugins"
const NodeName = "zq-test"
const ZoneName = "zq-test"
include <itl>
include <plugins>
include "$repo/contrib/icinga2/zqmon.conf"
include "$repo/contrib/icinga2/services.conf"

object Host "pc-ok" {
	check_command = "dummy"
	vars.zq_ioc = true
	vars.zqmon_path = "$work/zqmon"
}
/* every option of the check set */
object Host "pc-all" {
	check_command = "dummy"
	vars.zq_ioc = true
	vars.zqmon_path = "$work/zqmon"
	vars.zqmon_config = "${config_win//\\/\\\\}"
	vars.zqmon_warning = [ "fan1=3000.5:", "temp2=~:41" ]
	vars.zqmon_critical = [ "temp1=~:80" ]
	vars.zqmon_ignore = [ "fan3" ]
	vars.zqmon_allow_none = true
	vars.zqmon_timeout = 20
	vars.zqmon_verbose = true
}
/* ranges for every kind and for some kinds, as a site sets them */
object Host "pc-ranges" {
	check_command = "dummy"
	vars.zq_ioc = true
	vars.zqmon_path = "$work/zqmon"
	vars.zqmon_warning = "temp2=~:50"
	vars.zqmon_critical = [ "fan1=2000:" ]
	vars.zq_warning.temperatures = [ "temp1=~:60" ]
	vars.zq_warning.fans = "fan2=3000:"
	vars.zq_critical.flags = [ "ide" ]
}
MAIN
validate() {
    timeout -k 5 120 icinga2 daemon -C -c "$i/main.conf" \
        -DDataDir="$i/data" -DLogDir="$i/log" -DCacheDir="$i/cache" -DSpoolDir="$i/spool" \
        -DInitRunDir="$i/run" -DStatePath="$i/data/icinga2.state" \
        -DObjectsPath="$i/cache/icinga2.debug" -DVarsPath="$i/cache/icinga2.vars" \
        -DPidPath="$i/run/icinga2.pid" -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)" \
        >"$i/validate.log" 2>&1
}
if validate; then pass "icinga2 daemon -C accepts the shipped CheckCommand and example services"; else
    fail "icinga2 daemon -C accepts the shipped CheckCommand and example services"
    grep -i "critical\|error" "$i/validate.log" | head -n 20 | sed 's/^/  /'
    finish
fi
objects=$i/cache/icinga2.debug
check "validation ran no daemon: no pid file" test ! -e "$i/run/icinga2.pid"
# The example host and the three here, each with the board and three kinds.
check "the example services: the board and three kinds for each host with zq_ioc" \
    grep -q 'Instantiated 16 Services' "$i/validate.log"

start_session
sim reset

# Every option of `zqmon check --help` is an argument of the CheckCommand,
# but --format: Icinga reads the plugin line, the default, and nothing else.
zq check --help
sed -n 's/^ *\(-[a-zA-Z],\)\{0,1\}\(--[a-z-]*\).*/\2/p' "$out/stdout" |
    grep -vx -e '--help' -e '--version' -e '--format' >"$work/options.txt"
echo --config >>"$work/options.txt" # every command takes it
sort -o "$work/options.txt" "$work/options.txt"
"$py" "$here/assemble.py" "$objects" --arguments zqmon >"$work/arguments.txt"
same "the CheckCommand has an argument for every option of zqmon check" \
    "$work/arguments.txt" "$work/options.txt"

"$py" "$here/assemble.py" "$objects" pc-all "zq board" >"$work/all.argv"
cat >"$work/all.expected" <<ARGV
$work/zqmon
check
--config
$config_win
--allow-none
--critical
temp1=~:80
--ignore
fan3
--timeout
20
--verbose
--warning
fan1=3000.5:
--warning
temp2=~:41
ARGV
same "every var set: the arguments as Icinga orders and repeats them" \
    "$work/all.argv" "$work/all.expected"

# The host's general ranges, then each kind's: the board takes all of them,
# a kind's service its own kind's, so both give temp1 the same range.
for s in "zq board" "zq temperatures" "zq fans"; do
    echo "== $s"
    "$py" "$here/assemble.py" "$objects" pc-ranges "$s" | paste -sd ' ' | sed 's/ --ignore [a-z0-9]*//g'
done >"$work/ranges.argv"
cat >"$work/ranges.expected" <<ARGV
== zq board
$work/zqmon check --critical fan1=2000: --critical ide --timeout 10 --warning temp2=~:50 --warning fan2=3000: --warning temp1=~:60
== zq temperatures
$work/zqmon check --critical fan1=2000: --timeout 10 --warning temp2=~:50 --warning temp1=~:60
== zq fans
$work/zqmon check --critical fan1=2000: --timeout 10 --warning temp2=~:50 --warning fan2=3000:
ARGV
same "a host's ranges: the board takes every kind's, each kind its own, after the host's general ones" \
    "$work/ranges.argv" "$work/ranges.expected"

# ---- the checks run ---------------------------------------------------------

# run_service HOST SERVICE: the assembled command run; its line in
# $work/line, the exit status returned.
run_service() {
    local argv=()
    mapfile -t argv < <("$py" "$here/assemble.py" "$objects" "$1" "$2")
    "${argv[@]}" >"$work/line.raw"
    local status=$?
    tr -d '\r' <"$work/line.raw" >"$work/line"
    return $status
}
kinds=("zq board" "zq voltages" "zq fans" "zq temperatures")
states() { # states HOST: "SERVICE=STATUS ..." for the four services
    local s r=()
    for s in "${kinds[@]}"; do
        run_service "$1" "$s"
        r+=("$s=$?")
    done
    echo "${r[*]}"
}

check_eq "an OK board: every service of pc-ok OK" \
    "zq board=0 zq voltages=0 zq fans=0 zq temperatures=0" "$(states pc-ok)"
run_service pc-ok "zq board"
check "the OK line: ZQ OK with performance data" grep -q '^ZQ OK - 16 items within limits | ' "$work/line"
run_service pc-all "zq board"
rc=$?
check "every option set: WARNING for fan1, temp2 and the file's temp3, fan3 ignored, every item listed (exit $rc)" \
    eval "[ $rc = 1 ] && grep -q '^ZQ WARNING - warning: fan1 3000 RPM below 3000.5 RPM, temp2 42 C above 41 C, temp3 38 C above 30 C |' '$work/line' && ! grep -q 'fan3=' '$work/line' && grep -qx 'in0: ok' '$work/line'"
[ "$rc" = 1 ] || head -n 3 "$work/line" | sed 's/^/  /'

sim set temp1 85 # limit 70
check_eq "temp1 beyond its limit: the board and the temperatures CRITICAL, fans and voltages OK" \
    "zq board=2 zq voltages=0 zq fans=0 zq temperatures=2" "$(states pc-ok)"
run_service pc-ok "zq temperatures"
check "the CRITICAL line names temp1 above 70" \
    grep -q '^ZQ CRITICAL - critical: temp1 85 C above 70 C' "$work/line"
run_service pc-all "zq board"
check "pc-all's own critical range ~:80 still CRITICAL at 85" test $? = 2

# ---- the daemon ------------------------------------------------------------

sim reset # the board latched temp1 at 85

daemon_pid=""
stop_daemon() {
    [ -n "$daemon_pid" ] || return 0
    stop_tree "$daemon_pid"
    daemon_pid=""
}
at_exit stop_daemon

# The API's certificate: its own, its own CA (icinga2 pki, offline).
certs=$i/data/certs
timeout -k 5 60 icinga2 pki new-cert --cn zq-test --key "$certs/zq-test.key" --cert "$certs/zq-test.crt" \
    -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)" >"$i/pki.log" 2>&1 &&
    cp "$certs/zq-test.crt" "$certs/ca.crt"
check "icinga2 pki new-cert: the API's certificate in the working folder" test -s "$certs/ca.crt"
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')

write_daemon_config() { # write_daemon_config PORT
    cat >"$i/daemon.conf" <<DAEMON
include "$i/main.conf"
object Endpoint NodeName { }
object Zone ZoneName { endpoints = [ NodeName ] }
object CheckerComponent "checker" { }
object ApiListener "api" {
	bind_host = "127.0.0.1"
	bind_port = $1
}
object ApiUser "zq-test" {
	password = "$password"
	permissions = [ "*" ]
}
DAEMON
}
# api METHOD PATH [BODY]: one request to the daemon's API, its answer in
# $i/api.json; curl's status returned.
api() {
    curl -sS -m 20 --cacert "$certs/ca.crt" --resolve "zq-test:$port:127.0.0.1" \
        -u "zq-test:$password" -H 'Accept: application/json' -X "$1" \
        ${3:+-d "$3"} "https://zq-test:$port/v1/$2" >"$i/api.json" 2>"$i/api.err"
}
api_up() { api GET status/IcingaApplication && jq -e '.results[0].status.icingaapplication.app' "$i/api.json" >/dev/null; }

touch "$work/started"
for _ in 1 2 3; do
    port=$(free_port)
    write_daemon_config "$port"
    icinga2 daemon -c "$i/daemon.conf" \
        -DDataDir="$i/data" -DLogDir="$i/log" -DCacheDir="$i/cache" -DSpoolDir="$i/spool" \
        -DInitRunDir="$i/run" -DStatePath="$i/data/icinga2.state" \
        -DObjectsPath="$i/cache/daemon.debug" -DVarsPath="$i/cache/daemon.vars" \
        -DPidPath="$i/run/icinga2.pid" -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)" \
        </dev/null >>"$i/daemon.log" 2>&1 &
    daemon_pid=$!
    # a daemon that lost the port to another program ends: try another
    wait_for 60 eval 'api_up || ! kill -0 "$daemon_pid" 2>/dev/null'
    api_up && break
    stop_daemon
done
if [ -z "$daemon_pid" ]; then
    fail "the icinga2 daemon answers on its API (see $i/daemon.log)"
    grep -i "critical\|error" "$i/daemon.log" | head -n 20 | sed 's/^/  /'
    finish
fi
pass "the icinga2 daemon answers on its API at 127.0.0.1:$port"
check_eq "its pid file in the working folder names the daemon started" \
    "$daemon_pid" "$(cat "$i/run/icinga2.pid" 2>/dev/null)"

tested='host.name in [ "pc-ok", "pc-all", "pc-ranges" ]' # the hosts whose checks run zqmon
# results: the test hosts' services' last results, one object a line.
results() {
    api GET objects/services "$(jq -nc --arg f "$tested" '{filter: $f, attrs: ["last_check_result"]}')" &&
        jq -c '.results[] | {name, r: .attrs.last_check_result}' "$i/api.json" >"$i/results.json" 2>"$i/jq.err"
}
checked_since() { # every service's last check started after T
    results && [ "$(wc -l <"$i/results.json")" = 12 ] &&
        jq -se --argjson t "$1" 'all(.r != null and .r.execution_start > $t)' "$i/results.json" >/dev/null
}
# force WHAT: the test hosts' checks forced through the API and their
# results waited for (bounded); fails the case WHAT otherwise.
force() {
    local t
    t=$(date +%s.%N)
    if api POST actions/reschedule-check \
        "$(jq -nc --arg f "$tested" '{type: "Service", filter: $f, force: true}')" &&
        wait_for 90 checked_since "$t"; then
        return 0
    fi
    fail "$1: every service checked again within 90 s"
    cat "$i/api.err" "$i/results.json" 2>/dev/null | head -n 5 | sed 's/^/  /'
    return 1
}
# daemon_states HOST: "SERVICE=STATE ..." for the four services.
daemon_states() {
    local s r=()
    for s in "${kinds[@]}"; do
        r+=("$s=$(jq -r --arg n "$1!$s" 'select(.name == $n) | .r.state' "$i/results.json")")
    done
    echo "${r[*]}"
}
result() { jq -r --arg n "$1!$2" "select(.name == \$n) | .r.$3" "$i/results.json"; } # result HOST SERVICE FIELD
perf() { # perf HOST SERVICE [ITEM]: performance data, one entry a line
    jq -r --arg n "$1!$2" 'select(.name == $n) | .r.performance_data[]' "$i/results.json" |
        if [ -n "${3:-}" ]; then grep "^$3="; else cat; fi
}
names() { perf "$@" | sed 's/=.*//' | paste -sd ' '; }
# agree HOST: every reading of each kind's service carries the board's
# ranges (";WARN;CRIT"), so the two cannot disagree on it.
agree() {
    local s entry item
    for s in "zq voltages" "zq fans" "zq temperatures"; do
        for entry in $(perf "$1" "$s"); do
            item=${entry%%=*}
            [ "$(perf "$1" "zq board" "$item" | cut -d';' -f2-)" = "$(echo "$entry" | cut -d';' -f2-)" ] ||
                { echo "  $1 $s: $entry, zq board: $(perf "$1" "zq board" "$item")"; return 1; }
        done
    done
}
# ran_as_assembled: each service's command as the daemon ran it is the one
# assemble.py builds from the validated objects (the suite's model above).
ran_as_assembled() {
    local h s bad=0
    for h in pc-ok pc-all pc-ranges; do
        for s in "${kinds[@]}"; do
            jq -r --arg n "$h!$s" 'select(.name == $n) | .r.command[]' "$i/results.json" >"$i/ran.argv"
            "$py" "$here/assemble.py" "$objects" "$h" "$s" >"$i/assembled.argv"
            cmp -s "$i/ran.argv" "$i/assembled.argv" || { echo "  $h $s:"; diff "$i/assembled.argv" "$i/ran.argv" | head -n 6 | sed 's/^/    /'; bad=1; }
        done
    done
    return $bad
}

if force "an OK board"; then
    check "the daemon ran each service's command line as assembled from the validated objects" ran_as_assembled
    # After a forced check the daemon goes on by the shipped intervals.
    api GET objects/services "$(jq -nc --arg f "$tested" '{filter: $f, attrs: ["check_interval", "last_check", "next_check"]}')"
    scheduled() {
        jq -e '[.results[].attrs] | length == 12 and all(.check_interval == 60 and
               .next_check > .last_check and .next_check <= .last_check + 61)' "$i/api.json" >/dev/null
    }
    check "each service scheduled again by itself: interval 60 s as shipped, the next check within it" scheduled
    check_eq "an OK board: every service of pc-ok OK" \
        "zq board=0 zq voltages=0 zq fans=0 zq temperatures=0" "$(daemon_states pc-ok)"
    check_eq "an OK board: pc-ranges OK too, pc-all's board WARNING (its own ranges)" \
        "zq board=0 zq voltages=0 zq fans=0 zq temperatures=0|zq board=1" \
        "$(daemon_states pc-ranges)|$(daemon_states pc-all | cut -d' ' -f1-2)"
    # Icinga keeps the space before the performance data's "|".
    check_eq "the board's output: ZQ OK, 16 items" "ZQ OK - 16 items within limits" \
        "$(result pc-ok "zq board" output | sed 's/ *$//')"
    check_eq "the board's performance data: the twelve readings" \
        "in0 in1 in2 in3 in4 in5 fan1 fan2 fan3 temp1 temp2 temp3" "$(names pc-ok "zq board")"
    check_eq "each kind's performance data: its own readings only" \
        "in0 in1 in2 in3 in4 in5|fan1 fan2 fan3|temp1 temp2 temp3" \
        "$(names pc-ok "zq voltages")|$(names pc-ok "zq fans")|$(names pc-ok "zq temperatures")"
    check_eq "pc-ranges: temp1's entry with its kind's warning ~:60 and the board's limit 70" \
        "temp1=40;~:60;~:70;;" "$(perf pc-ranges "zq temperatures" temp1)"
    check "the board and the kinds' services judge every reading by the same ranges (pc-ok, pc-ranges)" \
        eval "agree pc-ok && agree pc-ranges"
fi

sim set temp1 62 # between pc-ranges' warning 60 and the board's limit 70
if force "temp1 at 62"; then
    check_eq "temp1 at 62: pc-ranges' board and temperatures WARNING, fans and voltages OK" \
        "zq board=1 zq voltages=0 zq fans=0 zq temperatures=1" "$(daemon_states pc-ranges)"
    check_eq "temp1 at 62: pc-ok (no ranges of its own) OK" \
        "zq board=0 zq voltages=0 zq fans=0 zq temperatures=0" "$(daemon_states pc-ok)"
    check "the WARNING line names temp1 above 60, in pc-ranges' board and temperatures" \
        eval "result pc-ranges 'zq board' output | grep -q '^ZQ WARNING - warning: temp1 62 C above 60 C' &&
              result pc-ranges 'zq temperatures' output | grep -q '^ZQ WARNING - warning: temp1 62 C above 60 C'"
fi

sim set temp1 85 # beyond the board's limit 70
if force "temp1 at 85"; then
    check_eq "temp1 at 85: the board and the temperatures CRITICAL, fans and voltages OK (pc-ok, pc-ranges)" \
        "zq board=2 zq voltages=0 zq fans=0 zq temperatures=2|zq board=2 zq voltages=0 zq fans=0 zq temperatures=2" \
        "$(daemon_states pc-ok)|$(daemon_states pc-ranges)"
    check "the CRITICAL line names temp1 above 70" \
        eval "result pc-ok 'zq temperatures' output | grep -q '^ZQ CRITICAL - critical: temp1 85 C above 70 C'"
    check_eq "the perfdata: temp1 at 85" "temp1=85;;~:70;;" "$(perf pc-ok "zq temperatures" temp1)"
fi

sc stop zqgauge
if force "no driver"; then
    check_eq "no driver: every service UNKNOWN" \
        "zq board=3 zq voltages=3 zq fans=3 zq temperatures=3|zq board=3 zq voltages=3 zq fans=3 zq temperatures=3" \
        "$(daemon_states pc-ok)|$(daemon_states pc-ranges)"
    check "no driver: the board's line says the driver is not found, no performance data" \
        eval "result pc-ok 'zq board' output | grep -q '^ZQ UNKNOWN - monitor driver not found' && [ -z \"\$(perf pc-ok 'zq board')\" ]"
fi
sc start zqgauge

check "the daemon still running after every check" kill -0 "$daemon_pid"
# shellcheck disable=SC2046 # one pid a word, on purpose
pids=$(echo $daemon_pid $(descendants "$daemon_pid"))
stop_daemon
check "the daemon stopped by its pid, its helper processes with it" eval "! alive $pids"
find /etc/icinga2 /var/lib/icinga2 /var/log/icinga2 /var/cache/icinga2 /run/icinga2 \
    -newer "$work/started" >"$work/outside.txt" 2>/dev/null
check_eq "nothing written to the package's folders (/etc, /var/lib, /var/log, /var/cache, /run)" \
    "" "$(cat "$work/outside.txt")"

finish
