#!/usr/bin/env bash
# scripts/wine-session.sh as its users call it:
#   1. arguments it refuses, each with one line and its exit status,
#   2. two sessions at once whose prefixes share a folder: `status` of each,
#      called over and over from both sides at the same time, always gives
#      that session's own answer (one driver running, the other stopped),
#   3. `run` of the control tool in both at once always shows that
#      session's own board,
#   4. each session keeps its files inside its own prefix.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/wine-session/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/wine-session (its two prefixes in shared/).
# Environment: ZQ_SESSION_ROUNDS, calls per session in each race (default 40).
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-${ZQ_BUILD_DIR:-$repo/build/mingw-i686}}")
bin=$build/bin
rounds=${ZQ_SESSION_ROUNDS:-40}
# The prefixes are kept between runs (creating one takes seconds); anything
# else in their folder is from elsewhere.
suite_init wine-session shared
shared=$work/shared
first=$shared/prefix
second=$shared/prefix.second
export ZQ_BIN_DIR=$bin ZQ_HEADLESS=1
unset ZQ_WINEARCH ZQ_DRIVER_DIR ZQ_RUN_STDOUT ZQ_RUN_STDERR ZQ_RUN_QUIET

mkdir -p "$shared"
find "$shared" -mindepth 1 -maxdepth 1 ! -name prefix ! -name prefix.second -exec rm -rf {} +
suite_build_hint="cmake --preset mingw-i686 -B $build && cmake --build $build"
require_built "$bin" zqgauge.sys zqsimctl.exe
require_wine

# ---- 1. refused arguments (no Wine runs) -----------------------------------

# refuses DESCRIPTION STATUS PATTERN ENV... -- ARGS...: the script exits with
# STATUS and its error output is one line that matches PATTERN.
refuses() {
    local what=$1 want=$2 pattern=$3 envs=()
    shift 3
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    env "${envs[@]}" timeout -k 5 30 "$session" "$@" >"$out/refused.out" 2>"$out/refused.err"
    local rc=$? lines
    lines=$(wc -l <"$out/refused.err")
    if [ "$rc" -eq "$want" ] && [ "$lines" -eq 1 ] && grep -qE "$pattern" "$out/refused.err"; then
        pass "$what"
    else
        fail "$what (exit status $rc, $lines lines)"
        sed 's/^/  /' "$out/refused.err"
    fi
}
nowhere=$work/never-made
rm -rf "$nowhere"
refuses "an unknown --arch is refused" 2 "unknown architecture 'win16'" \
    ZQ_WINEPREFIX="$nowhere" -- --arch win16 start
refuses "an unknown ZQ_WINEARCH is refused" 2 "unknown architecture 'x64'" \
    ZQ_WINEPREFIX="$nowhere" ZQ_WINEARCH=x64 -- status
refuses "a 32-bit driver for a win64 prefix is refused" 1 "is an i386 driver; a win64 prefix needs the mingw-x86_64 build" \
    ZQ_WINEPREFIX="$nowhere" ZQ_DRIVER_DIR="$bin" -- --arch win64 start
refuses "a missing driver is named" 1 "zqgauge.sys not found" \
    ZQ_WINEPREFIX="$nowhere" ZQ_DRIVER_DIR="$work/no-such-dir" -- start
if [ -e "$nowhere" ]; then fail "no prefix made by a refused start"; else pass "no prefix made by a refused start"; fi

# ---- 2. two sessions side by side -------------------------------------------

stop_both() {
    ZQ_WINEPREFIX=$first timeout -k 5 60 "$session" stop >>"$out/stop.log" 2>&1
    ZQ_WINEPREFIX=$second timeout -k 5 60 "$session" stop >>"$out/stop.log" 2>&1
}
at_exit stop_both

started=1
for p in "$first" "$second"; do
    ZQ_WINEPREFIX=$p timeout -k 5 180 "$session" start >>"$out/start.log" 2>&1 || started=0
done
if [ "$started" -ne 1 ]; then
    fail "both sessions start (see $out/start.log)"
    tail -n 20 "$out/start.log" | sed 's/^/  /'
    finish
fi
pass "two sessions start, prefixes $first and $second"

