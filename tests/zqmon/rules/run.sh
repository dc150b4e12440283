#!/usr/bin/env bash
# The rules of zqmon.toml under Wine against the simulated driver: config
# check on the documented example and on bad rules (nothing sent), then a
# console watch (1 s rounds) whose rules switch DOUT and the buzzer from
# temp1 with for, clear_after and hysteresis, hold one output for two
# rules, latch until zqmon ack, refuse a setter without --force, run a
# command with the rule's variables and end a hanging one at its timeout,
# and restore everything on Ctrl+C; then the same rules in the service.
# Ends with one line "N passed, N failed".
#
#   tests/zqmon/rules/run.sh [BUILD_DIR]     (default build/mingw-i686)
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/wine.sh
. "$here/../../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init rules-wine
wine_init "$build/bin"
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_wine

bg_pid=""
stop_watch() {
    [ -n "$bg_pid" ] || return 0
    kill -INT "$bg_pid" 2>/dev/null
    wait_for 20 eval '! kill -0 $bg_pid 2>/dev/null' || kill -9 "$bg_pid" 2>/dev/null
    wait "$bg_pid" 2>/dev/null
    rc=$?
    bg_pid=""
}
stop_service() {
    timeout -k 5 30 wine sc stop zqmon </dev/null >/dev/null 2>&1
    timeout -k 5 30 wine sc delete zqmon </dev/null >/dev/null 2>&1
}
at_exit stop_service
at_exit stop_watch
start_session

one_line() { [ "$(grep -c . "$out/stderr")" -eq 1 ] && grep -qF -- "$1" "$out/stderr"; }
# requests NAME: how many requests of that name the driver has received.
requests() { sim stats && sim_value "requests.$1"; }
dout() { board out.1; }

c=$WINEPREFIX/drive_c
rm -rf "$c/zq" "$c/ProgramData/zqmon"
mkdir -p "$c/zq"
sim reset

# ---- config check ---------------------------------------------------------------

cp "$repo/docs/rules.example.toml" "$c/zq/example.toml"
zq config check 'C:\zq\example.toml'
check "config check: docs/rules.example.toml has no problems" \
    eval '[ $rc -eq 0 ] && grep -qF "no problems" "$out/stdout"'

# Each bad rule: one line FILE:LINE:COL, exit 2, and a watch with it sends nothing.
bad_rules=(
    '[rule.hot]\noutput = 1\n|C:\zq\bad.toml:1:7: [rule.hot] references nothing'
    '[rule.hot]\nwhen = "temp9"\n|C:\zq\bad.toml:2:8: [rule.hot] when: unknown '"'"'temp9'"'"
    '[rule.hot]\nwhen = "any"\noutput = 4\n|C:\zq\bad.toml:3:10: [rule.hot] output must be 1, 2 or 3'
    '[rule.hot]\nwhen = "any"\nfor = -1\n|C:\zq\bad.toml:3:7: [rule.hot] for must be a whole number of seconds'
    '[rule.hot]\nwhen = "any"\nbuzzer = [1, 65536]\n|C:\zq\bad.toml:3:14: [rule.hot] buzzer must be two whole numbers 0..65535'
    '[rule.hot]\nwhen = "any"\nrun = ["C:\\\\nowhere\\\\x.exe"]\n|C:\zq\bad.toml:3:8: [rule.hot] run: cannot start'
    '[rule.hot]\nwhen = "any"\nshutdown = true\n|C:\zq\bad.toml:3:12: [rule.hot] shutdown takes its delay'
)
before=$(requests_sent)
for entry in "${bad_rules[@]}"; do
    printf "${entry%%|*}" >"$c/zq/bad.toml"
    zq config check 'C:\zq\bad.toml'
    check "config check: ${entry#*|}" eval '[ $rc -eq 2 ] && [ "$(grep -c . "$out/stdout")" -eq 1 ] &&
        grep -qF -- "${entry#*|}" "$out/stdout"'
    zq --config 'C:\zq\bad.toml' watch --textfile 'C:\zq' --interval 1
    check "watch with it: exit 2 and the same one line" eval '[ $rc -eq 2 ] && one_line "${entry#*|}"'
done
check "bad rules send nothing to the driver" test "$(requests_sent)" = "$before"

# ---- the event log's messages ---------------------------------------------------------

# Wine keeps no event log: the rules' ids are checked in the message table
# that is linked into zqmon.exe (its blocks of ids).
check "message table: the rules' event ids 1001..1032" \
    python3 - "$build/zqmon/messages/MSG00409.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
ids = set()
for i in range(struct.unpack_from("<I", data, 0)[0]):
    low, high, _ = struct.unpack_from("<III", data, 4 + 12 * i)
    ids.update(range(low, high + 1))
