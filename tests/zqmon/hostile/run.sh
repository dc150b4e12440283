#!/usr/bin/env bash
# Hostile input under Wine against the simulated driver, a table of cases
# per surface: zqmon.toml nested 100,000 deep and over its bounds; control
# characters in labels, names, `when` and `run`; batch files as rule
# commands; a command and its child ended at run_timeout and at the stop
# (a job); rules.json of the wrong shapes, depth, types, a folder or
# another program's process id; eight concurrent acks, a file in the
# queue's place and 100 MB of garbage in the queue with a keepalive; HTTP
# framing, Host and slots (hostile_http.py); perfdata and `wdt ''`.
# Ends with one line "N passed, N failed".
#
#   tests/zqmon/hostile/run.sh [BUILD_DIR]     (default build/mingw-i686)
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/wine.sh
. "$here/../../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init zqmon-hostile
wine_init "$build/bin"
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_wine

bg_pid=""
stop_watch() {
    [ -n "$bg_pid" ] || return 0
    interrupt "$bg_pid"
    bg_pid=""
}
at_exit stop_watch
start_session

c=$WINEPREFIX/drive_c
state=$c/ProgramData/zqmon
rm -rf "$c/zq" "$state"
mkdir -p "$c/zq" "$c/x"
sim reset

# one_line FILE TEXT: FILE is one line holding TEXT, with no raw control
# character (ESC, NUL, CR in the middle, bidirectional controls).
one_line() {
    [ "$(wc -l <"$1")" -eq 1 ] && grep -qF -- "$2" "$1" &&
        ! LC_ALL=C grep -qP '[\x00-\x08\x0b-\x1f\x7f]|\xe2\x80[\xae\x8e\x8f]|\xc2[\x80-\x9f]' "$1"
}
no_crash() { ! grep -qiE "stack overflow|internal error|unhandled|exception" "$out/stderr" "$out/stdout"; }
repeat() { python3 -c 'import sys; sys.stdout.write(sys.argv[1] * int(sys.argv[2]))' "$1" "$2"; }

# ---- 1. nesting and size bounds on zqmon.toml -------------------------------------

# CASE (made by Python: bash is slow on long strings) | the line's text
deep_cases=(
    "'a' + '.a' * 100000 + ' = 1\n'|:1:32: nested more than 16 levels deep"
    "'[a' + '.a' * 100000 + ']\n'|:1:33: nested more than 16 levels deep"
    "'[rule' + '.a' * 100000 + ']\n'|:1:36: nested more than 16 levels deep"
    "'x = ' + '[' * 100000 + ']' * 100000 + '\n'|:1:20: nested more than 16 levels deep"
    "'x = ' + '{a = ' * 50000 + '1' + '}' * 50000 + '\n'|:1:80: nested more than 16 levels deep"
    "'# a filler line\n' * 30000|:20001:1: longer than 20000 lines"
)
before=$(requests_sent)
for entry in "${deep_cases[@]}"; do
    python3 -c "import sys; open(sys.argv[1], 'w', newline='').write(${entry%%|*})" "$c/zq/deep.toml"
    line="C:\\zq\\deep.toml${entry#*|}"
    zq config check 'C:\zq\deep.toml'
    check "zqmon config check: ${entry#*|}" eval '[ $rc -eq 2 ] && one_line "$out/stdout" "$line" && no_crash'
    zq --config 'C:\zq\deep.toml' show
    check "  zqmon show: exit 2, the same line" eval '[ $rc -eq 2 ] && one_line "$out/stderr" "$line" && no_crash'
done
head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' '#' >"$c/zq/deep.toml"
zq config check 'C:\zq\deep.toml'
check "config check of a 2 MiB file: one line, larger than 1024 KiB" \
    eval '[ $rc -eq 2 ] && one_line "$out/stdout" "larger than 1024 KiB"'
check "bounds: nothing sent to the driver" test "$(requests_sent)" = "$before"

# ---- 2. control characters: refused in labels, escaped in every refusal -----------

