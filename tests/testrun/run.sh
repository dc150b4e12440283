#!/usr/bin/env bash
# scripts/test.sh itself, on tables of small stand-in suites (ZQ_TEST_TABLE):
#   1. the counts and the final line, the summary (a row per suite with its
#      duration, the wall time, the failed suites' logs first), the exit
#      status; the Wine prefixes of a suite that passed removed, a failed
#      one's kept; the disk space left; a suite that hangs ended at its
#      limit with its whole session, and the run going on; two suites that
#      share a resource never at the same time; a suite that waits for its
#      build,
#   2. a build's make under the job server: no more jobs than ZQ_TEST_JOBS,
#   3. ZQ_TEST_JOBS=1: one suite at a time, in the table's order,
#   4. Ctrl+C: every suite and what it started ended, the summary, exit 130,
#   5. a bad ZQ_TEST_JOBS and an unknown suite: one line, exit 2.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/testrun/run.sh
#
# Working folder build/tests/testrun (the runs' logs in logs/).
set -u
# shellcheck source=tests/lib/suite.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
suite_init testrun
runner=$repo/scripts/test.sh
# The stand-in suites leave their marks in $T.
export T=$work ZQ_SKIP_DEPS=1 ZQ_TEST_LOGS=$work/logs
unset ZQ_TEST_JOBS

# run_table NAME JOBS [SUITE...]: scripts/test.sh on $work/NAME.table with
# JOBS jobs, its output in $work/NAME.out and .err, its status in $rc.
run_table() {
    local name=$1 jobs=$2
    shift 2
    ZQ_TEST_TABLE=$work/$name.table ZQ_TEST_JOBS=$jobs timeout -k 5 120 "$runner" "$@" \
        </dev/null >"$work/$name.out" 2>"$work/$name.err"
    rc=$?
}
# gone PIDFILE: the process it names has ended (a zombie has: here an
# orphan may wait for a parent that never reaps it).
gone() {
    [ -s "$1" ] || return 1
    local pid
    pid=$(cat "$1")
    ! kill -0 "$pid" 2>/dev/null || [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = Z ]
}
# row NAME: its row of the last run's summary.
row() { sed -n '/^=== summary$/,$p' "$out_file" | grep "^$1 "; }

# ---- 1. one run ------------------------------------------------------------------

cat >"$work/main.table" <<'TABLE'
item  t-pass    60 -       -      sh -c 'mkdir -p build/tests/t-pass/p/drive_c && : >build/tests/t-pass/p/system.reg
    echo "ok - one"; echo "3 passed, 0 failed"'
item  t-fail    60 -       -      sh -c 'mkdir -p build/tests/t-fail/p && : >build/tests/t-fail/p/system.reg
    echo "FAIL - a planted failure"; echo "1 passed, 1 failed"; exit 1'
item  t-hang     3 -       -      bash -c 'echo $$ >"$T/hang.pid"
    timeout 300 sh -c "echo \$\$ >\"$T/hang-inner.pid\"; exec sleep 300" &
    echo "hanging"; sleep 300'
item  t-nocount 60 -       -      true
item  t-a       60 -       res:x  sh -c 'echo "start a" >>"$T/x.log"; sleep 1; echo "end a" >>"$T/x.log"'
item  t-b       60 -       res:x  sh -c 'echo "start b" >>"$T/x.log"; sleep 1; echo "end b" >>"$T/x.log"'
build t-build   60 -       -      sh -c 'sleep 1; touch "$T/build.done"'
item  t-after   60 t-build -      sh -c 'test -f "$T/build.done" && echo "1 passed, 0 failed"'
TABLE
out_file=$work/main.out
run_table main 4
tr -d '\r' <"$out_file" | tail -n 1 >"$work/last"
check "a failed suite: exit 1 (exit $rc)" test "$rc" -eq 1
check_eq "the last line counts every suite: 3 + 1 + 1 + 1 + 1 + 1 + 1 passed, the failure and the hang failed" \
    "9 passed, 2 failed" "$(cat "$work/last")"
