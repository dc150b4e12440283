#!/usr/bin/env bash
# zqmon.exe under Wine against the simulated driver, with zqsimctl setting
# the board and reading it back:
#   1. the table against golden files for a few board states,
#   2. the JSON, parsed,
#   3. the check's exit codes and performance data,
#   4. `zqmon wdt` leaves the watchdog as it was (zqsimctl dump before/after),
#   5. each setter's effect on the board,
#   6. bad arguments: one line, exit 2, nothing sent (zqsimctl stats),
#   7. the requests of one `zqmon show`,
#   8. no ZQ_IOC.dll beside the program, an unwritable output, no driver,
#   9. the verdict: every item judged once, the same in every view, with the
#      configuration file, the check's options and its time limit.
#  10. zqsimctl's sensor names and units, and the board latching a limit
#      (run before 8, which stops the driver).
#  11. check --format prtg against a JSON schema of PRTG's result
#      (prtg_result.schema.json), --format checkmk through a parser of the
#      local-check grammar (checkmk_local.py): an OK board, a warning, a
#      critical one, a faulted sensor, a failed read, a bad argument, and
#      no driver (in 8).
# Every JSON output is validated against docs/zqmon.schema.json.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/zqmon/wine/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# ZQ_UPDATE_GOLDEN=1 rewrites the golden tables from this run's output
# (then review the diff: git diff tests/zqmon/wine/golden).
#
# Working folder build/tests/zqmon-wine (zqmon-x64 for an x86-64 build,
# zqmon-32on64 for an i686 build with ZQ_WINEARCH=win64). Environment:
# ZQ_WINEPREFIX (default its prefix), created when missing.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/wine.sh
. "$here/../../lib/wine.sh"
build=$(realpath -m "${1:-${ZQ_BUILD_DIR:-$repo/build/mingw-i686}}")
flavour_name zqmon-wine zqmon-x64 zqmon-32on64 "$build/bin/ZQ_IOC.dll"
suite_init "$suite_name"
wine_init "$build/bin"
golden=$here/golden
require_built "$bin" ZQ_IOC.dll zqgauge.sys zqsimctl.exe zqmon.exe
require_wine
require_tools python3

# expect DESCRIPTION STATUS: the last zqmon run exited STATUS.
expect_rc() {
    if [ "$rc" -eq "$2" ]; then pass "$1"; else
        fail "$1 (exit status $rc, expected $2)"
        sed 's/^/  out: /' "$out/stdout" | head -n 5
        sed 's/^/  err: /' "$out/stderr" | head -n 5
    fi
}
# json_has DESCRIPTION PATH=VALUE...: the JSON in $out/stdout parses and
# holds each value (PATH dotted, VALUE as JSON).
json_has() {
    local what=$1
    shift
    if python3 "$here/json_has.py" "$out/stdout" "$@" >"$out/json.txt" 2>&1; then pass "$what"; else
        fail "$what"
        sed 's/^/  /' "$out/json.txt"
    fi
}

# golden DESCRIPTION NAME: $out/stdout is golden/NAME.
golden() {
    [ "${ZQ_UPDATE_GOLDEN:-0}" = 1 ] && cp "$out/stdout" "$golden/$2"
    same "$1" "$out/stdout" "$golden/$2"
}
# json_valid DESCRIPTION: $out/stdout is a document the published schema accepts.
schema=$repo/docs/zqmon.schema.json
json_valid() {
    if python3 "$here/json_valid.py" "$schema" "$out/stdout" >"$out/valid.txt" 2>&1; then
        pass "$1: valid against zqmon.schema.json"
    else
        fail "$1: valid against zqmon.schema.json"
        sed 's/^/  /' "$out/valid.txt" | head -n 10
    fi
}
# check_line DESCRIPTION STATUS PATTERN ARGS...: zqmon check ARGS exits
# STATUS and its first line matches the extended regular expression.
check_line() {
    local what=$1 status=$2 pattern=$3
    shift 3
    zq check "$@"
    if [ "$rc" -eq "$status" ] && head -n 1 "$out/stdout" | grep -Eq -- "$pattern"; then pass "$what"; else
        fail "$what (exit status $rc, expected $status)"
        sed 's/^/  out: /' "$out/stdout" | head -n 3
    fi
}

# parsed DESCRIPTION CHECKER EXPECT...: the last run exited 0 and its output
# passes CHECKER (prtg_result.py: the schema of PRTG's result and the rules
# it cannot say; checkmk_local.py: the local-check grammar), holding each
# EXPECT.
parsed() {
    local what=$1 checker=$2
    shift 2
    if [ "$rc" -eq 0 ] && python3 "$here/$checker" "$out/stdout" "$@" >"$out/parsed.txt" 2>&1; then
        pass "$what"
    else
        fail "$what (exit status $rc)"
        sed 's/^/  /' "$out/parsed.txt" "$out/stdout" | head -n 20
    fi
}
# prtg / checkmk DESCRIPTION EXPECT...: zqmon check --format prtg or
# checkmk, with format_args, parsed.
prtg() {
    local what=$1
    shift
    zq check --format prtg "${format_args[@]}"
    parsed "$what" prtg_result.py "$@"
}
checkmk() {
    local what=$1
    shift
    zq check --format checkmk "${format_args[@]}"
    parsed "$what" checkmk_local.py "$@"
}
format_args=()

start_session
sim reset

# ---- 7. requests of one show (first: the board's counters start at 0) ------

zq show
expect_rc "show at the board's start state exits 0" 0
requests=$(requests_sent)
if [ "$requests" = 68 ]; then pass "show sends 68 requests, one per value"; else
    fail "show sends 68 requests, one per value (sent $requests)"
fi
echo "  zqmon show: $requests driver requests"

# ---- 1. the table -------------------------------------------------------------

zq
expect_rc "zqmon alone exits 0" 0
golden "table at the start state" start.txt

sim set temp 9 71            # temp1 above its limit 70
sim set fan 8 600            # fan3: a count of 500 and up reads as 0 rpm, latches
sim set temp 11 -12
sim set setup 0 0x75         # in1 not monitored
sim set setup 1 0x1F         # temp3 not monitored
sim set event 0 0x40         # in3
sim set event 2 0x01         # temp1
sim set uin 1 5              # uin1 latches its event
sim set dout 1
sim set out 3 1
sim set ide_hard 3
zq mask uin2 on >/dev/null
zq buzzer start 100 200 >/dev/null
zq show
expect_rc "show with alarms exits 0 (every read succeeded)" 0
golden "table with alarms, unmonitored items, outputs on" alarms.txt

