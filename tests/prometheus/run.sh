#!/usr/bin/env bash
# End to end with real servers: `zqmon watch` under Wine against the
# simulated driver writes its textfile into the Wine prefix; node_exporter
# (textfile collector only) serves it; Prometheus scrapes it every second
# and evaluates the shipped alert rules (a copy with every `for:` at 0s),
# first with a textfile folder that zqmon cannot write.
# Both servers listen on free ports of 127.0.0.1 and are stopped by process
# id on every way out. Ends with one line "N passed, N failed".
#
#   tests/prometheus/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/prometheus.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init prometheus
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools prometheus prometheus-node-exporter curl jq wine
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh"

keepalive=5
interval=1

# ---- the simulated driver and zqmon ----------------------------------------

start_session
# The alarm counters of an earlier run would carry on: each run from zero.
rm -f "$WINEPREFIX/drive_c/ProgramData/zqmon/alarms.json"
sim reset

textdir=$WINEPREFIX/drive_c/zq/textfile
rm -rf "$textdir"
mkdir -p "$textdir"
start_zqmon() { # start_zqmon [OPTIONS]: zqmon watch in the background
    WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" watch --textfile 'C:\zq\textfile' \
        --interval "$interval" "$@" </dev/null >>"$work/zqmon.out" 2>>"$work/zqmon.err" &
    zqmon_pid=$!
}

# ---- the servers ------------------------------------------------------------

sed -E 's/^( *for:).*/\1 0s/' "$repo/contrib/prometheus/zq_ioc.rules.yml" >"$work/rules.yml"
start_servers "$textdir" rules.yml

# ---- a textfile folder zqmon can never write ------------------------------

# Immutable, so that not even root writes into it (Wine runs as root here):
# zqmon refuses to start, and no zq_ series ever reach Prometheus, while
# node_exporter reads the folder without error. Where the file system has
# no immutable flag, a plain file stands in the folder's place: as
# unwritable, and node_exporter then reports its scrape error.
locked=
lock_textdir() {
    if chattr +i "$textdir" 2>/dev/null; then
        locked=flag
    elif rmdir "$textdir" && : >"$textdir"; then
        locked=stand-in
    fi
}
unlock_textdir() {
    case $locked in
    flag) chattr -i "$textdir" 2>/dev/null ;;
    stand-in) rm -f "$textdir" && mkdir -p "$textdir" ;;
    esac
    locked=
}
at_exit unlock_textdir
lock_textdir
if [ -z "$locked" ]; then
    fail "the textfile folder made unwritable (neither chattr +i nor a file in its place)"
else
    start_zqmon --keepalive "$keepalive"
    wait "$zqmon_pid"
    rc=$?
    zqmon_pid=""
    check "an unwritable textfile folder from the start: zqmon exits 4 and says why" \
        eval '[ $rc = 4 ] && tr -d "\r" <"$work/zqmon.err" | grep -q "cannot write C:\\\\zq\\\\textfile\\\\zq_ioc.prom"'
    check "ZqTextfileMissing fires: node_exporter reads textfiles, no zq_ series ever came" \
        eval 'wait_for 30 firing ZqTextfileMissing instance=pc1 && prom_empty zq_up'
    unlock_textdir
fi
: >"$work/zqmon.err"

# ---- readings reach Prometheus ---------------------------------------------

started=$SECONDS
start_zqmon --keepalive "$keepalive"
# The first scrape comes some seconds after Prometheus starts.
check "Prometheus shows zq_up 1 from zqmon's textfile" wait_for 40 prom_is 'zq_up' 1
check "the textfile collector reads the file without error" \
    prom_is 'node_textfile_scrape_error' 0
check "driver version 2.1 and temp1 at 40 °C in Prometheus" \
    eval "prom_is 'zq_driver_info{version=\"2.1\"}' 1 && prom_is 'zq_temp_celsius{sensor=\"temp1\"}' 40"
check "in1 in volts, its limits around it" \
    eval "prom_query 'zq_voltage_volts{sensor=\"in1\"} > on (job, instance, sensor) zq_voltage_min_volts and zq_voltage_volts < on (job, instance, sensor) zq_voltage_max_volts' | grep -q ."
