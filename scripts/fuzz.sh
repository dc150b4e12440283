#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time. Exits nonzero on any finding or build failure.
#
#   scripts/fuzz.sh [SECONDS]        default 60 seconds per target
#
# Environment: ZQ_FUZZ_BUILD (default build/fz-fuzz), ZQ_FUZZ_JOBS (parallel
# fuzzing processes per target, default 1), ZQ_FUZZ_TARGETS (default both).
# Findings are written as crash-*/leak-*/timeout-* files into the build
# directory; rerun one with: BUILD/fuzz_flat FILE
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${ZQ_FUZZ_BUILD:-$repo/build/fz-fuzz}
jobs=${ZQ_FUZZ_JOBS:-1}
targets=${ZQ_FUZZ_TARGETS:-fuzz_flat fuzz_board}
cxx=${CXX_FUZZ:-clang++}

mkdir -p "$build"
# shellcheck disable=SC2054 # the commas belong to -fsanitize=
flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -Werror
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

# The sources are compiled straight into each target: mixing a g++-built
# library with clang's sanitizer runtimes does not link reliably.
build_flat() {
    "$cxx" "${flags[@]}" \
        -I"$repo/library/include" -I"$repo/library/platform/native" -I"$repo/library/src" \
        -I"$repo/protocol" -I"$repo/tests/support" \
        "$repo"/library/src/*.cpp "$repo/library/platform/native/heap.cpp" \
        "$repo/tests/support/fake_kernel.cpp" \
        "$repo/tests/fuzz/fuzz_flat.cpp" -o "$build/fuzz_flat"
}

build_board() {
    "$cxx" "${flags[@]}" -I"$repo/driver/board" -I"$repo/protocol" \
        "$repo/driver/board/zq_board.cpp" "$repo/tests/fuzz/fuzz_board.cpp" \
        -o "$build/fuzz_board"
}

status=0
for t in $targets; do
    echo "fuzz: building $t"
    case $t in
    fuzz_flat) build_flat ;;
    fuzz_board) build_board ;;
    *) echo "fuzz: unknown target $t" >&2; exit 2 ;;
    esac
done

for t in $targets; do
    # The seed corpus stays as checked in; new inputs go to the build tree.
    work=$build/corpus-$t
    mkdir -p "$work"
    echo "fuzz: running $t for ${seconds}s"
    if ! (cd "$build" && "./$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -jobs="$jobs" -workers="$jobs" \
        "$work" "$repo/tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1); then
        echo "fuzz: $t FOUND A PROBLEM (log: $build/$t.log)" >&2
        grep -E 'check failed|ERROR: |runtime error|SUMMARY|Test unit written' "$build/$t.log" \
            | head -20 >&2 || true
        status=1
        continue
    fi
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/$t.log" | tail -2 || true
    echo "fuzz: $t clean"
done
exit $status