# TOML | the escaped text the one line holds
escape_cases=(
    '[temp1]\nlabel = "a\\nb\\u001b[31m"\n|[temp1] label must not hold control characters (found '"'"'\n'"'"')'
    '[temp1]\nlabel = "x\\u202ey"\n|found '"'"'\u202e'"'"
    '[temp1]\nlabel = "x\\u0085y"\n|found '"'"'\u0085'"'"
    '[temp1]\nlabel = "x\\u007fy"\n|found '"'"'\x7f'"'"
    '["te\\nmp\\u001b"]\nlabel = "x"\n|unknown table [te\nmp\x1b]'
    '[temp1]\n"la\\u0000bel" = "x"\n|unknown key '"'"'la\x00bel'"'"
    '[rule."r\\u001b[2J"]\nwhen = "temp1"\n|[rule.r\x1b[2J]: a rule'"'"'s name'
    '[rule.r]\nwhen = "temp\\n1\\u001b"\noutput = 1\n|[rule.r] when: unknown '"'"'temp\n1\x1b'"'"
    '[rule.r]\nwhen = "temp1"\nstate = "cri\\rtical"\noutput = 1\n|cri\rtical'
    '[rule.r]\nwhen = "temp1"\nrun = ["C:\\\\no\\nwhere\\u001b.exe"]\n|run: cannot start '"'"'C:\no\nwhere\x1b.exe'"'"
)
for entry in "${escape_cases[@]}"; do
    printf "${entry%%|*}" >"$c/zq/esc.toml"
    zq config check 'C:\zq\esc.toml'
    check "config check: ${entry#*|}" eval '[ $rc -eq 2 ] && one_line "$out/stdout" "${entry#*|}"'
    zq --config 'C:\zq\esc.toml' show
    check "  show with it: exit 2, the same line on stderr" eval '[ $rc -eq 2 ] && one_line "$out/stderr" "${entry#*|}"'
    zq --config 'C:\zq\esc.toml' check
    check "  check with it: one UNKNOWN line" \
        eval '[ $rc -eq 3 ] && one_line "$out/stdout" "ZQ UNKNOWN - " && grep -qF -- "${entry#*|}" "$out/stdout"'
done
zq wdt ''
check "zqmon wdt '': names the empty word" eval '[ $rc -eq 2 ] && one_line "$out/stderr" "wdt: unexpected '"''"'"'
zq $'out\e[31m'
check "an unknown command with ESC: one line, escaped" eval '[ $rc -eq 2 ] && one_line "$out/stderr" "unknown command '"'"'out\\x1b[31m'"'"'"'

# ---- 3. batch files are refused as rule commands ------------------------------------

printf '@echo %%*\r\n' >"$c/x/echo.bat"
cp "$c/x/echo.bat" "$c/x/echo.cmd"
for program in 'C:\\x\\echo.bat' 'C:\\x\\ECHO.CMD' 'C:\\x\\echo.bat.' 'C:\\x\\echo.bat ' 'C:\\x\\echo.cmd::$DATA'; do
    printf '[rule.r]\nwhen = "temp1"\nrun = ["%s", "plain&type>C:\\\\x\\\\made.txt", "a|b", "<c>", "^d", "%%PATH%%", "\\"e f\\""]\n' \
        "$program" >"$c/zq/bat.toml"
    zq config check 'C:\zq\bat.toml'
    check "run = [$program, & | < > ^ %% \"]: refused, one line" \
        eval '[ $rc -eq 2 ] && one_line "$out/stdout" "is a batch file, which Windows runs through cmd.exe"'
    zq --config 'C:\zq\bat.toml' watch --textfile 'C:\zq' --once
    check "  watch with it: refused (exit 2), nothing made" eval '[ $rc -eq 2 ] && [ ! -e "$c/x/made.txt" ]'
done

# ---- 8. a command and its child end at run_timeout and at the stop -----------------