# ---- 2. the JSON --------------------------------------------------------------

zq show --json
expect_rc "show --json exits 0" 0
json_has "JSON: readings with units, raw integers, limits, flags" \
    'driver.version="2.1"' \
    'readings.temp1.value=71' 'readings.temp1.unit="°C"' 'readings.temp1.celsius=71' \
    'readings.temp1.max={"value": 70, "celsius": 70}' 'readings.temp1.alarm=true' \
    'readings.temp3.celsius=-12' 'readings.temp3.monitored=false' \
    'readings.in3.unit="V"' 'readings.in3.millivolts=-5013' 'readings.in3.value=-5.013' \
    'readings.in3.min={"value": -5.493, "millivolts": -5493}' 'readings.in3.alarm=true' \
    'readings.in1.monitored=false' 'readings.fan3.rpm=0' 'readings.fan3.unit="RPM"' \
    'readings.fan1.min={"value": 2800, "rpm": 2800}'
json_has "JSON: the other state" \
    'outputs={"out1": true, "out2": false, "out3": true}' \
    'inputs.uin1.value=5' 'inputs.uin1.masked=false' 'inputs.uin1.alarm=true' 'inputs.uin2.masked=true' \
    'watchdog.running=false' 'watchdog.counter=30' 'ide.hard=[true, true]' 'buzzer=true' \
    'reset_mask=false' 'failed_reads=0'
json_has "JSON: the verdict of every item" \
    'schema=1' 'state="critical"' 'driver.reachable=true' \
    'readings.temp1.state="critical"' 'readings.temp1.marker="HIGH"' 'readings.in3.marker="ALARM"' \
    'readings.fan3.state="critical"' 'readings.fan3.marker="LOW"' \
    'readings.in1.state="unmonitored"' 'readings.temp3.state="unmonitored"' \
    'readings.in0.state="ok"' 'readings.in0.marker=""' 'inputs.uin1.state="critical"' \
    'ide.state="warning"' 'watchdog.state="ok"' \
    'reason="fan3 0 RPM below 2800 RPM; temp1 71 C above 70 C; uin1 latched; in3 was outside -5.493 V..-4.506 V (latched); ide hard bits 0 and 1 set"'
json_valid "JSON with alarms"

# ---- 3. the check -------------------------------------------------------------

zq check
expect_rc "check with temp1 above its limit and event bits: CRITICAL, exit 2" 2
grep -qx 'ZQ CRITICAL - critical: fan3 0 RPM below 2800 RPM, temp1 71 C above 70 C, uin1 latched; warning: in3 was outside -5.493 V..-4.506 V (latched), ide hard bits 0 and 1 set | in0=1.504;;1.344:1.648;; in1=3.306;;;; in2=12.032;;10.816:13.184;; in3=-5.013;;-5.493:-4.506;; in4=-12.032;;-13.184:-10.816;; in5=2.496;;2.240:2.736;; fan1=3000;;2800:;; fan2=3375;;2800:;; fan3=0;;2800:;; temp1=71;;~:70;; temp2=42;;~:75;; temp3=-12;;;;' "$out/stdout" &&
    pass "check: CRITICAL line and performance data" ||
    { fail "check: CRITICAL line and performance data"; sed 's/^/  /' "$out/stdout"; }

sim reset
zq check
expect_rc "check at the start state: OK, exit 0" 0
golden "check: OK line and performance data" check-ok.txt
zq check -w 'temp2=~:41' -c in0=1.4:1.6
expect_rc "check with a warning range crossed: WARNING, exit 1" 1
grep -q '^ZQ WARNING - warning: temp2 42 C above 41 C | in0=1.504;;1.400:1.600;; .* temp2=42;~:41;~:75;; ' "$out/stdout" &&
    pass "check: thresholds from the command line in the line and the performance data" ||
    { fail "check: thresholds from the command line in the line and the performance data"; sed 's/^/  /' "$out/stdout"; }
sim failcode GetCurrentFan
zq check
expect_rc "check with a failed read: UNKNOWN, exit 3" 3
grep -q '^ZQ UNKNOWN - unknown: fan1 reading unreadable, fan2 reading unreadable, fan3 reading unreadable | .* fan1=U;;2800:;; ' "$out/stdout" &&
    pass "check: unreadable values as U" || { fail "check: unreadable values as U"; sed 's/^/  /' "$out/stdout"; }
sim failcode GetTempParam
zq show
expect_rc "show with a failed read exits 3" 3
golden "table with temperature limits unreadable" failed-read.txt
grep -qx 'zqmon: 3 of the reads failed (shown as N/A)' "$out/stderr" &&
    pass "show with a failed read: one line on stderr" || fail "show with a failed read: one line on stderr"
zq show --json
json_has "JSON: unreadable values are null" 'readings.temp1.max={"value": null, "celsius": null}' \
    'readings.temp1.celsius=40' 'failed_reads=3' 'readings.temp1.state="unknown"' 'state="unknown"'
json_valid "JSON with failed reads"
sim failcode 0

# ---- 4. zqmon wdt only reads ----------------------------------------------------

wdt_state() { sim dump && grep '^wdt\.' "$work/sim.out" >"$1" && sim stats &&
    grep -E '^requests\.(StartWdt|StopWdt|RestartWdt|SetWdtCounter|ClearWdtTimeout|ClearEvent)=' "$work/sim.out" >>"$1"; }
wdt_state "$work/wdt-before"
zq wdt
expect_rc "wdt exits 0" 0
golden "wdt prints the stopped watchdog" wdt-stopped.txt
wdt_state "$work/wdt-after"
same "wdt leaves the stopped watchdog stopped and sends no watchdog command" "$work/wdt-after" "$work/wdt-before"
grep -qx 'wdt.running=0' "$work/wdt-after" && pass "watchdog still stopped (zqsimctl dump)" ||
    fail "watchdog still stopped (zqsimctl dump)"

zq wdt start 200
expect_rc "wdt start 200 exits 0" 0
[ "$(board wdt.running)" = 1 ] && [ "$(sim_value wdt.counter)" = 200 ] &&
    pass "wdt start 200: running, counter 200 on the board" || fail "wdt start 200: running, counter 200 on the board"
