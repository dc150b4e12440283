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
# Working folder build/tests/win64. Environment: ZQ_WINEPREFIX (default its
# prefix), a win64 prefix created when missing; ZQ_STRESS_ROUNDS, rounds per
# client process.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
b32=$(realpath -m "${1:-$repo/build/mingw-i686}")
b64=$(realpath -m "${2:-$repo/build/mingw-x86_64}")
rounds=${ZQ_STRESS_ROUNDS:-2000}
suite_init win64
wine_init "$b32/bin" win64
export ZQ_DRIVER_DIR=$b64/bin
suite_build_hint="presets mingw-i686 and mingw-x86_64"
require_built "" "$b32/bin/ZQ_IOC.dll" "$b32/bin/zqsimctl.exe" "$b32/bin/zq_wire_test.exe" \
    "$b32/bin/zq_stress_concurrent.exe" "$b64/bin/zqgauge.sys" "$b64/bin/ZQ_IOC.dll" \
    "$b64/bin/zq_wire_test.exe" "$b64/bin/zq_stress_concurrent.exe"
require_wine
for f in "$b32/bin/zq_wire_test.exe" "$b64/bin/zq_wire_test.exe"; do
    case $f in "$b32"/*) want=i386 ;; *) want=x86-64 ;; esac
    got=$(pe_machine "$f")
    [ "$got" = "$want" ] || { fail "$f is an $want program (it is ${got:-no PE image})"; finish; }
done

start_session
loaded=$ZQ_WINEPREFIX/drive_c/windows/system32/drivers/zqgauge.sys
if [ "$(pe_machine "$loaded")" = x86-64 ]; then
    pass "the driver loaded in the win64 prefix is the x86-64 build"
else
    fail "the driver loaded in the win64 prefix is the x86-64 build"
fi

# ---- 1. request bytes across the 32-bit layer ------------------------------

for writer in 32 64; do
    if [ "$writer" = 32 ]; then wexe=$b32/bin/zq_wire_test.exe; else wexe=$b64/bin/zq_wire_test.exe; fi
    run_in_session "wire-write-$writer" "$wexe" write
    run_in_session "wire-read-32-after-$writer" "$b32/bin/zq_wire_test.exe" read
    run_in_session "wire-read-64-after-$writer" "$b64/bin/zq_wire_test.exe" read
    r32=$out/wire-read-32-after-$writer.out r64=$out/wire-read-64-after-$writer.out
    tr -d '\r' <"$r32" | grep '^wire ' >"$r32.bytes"
    tr -d '\r' <"$r64" | grep '^wire ' >"$r64.bytes"
    what="board written by a $writer-bit caller: every reply the same bytes to a 32-bit and a 64-bit caller"
    if [ -s "$r32.bytes" ] && diff "$r32.bytes" "$r64.bytes" >"$out/wire-$writer.diff"; then
        pass "$what ($(wc -l <"$r32.bytes") replies)"
    else
        fail "$what"
        sed 's/^/  /' "$out/wire-$writer.diff" | head -n 20
    fi
done

# ---- 2. 32-bit and 64-bit clients at once ----------------------------------

peer="Z:${b64//\//\\}\\bin\\zq_stress_concurrent.exe"
run_in_session concurrent-mixed "$b32/bin/zq_stress_concurrent.exe" "$rounds" "$peer"

check_driver_running
end_session
finish
