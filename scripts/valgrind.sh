#!/usr/bin/env bash
# Runs the native test binaries under valgrind memcheck; fails on any memory
# error or leak. Needs a build without sanitizers (they cannot share a
# process with valgrind).
#
#   scripts/valgrind.sh [BUILD_DIR]     default build/native-plain
#
# When BUILD_DIR has no cache yet it is configured with the native-plain
# settings and built. Test binaries: every executable named zq_*_test* or
# *_tests under the build directory, except the allocation counter (it
# replaces malloc, which memcheck must own). The truncation's sweep over
# millions of inputs (zq_truncate_sweep) does not match the names: its code
# paths are those of zq_unit_tests, and under memcheck it would take an hour.
# The logs in build/tests/valgrind; ends with one line "N passed, N failed",
# one case a binary.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/native-plain}
work=$repo/build/tests/valgrind
rm -rf "$work"
mkdir -p "$work"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SANITIZE=OFF >/dev/null
fi
if grep -q '^ZQ_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "valgrind: $build is a sanitized build; use the native-plain preset" >&2
    exit 2
fi
cmake --build "$build" -j "$(nproc)" >/dev/null

mapfile -t bins < <(find "$build" -type f -executable \( -name 'zq_*_test*' -o -name '*_tests' \) \
    ! -name 'zq_alloc_test' ! -path '*/CMakeFiles/*' | sort)
# Native binaries only (a tree may also hold Windows test programs).
elf=()
for b in "${bins[@]}"; do
    [ "$(head -c 4 "$b" | od -An -c | tr -d ' ')" = '177ELF' ] && elf+=("$b")
done
bins=("${elf[@]}")
[ ${#bins[@]} -gt 0 ] || { echo "valgrind: no test binaries in $build" >&2; exit 2; }

# GoogleTest prints a parameter without a printer byte by byte, padding
# included, when it names the test: uninitialised bytes in gtest, not in the
# code under test.
supp=$work/valgrind-gtest.supp
cat >"$supp" <<'SUPP'
{
   gtest-prints-padding-of-test-parameters-cond
   Memcheck:Cond
   ...
   fun:*PrintBytesInObjectTo*
}
{
   gtest-prints-padding-of-test-parameters-value
   Memcheck:Value8
   ...
   fun:*PrintBytesInObjectTo*
}
SUPP

passed=0
failed=0
for b in "${bins[@]}"; do
    log=$work/$(basename "$b").log
    # Leaks of every kind count, reachable ones too: the library holds no
    # heap memory past EndIoctl.
    if valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --suppressions="$supp" \
        "$b" --gtest_brief=1 >"$log" 2>&1; then
        echo "valgrind: clean   $(basename "$b")"
        passed=$((passed + 1))
    else
        echo "valgrind: FAILED  $(basename "$b") (log: $log)" >&2
        grep -E '==[0-9]+== (Invalid|Conditional|Use of|.*definitely|.*indirectly|.*possibly)' \
            "$log" | head -10 >&2 || true
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
