#!/usr/bin/env bash
# The Icinga 2 and Nagios definitions of the zqmon check. `icinga2 daemon
# -C` (validation only, never a running daemon; its own constants point
# every path into the working folder) accepts a configuration that includes
# the shipped CheckCommand and example services; the command lines it
# would run are assembled from the objects it validated, as Icinga
# assembles them, and run: zqmon under Wine against the simulated driver.
# The Nagios commands are run as Nagios runs a command line (through sh).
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
require_tools icinga2 wine /usr/bin/python3
here=$repo/tests/icinga
py=/usr/bin/python3
mkdir -p "$out" "$work/icinga"/{data,log,cache,spool,run}
export WINEPATH="Z:${bin//\//\\}"

# zqmon as the check runs it on the PC: the test's hosts point zqmon_path here.
cat >"$work/zqmon" <<WRAP
#!/bin/sh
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
const PluginDir = "/usr/lib/nagios/plugins"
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
# The example host and the two here, each with the board and three kinds.
check "the example services: the board and three kinds for each host with zq_ioc" \
    grep -q 'Instantiated 12 Services' "$i/validate.log"

start_session
sim reset

# Every option of `zqmon check --help` is an argument of the CheckCommand.
zq check --help
sed -n 's/^ *\(-[a-zA-Z],\)\{0,1\}\(--[a-z-]*\).*/\2/p' "$out/stdout" |
    grep -vx -e '--help' -e '--version' >"$work/options.txt"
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

# ---- Nagios ------------------------------------------------------------------

nagios=$repo/contrib/nagios/zqmon.cfg
# nagios_line SERVICE: the service's command line with the macros of a PC
# whose agent runs zqmon ($USER2$ is the wrapper).
nagios_line() {
    "$py" - "$nagios" "$1" "$work/zqmon" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
blocks = [dict(re.findall(r"^\s+(\w+)\s+(.*?)\s*$", b, re.M))
          for b in re.findall(r"define \w+ \{(.*?)\}", text, re.S)]
commands = {b["command_name"]: b["command_line"] for b in blocks if "command_name" in b}
service = next(b for b in blocks if b.get("service_description") == sys.argv[2])
name, *args = service["check_command"].split("!")
line = commands[name].replace("$USER2$", sys.argv[3])
for n, a in enumerate(args, 1):
    line = line.replace(f"$ARG{n}$", a)
print(line)
PY
}
nagios_states() {
    local s r=()
    for s in "${kinds[@]}"; do
        sh -c "$(nagios_line "$s")" >"$work/nagios.out"
        r+=("$s=$?")
    done
    echo "${r[*]}"
}
for s in "${kinds[@]}"; do nagios_line "$s"; done >"$work/nagios-lines.txt"
check "the Nagios command lines resolve for each example service" \
    eval "[ \"\$(grep -c '^\"$work/zqmon\" check ' '$work/nagios-lines.txt')\" = 4 ]"
check_eq "Nagios: temp1 at 85 is CRITICAL for the board and the temperatures only" \
    "zq board=2 zq voltages=0 zq fans=0 zq temperatures=2" "$(nagios_states)"
sim reset # the board latched temp1 at 85
sim set temp1 62
check_eq "Nagios: temp1 at 62 a WARNING of the temperatures (their -w temp1=~:60), the board OK" \
    "zq board=0 zq voltages=0 zq fans=0 zq temperatures=1" "$(nagios_states)"

finish