refuses "a win32 prefix is not taken for win64" 1 "is a win32 prefix: use --arch win32" \
    ZQ_WINEPREFIX="$first" ZQ_DRIVER_DIR="$bin" ZQ_WINEARCH=win64 -- start

# The second session goes on without its driver, so the two answers differ.
WINEPREFIX=$second wine sc stop zqgauge </dev/null >>"$out/start.log" 2>&1
ZQ_WINEPREFIX=$second timeout -k 5 60 "$session" status >/dev/null 2>&1
if [ $? -eq 1 ]; then pass "second session: driver stopped"; else fail "second session: driver stopped"; fi

# status_race PREFIX OUT: the exit status of ROUNDS status calls, one a line.
status_race() {
    local i
    for ((i = 0; i < rounds; i++)); do
        ZQ_WINEPREFIX=$1 timeout -k 5 60 "$session" status >/dev/null 2>&1
        echo $?
    done >"$2"
}
# all_lines FILE VALUE DESCRIPTION: every one of ROUNDS lines is VALUE.
all_lines() {
    local n wrong
    n=$(wc -l <"$1")
    wrong=$(grep -cvx -- "$2" "$1")
    if [ "$n" -eq "$rounds" ] && [ "$wrong" -eq 0 ]; then
        pass "$3"
    else
        fail "$3: $wrong of $n wrong"
        sort "$1" | uniq -c | sed 's/^/  /'
    fi
}

status_race "$first" "$out/status.first" &
race_a=$!
status_race "$second" "$out/status.second" &
race_b=$!
wait "$race_a" "$race_b"
all_lines "$out/status.first" 0 "status of the first session, $rounds calls beside the second: driver running every time"
all_lines "$out/status.second" 1 "status of the second session, $rounds calls beside the first: driver not running every time"

# ---- 3. run in both at once -------------------------------------------------

ZQ_WINEPREFIX=$second timeout -k 5 180 "$session" start >>"$out/start.log" 2>&1
ZQ_WINEPREFIX=$first ZQ_RUN_QUIET=1 timeout -k 5 60 "$session" run zqsimctl set out 2 17 &&
    ZQ_WINEPREFIX=$second ZQ_RUN_QUIET=1 timeout -k 5 60 "$session" run zqsimctl set out 2 34
if [ $? -eq 0 ]; then pass "each board set apart (out.2 = 17 and 34)"; else fail "each board set apart (out.2 = 17 and 34)"; fi

# run_race PREFIX OUT: ROUNDS dumps, the out.2 line (or what came instead) of each.
run_race() {
    local i
    for ((i = 0; i < rounds; i++)); do
        ZQ_WINEPREFIX=$1 timeout -k 5 60 "$session" run zqsimctl dump >"$2.dump" 2>&1
        grep -E '^out\.2=' "$2.dump" || echo "status $?: $(head -c 200 "$2.dump" | tr '\n' ' ')"
    done >"$2"
}
run_race "$first" "$out/run.first" &
race_a=$!
run_race "$second" "$out/run.second" &
race_b=$!
wait "$race_a" "$race_b"
all_lines "$out/run.first" out.2=17 "run in the first session, $rounds dumps beside the second: its own board every time"
all_lines "$out/run.second" out.2=34 "run in the second session, $rounds dumps beside the first: its own board every time"

# ---- 4. the files of each session ---------------------------------------------

# shellcheck disable=SC2010 # the prefixes' folder: names this suite and the sessions make
leftover=$(ls -A "$shared" | grep -vxE 'prefix|prefix\.second')
if [ -z "$leftover" ]; then
    pass "nothing of either session in the prefixes' shared folder"
else
    fail "nothing of either session in the prefixes' shared folder: $(echo $leftover)"
fi
answers=$(find "$first/zq-session" "$second/zq-session" -type f ! -name session.log | wc -l)
if [ -f "$first/zq-session/session.log" ] && [ -f "$second/zq-session/session.log" ] &&
    [ "$answers" -eq 0 ]; then
    pass "each session's log inside its prefix; no answer file left behind"
else
    fail "each session's log inside its prefix; no answer file left behind ($answers left)"
fi

stop_both
finish