check "zqmon's verdict in Prometheus: every item ok (16 severities 0, no item not ok), the board ok, the build's version" \
    eval "prom_is 'count(zq_severity == 0)' 16 && prom_is 'count(zq_severity)' 16 && prom_empty zq_not_ok_severity && prom_is zq_board_severity 0 && prom_query zq_build_info | grep -q version="
check "the board's summaries: hottest 42 °C (temp2), 27 °C of headroom (temp3 at 38, its limit 65), slowest fan 3000 rpm (fan1), no episode yet" \
    eval "prom_is zq_board_hottest_celsius 42 && prom_is zq_board_temp_headroom_celsius 27 && prom_is zq_board_slowest_fan_rpm 3000 && prom_is zq_board_alarm_episodes_total 0"
check "ZqTextfileMissing resolves once zqmon writes its file" \
    wait_for 10 eval '! firing ZqTextfileMissing'
check "no alert fires on the board's start state" \
    eval "[ \"\$(curl -fsS --max-time 5 http://127.0.0.1:$prom_port/api/v1/alerts | jq '[.data.alerts[] | select(.state == \"firing\")] | length')\" = 0 ]"

sim set temp 9 85 # limit 70
check "the new temp1 reading 85 shows in Prometheus" \
    wait_for 20 prom_is 'zq_temp_celsius{sensor="temp1"}' 85
check "temp1's verdict turns critical in Prometheus, the one item not ok" \
    eval "wait_for 20 prom_is 'zq_severity{sensor=\"temp1\"}' 4 && prom_is 'zq_not_ok_severity{sensor=\"temp1\",label=\"temperature 1\"}' 4 && prom_is 'count(zq_not_ok_severity)' 1"
check "the board's summaries follow: hottest 85 °C, 15 °C beyond its limit" \
    eval "prom_is zq_board_hottest_celsius 85 && prom_is zq_board_temp_headroom_celsius -15"
check "ZqTemperatureHigh fires for temp1 (and not for temp2)" \
    eval 'wait_for 20 firing ZqTemperatureHigh sensor=temp1 && ! firing ZqTemperatureHigh sensor=temp2'
check "its summary names the reading and the board's limit that judged it (no critical range configured)" \
    eval "curl -fsS --max-time 5 http://127.0.0.1:$prom_port/api/v1/alerts |
          jq -r '.data.alerts[] | select(.labels.alertname == \"ZqTemperatureHigh\") | .annotations.summary' |
          grep -q 'temp1 at 85 °C, above its critical threshold of 70 °C'"

# Back below the limit: zqmon records the episode once, clears the latched
# bit, and the alert resolves by itself.
sim set temp 9 40
check "temp1 back at 40: its verdict ok again (no item not ok left), the latched bit cleared" \
    eval 'wait_for 20 prom_is "zq_severity{sensor=\"temp1\"}" 0 && wait_for 10 prom_empty zq_not_ok_severity && wait_for 10 prom_is "zq_alarm{sensor=\"temp1\"}" 0'
check "ZqTemperatureHigh resolves" wait_for 20 eval '! firing ZqTemperatureHigh'
check "the episode counted once (temp1's and the board's counter 1), ZqAlarmLatched fires for the PC" \
    eval 'prom_is "zq_alarm_episodes_total{sensor=\"temp1\"}" 1 && prom_is zq_board_alarm_episodes_total 1 && wait_for 10 firing ZqAlarmLatched instance=pc1'
check "ZqAlarmLatched's summary names temp1 alone" \
    eval "curl -fsS --max-time 5 http://127.0.0.1:$prom_port/api/v1/alerts |
          jq -r '.data.alerts[] | select(.labels.alertname == \"ZqAlarmLatched\") | .annotations.summary' |
          grep -qx \"pc1: temp1 went past the board's limit in the last 15 minutes (recorded and cleared by zqmon)\""
check "the board's temp1 event bit is clear" test "$(($(board event.2) & 0x01))" = 0

