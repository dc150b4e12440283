#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their figures:
#   1. native: the library's own cost per call against a kernel stub that
#      answers at once, and the ratio to one bare DeviceIoControl call;
#   2. Wine: GetCurrentTemp through ZQ_Ioc.dll against bare DeviceIoControl,
#      both to the simulated driver,
#   3. the DLL's size and imports, in both flavours (MinGW, and Visual C++
#      with clang-cl and lld-link of LLVM 14).
# A missing tool fails the run (scripts/install-deps.sh --tests installs them all).
#
#   bench/run.sh [N]        N calls of each in the Wine benchmark (20000)
#
# Environment: ZQ_BENCH_BUILD (default build/fz-bench), ZQ_WINEPREFIX (default
# build/tests/bench/prefix), ZQ_BENCH_MIN_TIME (seconds per native case,
# default 0.2), ZQ_BENCH_REPETITIONS (runs of each native case, the fastest
# counts; default 5), ZQ_LLVM_ROOT (default /usr/lib/llvm-14). Benchmarks,
# not tests: the exit status says only whether they ran.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZQ_BENCH_BUILD:-$repo/build/fz-bench}
calls=${1:-20000}
mkdir -p "$build"

echo "== native (kernel stub answering at once)"
g++ -std=c++17 -O2 -Wall -Wextra -Werror \
    -I"$repo/library/include" -I"$repo/library/platform/native" -I"$repo/library/src" \
    -I"$repo/protocol" "$repo"/library/src/*.cpp "$repo/library/platform/native/heap.cpp" \
    "$repo/bench/stub_kernel.cpp" \
    "$repo/bench/native_bench.cpp" -lbenchmark -lpthread -o "$build/zq_bench"
"$build/zq_bench" --benchmark_min_time="${ZQ_BENCH_MIN_TIME:-0.2}" --benchmark_color=false \
    --benchmark_repetitions="${ZQ_BENCH_REPETITIONS:-5}" \
    >"$build/native.txt" 2>&1
sed -n '/^per call/,$p' "$build/native.txt"

if ! command -v i686-w64-mingw32-g++ >/dev/null || ! command -v wine >/dev/null; then
    echo "== Wine: MinGW or Wine missing (scripts/install-deps.sh --tests)" >&2
    exit 1
fi

echo
echo "== Wine (ZQ_Ioc.dll and zqgauge.sys, 32-bit)"
mingw=$build/mingw
cmake -S "$repo" -B "$mingw" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >"$build/mingw-configure.log" 2>&1
cmake --build "$mingw" -j "$(nproc)" --target ZQ_IOC zqgauge >"$build/mingw-build.log" 2>&1
i686-w64-mingw32-g++ -O2 -Wall -Wextra -Werror -static-libgcc -static-libstdc++ \
    "$repo/bench/wine_bench.cpp" -o "$mingw/bin/zq_bench_wine.exe"

export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$repo/build/tests/bench/prefix}
export ZQ_BIN_DIR=$mingw/bin
session=$repo/scripts/wine-session.sh
"$session" start >/dev/null
trap '"$session" stop >/dev/null || true' EXIT
"$session" run zq_bench_wine.exe "$calls"

# dll_figures NAME DLL: size, imports and the number of exported names.
dll_figures() {
    local dll=$2
    echo
    echo "== ZQ_IOC.dll, $1"
    echo "size: $(stat -c %s "$dll") bytes"
    i686-w64-mingw32-objdump -p "$dll" | awk '
        /DLL Name:/ { dll = $3; printf "imports from %s:", dll; sep = " "; next }
        dll && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { printf "%s%s", sep, $3; sep = ", "; n++; next }
        dll && /^$/ { print " (" n ")"; dll = ""; n = 0 }'
    echo "exports: $(i686-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^\t\[/ {n++} t && /^$/ {t=0} END {print n}') names"
}
dll_figures "MinGW (GCC C++ ABI), Release" "$mingw/bin/ZQ_IOC.dll"

llvm_root=${ZQ_LLVM_ROOT:-/usr/lib/llvm-14}
if [ -x "$llvm_root/bin/clang-cl" ] && [ -x "$llvm_root/bin/lld-link" ]; then
    msvc=$build/msvc
    cmake -S "$repo" -B "$msvc" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-msvc-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DZQ_LIBRARY_ONLY=ON -DZQ_LLVM_ROOT="$llvm_root" \
        >"$build/msvc-configure.log" 2>&1
    cmake --build "$msvc" -j "$(nproc)" --target ZQ_IOC >"$build/msvc-build.log" 2>&1
    dll_figures "Visual C++ ABI (clang-cl, lld-link), Release" "$msvc/bin/ZQ_IOC.dll"
else
    echo "== ZQ_IOC.dll, Visual C++ ABI: clang-cl or lld-link missing in $llvm_root (scripts/install-deps.sh --tests)" >&2
    exit 1
fi