cp "$bin/zqmon.exe" "$bin/ZQ_IOC.dll" "$c/zq/"
mkdir -p "$c/zq/tf" "$c/zq/child1" "$c/zq/child2"
# cmd.exe starts a child (a watch of its own, no configuration beside it):
# the rule's timeout must end both.
cat >"$c/zq/job.toml" <<'EOF'
[rule.hang]
when = "temp1"
run = ["C:\\windows\\system32\\cmd.exe", "/c", "C:\\zq\\zqmon.exe watch --textfile C:\\zq\\child1 --interval 1"]
run_timeout = 3
[rule.long]
when = "temp2"
run = ["C:\\windows\\system32\\cmd.exe", "/c", "C:\\zq\\zqmon.exe watch --textfile C:\\zq\\child2 --interval 1"]
run_timeout = 600
EOF
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\job.toml' watch \
    --textfile 'C:\zq\tf' --interval 1 </dev/null >"$work/job.out" 2>"$work/job.err" &
bg_pid=$!
wait_for 20 test -s "$c/zq/tf/zq_ioc.prom"
sim set temp1 75
check "run_timeout: the command's child writes meanwhile" wait_for 15 test -s "$c/zq/child1/zq_ioc.prom"
check "run_timeout: one line, the command ended with what it started" \
    wait_for 15 grep -q "rule hang: .*cmd.exe did not end within its timeout of 3 s: ended with the processes it started" "$work/job.err"
sleep 1
m1=$(stat -c %Y "$c/zq/child1/zq_ioc.prom")
sleep 3
check "run_timeout: the child writes no more (ended too)" test "$(stat -c %Y "$c/zq/child1/zq_ioc.prom")" = "$m1"
sim set temp2 80
check "a long command's child runs" wait_for 15 test -s "$c/zq/child2/zq_ioc.prom"
stop_watch
check "orderly stop: one line, the running command ended with its child" \
    grep -q "rule long: .*cmd.exe still running at the stop: ended with the processes it started" "$work/job.err"
m2=$(stat -c %Y "$c/zq/child2/zq_ioc.prom")
sleep 3
check "orderly stop: the child writes no more" test "$(stat -c %Y "$c/zq/child2/zq_ioc.prom")" = "$m2"
sim reset

# ---- 4. rules.json of the wrong shape ---------------------------------------------

mkdir -p "$state"
# A live zqmon to name: a watch with one rule publishes its own process id.
cat >"$c/zq/live.toml" <<'EOF'
[rule.idle]
when = "temp1"
output = 2
EOF
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\live.toml' watch \
    --textfile 'C:\zq\tf' --interval 1 </dev/null >"$work/live.out" 2>"$work/live.err" &