# Kept alive: running past two counters without a time-out.
left=$((started + 2 * keepalive + 1 - SECONDS))
[ "$left" -gt 0 ] && sleep "$left"
check "keepalive: the watchdog runs with counter $keepalive and has not timed out after $((SECONDS - started)) s" \
    eval '[ "$(board wdt.running)" = 1 ] && [ "$(board wdt.timeout)" = 0 ] && [ "$(board wdt.counter)" -le '"$keepalive"' ]'

# ---- the driver goes away and comes back -----------------------------------

sc stop zqgauge
check "stopped driver: zq_up 0 in Prometheus" wait_for 20 prom_is 'zq_up' 0
check "stopped driver: no readings left in Prometheus" \
    wait_for 10 prom_empty 'zq_temp_celsius'
check "stopped driver: ZqMonitorDown fires" wait_for 10 firing ZqMonitorDown
check "stopped driver: zq_rounds_failed_total counts" \
    eval "[ \"\$(prom_value zq_rounds_failed_total)\" -ge 1 ]"
sc start zqgauge
check "driver started again: zq_up 1" wait_for 20 prom_is 'zq_up' 1
check "driver started again: the watchdog is programmed and running again" \
    wait_for 10 eval '[ "$(board wdt.running)" = 1 ] && [ "$(board wdt.counter)" -le '"$keepalive"' ]'
lines=$(tr -d '\r' <"$work/zqmon.err" | grep -c .)
check "zqmon logged one line per change of state, not per round ($lines lines)" \
    test "$lines" -le 5
tr -d '\r' <"$work/zqmon.err" | sed 's/^/  /'

# ---- zqmon killed: the watchdog times out ----------------------------------

check "no watchdog time-out while zqmon runs" test "$(board wdt.timeout)" = 0
stop_zqmon
killed=$(date +%s%N)
check "right after the kill the watchdog still runs, not timed out" \
    eval '[ "$(board wdt.running)" = 1 ] && [ "$(board wdt.timeout)" = 0 ]'
# The board counts down on its own clock and reports the time-out at the
# first request after it: one look once the counter plus one round has
# passed since the kill.
left_ms=$(((keepalive + interval) * 1000 - ($(date +%s%N) - killed) / 1000000))
[ "$left_ms" -gt 0 ] && sleep "$((left_ms / 1000)).$(printf '%03d' $((left_ms % 1000)))"
check "killed zqmon: the watchdog timed out within the counter plus one round ($((keepalive + interval)) s)" \
    eval '[ "$(board wdt.timeout)" = 1 ] && [ "$(board wdt.running)" = 0 ]'
start_zqmon # no keepalive: only reports
# The first round logs the reset, counts it (kept in the state folder) and
# clears the flag: the check is OK after it, the alert fires for an hour.
check "the reset counted in Prometheus (zq_wdt_resets_total 1) and ZqWatchdogTimeout fires" \
    eval 'wait_for 20 prom_is zq_wdt_resets_total 1 && wait_for 10 firing ZqWatchdogTimeout'
check "the time-out flag and its event bit cleared on the board" \
    eval '[ "$(board wdt.timeout)" = 0 ] && [ "$(($(board event.3) & 0x80))" = 0 ]'
check "the reset logged once" test "$(tr -d '\r' <"$work/zqmon.err" | grep -c "the last reset was the watchdog's (reset 1 counted)")" = 1
zq check
check "zqmon check after the loop's first round: OK" eval '[ "$rc" = 0 ] && grep -q "^ZQ OK - " "$out/stdout"'
# The counters survive a restart of the loop.
stop_zqmon
start_zqmon
check "after a restart of the loop the counters go on (zq_wdt_resets_total 1, temp1's episodes 1)" \
    eval 'sleep 3; wait_for 20 prom_is zq_wdt_resets_total 1 && prom_is "zq_alarm_episodes_total{sensor=\"temp1\"}" 1'

# ---- zqmon gone: the textfile goes stale -----------------------------------

stop_zqmon
check "ZqTextfileStale fires three rounds after zqmon stopped writing" \
    wait_for 20 firing ZqTextfileStale

finish
