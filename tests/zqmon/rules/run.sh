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
    interrupt "$bg_pid"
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
    '[rule.hot]\nwhen = "temp9"\neventlog = true\n|C:\zq\bad.toml:2:8: [rule.hot] when: unknown '"'"'temp9'"'"
    '[rule.hot]\nwhen = "any"\noutput = 4\neventlog = true\n|C:\zq\bad.toml:3:10: [rule.hot] output must be 1, 2 or 3'
    '[rule.hot]\nwhen = "any"\nfor = -1\neventlog = true\n|C:\zq\bad.toml:3:7: [rule.hot] for must be a whole number of seconds'
    '[rule.hot]\nwhen = "any"\nbuzzer = [1, 65536]\n|C:\zq\bad.toml:3:14: [rule.hot] buzzer must be two whole numbers 0..65535'
    '[rule.hot]\nwhen = "any"\nrun = ["C:\\\\nowhere\\\\x.exe"]\neventlog = true\n|C:\zq\bad.toml:3:8: [rule.hot] run: cannot start'
    '[rule.hot]\nwhen = "any"\nshutdown = true\neventlog = true\n|C:\zq\bad.toml:3:12: [rule.hot] shutdown takes its delay'
    '[rule.hot]\nwhen = "temp1"\nfor = 5\n|C:\zq\bad.toml:1:7: [rule.hot] does nothing: give it an action'
    '[rule.hot]\nwhen = ["temp1", "temp1"]\neventlog = true\n|C:\zq\bad.toml:2:18: [rule.hot] when: '"'"'temp1'"'"' named twice'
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
check "message table: every event id a rule can have, 1000..9999" \
    python3 - "$build/zqmon/messages/MSG00409.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
ids = set()
for i in range(struct.unpack_from("<I", data, 0)[0]):
    low, high, _ = struct.unpack_from("<III", data, 4 + 12 * i)
    ids.update(range(low, high + 1))
sys.exit(0 if set(range(1000, 10000)) <= ids else 1)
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
    eval '[ $rc -eq 0 ] && grep -qE "^overheat +8725 +yes +20[0-9-]+T[0-9:]+Z +(output 1 on|buzzer 1000 500|eventlog 8725)" "$out/stdout" &&
          grep -qE "^second +5357 +no +-" "$out/stdout"'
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
check "zqmon rules: latched shows latched" eval 'grep -qE "^latched +[0-9]+ +latched " "$out/stdout"'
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
check "service: zqmon rules shows overheat holding" eval '[ $rc -eq 0 ] && grep -qE "^overheat +[0-9]+ +yes" "$out/stdout"'
sc stop zqmon
stopped() { sc query zqmon && grep -q STOPPED "$work/sc.out"; }
check "service stop: DOUT and the buzzer restored" \
    eval 'wait_for 20 stopped && [ "$(dout)" = 0 ] && [ "$(sim_value buzzer.sounding)" = 0 ]'
zq service uninstall
sim reset
printf '[rule.hot]\nwhen = "any"\noutput = 4\neventlog = true\n' >"$c/zq/bad.toml"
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


# ---- an unknown reading is not clear ----------------------------------------------

state=$c/ProgramData/zqmon/rules-state.json
# watch_with CONFIG NAME: a console watch (1 s rounds) in the background,
# its stderr in $work/NAME.err.
watch_with() {
    mkdir -p "$c/zq/tf-$2"
    WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config "C:\\zq\\$1" watch \
        --textfile "C:\\zq\\tf-$2" --interval 1 </dev/null >"$work/$2.out" 2>"$work/$2.err" &
    bg_pid=$!
    wait_for 20 test -s "$c/zq/tf-$2/zq_ioc.prom"
}
# lines NAME TEXT: how many lines of that watch's stderr hold TEXT.
lines() { tr -d '\r' <"$work/$1.err" | grep -cF -- "$2"; }
held() { sim dump && [ "$(sim_value out.1)" = 1 ] && [ "$(sim_value buzzer.sounding)" = 1 ]; }
silent() { sim dump && [ "$(sim_value out.1)" = 0 ] && [ "$(sim_value buzzer.sounding)" = 0 ]; }

