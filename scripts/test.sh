#!/usr/bin/env bash
# Runs every test of the project, installing what is missing first:
#   1. native unit tests (fake kernel) under AddressSanitizer + UBSan,
#   2. the 32-bit and 64-bit Windows binaries under Wine against the
#      simulated driver, in a 32-bit and a 64-bit prefix,
#   3. the sample's window under a virtual X display, driven from outside
#      (32-bit and 64-bit prefix),
#   4. the reliability checks (fuzzing for a bounded time, valgrind),
#   5. the code style of every C and C++ source (clang-format).
# Ends with one line "N passed, N failed" over all suites; exits non-zero
# when anything failed. Every suite is listed here unconditionally: a suite
# whose script is missing or not executable counts as a failed suite.
# ZQ_SKIP_DEPS=1: scripts/install-deps.sh is not run (the packages are
# known to be there).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "${ZQ_SKIP_DEPS:-0}" != 1 ]; then
  scripts/install-deps.sh || { echo "install-deps failed"; echo "0 passed, 1 failed"; exit 1; }
fi
export ZQ_SKIP_DEPS=1 # done once here, not again by a suite

jobs=$(nproc)
logs="$root/build/logs"
mkdir -p "$logs"
passed=0
failed=0
summary=()

# run_suite NAME COMMAND...: runs the command with its output shown and
# logged, then reads its counts from its last "N passed, N failed" line (or
# ctest's "tests passed, N tests failed out of M"). A suite that prints no
# count counts as one test, passed or failed by its exit code.
run_suite() {
  local name=$1
  shift
  echo "=== $name"
  local log="$logs/$name.log"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local p f line
  line=$(tr -d '\r' <"$log" | grep -E '^([A-Za-z]+: )?[0-9]+ passed, [0-9]+ failed' | tail -n 1)
  if [ -n "$line" ]; then
    p=$(echo "$line" | sed -E 's/^([A-Za-z]+: )?([0-9]+) passed, ([0-9]+) failed.*/\2/')
    f=$(echo "$line" | sed -E 's/^([A-Za-z]+: )?([0-9]+) passed, ([0-9]+) failed.*/\3/')
  elif line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1) && [ -n "$line" ]; then
    local total
    f=$(echo "$line" | sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    p=$((total - f))
  elif [ "$rc" -eq 0 ]; then
    p=1 f=0
  else
    p=0 f=1
  fi
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  summary+=("$(printf '%-12s %5d passed, %d failed' "$name" "$p" "$f")")
}

native() {
  cmake --preset native >/dev/null &&
    cmake --build --preset native -j "$jobs" &&
    ctest --preset native -j "$jobs"
}

# Without sanitizers: the allocation count (it replaces malloc) and the
# build valgrind runs.
native_plain() {
  cmake --preset native-plain >/dev/null &&
    cmake --build --preset native-plain -j "$jobs" &&
    ctest --preset native-plain -j "$jobs"
}

windows_build() {
  cmake --preset mingw-i686 >/dev/null && cmake --build --preset mingw-i686 -j "$jobs"
}

windows_build_x64() {
  cmake --preset mingw-x86_64 >/dev/null && cmake --build --preset mingw-x86_64 -j "$jobs"
}

# The Visual C++ flavour of the DLL (clang-cl, lld-link) and its test
# programs.
msvc_build() {
  cmake --preset msvc-i686 >/dev/null && cmake --build --preset msvc-i686 -j "$jobs"
}

# The same for 64-bit programs.
msvc_build_x64() {
  cmake --preset msvc-x86_64 >/dev/null && cmake --build --preset msvc-x86_64 -j "$jobs"
}

# suite NAME SCRIPT ARGS...: run_suite of a suite's script (after any
# VAR=VALUE words, its environment). A missing or non-executable script
# fails the suite with one line saying so, rather than leaving it out.
suite() {
  local name=$1 envs=()
  shift
  while [[ $1 == *=* ]]; do envs+=("$1"); shift; done
  if [ ! -f "$1" ]; then
    run_suite "$name" missing_script "$1" "is missing"
  elif [ ! -x "$1" ]; then
    run_suite "$name" missing_script "$1" "is not executable (chmod +x)"
  else
    run_suite "$name" env "${envs[@]}" "$@"
  fi
}
missing_script() {
  echo "FAIL - suite script $1 $2"
  echo "0 passed, 1 failed"
  return 1
}