grep -E -v '^wdt\.remaining_ms=' "$work/sim.out" | grep '^wdt\.' >"$work/wdt-before"
zq wdt
expect_rc "wdt on the running watchdog exits 0" 0
grep -qx 'watchdog:     running' "$out/stdout" && pass "wdt prints the running watchdog" || fail "wdt prints the running watchdog"
sim dump
grep -E -v '^wdt\.remaining_ms=' "$work/sim.out" | grep '^wdt\.' >"$work/wdt-after"
same "wdt leaves the running watchdog running" "$work/wdt-after" "$work/wdt-before"
zq wdt kick
expect_rc "wdt kick on the running watchdog exits 0" 0
zq wdt stop
expect_rc "wdt stop exits 0" 0
[ "$(board wdt.running)" = 0 ] && pass "wdt stop: stopped on the board" || fail "wdt stop: stopped on the board"
zq wdt kick
expect_rc "wdt kick on the stopped watchdog is refused, exit 3" 3
[ "$(board wdt.running)" = 0 ] && pass "wdt kick leaves the stopped watchdog stopped" ||
    fail "wdt kick leaves the stopped watchdog stopped"

# ---- 5. setters ---------------------------------------------------------------

# set_and_check DESCRIPTION PROGRAM "ARGS" EXPECTED-OUTPUT BOARD-NAME=VALUE...:
# PROGRAM (zq or simctl) with ARGS exits 0 and prints exactly the output,
# and the board's registers hold the values.
set_and_check() {
    local what=$1 program=$2 args=$3 shown=$4 ok=1 pair
    shift 4
    # shellcheck disable=SC2086
    $program $args
    [ "$rc" -eq 0 ] || ok=0
    printf '%s\n' "$shown" >"$out/expected"
    cmp -s "$out/stdout" "$out/expected" || ok=0
    cp "$out/stdout" "$out/shown"
    sim dump || ok=0
    for pair in "$@"; do
        [ "$(sim_value "${pair%%=*}")" = "${pair#*=}" ] || { echo "  board ${pair%%=*}=$(sim_value "${pair%%=*}")"; ok=0; }
    done
    if [ "$ok" -eq 1 ]; then pass "$what"; else
        fail "$what (exit status $rc)"
        sed 's/^/  out: /' "$out/shown"
    fi
}
# setter DESCRIPTION "ZQMON ARGS" EXPECTED-OUTPUT BOARD-NAME=VALUE...
setter() {
    local what=$1 args=$2
    shift 2
    set_and_check "$what" zq "$args" "$@"
}
setter "out 2 on" "out 2 on" "out2: on" out.2=1 out.1=0 out.3=0
setter "out 2 off" "out 2 off" "out2: off" out.2=0
setter "out 3 on" "out 3 on" "out3: on" out.3=1
setter "dout on" "dout on" "out1 (DOUT): on" out.1=1
setter "dout off" "dout off" "out1 (DOUT): off" out.1=0
setter "buzzer start 300 65535" "buzzer start 300 65535" "buzzer: sounding" buzzer.sounding=1 \
    buzzer.param1=300 buzzer.param2=65535
setter "buzzer stop" "buzzer stop" "buzzer: silent" buzzer.sounding=0
setter "mask uin1 on" "mask uin1 on" "uin1 mask: on" uin.1.mask=1 uin.2.mask=0
setter "mask uin2 on" "mask uin2 on" "uin2 mask: on" uin.2.mask=1
setter "mask wdt2 on" "mask wdt2 on" "wdt2 mask: on" wdt.mask2=1 wdt.mask3=0
setter "mask wdt3 on" "mask wdt3 on" "wdt3 mask: on" wdt.mask3=1
setter "mask reset on" "mask reset on" "reset mask: on" reset_mask=1
setter "mask reset off" "mask reset off" "reset mask: off" reset_mask=0
setter "wdt start 5" "wdt start 5" "$(printf 'watchdog:     running\nwdt counter:  5 s\nwdt time-out: no\nwdt masks:    mask2 = 1, mask3 = 1')" \
    wdt.running=1 wdt.counter=5
setter "wdt stop" "wdt stop" "$(printf 'watchdog:     stopped\nwdt counter:  5 s\nwdt time-out: no\nwdt masks:    mask2 = 1, mask3 = 1')" \
    wdt.running=0
sim set event 0 0x40
sim set event 2 0x02
sim set event 3 0x80
zq events
expect_rc "events exits 0" 0
printf 'in3: latched\ntemp2: latched\nwdt: latched\n' >"$out/expected"
same "events lists the latched bits" "$out/stdout" "$out/expected"
setter "events clear temp2" "events clear temp2" "$(printf 'in3: latched\nwdt: latched')" event.2=0 event.0=64
setter "events clear all" "events clear all" "no events latched" event.0=0 event.3=0

# ---- 6. bad arguments -------------------------------------------------------------

bad() { # bad STATUS ARGS...: one line naming the accepted values, nothing sent
    local status=$1 creates requests ok=1
    shift
    requests=$(requests_sent)
    creates=$(sim_value handles.creates)
    zq "$@"
    cp "$out/stdout" "$out/bad.stdout"
    cp "$out/stderr" "$out/bad.stderr"
    local got=$rc
    # zqsimctl's own handle is the one more create.
    [ "$(requests_sent)" = "$requests" ] || ok=0
    [ "$(sim_value handles.creates)" = $((creates + 1)) ] || ok=0
    [ "$got" -eq "$status" ] || ok=0
    if [ "$status" -eq 2 ]; then
        [ ! -s "$out/bad.stdout" ] && [ "$(wc -l <"$out/bad.stderr")" -eq 1 ] &&
            grep -q '^zqmon: ' "$out/bad.stderr" || ok=0
    else
        [ "$(wc -l <"$out/bad.stdout")" -eq 1 ] && grep -q '^ZQ UNKNOWN - ' "$out/bad.stdout" || ok=0
    fi
    if [ "$ok" -eq 1 ]; then pass "zqmon $*: exit $status, one line, nothing sent: $(cat "$out/bad.stderr" "$out/bad.stdout")"; else
        fail "zqmon $*: exit $got (expected $status), one line, nothing sent"
        sed 's/^/  /' "$out/bad.stdout" "$out/bad.stderr"
    fi
}
bad 2 frob
bad 2 out 4 on
bad 2 out 1 maybe
bad 2 dout
bad 2 wdt start 4
bad 2 wdt start 256
bad 2 wdt frob
bad 2 buzzer start 70000 1
bad 2 events clear temp3
bad 2 mask uin3 on
bad 2 show --xml
bad 3 check -w temp9=1:2
bad 3 check -c temp1=hot
zq --help
expect_rc "--help exits 0" 0
grep -q '^Exit status: 0 done; 2 unknown command or bad argument' "$out/stdout" &&
    pass "--help lists the exit codes" || fail "--help lists the exit codes"