# The stack light and the buzzer from temp1; its reads then fail for 5 s
# (5 rounds) with the temperature still 75 C.
for mode in hold release; do
    sim reset
    rm -rf "$c/ProgramData/zqmon"
    printf '[rule.stack]\nwhen = "temp1"\noutput = 1\nbuzzer = [1000, 500]\nclear_after = 1\neventlog = true\non_unknown = "%s"\n' \
        "$mode" >"$c/zq/unknown.toml"
    watch_with unknown.toml "unknown-$mode"
    sim set temp1 75
    check "on_unknown = $mode: temp1 75 C: DOUT and the buzzer on" wait_for 8 held
    sim failcode GetCurrentTemp
    if [ "$mode" = hold ]; then
        sleep 5
        check "on_unknown = hold: temp1 unreadable for 5 rounds: DOUT and the buzzer stay on" held
        check "on_unknown = hold: logged once that the rule holds on unknown inputs" \
            test "$(lines unknown-hold "rule stack: inputs unknown (temp1): keeps holding until they read again (on_unknown = hold)")" = 1
    else
        check "on_unknown = release: temp1 unreadable: DOUT and the buzzer go off" wait_for 8 silent
        check "on_unknown = release: logged once that unknown counts as clear" \
            test "$(lines unknown-release "rule stack: inputs unknown (temp1): counted as clear (on_unknown = release)")" = 1
    fi
    sim failcode 0
    check "on_unknown = $mode: the reads back: held, and logged once" \
        eval 'wait_for 8 held && wait_for 5 eval "[ \"\$(lines unknown-$mode \"rule stack: its inputs read again\")\" = 1 ]"'
    stop_watch
done

# ---- commands on both edges ----------------------------------------------------------

sim reset
rm -rf "$c/ProgramData/zqmon" "$c/zq/edge-"*.txt
cat >"$c/zq/edges.toml" <<'TOML'
[rule.edges]
when = "temp1"
run = ["C:\\windows\\system32\\cmd.exe", "/c", "echo %ZQ_EVENT% after %ZQ_DURATION% s& set ZQ_>C:\\zq\\edge-%ZQ_EVENT%.txt"]
run_on = ["holds", "clears"]
TOML
watch_with edges.toml edges
sim set temp1 75
check "run_on: the command on the rule taking hold (ZQ_EVENT=holds)" \
    wait_for 10 eval '[ -f "$c/zq/edge-holds.txt" ] && tr -d "\r" <"$c/zq/edge-holds.txt" | grep -qx "ZQ_EVENT=holds"'
sleep 3
sim set temp1 40
check "run_on: the command on its release: ZQ_EVENT=clears and how long it held" \
    wait_for 10 eval '[ -f "$c/zq/edge-clears.txt" ] && tr -d "\r" <"$c/zq/edge-clears.txt" | grep -qx "ZQ_EVENT=clears" &&
        tr -d "\r" <"$c/zq/edge-clears.txt" | grep -qxE "ZQ_DURATION=([3-9]|[1-9][0-9])" &&
        tr -d "\r" <"$c/zq/edge-clears.txt" | grep -qx "ZQ_SENSORS=temp1"'
check "run_on: each command's exit status and first line of output in the log" \
    wait_for 10 eval '[ "$(lines edges "cmd.exe exited with status 0; its first line: holds after 0 s")" = 1 ] &&
        tr -d "\r" <"$work/edges.err" | grep -qE "^zqmon: rule edges: .*cmd.exe exited with status 0; its first line: clears after ([3-9]|[1-9][0-9]) s$"'
stop_watch

# ---- latched rules across a restart; stable event ids ------------------------------