bg_pid=$!
wait_for 20 test -s "$state/rules.json"
pid=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$state/rules.json")
stop_watch
# Each file's text as Python makes it (pid: the live zqmon's) | what the line names.
shapes=(
    "'{\"pid\": %d, \"time\": \"t\", \"interval\": \"1\", \"rules\": []}' % pid|interval must be"
    "'{\"pid\": %d, \"time\": 5, \"interval\": 1, \"rules\": []}' % pid|time must be"
    "'{\"pid\": %d, \"time\": \"t\", \"interval\": 1, \"rules\": [1]}' % pid|rules[0] must be an object"
    "'{\"pid\": \"%d\", \"time\": \"t\", \"interval\": 1, \"rules\": []}' % pid|pid must be"
    "'{\"pid\": %d, \"time\": \"t\", \"interval\": 1, \"rules\": [{\"rule\": \"r\", \"active\": \"yes\", \"latched\": false, \"buzzer\": false, \"outputs\": []}]}' % pid|rules[0].active must be"
    "'{\"pid\": %d, \"time\": \"t\", \"interval\": 1, \"rules\": [{\"rule\": \"r\", \"active\": true, \"latched\": false, \"buzzer\": false, \"outputs\": {\"2\": 1}}]}' % pid|rules[0].outputs must be"
    "'{\"pid\": %d, \"time\": \"t\", \"interval\": 1, \"rules\": [{\"rule\": \"a\\\\nb\\\\u001b[31m\", \"active\": true, \"latched\": false, \"buzzer\": false, \"outputs\": [2]}]}' % pid|rules[0].rule must be"
    "'{\"pid\": %d, \"rules\": ' % pid + '[' * 50000 + ']' * 50000 + '}'|nested more than 16 levels deep"
    "'{\"a\":' * 10000 + '1' + '}' * 10000|nested more than 16 levels deep"
    "'{\"pid\": %d, ' % pid|not JSON"
)
before=$(requests_sent)
for entry in "${shapes[@]}"; do
    python3 -c "import sys; pid = int(sys.argv[2]); open(sys.argv[1], 'w').write(${entry%%|*})" \
        "$state/rules.json" "$pid"
    names=${entry#*|}
    for cmd in rules "rules --json" ack "ack r"; do
        zq $cmd
        check "rules.json ($names): zqmon $cmd: exit 3, one line" \
            eval '[ $rc -eq 3 ] && one_line "$out/stderr" "cannot be read" && grep -qF -- "$names" "$out/stderr" && no_crash'
    done
    zq out 2 on
    check "rules.json ($names): out 2 on refused (exit 4): a rule may hold it" \
        eval '[ $rc -eq 4 ] && one_line "$out/stderr" "a rule may hold out2: --force" && no_crash'
done
check "wrong shapes: nothing sent to the driver" test "$(requests_sent)" = "$before"
rm -f "$state/rules.json"
mkdir "$state/rules.json"
zq out 2 on
check "rules.json a folder: out 2 on refused without --force" \
    eval '[ $rc -eq 4 ] && one_line "$out/stderr" "not a file" && [ "$(board out.2)" = 0 ]'
zq out 2 on --force
check "rules.json a folder: --force switches it" eval '[ $rc -eq 0 ] && [ "$(board out.2)" = 1 ]'
zq out 2 off --force
rmdir "$state/rules.json"
# A live process that is not zqmon: zqmon.exe under another name.
cp "$bin/zqmon.exe" "$c/zq/other.exe"
WINEPATH="Z:${bin//\//\\}" wine "$c/zq/other.exe" --config 'C:\zq\live.toml' watch \
    --textfile 'C:\zq\tf' --interval 1 </dev/null >"$work/other.out" 2>"$work/other.err" &
bg_pid=$!
sim set temp1 75
check "other.exe's rule holds out2" wait_for 20 eval '[ "$(board out.2)" = 1 ]'
python3 - "$state/rules.json" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
j["rules"][0]["outputs"] = [3]
j["rules"][0]["active"] = True
open(sys.argv[1] + ".new", "w").write(json.dumps(j))
PY
kill -STOP "$bg_pid"
mv "$state/rules.json.new" "$state/rules.json"
zq out 3 on
check "a rules.json whose process is not zqmon: out 3 on done" eval '[ $rc -eq 0 ] && [ "$(board out.3)" = 1 ]'
zq rules
check "  zqmon rules: no running loop" eval '[ $rc -eq 3 ] && one_line "$out/stderr" "no running zqmon"'
kill -CONT "$bg_pid"
stop_watch
zq out 3 off --force
sim reset

# ---- 5. acks: eight at once, a file in the queue's place, a big queue ---------------

{
    for n in 1 2 3 4 5 6 7 8; do
        printf '[rule.r%d]\nwhen = "temp2"\nlatch = true\nstate = "critical"\nrun = ["C:\\\\windows\\\\system32\\\\cmd.exe", "/c", "exit"]\n' "$n"
    done
} >"$c/zq/acks.toml"
rm -rf "$state"
mkdir -p "$state"
: >"$state/ack" # a file where the queue's folder goes
mkdir "$state/ack.txt"
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\acks.toml' watch \
    --textfile 'C:\zq\tf' --interval 1 </dev/null >"$work/acks.out" 2>"$work/acks.err" &
bg_pid=$!
wait_for 20 test -s "$state/rules.json"
sim set temp2 80
latched() { zq rules && [ "$(grep -cE '^r[1-8] +[0-9]+ +latched ' "$out/stdout")" -eq "$1" ]; }
check "eight rules latched" wait_for 15 latched 8
sim set temp2 40
sleep 2
for n in 1 2 3 4 5 6 7 8; do
    WINEPATH="Z:${bin//\//\\}" timeout -k 5 60 wine "$bin/zqmon.exe" ack "r$n" </dev/null \
        >"$work/ack$n.out" 2>"$work/ack$n.err" &
    pids[$n]=$!
done
ok=0
for n in 1 2 3 4 5 6 7 8; do
    wait "${pids[$n]}" && grep -q "ack r$n: taken by zqmon process" "$work/ack$n.out" && ok=$((ok + 1))
done
check "eight concurrent acks: each exit 0 ($ok of 8)" test "$ok" = 8
check "eight concurrent acks: no rule stays latched" latched 0
check "the file in the queue's place: logged once" \
    eval '[ "$(grep -c "ack is not a folder: the ack queue is the next free name" "$work/acks.err")" = 1 ]'
stop_watch
# 100 MB of garbage: in the queue as one file, and as ack.txt beside it
# (where older versions queued their acks).
rmdir "$state/ack.txt"
python3 - "$state" <<'PY'
import os, sys
line = b"no-such-rule-\x1b[31m-garbage\r\n" * 3500
for path in (os.path.join(sys.argv[1], "ack.1", "000000000000-big.ack"), os.path.join(sys.argv[1], "ack.txt")):
    with open(path, "wb") as f:
        for _ in range(1000):
            f.write(line)
PY
for i in $(seq 1 300); do printf 'nosuch%d\n' "$i" >"$state/ack.1/000000000001-$i.ack"; done
: >"$work/big.err"
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\acks.toml' watch \
    --textfile 'C:\zq\tf' --interval 2 --keepalive 6 </dev/null >"$work/big.out" 2>"$work/big.err" &
bg_pid=$!
check "a big queue: the loop takes it all within its rounds" \
    wait_for 40 eval '[ -z "$(ls "$state/ack.1")" ]'
sleep 8
check "a big queue: the watchdog never timed out" test "$(board wdt.timeout)" = 0
lines=$(grep -c "no such rule" "$work/big.err")
check "a big queue: 301 'no such rule' lines, one per file ($lines)" test "$lines" = 301
check "a big queue: its text escaped in the log, the log small" \
    eval '! LC_ALL=C grep -qP "\x1b" "$work/big.err" && grep -qF "garbage" "$work/big.err" &&
          [ "$(stat -c %s "$work/big.err")" -lt 200000 ]'
zq ack r1
check "an ack after the big queue is taken" eval '[ $rc -eq 0 ] && grep -q "taken by zqmon process" "$out/stdout"'
stop_watch
sim reset

# ---- 9. perfdata carries a value that was read ------------------------------------

sim fail 0 >/dev/null 2>&1
zq check -c 'fan2=@100:4000'
sim set fan2 0
zq check -c 'fan2=@100:4000'
check "a stopped fan judged critical: its value, no range it does not break" \
    eval '[ $rc -eq 2 ] && grep -qE "\| .*fan2=0;;;; " "$out/stdout"'
sim reset

# ---- 6. HTTP ------------------------------------------------------------------------

# A textfile that cannot be written from the first round (its name taken
# by a folder): said once in the log, and the rounds and the server go on.
mkdir -p "$c/zq/tfbad/zq_ioc.prom"
port=$(free_port)
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" watch --listen "127.0.0.1:$port" --interval 2 \
    --textfile 'C:\zq\tfbad' </dev/null >"$work/http.out" 2>"$work/http.err" &
bg_pid=$!
wait_for 30 eval 'curl -sf "http://127.0.0.1:$port/healthz" >/dev/null'
sleep 5
check "an unwritable textfile from the first round: one warning line, the rounds go on" \
    eval '[ "$(grep -c "cannot write C:.zq.tfbad.zq_ioc.prom: " "$work/http.err")" = 1 ] &&
          curl -sf "http://127.0.0.1:$port/healthz" >/dev/null'
python3 "$here/hostile_http.py" "$port" >"$work/http.txt" 2>&1
sed 's/^/  /' "$work/http.txt"
while IFS= read -r line; do
    case $line in "ok - "*) pass "${line#ok - }" ;; "FAIL - "*) fail "${line#FAIL - }" ;; esac
done <"$work/http.txt"
grep -q "passed, " "$work/http.txt" || fail "hostile_http.py ended early"

stop_watch

finish