zq check --help
expect_rc "check --help exits 3 (UNKNOWN), as monitoring plugins do" 3

# ---- 9. the verdict: one state per item, the same in every view ------------

winp() { printf 'Z:%s' "${1//\//\\}"; } # a Unix path as the Windows program names it
version=$(sed -n 's/^project(ZQ_IOC VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
sim reset
zq --version
expect_rc "--version exits 0" 0
[ "$(tr -d '\r' <"$out/stdout")" = "zqmon $version" ] && pass "--version: zqmon $version, the package's" ||
    fail "--version: zqmon $version (got '$(cat "$out/stdout")')"
zq check -V
[ "$rc" -eq 0 ] && [ "$(tr -d '\r' <"$out/stdout")" = "zqmon $version" ] && pass "check -V prints the version" ||
    fail "check -V prints the version (exit $rc)"
zq show --json
json_has "JSON at the start state: schema, version, state" 'schema=1' "zqmon=\"$version\"" 'state="ok"'
grep -Eq '"time": "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"' "$out/stdout" &&
    pass "JSON: the time in UTC, ISO 8601" || fail "JSON: the time in UTC, ISO 8601"
json_valid "JSON at the start state"

# The watchdog times out on the board by itself; its event bit is set
# explicitly as well, so the case holds whether the board latches it or not.
zq wdt start 5 >/dev/null
sleep 7
sim set event 3 0x80
zq wdt
grep -Eq '^wdt time-out: timed out.* ALARM \(critical\)$' "$out/stdout" && pass "wdt: timed out, marked ALARM" ||
    { fail "wdt: timed out, marked ALARM"; sed 's/^/  /' "$out/stdout"; }
check_line "check: a timed-out watchdog is CRITICAL, as wdt says" 2 '^ZQ CRITICAL - critical: wdt timed out \(latched\) \|'
check_line "check -w wdt: a timed-out watchdog is WARNING" 1 '^ZQ WARNING - warning: wdt timed out \(latched\) \|' -w wdt
check_line "check -c wdt=0: the plugin range 0 on a flag is accepted" 2 '^ZQ CRITICAL - critical: wdt timed out \(latched\) \|' -c wdt=0
check_line "check --ignore wdt: OK, the rest judged" 0 '^ZQ OK - 15 items within limits \|' --ignore wdt
zq wdt --json
json_has "wdt --json: timed out, critical" 'watchdog.timeout=true' 'watchdog.state="critical"' 'state="critical"'
json_valid "wdt --json"
zq show --json
json_has "JSON: the watchdog's verdict" 'watchdog.state="critical"' 'watchdog.marker="ALARM"' 'state="critical"'
json_valid "JSON with the watchdog timed out"
sim reset

sim set event 3 0x03 # uin1, uin2
sim set ide_hard 3
check_line "check: latched inputs CRITICAL, hard IDE bits WARNING, each named" 2 \
    '^ZQ CRITICAL - critical: uin1 latched, uin2 latched; warning: ide hard bits 0 and 1 set \|'
check_line "check -c ide --ignore uin1 --ignore uin2: the IDE bits CRITICAL" 2 \
    '^ZQ CRITICAL - critical: ide hard bits 0 and 1 set \|' -c ide --ignore uin1 --ignore uin2
zq show
grep -Eq '^uin1: .*latched +ALARM \(critical\)$' "$out/stdout" && grep -Eq '^IDE error: .* ALARM \(warning\)$' "$out/stdout" &&
    pass "table: inputs and IDE marked from their verdicts" ||
    { fail "table: inputs and IDE marked from their verdicts"; sed 's/^/  /' "$out/stdout"; }
zq events --json
json_has "events --json: the latched bits" 'events.uin1=true' 'events.uin2=true' 'events.wdt=false' 'events.in0=false'
json_valid "events --json"
sim reset

sim set setup 0 0
sim set setup 1 0
check_line "check with every setup bit clear: UNKNOWN, nothing is watched" 3 '^ZQ UNKNOWN - no item monitored \|'
check_line "check --allow-none with every setup bit clear: OK" 0 '^ZQ OK - 4 items within limits \|' --allow-none
sim set temp 9 71
check_line "an explicit threshold judges an unmonitored item" 2 \
    '^ZQ CRITICAL - critical: temp1 71 C above 60 C \| .* temp1=71;;~:60;; ' -c 'temp1=~:60'
zq show --json
json_has "JSON with nothing monitored" 'state="unknown"' 'reason="no item monitored"' 'readings.temp1.state="unmonitored"'
json_valid "JSON with nothing monitored"
sim reset

sim set volt 0 103 # 1.648 V, in0's max
check_line "in0 at its max: OK, the perfdata value inside its range" 0 ' \| in0=1\.648;;1\.344:1\.648;; '
sim set volt 0 104 # 1.664 V
check_line "in0 at 1.664 V: summary and perfdata agree" 2 \
    '^ZQ CRITICAL - critical: in0 1\.664 V above 1\.648 V \| in0=1\.664;;1\.344:1\.648;; '
sim set temp 9 71
sim set fan 8 600 # a count of 500 and up reads as 0 rpm
zq show
grep -Eq '^in0: .* HIGH \(critical\)$' "$out/stdout" && grep -Eq '^temp1: .*\(limit = +\+70 C\) +HIGH \(critical\)$' "$out/stdout" &&
    grep -Eq '^fan3: +0 RPM .* LOW \(critical\)$' "$out/stdout" && pass "table: readings past their limits marked HIGH and LOW" ||
    { fail "table: readings past their limits marked HIGH and LOW"; sed 's/^/  /' "$out/stdout"; }
check_line "critical items, then warnings, each group named" 2 \
    '^ZQ CRITICAL - critical: in0 1\.664 V above 1\.648 V, fan3 0 RPM below 2800 RPM, temp1 71 C above 70 C; warning: fan1 3000 RPM below 3000\.5 RPM \|' \
    -w fan1=3000.5:
sim reset

sim set fan.param 6 600 # fan1's limit reads 0 rpm
sim set fan 6 600
check_line "a stopped fan is CRITICAL though its limit reads 0" 2 '^ZQ CRITICAL - critical: fan1 stopped \| .* fan1=0;;1:;; '
sim reset
sim set temp 11 -128
check_line "temp3 at -128 C, its open-circuit value: a fault, CRITICAL" 2 \
    '^ZQ CRITICAL - fault: temp3 -128 C: sensor fault \| .* temp3=U;;~:65;;$'
zq show --json
json_has "JSON: temp3's fault, and no event bit of its own" 'readings.temp3.state="fault"' \
    'readings.temp3.marker="FAULT"' 'state="fault"'
json_valid "JSON with a sensor fault"
sim reset

# A busy driver: the library retries every request for a long time. The
# check gives up after -t seconds with UNKNOWN and exits at once.
sim busy 1000
t0=$(date +%s%N)
zq check -t 2
ms=$((($(date +%s%N) - t0) / 1000000))
[ "$rc" -eq 3 ] && grep -qx 'ZQ UNKNOWN - no answer from the monitor driver within 2 s' <(tr -d '\r' <"$out/stdout") &&
    [ "$ms" -lt 3000 ] && pass "check -t 2 against a busy driver: UNKNOWN within 3 s ($ms ms)" ||
    { fail "check -t 2 against a busy driver: UNKNOWN within 3 s (exit $rc, $ms ms)"; sed 's/^/  /' "$out/stdout"; }
sim reset

# The configuration file.
cfg=$work/zqmon.toml
cat >"$cfg" <<'TOML'
[temp1]
label = "CPU"
warning = "~:39"
[fan3]
label = "header 3 (unconnected)"
ignore = true
TOML
sim set fan 8 600
zq --config "$(winp "$cfg")" show
grep -Eq '^temp1 \(CPU\): +\+40 C .*, warning ~:39 C\) +HIGH \(warning\)$' "$out/stdout" && grep -Eq '^fan3 \(header 3 \(unconnected\)\): +0 RPM .* ignored$' "$out/stdout" &&
    pass "table: configured labels and ignored items" ||
    { fail "table: configured labels and ignored items"; sed 's/^/  /' "$out/stdout"; }
zq check --config "$(winp "$cfg")"
[ "$rc" -eq 1 ] && grep -Eq '^ZQ WARNING - warning: temp1 40 C above 39 C \| ' "$out/stdout" &&
    ! grep -q 'fan3=' "$out/stdout" && pass "check --config: the file's thresholds and ignores, --config after the command" ||
    { fail "check --config: the file's thresholds and ignores (exit $rc)"; sed 's/^/  /' "$out/stdout"; }
zq --config "$(winp "$cfg")" show --json
json_has "JSON: configured labels" 'readings.temp1.label="CPU"' 'readings.temp2.label="temperature 2"' \
    'readings.fan3.state="ignored"' 'readings.temp1.warning="~:39"'
json_valid "JSON with a configuration"
# In a copy of the program's folder: the build's bin/ is read by the other
# suites running at the same time, and a zqmon.toml there would be theirs too.
beside=$work/beside
mkdir -p "$beside"
cp "$bin/zqmon.exe" "$bin/ZQ_IOC.dll" "$cfg" "$beside/"
capture "$beside/zqmon.exe" check
[ "$rc" -eq 1 ] && pass "zqmon.toml beside zqmon.exe is read by default" || fail "zqmon.toml beside zqmon.exe is read by default (exit $rc)"
sim reset

bad_cfg=$work/bad.toml
cat >"$bad_cfg" <<'TOML'
[temp4]
label = "x"
[temp1]
lable = "CPU"
warning = "80:70"
[fan1]
ignore = true
critical = "1000:"
TOML
zq config check "$(winp "$bad_cfg")"
tr -d '\r' <"$out/stdout" >"$out/problems"
printf '%s\n' "$(winp "$bad_cfg"):1:2: unknown table [temp4] (items: in0, in1, in2, in3, in4, in5, fan1, fan2, fan3, temp1, temp2, temp3, wdt, uin1, uin2, ide; or [check], [keepalive], [rule.NAME])" \
    "$(winp "$bad_cfg"):4:1: unknown key 'lable' in [temp1] (keys: label, ignore, warning, critical, fault, clear, hysteresis)" \
    "$(winp "$bad_cfg"):5:11: [temp1] warning: bad range '80:70': start above end" \
    "$(winp "$bad_cfg"):8:12: [fan1] critical on an ignored item matches nothing (drop one of them)" >"$out/expected"
[ "$rc" -eq 2 ] && same "config check: every problem with its file, line and column, exit 2" "$out/problems" "$out/expected" ||
    fail "config check: exit $rc, expected 2"
# A configuration that contradicts itself: refused, each where it is.
contra_cfg=$work/contradicts.toml
cat >"$contra_cfg" <<'TOML'
[temp1]
warning = "~:80"
critical = "~:75"
[fan1]
critical = "3500:"
warning = "3000:"
[rule.quiet]
when = "temp1"
[rule.twice]
when = ["temp1", "temp1"]
eventlog = true
TOML
zq config check "$(winp "$contra_cfg")"
tr -d '\r' <"$out/stdout" >"$out/problems"
printf '%s\n' "$(winp "$contra_cfg"):2:11: [temp1] warning \"~:80\" ends above the critical \"~:75\": it could never warn before the critical range" \
    "$(winp "$contra_cfg"):6:11: [fan1] warning \"3000:\" starts below the critical \"3500:\": it could never warn before the critical range" \
    "$(winp "$contra_cfg"):7:7: [rule.quiet] does nothing: give it an action (output, buzzer, eventlog, run or shutdown)" \
    "$(winp "$contra_cfg"):10:18: [rule.twice] when: 'temp1' named twice" >"$out/expected"
[ "$rc" -eq 2 ] && same "config check: each contradiction refused with its file, line and column" "$out/problems" "$out/expected" ||
    { fail "config check on contradictions: exit $rc, expected 2"; sed 's/^/  /' "$out/problems"; }
zq config check "$(winp "$cfg")"
expect_rc "config check on a clean file exits 0" 0
bad 2 --config "$(winp "$bad_cfg")" show
bad 2 show --config "$(winp "$work/absent.toml")"
bad 2 --config "$(winp "$bad_cfg")" wdt stop
bad 3 check --config "$(winp "$bad_cfg")"
bad 3 check -t 0
bad 3 check -t 3601
bad 3 check -c 'temp1=80:70'
bad 3 check --ignore fan4
bad 3 check -w wdt=1

# ---- 11. PRTG and Checkmk ---------------------------------------------------------

sim reset
prtg "PRTG, OK board: 29 channels, each reading with its unit and the board's limits, every state 0" \
    channels=29 'board state=0' 'temp1 state=0' 'ide state=0' \
    'in0 (voltage 1)=1.504' 'in0 (voltage 1).float=1' 'in0 (voltage 1).unit="Custom"' \
    'in0 (voltage 1).customunit="V"' 'in0 (voltage 1).limitminerror=1.344' \
    'in0 (voltage 1).limitmaxerror=1.648' 'in0 (voltage 1).limitmode=1' 'in3 (voltage 4)=-5.013' \
    'fan1 (fan 1)=3000' 'fan1 (fan 1).customunit="RPM"' 'fan1 (fan 1).limitminerror=2800' \
    'temp1 (temperature 1)=40' 'temp1 (temperature 1).unit="Temperature"' \
    'temp1 (temperature 1).limitmaxerror=70' 'temp1 (temperature 1).float=null' \
    'text~^ZQ OK - 16 items within limits$'
checkmk "Checkmk, OK board: the board's line, then one per item, metrics with their levels" \
    lines=17 'ZQ board=0' 'ZQ board#-' 'ZQ board~^16 items within limits$' 'ZQ in0 (voltage 1)=0' \
    'ZQ in0 (voltage 1)#in0=1.504;;1.344:1.648' 'ZQ in3 (voltage 4)#in3=-5.013;;-5.493:-4.506' \
    'ZQ fan1 (fan 1)#fan1=3000' 'ZQ temp1 (temperature 1)#temp1=40;;70' \
    'ZQ temp1 (temperature 1)~^40 C$' 'ZQ wdt (watchdog)=0' 'ZQ ide (IDE error)~^clear$'
format_args=(-w 'temp2=~:41')
prtg "PRTG, a warning range from the command line: a warning limit and state 1" \
    'board state=1' 'temp2 state=1' 'temp2 (temperature 2).limitmaxwarning=41' \
    'temp2 (temperature 2).limitmaxerror=75' 'text~^ZQ WARNING - warning: temp2 42 C above 41 C$'
checkmk "Checkmk, a warning range: state 1, both levels in the metric" \
    'ZQ board=1' 'ZQ temp2 (temperature 2)=1' 'ZQ temp2 (temperature 2)#temp2=42;41;75'
format_args=()

sim set temp 9 71 # temp1 above its limit 70
prtg "PRTG, critical board: the board and temp1 in state 2, temp1's value kept" \
    'board state=2' 'temp1 state=2' 'temp2 state=0' 'temp1 (temperature 1)=71' \
    'text~^ZQ CRITICAL - critical: temp1 71 C above 70 C$'
checkmk "Checkmk, critical board: the board and temp1 in state 2" \
    'ZQ board=2' 'ZQ board~^critical: temp1 71 C above 70 C$' 'ZQ temp1 (temperature 1)=2' \
    'ZQ temp1 (temperature 1)#temp1=71;;70' \
    'ZQ temp1 (temperature 1)~^71 C, critical: 71 C above 70 C$' 'ZQ temp2 (temperature 2)=0'
sim reset

sim set temp 11 -128 # temp3's open-circuit value
prtg "PRTG, faulted sensor: temp3 in state 2 and no value for it" \
    'board state=2' 'temp3 state=2' '!temp3 (temperature 3)' 'temp2 (temperature 2)=42' \
    'text~^ZQ CRITICAL - fault: temp3 -128 C: sensor fault$'
checkmk "Checkmk, faulted sensor: temp3 in state 2 without a metric" \
    'ZQ board=2' 'ZQ temp3 (temperature 3)=2' 'ZQ temp3 (temperature 3)#-' \
    'ZQ temp3 (temperature 3)~fault: -128 C: sensor fault'
sim reset

sim failcode GetCurrentFan
prtg "PRTG, fans unreadable: their states 3, no value channels" \
    'board state=3' 'fan1 state=3' '!fan1 (fan 1)' 'in0 (voltage 1)=1.504'
checkmk "Checkmk, fans unreadable: their services in state 3" \
    'ZQ board=3' 'ZQ fan1 (fan 1)=3' 'ZQ fan1 (fan 1)#-' 'ZQ fan1 (fan 1)~reading unreadable' \
    'ZQ in0 (voltage 1)=0'
sim failcode 0

# A busy driver: the check gives up after -t seconds in each tool's shape.
sim busy 1000
format_args=(-t 2)
prtg "PRTG against a busy driver: the error result after -t 2, exit 0" error \
    'text~^ZQ UNKNOWN - no answer from the monitor driver within 2 s$'
checkmk "Checkmk against a busy driver: the board's line in state 3 after -t 2" lines=1 \
    'ZQ board=3' 'ZQ board~^no answer from the monitor driver within 2 s$'
sim reset

format_args=(-w temp9=1)
prtg "PRTG, a bad argument: the error result naming it, exit 0" error "text~unknown item 'temp9'"
checkmk "Checkmk, a bad argument: the board's line alone in state 3" lines=1 'ZQ board=3' \
    "ZQ board~unknown item 'temp9'"
format_args=()

# The contrib wrappers as PRTG's probe and Checkmk's agent run them: through
# cmd, calling zqmon where the package installs it. First without it there
# (each tool's own unknown shape), then with zqmon.exe and ZQ_IOC.dll copied
# to that folder of the prefix (removed again at the end).
installed="$WINEPREFIX/drive_c/Program Files/ZQ_IOC"
if [ -e "$installed" ]; then
    fail "the prefix has no C:\\Program Files\\ZQ_IOC of its own (remove $installed)"
else
    wrapper() { # wrapper TOOL ARGS...: contrib/TOOL/zq_ioc.bat through cmd
        local tool=$1
        shift
        capture cmd /c "$(winp "$repo/contrib/$tool/zq_ioc.bat")" "$@"
    }
    wrapper prtg
    parsed "contrib/prtg/zq_ioc.bat without zqmon installed: the error result, exit 0" \
        prtg_result.py error 'text~^ZQ UNKNOWN - zqmon.exe is not where'
    wrapper checkmk
    parsed "contrib/checkmk/zq_ioc.bat without zqmon installed: the board's line in state 3" \
        checkmk_local.py lines=1 'ZQ board=3'
    drop_installed() { rm -rf "$installed"; }
    at_exit drop_installed
    mkdir -p "$installed/bin"
    cp "$bin/zqmon.exe" "$bin/ZQ_IOC.dll" "$installed/bin/"
    wrapper prtg -w 'temp2=~:41' --ignore fan3
    parsed "contrib/prtg/zq_ioc.bat: the sensor's parameters reach zqmon" prtg_result.py \
        'board state=1' 'temp2 state=1' 'temp2 (temperature 2).limitmaxwarning=41' \
        '!fan3 (fan 3)' '!fan3 state'
    wrapper checkmk
    parsed "contrib/checkmk/zq_ioc.bat: the local-check lines of an OK board" checkmk_local.py \
        lines=17 'ZQ board=0' 'ZQ temp1 (temperature 1)=0'
    drop_installed
fi

# ---- 10. zqsimctl by sensor name, in units; the board latching a limit -----------

simctl() { capture "$bin/zqsimctl.exe" "$@"; } # its status in $rc, output in $out
sim reset
for arg in --help -h help; do
    simctl "$arg"
    [ "$rc" -eq 0 ] && grep -q '^usage: zqsimctl ' "$out/stdout" && grep -q 'SENSOR: in0' "$out/stdout" &&
        [ ! -s "$out/stderr" ] && pass "zqsimctl $arg: the usage on stdout, exit 0" ||
        fail "zqsimctl $arg: the usage on stdout, exit 0 (exit $rc)"
done
simctl
[ "$rc" -eq 2 ] && [ ! -s "$out/stdout" ] && grep -q '^usage: zqsimctl ' "$out/stderr" &&
    pass "zqsimctl alone: the usage on stderr, exit 2" || fail "zqsimctl alone: the usage on stderr, exit 2 (exit $rc)"

# sensor DESCRIPTION "ARGS" LINE BOARD-NAME=VALUE...: set by name, one line
# on stdout, the raw register on the board.
sensor() {
    local what=$1 args=$2
    shift 2
    set_and_check "$what" simctl "set $args" "$@"
}
sensor "set in0 1.664: 104 counts of 16 mV" "in0 1.664" "in0 = 1.664 V (raw 0x68)" volt.0=104
zq show --json
json_has "in0 set to 1.664 V reads 1664 mV through the library" 'readings.in0.millivolts=1664' \
    'readings.in0.alarm=true'
sensor "set in0.max 1.7: the first byte, the larger" "in0.max 1.7" "in0.max = 1.696 V (raw 0x6A)" \
    volt.0.param1=106 volt.0.param2=84
sensor "set in0.min 1.3: the second byte, the smaller" "in0.min 1.3" "in0.min = 1.296 V (raw 0x51)" \
    volt.0.param1=106 volt.0.param2=81
sensor "set in3 -4.8V: the negative rail" "in3 -4.8V" "in3 = -4.800 V (raw 0xB4)" volt.3=180
sensor "set in3.min -5.6: the negative rail's min is its first byte" "in3.min -5.6" \
    "in3.min = -5.600 V (raw 0xD2)" volt.3.param1=210 volt.3.param2=169
sensor "set fan3 900rpm: the tachometer's count, read as stopped" "fan3 900rpm" \
    "fan3 = 0 RPM (raw 1500; the library reads 2700 rpm and below as 0)" fan.8=1500
sensor "set fan3.min 2800" "fan3.min 2800" "fan3.min = 2800 RPM (raw 482)" fan.8.param=482
sensor "set fan1 3000" "fan1 3000" "fan1 = 3000 RPM (raw 450)" fan.6=450
sensor "set temp1.max 70C" "temp1.max 70C" "temp1.max = 70 C (raw 70)" temp.9.param=70
sim set event 0 0 && sim set event 1 0 && sim set event 2 0
sensor "set temp1 71: temp1's event latched at once" "temp1 71" "temp1 = 71 C (raw 71)" temp.9=71 event.2=1
sim set event 2 0
[ "$(board event.2)" = 0 ] && pass "temp1's event cleared while it is still too hot" ||
    fail "temp1's event cleared while it is still too hot"
zq show
[ "$(board event.2)" = 1 ] && [ "$(sim_value event.1)" = 4 ] && pass "a reading latches temp1 (71 C above 70 C) and fan3 (stopped) again" ||
    fail "a reading latches temp1 (71 C above 70 C) and fan3 (stopped) again (event.1=$(sim_value event.1), event.2=$(sim_value event.2))"
# Beyond their limits both read HIGH and LOW ahead of the latched bit.
grep -q '^temp1: .*HIGH' "$out/stdout" && grep -q '^fan3: .*LOW' "$out/stdout" &&
    pass "the table shows temp1 HIGH and fan3 LOW" || fail "the table shows temp1 HIGH and fan3 LOW"

# A value in units that no raw value reaches, or no value at all: one line,
# exit 2, the board unchanged.
sim dump && cp "$work/sim.out" "$work/units-before"
for args in "in0 4.1" "in0 -0.02" "in3 0.03" "fan3 -900" "fan3 3000000" "temp1 128" "temp1 -129" \
    "in0 1.6.6" "in0 1.7rpm" "temp1 71F"; do
    # shellcheck disable=SC2086
    simctl set $args
    [ "$rc" -eq 2 ] && [ ! -s "$out/stdout" ] && [ "$(wc -l <"$out/stderr")" -eq 1 ] &&
        pass "zqsimctl set $args: refused, exit 2, one line: $(cat "$out/stderr")" ||
        { fail "zqsimctl set $args: refused, exit 2, one line (exit $rc)"; sed 's/^/  /' "$out/stdout" "$out/stderr"; }
done
for args in "fan1.max 2800" "temp1.min 5" "in0.max"; do
    # shellcheck disable=SC2086
    simctl set $args
    [ "$rc" -eq 2 ] && [ ! -s "$out/stdout" ] && grep -q '^usage: zqsimctl ' "$out/stderr" &&
        pass "zqsimctl set $args: bad usage, exit 2" || fail "zqsimctl set $args: bad usage, exit 2 (exit $rc)"
done
sim dump
same "the refused values changed nothing (zqsimctl dump)" "$work/sim.out" "$work/units-before"

# ---- 7b. configured thresholds govern ------------------------------------------

# temp1 at 72 is past the board's limit of 70 (its event bit latches) and
# within the configured critical range ~:75: the configured ranges judge,
# in every view, and the latched bit is information only.
sim reset
gov_cfg=$work/govern.toml
printf '[temp1]\nwarning = "~:60"\ncritical = "~:75"\n' >"$gov_cfg"
simctl set temp1 72
zq events --json
json_has "temp1 at 72: the board latched its event bit" 'events.temp1=true'
check_line "check: temp1 at 72 with critical ~:75 is WARNING, perfdata with the ranges that judged" 1 \
    '^ZQ WARNING - warning: temp1 72 C above 60 C \| .* temp1=72;~:60;~:75;; ' --config "$(winp "$gov_cfg")"
zq show --config "$(winp "$gov_cfg")"
grep -Eq '^temp1: +\+72 C +\(critical ~:75 C, warning ~:60 C\) +HIGH \(warning\)$' "$out/stdout" &&
    pass "table: temp1 marked a warning, with the ranges that judge it" ||
    { fail "table: temp1 marked a warning, with the ranges that judge it"; sed 's/^/  /' "$out/stdout"; }
zq show --json --config "$(winp "$gov_cfg")"
json_has "JSON: temp1 warning, its latched bit a note, the reason names it" \
    'state="warning"' 'readings.temp1.state="warning"' 'readings.temp1.alarm=true' \
    'readings.temp1.note="was above 70 C (latched)"' 'readings.temp1.critical="~:75"' \
    'readings.temp1.warning="~:60"' 'reason="temp1 72 C above 60 C"'
json_valid "JSON with configured thresholds"
# The schema refuses what a reader could not use: a reachable driver's
# document without its state, reason or readings, a warning without a reason.
cp "$out/stdout" "$work/governed.json"
for cut in 'del d["readings"]' 'del d["state"]' 'del d["reason"]' 'd["reason"] = ""'; do
    python3 -c "import json,sys; d=json.load(open(sys.argv[1])); $cut; json.dump(d, open(sys.argv[2], 'w'))" \
        "$work/governed.json" "$work/cut.json"
    if python3 "$here/json_valid.py" "$schema" "$work/cut.json" >/dev/null 2>&1; then
        fail "schema: a reachable, warning document with $cut refused"
    else
        pass "schema: a reachable, warning document with $cut refused"
    fi
done
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["host"] else 1)' "$out/stdout" &&
    pass "JSON: the PC's host name" || fail "JSON: the PC's host name"