# hot: output 2 and the buzzer from temp2 (limit 75 C), latched. other: a
# rule of its own, whose event id must not move when a rule is added.
sim reset
rm -rf "$c/ProgramData/zqmon"
latch_rules='[rule.hot]
when = "temp2"
latch = true
output = 2
buzzer = [800, 200]
eventlog = true
[rule.other]
when = "temp3"
eventlog = true'
printf '%s\n' "$latch_rules" >"$c/zq/latch.toml"
out2_held() { sim dump && [ "$(sim_value out.2)" = 1 ] && [ "$(sim_value buzzer.sounding)" = 1 ]; }
out2_free() { sim dump && [ "$(sim_value out.2)" = 0 ] && [ "$(sim_value buzzer.sounding)" = 0 ]; }
rule_field() { # RULE FIELD: from the last zqmon rules --json
    python3 -c 'import json,sys; print([r for r in json.load(open(sys.argv[1])) if r["rule"] == sys.argv[2]][0][sys.argv[3]])' \
        "$out/stdout" "$1" "$2" 2>/dev/null
}
watch_with latch.toml latch1
sim set temp2 80
check "latch: temp2 80 C: out2 and the buzzer on" wait_for 8 out2_held
sim set temp2 40
sleep 2
zq rules --json
# shellcheck disable=SC2034 # read inside the eval of the checks below
other_id=$(rule_field other event_id)
check "zqmon rules --json: each rule's event_id, derived from its name" \
    eval '[ "$(rule_field hot event_id)" = 5348 ] && [ -n "$other_id" ]'
check "latch: the state folder keeps the latched rule" grep -q '"rule": "hot"' "$state"
stop_watch
check "Ctrl+C: out2 and the buzzer restored" out2_free
watch_with latch.toml latch2
check "restart: the latched rule's output and buzzer driven again at start" wait_for 8 out2_held
check "restart: logged once" \
    eval '[ "$(lines latch2 "rule hot (latched since ")" = 1 ] &&
          [ "$(lines latch2 "re-established (output 2 on, the buzzer) until zqmon ack hot")" = 1 ]'
zq rules
check "restart: zqmon rules shows it latched, with its event id" grep -qE "^hot +5348 +latched " "$out/stdout"
zq show --json
check "show --json on the PC carries the running loop's rules, valid against the schema" \
    eval 'python3 -c "import json,sys; r = {x[\"rule\"]: x for x in json.load(open(sys.argv[1]))[\"rules\"]};
