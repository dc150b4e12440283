#!/usr/bin/env bash
# Load and faults against the simulated driver under Wine, through ZQ_IOC.dll:
#   1. client processes at once, each writing and reading back its own
#      register, one reading what nobody writes (zq_stress_concurrent),
#   2. busy, fail and failcode for every family (zq_stress_faults requests),
#   3. the driver stopped under an open handle and started again
#      (zq_stress_faults gone).
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/wine-stress/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Environment: ZQ_WINEPREFIX (default BUILD_DIR/wine-stress/prefix), a 32-bit
# prefix created when missing; ZQ_STRESS_ROUNDS, rounds per client process.
set -u
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-${ZQ_BUILD_DIR:-$repo/build/mingw-i686}}")
bin=$build/bin
work=$build/wine-stress
rounds=${ZQ_STRESS_ROUNDS:-2000}
. "$repo/tests/wine/env.sh"
wine_prefix "$bin" "$work/prefix"
session_script=$repo/scripts/wine-session.sh
log=$work/session.log

. "$repo/tests/wine/checks.sh"

# The programs' output, kept apart from the session's own files.
mkdir -p "$work/out"
rm -f "$work"/out/*.out

missing=0
for f in ZQ_IOC.dll zqgauge.sys zqsimctl.exe zq_stress_concurrent.exe zq_stress_faults.exe; do
    [ -f "$bin/$f" ] || { fail "$bin/$f built (cmake --preset mingw-i686 -B $build && cmake --build $build)"; missing=1; }
done
[ "$missing" -eq 0 ] || finish
command -v wine >/dev/null || { fail "wine installed (apt-get install wine wine32:i386)"; finish; }

# run_program NAME EXE ARGS...: runs a Windows program in the session with a
# time limit and takes its "N passed, N failed" line; a program that prints
# none, or exits non-zero with no failure counted, counts as one failure.
run_program() {
    local name=$1 exe=$2
    shift 2
    local out=$work/out/$name.out
    echo "--- $name"
    ZQ_RUN_QUIET=1 ZQ_RUN_STDOUT=$out ZQ_RUN_STDERR=$out.err \
        timeout -k 10 120 "$session_script" run "$exe" "$@"
    tally "$name" "$out" $? || tr -d '\r' <"$out.err" | tail -n 20 | sed 's/^/  /'
}

end_session() { timeout -k 5 60 "$session_script" stop >>"$log" 2>&1; }

if timeout -k 5 180 "$session_script" start >>"$log" 2>&1; then
    run_program concurrent "$bin/zq_stress_concurrent.exe" "$rounds"
    run_program faults "$bin/zq_stress_faults.exe" requests
    run_program gone "$bin/zq_stress_faults.exe" gone
    # The last case restarted the driver itself: it must still be there.
    if timeout -k 5 60 "$session_script" status >>"$log" 2>&1; then
        pass "driver still running at the end (wine-session.sh status)"
    else
        fail "driver still running at the end (wine-session.sh status)"
    fi
else
    fail "Wine session with the simulated driver starts (see $log)"
    tail -n 20 "$log" | sed 's/^/  /'
fi
end_session

finish