sys.exit(0 if set(range(1001, 1033)) <= ids else 1)
PY

# ---- the console watch ------------------------------------------------------------

# overheat: DOUT and the buzzer, for 2 s, back 2 s after temp1 is 2 C
# below its limit of 70 C. second: DOUT too, from temp2. latched: output
# 3 from temp2 (limit 75 C), held until acknowledged. page: a command with the
# variables; hang: one that does not end (a watch of its own, with no
# configuration beside it), ended at 2 s. The file is not named zqmon.toml:
# the copy of zqmon.exe in C:\zq would read it.
cat >"$c/zq/rules.toml" <<'EOF'
[rule.overheat]
when = "temp1"
for = 2
clear_after = 2
hysteresis = 2
output = 1
buzzer = [1000, 500]
eventlog = true
[rule.second]
when = "temp2"
output = 1
[rule.latched]
when = "temp2"
latch = true
output = 3
[rule.page]
when = "temp1"
run = ["C:\\windows\\system32\\cmd.exe", "/c", "set ZQ_>C:\\zq\\page.txt"]
[rule.hang]
when = "temp2"
run = ["C:\\zq\\zqmon.exe", "watch", "--textfile", "C:\\zq\\hang", "--interval", "1"]
run_timeout = 2
EOF
cp "$bin/zqmon.exe" "$bin/ZQ_IOC.dll" "$c/zq/"
mkdir -p "$c/zq/hang" "$c/zq/tf"
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\rules.toml' watch \
    --textfile 'C:\zq\tf' --interval 1 </dev/null >"$work/watch.out" 2>"$work/watch.err" &
bg_pid=$!
check "watch with rules: the first round's textfile" wait_for 20 test -s "$c/zq/tf/zq_ioc.prom"
check "nothing holds on the start board: DOUT off, buzzer silent, no output request" \
    eval '[ "$(dout)" = 0 ] && [ "$(sim_value buzzer.sounding)" = 0 ] && [ "$(requests SetWarningOut)" = 0 ]'

sim set temp1 71
raised=$(date +%s)
check "temp1 71 C: DOUT on within for (2 s) + a round" wait_for 8 eval '[ "$(dout)" = 1 ]'
took=$(($(date +%s) - raised))
check "temp1 71 C: not before for ran out ($took s)" test "$took" -ge 2
check "temp1 71 C: the buzzer sounds with its parameters" \
    eval '[ "$(board buzzer.sounding)" = 1 ] && [ "$(sim_value buzzer.param1)" = 1000 ] &&
          [ "$(sim_value buzzer.param2)" = 500 ]'
check "the rule's series in the textfile" \
    eval 'grep -qx "zq_rule_active{rule=\"overheat\"} 1" "$c/zq/tf/zq_ioc.prom" &&
          grep -qx "zq_rule_actions_total{rule=\"overheat\",action=\"output\"} 1" "$c/zq/tf/zq_ioc.prom"'
check "run: the command got the rule's variables" \
    wait_for 10 eval 'tr -d "\r" <"$c/zq/page.txt" 2>/dev/null | grep -qx "ZQ_RULE=page" &&
        tr -d "\r" <"$c/zq/page.txt" | grep -qx "ZQ_SENSORS=temp1" &&
        tr -d "\r" <"$c/zq/page.txt" | grep -qx "ZQ_STATES=temp1=critical" &&
        tr -d "\r" <"$c/zq/page.txt" | grep -qx "ZQ_READINGS=temp1=71"'
check "run: its exit status logged" wait_for 10 grep -q "rule page: .*cmd.exe exited with status 0" "$work/watch.err"

zq rules
check "zqmon rules: overheat holds, since when, its last action" \
    eval '[ $rc -eq 0 ] && grep -qE "^overheat +yes +20[0-9-]+T[0-9:]+Z +(output 1 on|buzzer 1000 500|eventlog 1001)" "$out/stdout" &&
          grep -qE "^second +no +-" "$out/stdout"'
cp "$out/stdout" "$work/rules.txt"
sed 's/^/  /' "$work/rules.txt"

before=$(requests SetWarningOut)
zq dout off
check "dout off while a rule holds DOUT: exit 4, one line, nothing sent" \
    eval '[ $rc -eq 4 ] && one_line "rule overheat of zqmon process" && [ "$(requests SetWarningOut)" = "$before" ] &&
          [ "$(dout)" = 1 ]'
zq out 2 on
check "out 2 on, which no rule holds: done" eval '[ $rc -eq 0 ] && [ "$(board out.2)" = 1 ]'
zq out 2 off