sys.exit(0 if r[\"hot\"][\"latched\"] and r[\"hot\"][\"outputs\"] == [2] and r[\"hot\"][\"event_id\"] == 5348 and not r[\"other\"][\"active\"] else 1)" "$out/stdout" &&
          python3 "$repo/tests/zqmon/wine/json_valid.py" "$repo/docs/zqmon.schema.json" "$out/stdout"'
zq show
check "show: the running loop's rules under the readings" \
    eval 'grep -q "^Rules of zqmon process [0-9]* (state of " "$out/stdout" && grep -qE "^hot +5348 +latched " "$out/stdout"'
stop_watch

# The service restarted: the same.
zq --config 'C:\zq\latch.toml' service install --textfile 'C:\zq\svc' --interval 1
sc start zqmon
check "service start: the latched rule driven again" wait_for 20 out2_held
sc stop zqmon
check "service stop: restored" eval 'wait_for 20 stopped && out2_free'
sc start zqmon
check "service restarted: driven again" wait_for 20 out2_held
zq rules
check "service: zqmon rules shows it latched" grep -qE "^hot +5348 +latched " "$out/stdout"
zq ack hot
check "zqmon ack hot: out2 and the buzzer let go, and the state forgets it" \
    eval '[ $rc -eq 0 ] && wait_for 8 out2_free && wait_for 5 eval "! grep -q hot \"\$state\""'
sc stop zqmon
wait_for 20 stopped
sc start zqmon
sleep 4
check "service restarted after the ack: nothing held" out2_free
sc stop zqmon
wait_for 20 stopped
zq service uninstall

# Latched again; then renamed, with a rule added at the top.
watch_with latch.toml latch3
sim set temp2 80
wait_for 8 out2_held
sim set temp2 40
sleep 1
stop_watch
printf '[rule.top]\nwhen = "temp1"\neventlog = true\n%s\n' "${latch_rules/rule.hot/rule.hot2}" >"$c/zq/latch.toml"
watch_with latch.toml latch4
sleep 3
check "a rule renamed since it latched starts clean: nothing driven" out2_free
check "renamed: logged once" \
    eval '[ "$(lines latch4 "rule hot (latched since ")" = 1 ] && [ "$(lines latch4 "no such rule now; dropped")" = 1 ]'
zq rules --json
check "a rule added at the top: the other rule's event id as it was" \
    eval '[ "$(rule_field other event_id)" = "$other_id" ] && [ -n "$(rule_field hot2 event_id)" ] &&
          [ "$(rule_field hot2 event_id)" != 5348 ]'

# Two loops: the second keeps no state.
mkdir -p "$c/zq/tf-second"
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\latch.toml' watch \
    --textfile 'C:\zq\tf-second' --interval 1 </dev/null >"$work/second.out" 2>"$work/second.err" &
watch2_pid=$!
check "a second loop: one line, it keeps no rules' state" \
    wait_for 15 eval '[ "$(lines second "keeps the rules'"'"' state (C:\ProgramData\zqmon\rules-state.json): this loop neither re-establishes")" = 1 ]'
kill -INT "$watch2_pid" 2>/dev/null
wait_for 20 eval '! kill -0 $watch2_pid 2>/dev/null' || kill -9 "$watch2_pid" 2>/dev/null
wait "$watch2_pid" 2>/dev/null
stop_watch

# ---- hostile state files ------------------------------------------------------------

printf '%s\n' "$latch_rules" >"$c/zq/latch.toml"
# Each: the state replaced by garbage, a folder, a 100 MB file; the rule
# still acts (out2 and the buzzer from temp2); one line names the file.
for kind in garbage folder huge; do
    sim reset
    rm -rf "$c/ProgramData/zqmon"
    mkdir -p "$c/ProgramData/zqmon"
    case $kind in
    garbage) printf '\000\377{"format": not json' >"$state" ;;
    folder) mkdir "$state" ;;
    huge) truncate -s 100M "$state" ;; # sparse: no disk taken
    esac
    watch_with latch.toml "hostile-$kind"
    sim set temp2 80
    check "state file $kind: the rule acts all the same" wait_for 8 out2_held
    sleep 2
    check "state file $kind: one line about it, the loop goes on" \
        eval '[ "$(lines hostile-$kind "rules-state.json")" = 1 ] && kill -0 $bg_pid'
    tr -d '\r' <"$work/hostile-$kind.err" | grep -F rules-state.json | sed 's/^/  /'
    stop_watch
done
rm -rf "$c/ProgramData/zqmon"

# Unwritable while the loop runs: the next save fails, one line, the
# outputs stay as the rule wants. (Immutable: the suite runs as root, which
# the read-only bit does not stop, nor Wine's rename over a read-only file.)
# Removed while the loop runs: the next change writes it anew.
sim reset
watch_with latch.toml hostile-ro
sim set temp2 80
wait_for 8 out2_held
wait_for 5 test -s "$state"
writable() { chattr -i "$state" 2>/dev/null; }
at_exit writable
chattr +i "$state"
sim set temp2 40
zq ack hot
check "state file unwritable: the ack is taken, out2 let go" eval 'wait_for 8 out2_free'
check "state file unwritable: one line, the loop goes on" \
    eval 'wait_for 5 eval "[ \"\$(lines hostile-ro \"cannot keep the latched rules in C:\\ProgramData\\zqmon\\rules-state.json\")\" = 1 ]" && kill -0 $bg_pid'
writable
rm -f "$state"
sim set temp2 80
check "state file removed: the next latch writes it again" \
    eval 'wait_for 8 out2_held && wait_for 5 grep -q "\"rule\": \"hot\"" "$state"'
stop_watch
sim reset

finish