gov_dir=$work/govern-textfile
mkdir -p "$gov_dir"
zq watch --once --textfile "$(winp "$gov_dir")" --config "$(winp "$gov_cfg")"
grep -qE '^zq_severity\{sensor="temp1",label="[^"]*"\} 2$' "$gov_dir/zq_ioc.prom" &&
    grep -qx 'zq_temp_threshold_celsius{sensor="temp1",level="critical",bound="high"} 75' "$gov_dir/zq_ioc.prom" &&
    grep -qx 'zq_temp_threshold_celsius{sensor="temp1",level="warning",bound="high"} 60' "$gov_dir/zq_ioc.prom" &&
    pass "metrics: temp1 warning, its judging thresholds exported" ||
    { fail "metrics: temp1 warning, its judging thresholds exported"; grep temp1 "$gov_dir/zq_ioc.prom" | sed 's/^/  /'; }
simctl set temp1 76
check_line "check: temp1 at 76 is CRITICAL" 2 '^ZQ CRITICAL - critical: temp1 76 C above 75 C \| ' \
    --config "$(winp "$gov_cfg")"
# Judged by the board's limit, a bit latched by a reading now back is a
# warning that says what happened.
simctl set temp1 40
check_line "check: temp1 back at 40, its bit still latched: WARNING, what happened" 1 \
    '^ZQ WARNING - warning: temp1 was above 70 C \(latched\) \| '