check "a row per suite with its counts and duration in seconds" eval '
    row t-pass | grep -qE "^t-pass +3 passed, 0 failed +[0-9]+ s$" &&
    row t-fail | grep -qE "^t-fail +1 passed, 1 failed +[0-9]+ s$" &&
    row t-nocount | grep -qE "^t-nocount +1 passed, 0 failed +[0-9]+ s$" &&
    [ "$(sed -n "/^=== summary$/,\$p" "$out_file" | grep -cE "^t-[a-z]+ +[0-9]+ passed")" -eq 8 ]'
check "the wall time and the CPU time in the summary" grep -qE '^wall time [0-9]+ s, 4 jobs on [0-9]+ cores; CPU time of the suites: user [0-9]+m[0-9.]+s, system [0-9]+m[0-9.]+s$' "$out_file"
check "a suite that passed leaves no Wine prefix behind, a failed one keeps its own" eval '
    [ ! -e "$repo/build/tests/t-pass/p" ] && [ -f "$repo/build/tests/t-fail/p/system.reg" ]'
rm -rf "$repo/build/tests/t-pass" "$repo/build/tests/t-fail"
check "the disk space left in the summary" grep -qE '^disk free in build/: [0-9]+ GB at the start, [0-9]+ GB at the least, [0-9]+ GB at the end$' "$out_file"
check "each suite's log shown whole when it ends" eval '
    grep -qx "=== t-pass \[[0-9:]*\]" "$out_file" && grep -qx "ok - one" "$out_file" && grep -qx "hanging" "$out_file"'
check "the failed suites' logs again before the summary, after every suite ended" eval '
    last_end=$(grep -n "^--- t-" "$out_file" | tail -n 1 | cut -d: -f1)
    logs_at=$(grep -n "^=== log of t-fail (failed)$" "$out_file" | cut -d: -f1)
    summary_at=$(grep -n "^=== summary$" "$out_file" | cut -d: -f1)
    [ -n "$logs_at" ] && [ "$logs_at" -gt "$last_end" ] && [ "$logs_at" -lt "$summary_at" ] &&
        sed -n "${logs_at},${summary_at}p" "$out_file" | grep -qx "FAIL - a planted failure" &&
        grep -qx "=== log of t-hang (failed)" "$out_file"'
hang_s=$(row t-hang | sed -nE 's/.* ([0-9]+) s .*/\1/p')
check "the hanging suite ended at its limit of 3 s (after ${hang_s:-?} s), said so in its row and after its log" eval '
    [ -n "$hang_s" ] && [ "$hang_s" -ge 3 ] && [ "$hang_s" -le 40 ] &&
    row t-hang | grep -qE "^t-hang +0 passed, 1 failed .*\(ended at its limit of 3 s\)$" &&
    grep -qx "=== t-hang: still running at its limit of 3 s, ended" "$out_file"'
check "the hanging suite's processes are gone, the one timeout(1) put in a group of its own too" \
    eval 'gone "$T/hang.pid" && gone "$T/hang-inner.pid"'
check_eq "two suites that share a resource, one after the other" \
    "start a end a start b end b" "$(tr '\n' ' ' <"$T/x.log" | sed 's/ $//')"
check "a suite waiting for its build starts after it ended" eval 'row t-after | grep -qE "^t-after +1 passed, 0 failed"'

# ---- 2. the job server -----------------------------------------------------------

# Six jobs of a second: each notes when it starts and ends.
cat >"$work/Makefile" <<'MAKE'
all: j1 j2 j3 j4 j5 j6
j%:
	@echo "+ $$(date +%s%N)" >>"$(T)/jobs.log"; sleep 1; echo "- $$(date +%s%N)" >>"$(T)/jobs.log"
