#!/usr/bin/env bash
# zqmon watch and zqmon service under Wine against the simulated driver:
# the textfile as the collectors need it, bad options, an unwritable
# folder, the driver absent, the watchdog kept alive and stopped on an
# orderly stop (Ctrl+C, service stop), and the service through Wine's
# service manager. Ends with one line "N passed, N failed".
#
#   tests/zqmon/watch/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/watch (watch-x64 for an x86-64 build in a win64
# prefix, watch-32on64 for an i686 build with ZQ_WINEARCH=win64).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/wine.sh
. "$here/../../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
flavour_name watch watch-x64 watch-32on64 "$build/bin/ZQ_IOC.dll"
suite_init "$suite_name"
wine_init "$build/bin"
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_wine

bg_pid=""
stop_watchers() {
    if [ -n "$bg_pid" ]; then kill -9 "$bg_pid" 2>/dev/null; wait "$bg_pid" 2>/dev/null; fi
    timeout -k 5 30 wine sc stop zqmon </dev/null >/dev/null 2>&1
    timeout -k 5 30 wine sc delete zqmon </dev/null >/dev/null 2>&1
}
at_exit stop_watchers
start_session
# The alarm counters of an earlier run would carry on: each run from zero.
rm -f "$WINEPREFIX/drive_c/ProgramData/zqmon/alarms.json"

one_line() { # one_line [-F] PATTERN: stderr is exactly one line, matching
    local how=-E
    [ "$1" = -F ] && { how=-F; shift; }
    [ "$(grep -c . "$out/stderr")" -eq 1 ] && grep -q "$how" -- "$1" "$out/stderr"
}

c=$WINEPREFIX/drive_c
rm -rf "$c/zq"
mkdir -p "$c/zq"
sim reset

# ---- the textfile -----------------------------------------------------------

mkdir -p "$c/zq/once"
printf 'old\r\n' >"$c/zq/once/zq_ioc.prom"
started=$(date +%s)
zq watch --textfile 'C:\zq\once' --once
rc=$?
# shellcheck disable=SC2034 # read in the eval'd check below
ended=$(date +%s)
prom=$c/zq/once/zq_ioc.prom
check "watch --once: exit 0 and zq_up 1" eval '[ $rc -eq 0 ] && grep -qx "zq_up 1" "$prom"'
check "textfile: UTF-8 without BOM, LF only, final newline" \
    eval '[ "$(head -c 3 "$prom" | od -An -tx1 | tr -d " ")" != efbbbf ] &&
          ! grep -q $'"'"'\r'"'"' "$prom" && [ "$(tail -c 1 "$prom" | od -An -tx1 | tr -d " ")" = 0a ]'
check "textfile: only zq_ioc.prom left in the folder (no temporary file)" \
    test "$(ls -A "$c/zq/once")" = zq_ioc.prom
if command -v promtool >/dev/null; then
    promtool check metrics <"$prom" >"$work/promtool.out" 2>&1
    rc=$?
    check "promtool check metrics accepts the real file, no lint warnings" \
        eval '[ $rc -eq 0 ] && [ ! -s "$work/promtool.out" ]'
    sed 's/^/  /' "$work/promtool.out"
else
    fail "promtool installed (Debian package prometheus)"
fi
# The exact bytes of one round on the board's start state (golden/, the
# documented example). Only the time of the last good round is the run's
# own: it must lie within this round, and stands as @NOW@ in the golden file.
stamp=$(sed -n 's/^zq_last_success_timestamp_seconds //p' "$prom")
check "textfile: the last good round's time is this round's ($stamp)" \
    eval '[ -n "$stamp" ] && [ "$stamp" -ge "$started" ] && [ "$stamp" -le "$ended" ]'
sed "s/^zq_last_success_timestamp_seconds $stamp\$/zq_last_success_timestamp_seconds @NOW@/" \
    "$prom" >"$work/zq_ioc.prom"
# ZQ_UPDATE_GOLDEN=1 rewrites it from this run (then review git diff).
[ "${ZQ_UPDATE_GOLDEN:-0}" = 1 ] && cp "$work/zq_ioc.prom" "$here/golden/zq_ioc.prom"
same "textfile on the start state: the bytes of golden/zq_ioc.prom" "$work/zq_ioc.prom" \
    "$here/golden/zq_ioc.prom"