# Hovering at the limit, within the 2 C band: no request.
before=$(requests SetWarningOut)
for t in 69 71 69 71 69; do sim set temp1 $t; sleep 1; done
check "temp1 between 69 and 71 C for 5 rounds: no output request, DOUT stays on" \
    eval '[ "$(requests SetWarningOut)" = "$before" ] && [ "$(dout)" = 1 ]'

# Two rules on one output: overheat clears while second holds.
sim set temp2 80
check "temp2 80 C (limit 75 C): second and latched hold (out3 on)" wait_for 8 eval '[ "$(board out.3)" = 1 ]'
check "hang: the command that never ends is ended at its timeout" \
    wait_for 15 grep -q "rule hang: C:.*zqmon.exe did not end within its timeout of 2 s: ended" "$work/watch.err"
sim set temp1 60
sleep 4 # past clear_after
check "overheat clear while second holds: DOUT stays on, the buzzer is silent" \
    eval '[ "$(dout)" = 1 ] && [ "$(board buzzer.sounding)" = 0 ]'
sim set temp2 40
check "second clear too: DOUT back off" wait_for 8 eval '[ "$(dout)" = 0 ]'
sleep 2
check "latched: out3 stays on after its condition cleared" test "$(board out.3)" = 1
zq rules
check "zqmon rules: latched shows latched" eval 'grep -qE "^latched +latched " "$out/stdout"'
zq ack nosuch
check "ack of no such rule: exit 2, one line naming the rules" \
    eval '[ $rc -eq 2 ] && one_line "ack: no rule '"'"'nosuch'"'"' (rules: overheat, second, latched, page, hang)"'
zq ack latched
check "zqmon ack latched: taken by the loop" eval '[ $rc -eq 0 ] && grep -q "taken by zqmon process" "$out/stdout"'
check "after the ack: out3 back off, temp2's event bit cleared" \
    wait_for 8 eval '[ "$(board out.3)" = 0 ] &&
        grep -qx "zq_alarm{sensor=\"temp2\"} 0" "$c/zq/tf/zq_ioc.prom"'

# An orderly stop restores what the rules hold.
sim set temp1 75
check "temp1 again: DOUT on" wait_for 8 eval '[ "$(dout)" = 1 ]'
stop_watch
check "Ctrl+C: exit 0, DOUT and the buzzer restored, the state withdrawn" \
    eval '[ "$rc" = 0 ] && [ "$(dout)" = 0 ] && [ "$(sim_value buzzer.sounding)" = 0 ] &&
          [ ! -e "$c/ProgramData/zqmon/rules.json" ]'
zq rules
check "zqmon rules with no loop running: exit 3, one line" \
    eval '[ $rc -eq 3 ] && one_line "no running zqmon watch or service publishes rules"'
sim reset

# ---- the service -------------------------------------------------------------------

zq --config 'C:\zq\rules.toml' service install --textfile 'C:\zq\svc' --interval 1
sc start zqmon
check "service: writes its textfile" wait_for 20 test -s "$c/zq/svc/zq_ioc.prom"
sim set temp1 71
check "service: temp1 71 C: DOUT on within for + a round" wait_for 10 eval '[ "$(dout)" = 1 ]'
zq rules
check "service: zqmon rules shows overheat holding" eval '[ $rc -eq 0 ] && grep -qE "^overheat +yes" "$out/stdout"'
sc stop zqmon
stopped() { sc query zqmon && grep -q STOPPED "$work/sc.out"; }
check "service stop: DOUT and the buzzer restored" \
    eval 'wait_for 20 stopped && [ "$(dout)" = 0 ] && [ "$(sim_value buzzer.sounding)" = 0 ]'
zq service uninstall
sim reset
printf '[rule.hot]\nwhen = "any"\noutput = 4\n' >"$c/zq/bad.toml"
before=$(requests_sent)
zq --config 'C:\zq\bad.toml' service install --textfile 'C:\zq\svc' --interval 1
check "service install with a bad rule: exit 2, nothing installed" \
    eval '[ $rc -eq 2 ] && ! reg_query "$work/reg.out" "HKLM\\System\\CurrentControlSet\\Services\\zqmon"'
# A configuration that goes bad after the install: the service refuses to start.
zq --config 'C:\zq\rules.toml' service install --textfile 'C:\zq\svc' --interval 1
cp "$c/zq/bad.toml" "$c/zq/rules.toml"
sc start zqmon
check "service with a bad rule stops at once with exit code 2, nothing sent" \
    eval 'wait_for 20 stopped && grep -qE "SERVICE_EXIT_CODE\s*:\s*2\b" "$work/sc.out" &&
          [ "$(requests_sent)" = "$before" ]'
zq service uninstall

finish
