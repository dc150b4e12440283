#!/usr/bin/env bash
# The Nagios commands and example services against Debian's Nagios 4 daemon.
# nagios4 runs with a configuration of its own in the working folder (main
# file, objects, status file, command file, logs and check results there;
# nothing in /etc or /var), reads contrib/nagios/zqmon.cfg as shipped and
# runs its services on its own schedule. $USER2$ (resource file) is a
# wrapper that runs zqmon.exe under Wine, in the suite's prefix against the
# simulated driver, as the PC's agent would run it. The test's own
# generic-service template gives a check interval of 5 s (interval_length 1).
# Each service's state, output and performance data are read back from the
# status file for an OK board, a warm and a hot temperature and no driver.
# The daemon runs as root (nagios_user root), the user that owns the Wine
# prefix: Wine refuses a prefix owned by another user. It is stopped by its
# process id on every way out. Ends with one line "N passed, N failed".
#
#   tests/nagios/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/nagios.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init nagios
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools nagios4 wine
shipped=$repo/contrib/nagios/zqmon.cfg
n=$work/nagios
mkdir -p "$out" "$n"/{spool,rw}

nagios_pid=""
stop_nagios() {
    [ -n "$nagios_pid" ] || return 0
    stop_tree "$nagios_pid"
    nagios_pid=""
}
at_exit stop_nagios

# zqmon.exe as the PC's agent runs it. The daemon's checks start with the
# daemon's environment: the wrapper names the suite's Wine itself.
cat >"$work/zqmon" <<WRAP
#!/bin/sh
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPATH='Z:${bin//\//\\}' HOME='$HOME'
unset DISPLAY
exec timeout -k 5 50 wine '$bin/zqmon.exe' "\$@" </dev/null 2>/dev/null
WRAP
chmod +x "$work/zqmon"

# ---- the configuration -------------------------------------------------------