check_line "check: the same with configured ranges: OK" 0 '^ZQ OK - ' --config "$(winp "$gov_cfg")"
sim reset

# ---- 8. no library, an unwritable output, no driver -----------------------------

alone=$work/alone
mkdir -p "$alone/cwd"
cp "$bin/zqmon.exe" "$alone/"
# A library in the current directory (and one on the program's path) is
# not the one beside the program: zqmon does not take it.
cp "$bin/ZQ_IOC.dll" "$alone/cwd/"
pushd "$alone/cwd" >/dev/null || { fail "cd $alone/cwd"; finish; }
capture "$alone/zqmon.exe" show
popd >/dev/null || finish
expect_rc "no ZQ_IOC.dll beside zqmon.exe: exit 3" 3
grep -qx 'zqmon: ZQ_IOC.dll not found beside zqmon.exe or in the system folder (error 126): is ZQ_IOC installed?' "$out/stderr" &&
    [ ! -s "$out/stdout" ] && pass "no ZQ_IOC.dll: one line on stderr" ||
    { fail "no ZQ_IOC.dll: one line on stderr"; sed 's/^/  /' "$out/stderr"; }
pushd "$alone/cwd" >/dev/null || { fail "cd $alone/cwd"; finish; }
capture "$alone/zqmon.exe" check
popd >/dev/null || finish
expect_rc "check without ZQ_IOC.dll: UNKNOWN, exit 3" 3
grep -q '^ZQ UNKNOWN - ZQ_IOC.dll not found' "$out/stdout" && pass "check without ZQ_IOC.dll: UNKNOWN line" ||
    fail "check without ZQ_IOC.dll: UNKNOWN line"