sim set temp 10 -7
sim set fan 7 0
zq watch --textfile 'C:\zq\once\' --once
check "readings in base units: temp2 -7, fan1 stopped at 0 rpm, in2 in volts" \
    eval 'grep -qx "zq_temp_celsius{sensor=\"temp2\",label=\"temperature 2\"} -7" "$prom" &&
          grep -qx "zq_fan_rpm{sensor=\"fan2\",label=\"fan 2\"} 0" "$prom" &&
          grep -qE "^zq_voltage_volts\{sensor=\"in2\",label=\"voltage 3\"\} 1[12]\.[0-9]+$" "$prom"'
check "the round's verdict: fan2 stopped is critical (4), temp2 ok (0), one severity per item, the board critical" \
    eval 'grep -qx "zq_severity{sensor=\"fan2\",label=\"fan 2\"} 4" "$prom" &&
          grep -qx "zq_severity{sensor=\"temp2\",label=\"temperature 2\"} 0" "$prom" &&
          [ "$(grep -c "^zq_severity{" "$prom")" = 16 ] &&
          grep -qx "zq_board_severity 4" "$prom" &&
          grep -qE "^zq_build_info\{version=\"[0-9]+\.[0-9]+\.[0-9]+\"\} 1$" "$prom" &&
          ! grep -q "item=" "$prom"'
sim reset
printf '[temp1]\nlabel = "CPU"\n[fan3]\nignore = true\n' >"$c/zq/zqmon.toml"
zq --config 'C:\zq\zqmon.toml' watch --textfile 'C:\zq\once\' --once
check "watch --config: labels and ignored items in the textfile" \
    eval 'grep -qE "^zq_temp_celsius\{sensor=\"temp1\",label=\"CPU\"\} -?[0-9]+$" "$prom" &&
          grep -qx "zq_severity{sensor=\"temp1\",label=\"CPU\"} 0" "$prom" &&
          grep -qx "zq_severity{sensor=\"temp2\",label=\"temperature 2\"} 0" "$prom" &&
          grep -qx "zq_severity{sensor=\"fan3\",label=\"fan 3\"} -1" "$prom"'
rm -f "$c/zq/zqmon.toml"

# ---- errors a user can make ---------------------------------------------------

bad_options=(
    "--textfile C:\\zq --interval 0|--interval must be at least 1 second"
    "--textfile C:\\zq --keepalive 4|--keepalive must be 5\\.\\.255"
    "--textfile C:\\zq --keepalive 256|--keepalive must be 5\\.\\.255"
    "--textfile C:\\zq --interval 3 --keepalive 5|above half of --keepalive 5.*at most 2 s"
    "--interval 5|--textfile"
    "--textfile C:\\zq --interval abc|interval"
    "--textfile --once|--textfile: needs a folder, not the option '--once'"
    "--textfile= --once|--textfile: needs a folder"
    "--keepalive 10 --interval 5 --textfile --once|'--once'"
    "--textfile C:\\zq --interval 0x10|'0x10'"
    "--textfile C:\\zq --interval +7|'\\+7'"
    "--textfile C:\\zq --interval 08 --keepalive 012|--interval 8 is above half of --keepalive 12"
    "--textfile C:\\zq --keepalive-rounds 0|--keepalive-rounds must be 1\\.\\.100"
    "--textfile C:\\zq --keepalive-require temp1,wdt|'wdt' is not a reading"
    "--Textfile C:\\zq|unexpected '--Textfile'"
)
sim dump
cp "$work/sim.out" "$work/dump.before"
before=$(requests_sent)
for entry in "${bad_options[@]}"; do
    args=${entry%%|*}
    # shellcheck disable=SC2086 # the options split on blanks
    zq watch $args
    rc=$?
    check "watch $args: exit 2 and one line" eval '[ $rc -eq 2 ] && one_line "^zqmon: .*${entry#*|}"'
    [ $rc -eq 2 ] || sed 's/^/  /' "$out/stderr"
done
check "bad options send nothing to the driver" test "$(requests_sent)" = "$before"
sim dump
check "bad options leave every register as it was" cmp -s "$work/dump.before" "$work/sim.out"
hostile=(
    "-x show|unexpected '-x'"
    "show -- extra|unexpected 'extra'"
    "-- frob|unknown command 'frob'"
    "service frob|unexpected 'frob'"
    "service install frob --textfile C:\\zq|unexpected 'frob'"
    "service install --textfile --interval|needs a folder, not the option '--interval'"
)
for entry in "${hostile[@]}"; do
    args=${entry%%|*}
    # shellcheck disable=SC2086 # the words split on blanks
    zq $args
    rc=$?
    check "zqmon $args: exit 2, one line naming the word" \
        eval '[ $rc -eq 2 ] && one_line -F "${entry#*|}"'
    [ $rc -eq 2 ] || sed 's/^/  /' "$out/stderr"
done
check "refused command lines send nothing and install nothing" \
    eval '[ "$(requests_sent)" = "$before" ] &&
          ! reg_query "$work/reg.out" "HKLM\\System\\CurrentControlSet\\Services\\zqmon"'

mkdir -p "$c/zq"
: >"$c/zq/afile"
sim dump
cp "$work/sim.out" "$work/dump.before"
before=$(requests_sent)
for dir in 'C:\zq\missing\deeper' 'C:\zq\afile'; do
    zq watch --textfile "$dir" --interval 1 --keepalive 10
    rc=$?
    check "watch --textfile $dir (not a folder): exit 4 and one line" \
        eval '[ $rc -eq 4 ] && one_line -F "zqmon: cannot write $dir\\zq_ioc.prom: "'
    sed 's/^/  /' "$out/stderr"
done
# shellcheck disable=SC2034 # read in the eval'd check below
after=$(requests_sent)
sim dump
check "an unusable folder: nothing sent, the watchdog as it was" \
    eval '[ "$after" = "$before" ] && cmp -s "$work/dump.before" "$work/sim.out"'

mkdir -p "$work/nodll"
cp "$bin/zqmon.exe" "$work/nodll/"
(cd "$work/nodll" && WINEPATH='' timeout -k 5 120 wine "$work/nodll/zqmon.exe" watch \
    --textfile 'C:\zq\once' --once </dev/null >"$out/raw.stdout" 2>"$out/raw.stderr")
rc=$?
tr -d '\r' <"$out/raw.stderr" >"$out/stderr"
check "no ZQ_IOC.dll: exit 3 and one line" eval '[ $rc -eq 3 ] && one_line "ZQ_IOC"'
sed 's/^/  /' "$out/stderr"

# ---- the driver absent ----------------------------------------------------------

sc stop zqgauge
mkdir -p "$c/zq/absent"
zq watch --textfile 'C:\zq\absent' --once
rc=$?
check "no driver: watch --once exits 3 and writes zq_up 0 without readings" \
    eval '[ $rc -eq 3 ] && grep -qx "zq_up 0" "$c/zq/absent/zq_ioc.prom" &&
          ! grep -q "sensor=" "$c/zq/absent/zq_ioc.prom"'
check "no driver: one line naming the device" one_line -F 'monitor driver not found (\\.\Zqgauge)'
sc start zqgauge
sim reset

# ---- keepalive and Ctrl+C -----------------------------------------------------

# The signal goes to the process wine was started as. For a 64-bit program
# `wine` (the 32-bit loader) starts it from a 32-bit start.exe, which gets
# the signal and does not pass it on: the 64-bit loader runs the program
# itself in that process.
loader=wine
if [ "$(pe_machine "$bin/zqmon.exe")" = x86-64 ]; then
    loader=/usr/lib/wine/wine64
    [ -x "$loader" ] || { fail "$loader installed (Debian package wine64)"; finish; }
fi
mkdir -p "$c/zq/ctrlc"
WINEPATH="Z:${bin//\//\\}" "$loader" "$bin/zqmon.exe" watch --textfile 'C:\zq\ctrlc' \
    --interval 1 --keepalive 6 </dev/null >"$work/ctrlc.out" 2>"$work/ctrlc.err" &
bg_pid=$!
check "keepalive: the watchdog runs with counter 6" \
    wait_for 20 eval '[ "$(board wdt.running)" = 1 ] && [ "$(board wdt.counter)" -le 6 ]'
kill -INT "$bg_pid"
if wait_for 20 eval '! kill -0 $bg_pid 2>/dev/null'; then
    wait "$bg_pid"
    rc=$?
    bg_pid=""
    check "Ctrl+C: exit 0" test "$rc" -eq 0
    check "Ctrl+C: the watchdog is stopped" test "$(board wdt.running)" = 0
    check "Ctrl+C: no file left to say up" test ! -e "$c/zq/ctrlc/zq_ioc.prom"
else
    fail "Ctrl+C ends zqmon watch within 20 s"
    # A loop left running would restart the watchdog under the service
    # checks below and fail them for a fault that is not theirs.
    kill -9 "$bg_pid" 2>/dev/null
    wait "$bg_pid" 2>/dev/null
    bg_pid=""
fi
sleep 2 # past the interval: a kick from any loop still running shows
check "after the console watch nothing restarts the watchdog" test "$(board wdt.running)" = 0

# ---- the keepalive follows the board's health ---------------------------------

# A status flag that fails to read makes its item unknown and never resets the PC;
# a monitored temperature that cannot be read stops the kicks after
# --keepalive-rounds rounds, and the watchdog times out.
sim reset
sim failcode GetIdeErrHard
mkdir -p "$c/zq/health"
WINEPATH="Z:${bin//\//\\}" "$loader" "$bin/zqmon.exe" watch --textfile 'C:\zq\health' \
    --interval 2 --keepalive 6 --keepalive-require temp1 --keepalive-rounds 2 \
    </dev/null >"$work/health.out" 2>"$work/health.err" &
bg_pid=$!
wait_for 20 eval '[ "$(board wdt.running)" = 1 ]'
sleep 18 # three times the counter
check "a failing IDE hard-error read: zq_up 1, ide unknown, the request counted, no time-out after 3 x the counter" \
    eval '[ "$(board wdt.timeout)" = 0 ] && grep -qx "zq_up 1" "$c/zq/health/zq_ioc.prom" &&
          grep -qx "zq_severity{sensor=\"ide\",label=\"IDE error\"} 1" "$c/zq/health/zq_ioc.prom" &&
          grep -q "^zq_read_errors_total{request=\"GetIdeErrHard\"} [1-9]" "$c/zq/health/zq_ioc.prom"'
sim failcode GetCurrentTemp
started=$(date +%s)
# 2 rounds of 2 s and the 6 s counter, with room for Wine
# The loop, still running, records the time-out at its next round and
# clears the flag: either shows it.
check "temp1 unreadable: the watchdog times out after the configured rounds" \
    wait_for 40 eval '[ "$(board wdt.timeout)" = 1 ] || tr -d "\r" <"$work/health.err" | grep -q "the last reset was the watchdog"'
took=$(($(date +%s) - started))
check "temp1 unreadable: not before the counter ran out ($took s)" test "$took" -ge 5
kill -INT "$bg_pid" 2>/dev/null
wait_for 20 eval '! kill -0 $bg_pid 2>/dev/null' || kill -9 "$bg_pid" 2>/dev/null
wait "$bg_pid" 2>/dev/null
bg_pid=""
sim failcode 0
sim reset

# ---- a stop while the driver answers busy ---------------------------------------

# The library retries each busy request for up to 100 s; the stop ends the
# process within its bound of 20 s all the same.
mkdir -p "$c/zq/busy"
WINEPATH="Z:${bin//\//\\}" "$loader" "$bin/zqmon.exe" watch --textfile 'C:\zq\busy' \
    --interval 2 --keepalive 10 </dev/null >"$work/busy.out" 2>"$work/busy.err" &
bg_pid=$!
wait_for 20 eval '[ "$(board wdt.running)" = 1 ]'
sim busy 1000
sleep 3 # into a round's retries
kill -INT "$bg_pid"
started=$(date +%s)
if wait_for 30 eval '! kill -0 $bg_pid 2>/dev/null'; then
    wait "$bg_pid"
    rc=$?
    took=$(($(date +%s) - started))
    check "Ctrl+C while the driver is busy: ends within 20 s ($took s, exit $rc)" test "$took" -le 21
    check "Ctrl+C while the driver is busy: one line on what became of the watchdog" \
        grep -q "the round did not end within 15 s" "$work/busy.err"
else
    fail "Ctrl+C while the driver is busy: ends within 30 s"
    kill -9 "$bg_pid" 2>/dev/null
    wait "$bg_pid" 2>/dev/null
fi
bg_pid=""
sim busy 0
echo "  note: watchdog after the busy stop: running=$(board wdt.running); $(tr -d '\r' <"$work/busy.err" | tail -n 1)"
sim reset

# ---- the service ------------------------------------------------------------------

key='HKLM\System\CurrentControlSet\Services\zqmon'
service_registered() { reg_query "$work/reg.out" "$key"; }

zq service install --textfile 'C:\zq\svc' --interval 7 --keepalive 5
rc=$?
check "service install with a bad interval: exit 2, nothing installed" \
    eval '[ $rc -eq 2 ] && ! service_registered'
# A folder with a blank and a trailing backslash: one argument on the
# service's command line all the same.
mkdir -p "$c/zq/svc dir"
zq service install --textfile 'C:\zq\svc dir\' --interval 1 --keepalive 5
rc=$?
check "service install: exit 0" test $rc -eq 0
service_registered
tr -d '\r' <"$work/reg.out" >"$work/reg.txt"
check "service key: automatic start, own process, the watch options in ImagePath" \
    eval 'grep -qE "Start\s+REG_DWORD\s+0x2$" "$work/reg.txt" &&
          grep -qE "Type\s+REG_DWORD\s+0x10$" "$work/reg.txt" &&
          grep -qF "zqmon.exe\" service run --textfile \"C:\\zq\\svc dir\\\\\" --interval 1 --keepalive 5" "$work/reg.txt"'
evkey='HKLM\System\CurrentControlSet\Services\EventLog\Application\zqmon'
reg_query "$work/reg.out" "$evkey"
check "event source zqmon: zqmon.exe its message file, three types" \
    eval 'tr -d "\r" <"$work/reg.out" | grep -qiE "EventMessageFile\s+REG_EXPAND_SZ\s+.*zqmon\.exe$" &&
          tr -d "\r" <"$work/reg.out" | grep -qE "TypesSupported\s+REG_DWORD\s+0x7$"'
objdump=i686-w64-mingw32-objdump
[ "$(pe_machine "$bin/zqmon.exe")" = x86-64 ] && objdump=x86_64-w64-mingw32-objdump
"$objdump" -p "$bin/zqmon.exe" >"$work/objdump.txt" 2>&1
check "zqmon.exe holds a message table (resource type 11, English)" \
    eval 'sed -n "/The .rsrc Resource Directory section/,/Resources start/p" "$work/objdump.txt" |
          tr "\n" " " | grep -qE "Entry: ID: 0x00000b.*Entry: ID: 0x000001.*Entry: ID: 0x000409"'
zq service install --textfile 'C:\zq\svc'
rc=$?
check "service install again: exit 5, one line" eval '[ $rc -eq 5 ] && one_line "already"'
zq service run --textfile 'C:\zq\svc'
rc=$?
check "service run from a console: exit 2, one line" eval '[ $rc -eq 2 ] && one_line "service manager"'

sim reset
sc start zqmon
check "sc start zqmon: the service writes its textfile" \
    wait_for 20 eval 'grep -qx "zq_up 1" "$c/zq/svc dir/zq_ioc.prom" 2>/dev/null'
check "service: the watchdog runs with counter 5" \
    eval '[ "$(board wdt.running)" = 1 ] && [ "$(board wdt.counter)" -le 5 ]'
sleep 6 # past the counter: kept alive
check "service: no time-out after more than the counter" test "$(board wdt.timeout)" = 0
# The service's own rounds go on meanwhile, so "nothing sent" is what only
# a second keepalive would do: open a handle (beyond zqsimctl's own one per
# call), program or start the watchdog.
untouched() { # untouched SIM_CALLS_SINCE
    sim stats &&
        echo "$(($(sim_value handles.creates) - $1))/$(sim_value requests.SetWdtCounter)/$(sim_value requests.StartWdt)"
}
before=$(untouched 0)
zq watch --textfile 'C:\zq\once' --interval 2 --keepalive 10
rc=$?
check "a second keepalive: exit 6, one line, nothing sent (no handle, no watchdog request)" \
    eval '[ $rc -eq 6 ] && one_line "zqmon process [0-9]+ keeps the watchdog alive already" &&
          [ "$(untouched 1)" = "$before" ]'
zq wdt stop
rc=$?
check "wdt stop while the service owns the watchdog: exit 4, one line naming its process" \
    eval '[ $rc -eq 4 ] && one_line "wdt stop: zqmon process [0-9]+ keeps the watchdog alive" &&
          [ "$(board wdt.running)" = 1 ]'
zq wdt
check "wdt reads while the service owns the watchdog" eval '[ $rc -eq 0 ]'
zq wdt stop --force
check "wdt stop --force: stopped" eval '[ $rc -eq 0 ] && grep -q "stopped" "$out/stdout"'
sc stop zqmon
stopped() { sc query zqmon && grep -q STOPPED "$work/sc.out"; }
check "sc stop zqmon: the service stops" wait_for 20 stopped
check "service stop: exit code 0, the watchdog stopped" \
    eval 'grep -qE "WIN32_EXIT_CODE\s*:\s*0\b" "$work/sc.out" && [ "$(board wdt.running)" = 0 ]'
sleep 2 # past the service's interval
check "service stop: the watchdog stays stopped" test "$(board wdt.running)" = 0
check "service stop: no file left to say up" test ! -e "$c/zq/svc dir/zq_ioc.prom"
# Reset after 86400 s; no message, no command; 3 actions: restart
# (1) after 10000, 30000 and 60000 ms.
failure_actions=805101000000000000000000030000001400000001000000102700000100000030750000
failure_actions+=0100000060EA0000
check "service key: restart after 10, 30, 60 s, reset after a day, also on an exit code" \
    eval 'reg_query "$work/reg.out" "$key" /v FailureActions &&
          tr -d "\r" <"$work/reg.out" | grep -qiE "FailureActions\s+REG_BINARY\s+$failure_actions" &&
          reg_query "$work/reg.out" "$key" /v FailureActionsOnNonCrashFailures &&
          tr -d "\r" <"$work/reg.out" | grep -qE "FailureActionsOnNonCrashFailures\s+REG_DWORD\s+0x1"'
printf 'zq_up 1\n' >"$c/zq/svc dir/zq_ioc.prom" # as a crash leaves it
zq service uninstall
rc=$?
check "service uninstall: exit 0, the key is gone" eval '[ $rc -eq 0 ] && ! service_registered'
check "service uninstall: the file it wrote is gone" test ! -e "$c/zq/svc dir/zq_ioc.prom"
check "service uninstall: the event source is gone" eval '! reg_query "$work/reg.out" "$evkey"'
rm -rf "$c/zq/missing"
zq service install --textfile 'C:\zq\missing\svc' --interval 1
sc start zqmon
check "service with a missing folder creates it and writes its file" \
    wait_for 20 eval 'grep -qx "zq_up 1" "$c/zq/missing/svc/zq_ioc.prom" 2>/dev/null'
# The service's process in this prefix (by its environment, never by name
# alone), killed as a crash would end it: a measurement of what Wine's
# service manager makes of the failure actions, not a check.
service_pid() {
    local p
    for p in $(pgrep -u "$(id -u)" -f 'zqmon\.exe.*service run'); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            { echo "$p"; return; }
    done
}
pid=$(service_pid)
if [ -n "$pid" ]; then
    kill -9 "$pid"
    killed=$(date +%s)
    if wait_for 20 eval 'p=$(service_pid); [ -n "$p" ] && [ "$p" != "$pid" ]'; then
        echo "  note: Wine's service manager started the killed service again after $(($(date +%s) - killed)) s"
    else
        echo "  note: Wine's service manager did not start the killed service again within 20 s"
    fi
fi
zq service uninstall
zq service install --textfile 'C:\zq\afile' --interval 1
sc start zqmon
check "service whose folder is a file stops at once, service exit code 4" \
    wait_for 20 eval 'stopped && grep -qE "SERVICE_EXIT_CODE\s*:\s*4\b" "$work/sc.out"'
zq service uninstall
zq service uninstall
rc=$?
check "service uninstall again: exit 5, one line" eval '[ $rc -eq 5 ] && one_line "not installed"'

finish