cat >"$n/nagios.cfg" <<CFG
cfg_file=$n/objects.cfg
cfg_file=$shipped
resource_file=$n/resource.cfg
log_file=$n/nagios.log
object_cache_file=$n/objects.cache
precached_object_file=$n/objects.precache
status_file=$n/status.dat
temp_file=$n/nagios.tmp
temp_path=$n
lock_file=$n/nagios.lock
check_result_path=$n/spool
command_file=$n/rw/nagios.cmd
query_socket=$n/rw/nagios.qh
state_retention_file=$n/retention.dat
debug_file=$n/nagios.debug
log_archive_path=$n
log_rotation_method=n
check_external_commands=1
nagios_user=root
nagios_group=root
use_syslog=0
retain_state_information=0
check_for_updates=0
enable_notifications=0
interval_length=1
status_update_interval=1
check_result_reaper_frequency=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
service_check_timeout=60
check_workers=2
illegal_macro_output_chars=\`~\$&|'"<>
CFG
cat >"$n/resource.cfg" <<RES
\$USER1\$=/usr/lib/nagios/plugins
\$USER2\$=$work/zqmon
RES
# What a site defines around the shipped file: the template it uses, a
# timeperiod, a contact, the hostgroup and one PC in it.
cat >"$n/objects.cfg" <<'OBJ'
define timeperiod {
    timeperiod_name         always
    alias                   always
    sunday                  00:00-24:00
    monday                  00:00-24:00
    tuesday                 00:00-24:00
    wednesday               00:00-24:00
    thursday                00:00-24:00
    friday                  00:00-24:00
    saturday                00:00-24:00
}
define command {
    command_name            zq_true
    command_line            /bin/true
}
define contact {
    contact_name            nobody
    host_notifications_enabled      0
    service_notifications_enabled   0
    host_notification_period        always
    service_notification_period     always
    host_notification_options       n
    service_notification_options    n
    host_notification_commands      zq_true
    service_notification_commands   zq_true
}
define service {
    name                    generic-service
    register                0
    check_period            always
    notification_period     always
    check_interval          5
    retry_interval          5
    max_check_attempts      1
    notifications_enabled   0
    contacts                nobody
}
define hostgroup {
    hostgroup_name          zq-ioc-pcs
    alias                   PCs with the board
}
define host {
    host_name               plant-pc
    alias                   plant-pc
    address                 127.0.0.1
    hostgroups              zq-ioc-pcs
    check_command           zq_true
    check_period            always
    notification_period     always
    check_interval          3600
    max_check_attempts      1
    notifications_enabled   0
    contacts                nobody
}
OBJ

timeout -k 5 60 nagios4 -v "$n/nagios.cfg" >"$n/verify.log" 2>&1
rc=$?
check "nagios4 -v accepts the shipped commands and services (exit $rc, no warning)" \
    eval "[ $rc = 0 ] && grep -q '^Total Warnings: 0' '$n/verify.log' && grep -q '^Total Errors: *0' '$n/verify.log'"
[ "$rc" = 0 ] || { grep -i "error\|warning" "$n/verify.log" | head -n 20 | sed 's/^/  /'; finish; }
check "the four example services on the hostgroup's PC" grep -q 'Checked 4 services' "$n/verify.log"

# ---- the daemon ----------------------------------------------------------------

start_session
sim reset

touch "$work/started"
nagios4 "$n/nagios.cfg" </dev/null >"$n/nagios.out" 2>&1 &
nagios_pid=$!
status=$n/status.dat
if ! wait_for 30 test -s "$status"; then
    fail "nagios4 starts and writes its status file (see $n/nagios.out)"
    tail -n 20 "$n/nagios.out" | sed 's/^/  /'
    finish
fi
pass "nagios4 starts and writes its status file in the working folder"

kinds=("zq board" "zq voltages" "zq fans" "zq temperatures")
# field SERVICE NAME: one field of the service's block in the status file
# (rewritten whole by Nagios, so read at once).
field() {
    awk -v s="$1" -v f="$2" '
        /^servicestatus \{/ { inb = 1; split("", v); next }
        inb && /^\t\}/ { if (v["service_description"] == s) print v[f]; inb = 0; next }
        inb { line = $0; sub(/^\t/, "", line); k = line; sub(/=.*/, "", k)
              sub(/^[^=]*=/, "", line); v[k] = line }' "$status"
}
# checked_since T: every service's last check started after T (seconds).
checked_since() {
    local s last
    for s in "${kinds[@]}"; do
        last=$(field "$s" last_check)
        [ -n "$last" ] && [ "$last" -gt "$1" ] || return 1
    done
}
# fresh WHAT: waits (bounded) until Nagios has run every service again on
# its schedule after the board changed (a check started in the second of
# the change may have read the old board: only later ones count); fails the
# case WHAT otherwise.
fresh() {
    local t
    t=$(date +%s)
    if wait_for 60 checked_since "$t"; then return 0; fi
    fail "$1: every service checked again within 60 s"
    return 1
}
states() {
    local s r=()
    for s in "${kinds[@]}"; do r+=("$s=$(field "$s" current_state)"); done
    echo "${r[*]}"
}
# perf SERVICE ITEM: the item's entry in the service's performance data.
perf() { field "$1" performance_data | tr ' ' '\n' | grep "^'\{0,1\}$2'\{0,1\}="; }
names() { field "$1" performance_data | tr ' ' '\n' | sed 's/=.*//' | paste -sd ' '; }

# agree: every item a kind's service judges carries the board's ranges in
# its performance data (";WARN;CRIT"), so the two cannot disagree on it.
agree() {
    local s entry item
    for s in "zq voltages" "zq fans" "zq temperatures"; do
        for entry in $(field "$s" performance_data); do
            item=${entry%%=*}
            [ "$(perf "zq board" "$item" | cut -d';' -f2-)" = "$(echo "$entry" | cut -d';' -f2-)" ] ||
                { echo "  $s: $entry, zq board: $(perf "zq board" "$item")"; return 1; }
        done
    done
}

if fresh "an OK board"; then
    check_eq "an OK board: every service OK" \
        "zq board=0 zq voltages=0 zq fans=0 zq temperatures=0" "$(states)"
    check "the board's output: ZQ OK, 16 items" \
        eval "field 'zq board' plugin_output | grep -qx 'ZQ OK - 16 items within limits'"
    check_eq "the board's performance data: the twelve readings" \
        "in0 in1 in2 in3 in4 in5 fan1 fan2 fan3 temp1 temp2 temp3" "$(names "zq board")"
    check_eq "each kind's performance data: its own readings only" \
        "in0 in1 in2 in3 in4 in5|fan1 fan2 fan3|temp1 temp2 temp3" \
        "$(names "zq voltages")|$(names "zq fans")|$(names "zq temperatures")"
    check_eq "temp1's entry: 40 C, warning ~:60 from the service, the board's limit 70" \
        "temp1=40;~:60;~:70;;" "$(perf "zq temperatures" temp1)"
    check "the board and the kinds' services judge every reading by the same ranges" agree
fi

sim set temp1 62 # between the services' warning 60 and the board's limit 70
if fresh "temp1 at 62"; then
    check_eq "temp1 at 62: the board and the temperatures WARNING (-w temp1=~:60 in both), fans and voltages OK" \
        "zq board=1 zq voltages=0 zq fans=0 zq temperatures=1" "$(states)"
    check "the WARNING line names temp1 above 60, in the board and the temperatures" \
        eval "field 'zq board' plugin_output | grep -q '^ZQ WARNING - warning: temp1 62 C above 60 C' &&
              field 'zq temperatures' plugin_output | grep -q '^ZQ WARNING - warning: temp1 62 C above 60 C'"
    check_eq "the board's perfdata: temp1 at 62 with the same ranges" "temp1=62;~:60;~:70;;" "$(perf "zq board" temp1)"
fi

sim set temp1 85 # beyond the board's limit 70
if fresh "temp1 at 85"; then
    check_eq "temp1 at 85: the board and the temperatures CRITICAL, fans and voltages OK" \
        "zq board=2 zq voltages=0 zq fans=0 zq temperatures=2" "$(states)"
    check "the CRITICAL line names temp1 above 70" \
        eval "field 'zq temperatures' plugin_output | grep -q '^ZQ CRITICAL - critical: temp1 85 C above 70 C'"
    check_eq "the perfdata: temp1 at 85" "temp1=85;~:60;~:70;;" "$(perf "zq temperatures" temp1)"
fi

sc stop zqgauge
if fresh "no driver"; then
    check_eq "no driver: every service UNKNOWN" \
        "zq board=3 zq voltages=3 zq fans=3 zq temperatures=3" "$(states)"
    check "no driver: the board's line says the driver is not found, no performance data" \
        eval "field 'zq board' plugin_output | grep -q '^ZQ UNKNOWN - monitor driver not found' && [ -z \"\$(field 'zq board' performance_data)\" ]"
fi
sc start zqgauge

check "nagios4 still running after every check" kill -0 "$nagios_pid"
# shellcheck disable=SC2046 # one pid a word, on purpose
pids=$(echo $nagios_pid $(descendants "$nagios_pid"))
stop_nagios
check "nagios4 stopped by its pid, its workers with it" eval "! alive $pids"
find /etc/nagios4 /var/lib/nagios4 /var/log/nagios4 /run/nagios4 -newer "$work/started" >"$work/outside.txt" 2>/dev/null
check_eq "nothing written to the package's folders (/etc, /var/lib, /var/log, /run)" "" "$(cat "$work/outside.txt")"

finish