# Every tracked C and C++ source in the repository's .clang-format style.
format() {
  local files
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp' | grep -v '^tests/fuzz/corpus/')
  if [ ${#files[@]} -eq 0 ]; then
    echo "FAIL - no C or C++ sources found (not a git checkout?)"
    echo "0 passed, 1 failed"
    return 1
  fi
  command -v clang-format >/dev/null || {
    echo "FAIL - clang-format installed (scripts/install-deps.sh)"
    echo "0 passed, 1 failed"
    return 1
  }
  local f p=0 f_=0
  for f in "${files[@]}"; do
    if clang-format --dry-run -Werror "$f" 2>"$logs/format-one.txt"; then
      p=$((p + 1))
    else
      f_=$((f_ + 1))
      echo "FAIL - $f is not in the .clang-format style:"
      head -n 20 "$logs/format-one.txt" | sed 's/^/  /'
    fi
  done
  # One check for the whole tree: the files are counted in the line, not
  # as checks of their own.
  if [ "$f_" -eq 0 ]; then
    echo "ok - $p C and C++ sources in the .clang-format style"
    echo "format: 1 passed, 0 failed"
  else
    echo "format: 0 passed, 1 failed ($f_ of $((p + f_)) sources out of style)"
    return 1
  fi
}

run_suite native native
run_suite native-plain native_plain
run_suite windows-build windows_build
run_suite windows-x64 windows_build_x64
suite wine tests/wine/run.sh build/mingw-i686
run_suite msvc-build msvc_build
suite wine-msvc tests/wine-msvc/run.sh build/msvc-i686 build/mingw-i686
suite wine-stress tests/wine-stress/run.sh build/mingw-i686
suite zqmon-wine tests/zqmon/wine/run.sh build/mingw-i686
suite watch tests/zqmon/watch/run.sh build/mingw-i686
suite rules-wine tests/zqmon/rules/run.sh build/mingw-i686
suite rules tests/prometheus/rules.sh
suite prometheus tests/prometheus/run.sh build/mingw-i686
suite exporter tests/exporter/run.sh build/mingw-i686
suite zabbix tests/zabbix/run.sh build/mingw-i686
suite icinga tests/icinga/run.sh build/mingw-i686
suite grafana tests/grafana/run.sh build/mingw-i686
suite msi tests/msi/run.sh build/mingw-i686
suite wine-session tests/wine-session/run.sh build/mingw-i686
suite gui ZQ_GUI_BUILD="$root/build/mingw-i686" tests/gui/run.sh
# 64-bit Windows: a win64 prefix with the x86-64 driver; the 32-bit DLL,
# zqmon and warnpanel there as on a 64-bit system, the x86-64 DLL and zqmon,
# both architectures at once.
suite wine-x64 ZQ_PEER_BUILD="$root/build/mingw-i686" tests/wine/run.sh build/mingw-x86_64
suite wine-32on64 ZQ_WINEARCH=win64 ZQ_DRIVER_DIR="$root/build/mingw-x86_64/bin" \
  tests/wine/run.sh build/mingw-i686
suite win64 tests/win64/run.sh build/mingw-i686 build/mingw-x86_64
run_suite msvc-x64 msvc_build_x64
suite wine-msvc-x64 tests/wine-msvc/run.sh build/msvc-x86_64 build/mingw-x86_64
# The x64 installer (it carries the mingw-i686, msvc-i686 and msvc-x86_64
# builds too), in a win64 prefix.
suite msi-x64 tests/msi/run.sh build/mingw-x86_64
suite watch-x64 ZQ_WINEARCH=win64 tests/zqmon/watch/run.sh build/mingw-x86_64
suite zqmon-x64 ZQ_WINEARCH=win64 tests/zqmon/wine/run.sh build/mingw-x86_64
suite zqmon-32on64 ZQ_WINEARCH=win64 ZQ_DRIVER_DIR="$root/build/mingw-x86_64/bin" \
  tests/zqmon/wine/run.sh build/mingw-i686
suite gui-32on64 ZQ_GUI_BUILD="$root/build/mingw-i686" ZQ_WINEARCH=win64 \
  ZQ_DRIVER_DIR="$root/build/mingw-x86_64/bin" tests/gui/run.sh
suite valgrind scripts/valgrind.sh build/native-plain
# Benchmarks are not timed tests: only that they run is checked here.
suite bench ZQ_BENCH_MIN_TIME=0.01 bench/run.sh 2000
suite fuzz scripts/fuzz.sh "${ZQ_FUZZ_SECONDS:-60}"
run_suite format format

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
