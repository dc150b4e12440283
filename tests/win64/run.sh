#!/usr/bin/env bash
# 64-bit Windows: a win64 prefix with the x86-64 simulated driver, and
# callers of both architectures in it at once:
#   1. the request bytes: the board written by a 32-bit caller and read by a
#      32-bit and a 64-bit caller gives the same bytes, and the other way
#      round (zq_wire_test, no library between), sizes exact both ways,
#   2. client processes at once, every other one 64-bit, through the DLL of
#      its own architecture (zq_stress_concurrent with a peer).
# The flat-interface, class and package tests of each architecture in this
# prefix are tests/wine/run.sh's (ZQ_WINEARCH=win64).
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/win64/run.sh [I686_BUILD [X86_64_BUILD]]
#       (default build/mingw-i686 and build/mingw-x86_64)
#
# Environment: ZQ_WINEPREFIX (default X86_64_BUILD/win64/prefix), a win64
# prefix created when missing; ZQ_STRESS_ROUNDS, rounds per client process.
set -u
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
b32=$(realpath -m "${1:-$repo/build/mingw-i686}")
b64=$(realpath -m "${2:-$repo/build/mingw-x86_64}")
work=$b64/win64
rounds=${ZQ_STRESS_ROUNDS:-2000}
export ZQ_WINEARCH=win64
export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$work/prefix}
export ZQ_DRIVER_DIR=$b64/bin
export ZQ_BIN_DIR=$b32/bin
export WINEDEBUG=-all
unset DISPLAY
session_script=$repo/scripts/wine-session.sh
log=$work/session.log

. "$repo/tests/wine/tally.sh"
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

mkdir -p "$work/out"
rm -f "$work"/out/*

missing=0
for f in "$b32/bin/ZQ_IOC.dll" "$b32/bin/zqsimctl.exe" "$b32/bin/zq_wire_test.exe" \
    "$b32/bin/zq_stress_concurrent.exe" "$b64/bin/zqgauge.sys" "$b64/bin/ZQ_IOC.dll" \
    "$b64/bin/zq_wire_test.exe" "$b64/bin/zq_stress_concurrent.exe"; do
    [ -f "$f" ] || { fail "$f built (presets mingw-i686 and mingw-x86_64)"; missing=1; }
done
[ "$missing" -eq 0 ] || finish
command -v wine >/dev/null || { fail "wine installed (apt-get install wine wine32:i386 wine64)"; finish; }
for f in "$b32/bin/zq_wire_test.exe" "$b64/bin/zq_wire_test.exe"; do
    case $f in "$b32"/*) want=i386 ;; *) want=x86-64 ;; esac
    got=$("$repo/scripts/pe-machine.sh" "$f")
    [ "$got" = "$want" ] || { fail "$f is an $want program (it is ${got:-no PE image})"; finish; }
done

# run_program NAME EXE ARGS...: runs a Windows program in the session with a
# time limit and takes its "N passed, N failed" line.
run_program() {
    local name=$1 exe=$2
    shift 2
    local out=$work/out/$name.out
    echo "--- $name"
    ZQ_RUN_QUIET=1 ZQ_RUN_STDOUT=$out ZQ_RUN_STDERR=$out.err \
        timeout -k 10 180 "$session_script" run "$exe" "$@"
    tally "$name" "$out" $? || tr -d '\r' <"$out.err" | tail -n 20 | sed 's/^/  /'
}

end_session() { timeout -k 5 60 "$session_script" stop >>"$log" 2>&1; }
trap end_session EXIT

if ! timeout -k 5 180 "$session_script" start >>"$log" 2>&1; then
    fail "win64 session with the x86-64 driver starts (see $log)"
    tail -n 20 "$log" | sed 's/^/  /'
    finish
fi
loaded=$ZQ_WINEPREFIX/drive_c/windows/system32/drivers/zqgauge.sys
if [ "$("$repo/scripts/pe-machine.sh" "$loaded")" = x86-64 ]; then
    pass "the driver loaded in the win64 prefix is the x86-64 build"
else
    fail "the driver loaded in the win64 prefix is the x86-64 build"
fi

# ---- 1. request bytes across the 32-bit layer ------------------------------

for writer in 32 64; do
    if [ "$writer" = 32 ]; then wexe=$b32/bin/zq_wire_test.exe; else wexe=$b64/bin/zq_wire_test.exe; fi
    run_program "wire-write-$writer" "$wexe" write
    run_program "wire-read-32-after-$writer" "$b32/bin/zq_wire_test.exe" read
    run_program "wire-read-64-after-$writer" "$b64/bin/zq_wire_test.exe" read
    r32=$work/out/wire-read-32-after-$writer.out r64=$work/out/wire-read-64-after-$writer.out
    tr -d '\r' <"$r32" | grep '^wire ' >"$r32.bytes"
    tr -d '\r' <"$r64" | grep '^wire ' >"$r64.bytes"
    what="board written by a $writer-bit caller: every reply the same bytes to a 32-bit and a 64-bit caller"
    if [ -s "$r32.bytes" ] && diff "$r32.bytes" "$r64.bytes" >"$work/out/wire-$writer.diff"; then
        pass "$what ($(wc -l <"$r32.bytes") replies)"
    else
        fail "$what"
        sed 's/^/  /' "$work/out/wire-$writer.diff" | head -n 20
    fi
done

# ---- 2. 32-bit and 64-bit clients at once ----------------------------------

peer="Z:${b64//\//\\}\\bin\\zq_stress_concurrent.exe"
run_program concurrent-mixed "$b32/bin/zq_stress_concurrent.exe" "$rounds" "$peer"

if timeout -k 5 60 "$session_script" status >>"$log" 2>&1; then
    pass "driver still running at the end (wine-session.sh status)"
else
    fail "driver still running at the end (wine-session.sh status)"
fi
end_session
trap - EXIT
finish