MAKE
cat >"$work/jobs.table" <<'TABLE'
build t-make 60 - - make -s -f "$T/Makefile"
TABLE
out_file=$work/jobs.out
run_table jobs 3
most=$(sort -k2 -n "$T/jobs.log" 2>/dev/null | awk '{ n += ($1 == "+") ? 1 : -1; if (n > m) m = n } END { print m + 0 }')
check "a build's make takes jobs from the job server: at most ZQ_TEST_JOBS=3 at once, more than one ($most)" \
    eval '[ "$rc" -eq 0 ] && [ "$most" -ge 2 ] && [ "$most" -le 3 ] && [ "$(grep -c "^+" "$T/jobs.log")" -eq 6 ]'

# ---- 3. one job ------------------------------------------------------------------

cat >"$work/one.table" <<'TABLE'
item t-1 60 - - sh -c 'echo "start 1" >>"$T/one.log"; sleep 0.3; echo "end 1" >>"$T/one.log"'
item t-2 60 - - sh -c 'echo "start 2" >>"$T/one.log"; sleep 0.3; echo "end 2" >>"$T/one.log"'
item t-3 60 - - sh -c 'echo "start 3" >>"$T/one.log"; sleep 0.3; echo "end 3" >>"$T/one.log"'
TABLE
out_file=$work/one.out
run_table one 1
check_eq "ZQ_TEST_JOBS=1: one suite after the other, in the table's order" \
    "start 1 end 1 start 2 end 2 start 3 end 3" "$(tr '\n' ' ' <"$T/one.log" | sed 's/ $//')"
: >"$T/one.log"
run_table one 2 t-2
check "a suite named on the command line runs alone" eval '[ "$(tail -n 1 "$out_file")" = "1 passed, 0 failed" ] &&
    [ "$(tr "\n" " " <"$T/one.log")" = "start 2 end 2 " ]'

# ---- 4. Ctrl+C -------------------------------------------------------------------

cat >"$work/int.table" <<'TABLE'
item t-long  100 - res:y bash -c 'echo $$ >"$T/long.pid"
    timeout 300 sh -c "echo \$\$ >\"$T/long-inner.pid\"; exec sleep 300" &
    sleep 300'
item t-later 100 - res:y true
TABLE
# As from a terminal: the run in a process group of its own, which Ctrl+C
# signals, with SIGINT not ignored (as it is for a background job).
ZQ_TEST_TABLE=$work/int.table ZQ_TEST_JOBS=4 python3 -c '
import os, signal, sys
os.setsid()
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$runner" </dev/null >"$work/int.out" 2>"$work/int.err" &
int_pid=$!
stop_int() { kill -KILL -- "-$int_pid" 2>/dev/null; }
at_exit stop_int
wait_for 30 test -s "$T/long-inner.pid"
kill -INT -- "-$int_pid"
if wait_for 60 eval '! kill -0 $int_pid 2>/dev/null'; then
    wait "$int_pid"
    rc=$?
else
    rc=timeout
fi
check "Ctrl+C: the run ends with exit 130 (exit $rc)" test "$rc" = 130
check "Ctrl+C: the running suite and what it started are gone" \
    eval 'gone "$T/long.pid" && gone "$T/long-inner.pid"'
check "Ctrl+C: the summary and the last line, the ended and the waiting suite failed" eval '
    grep -qx "=== interrupted: ending t-long" "$work/int.out" && grep -qx "=== summary" "$work/int.out" &&
    [ "$(tail -n 1 "$work/int.out")" = "0 passed, 2 failed" ]'

# ---- 5. bad input ----------------------------------------------------------------

for jobs in 0 x -2; do
    run_table one "$jobs"
    check "ZQ_TEST_JOBS=$jobs: exit 2 and one line" eval '[ "$rc" -eq 2 ] && [ "$(grep -c . "$work/one.err")" -eq 1 ] &&
        grep -q "ZQ_TEST_JOBS must be a whole number of 1 or more" "$work/one.err" && [ ! -s "$work/one.out" ]'
done
run_table one 2 no-such-suite
check "an unknown suite: exit 2 and one line" eval '[ "$rc" -eq 2 ] && [ "$(grep -c . "$work/one.err")" -eq 1 ] &&
    grep -q "no suite .no-such-suite." "$work/one.err"'

finish