ZQ_RUN_QUIET=1 ZQ_RUN_STDOUT=/dev/full ZQ_RUN_STDERR=$out/full.stderr \
    timeout -k 10 60 "$session" run "$bin/zqmon.exe" show
rc=$?
expect_rc "output to a full device: exit 3" 3
tr -d '\r' <"$out/full.stderr" | grep -qx 'zqmon: cannot write the output' &&
    pass "output to a full device: one line on stderr" || fail "output to a full device: one line on stderr"

# The driver stopped in the running session (zq runs zqmon straight
# through wine, so nothing starts it again).
sc stop zqgauge
zq show
expect_rc "no driver: exit 3" 3
grep -qx 'zqmon: monitor driver not found (\\\\.\\Zqgauge): is it installed and started?' "$out/stderr" &&
    [ ! -s "$out/stdout" ] && pass "no driver: one line on stderr" || { fail "no driver: one line on stderr"; sed 's/^/  /' "$out/stderr"; }
zq show --json
expect_rc "show --json without the driver: exit 3" 3
json_has "show --json without the driver: a document that says so" 'driver.reachable=false' 'state="unknown"'
json_valid "JSON without the driver"
zq check
expect_rc "check without the driver: UNKNOWN, exit 3" 3
grep -qx 'ZQ UNKNOWN - monitor driver not found (\\\\.\\Zqgauge): is it installed and started?' "$out/stdout" &&
    pass "check without the driver: UNKNOWN line" || { fail "check without the driver: UNKNOWN line"; sed 's/^/  /' "$out/stdout"; }
prtg "PRTG without the driver: the error result" error \
    'text~^ZQ UNKNOWN - monitor driver not found \(.*\): is it installed and started\?$'
checkmk "Checkmk without the driver: the board's line alone in state 3" lines=1 'ZQ board=3' \
    'ZQ board#-' 'ZQ board~^monitor driver not found'

finish
