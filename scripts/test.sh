#!/usr/bin/env bash
# Runs every test of the project, installing what is missing first:
#   1. native unit tests (fake kernel) under AddressSanitizer + UBSan,
#   2. the 32-bit and 64-bit Windows binaries under Wine against the
#      simulated driver, in a 32-bit and a 64-bit prefix,
#   3. the sample's window under a virtual X display, driven from outside
#      (32-bit and 64-bit prefix),
#   4. the reliability checks (fuzzing for a bounded time, valgrind),
#   5. the code style of every C and C++ source (clang-format) and the
#      shell scripts' warnings (shellcheck).
# Ends with one line "N passed, N failed" over all suites; exits non-zero
# when anything failed. Every suite is listed here unconditionally: a suite
# whose script is missing or not executable counts as a failed suite.
#
#   scripts/test.sh [SUITE...]   only the named suites (and the builds they
#                                need); default all of them
#
# Side by side: the suites below run at the same time, up to ZQ_TEST_JOBS
# of them (default: the cores plus two, as the Wine suites spend much of
# their time waiting; 1 runs them one after another in the order listed;
# with more, the quick builds and those most suites need start first, then
# the suites with the longest limits).
# A suite starts once the builds it needs have ended, and never together
# with a suite that shares one of its resources (see the table). Each runs
# in a session of its own (setsid) with its output in build/logs/NAME.log,
# shown whole when it ends; a suite still running at its time limit is
# ended, its whole session and the Wine servers of its prefixes, and the
# run goes on. Ctrl+C ends every suite the same way. The builds share the
# jobs through make's job server: compilers never exceed ZQ_TEST_JOBS.
#
# ZQ_SKIP_DEPS=1: scripts/install-deps.sh --tests is not run (the packages
# are known to be there).
#
# Exit status: 0 everything passed, 1 something failed, 2 a bad argument or
# ZQ_TEST_JOBS, 130 interrupted.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$(pwd)
logs=${ZQ_TEST_LOGS:-$root/build/logs}
cores=$(nproc)

# ---- what the builds and the checks run ---------------------------------------
# The builds are started with make's job server in MAKEFLAGS (no -j of their
# own, which would leave it).

native() {
  cmake --preset native >/dev/null &&
    cmake --build build/native &&
    ctest --preset native -j "$cores"
}

# Without sanitizers: the allocation count (it replaces malloc) and the
# build valgrind runs.
native_plain() {
  cmake --preset native-plain >/dev/null &&
    cmake --build build/native-plain &&
    ctest --preset native-plain -j "$cores"
}

windows_build() {
  cmake --preset mingw-i686 >/dev/null && cmake --build build/mingw-i686
}

windows_build_x64() {
  cmake --preset mingw-x86_64 >/dev/null && cmake --build build/mingw-x86_64
}

# The Visual C++ flavour of the DLL (clang-cl, lld-link) and its test
# programs.
msvc_build() {
  cmake --preset msvc-i686 >/dev/null && cmake --build build/msvc-i686
}

# The same for 64-bit programs.
msvc_build_x64() {
  cmake --preset msvc-x86_64 >/dev/null && cmake --build build/msvc-x86_64
}

# suite SCRIPT ARGS... (after any VAR=VALUE words, its environment): a
# suite's script. A missing or non-executable script fails the suite with
# one line saying so, rather than leaving it out.
suite() {
  local envs=()
  while [[ $1 == *=* ]]; do envs+=("$1"); shift; done
  if [ ! -f "$1" ]; then
    missing_script "$1" "is missing"
  elif [ ! -x "$1" ]; then
    missing_script "$1" "is not executable (chmod +x)"
  else
    env "${envs[@]}" "$@"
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
    echo "FAIL - clang-format installed (scripts/install-deps.sh --tests)"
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

# Every tracked shell script (by its name or its #! line) without a warning
# of shellcheck; exceptions are marked in place with their reason.
# One check, as the format is.
shell_check() {
  local files=() f
  while IFS= read -r f; do
    case $f in
    *.sh) files+=("$f") ;;
    *) [ -f "$f" ] && head -n 1 "$f" | grep -qE '^#!.*\b(ba|da)?sh\b' && files+=("$f") ;;
    esac
  done < <(git ls-files | grep -v '^tests/fuzz/corpus/')
  if [ ${#files[@]} -eq 0 ]; then
    echo "FAIL - no shell scripts found (not a git checkout?)"
    echo "0 passed, 1 failed"
    return 1
  fi
  command -v shellcheck >/dev/null || {
    echo "FAIL - shellcheck installed (scripts/install-deps.sh --tests)"
    echo "0 passed, 1 failed"
    return 1
  }
  if shellcheck -x -S warning -f gcc "${files[@]}" >"$logs/shellcheck-out.txt" 2>&1; then
    echo "ok - ${#files[@]} shell scripts without a shellcheck warning"
    echo "shellcheck: 1 passed, 0 failed"
  else
    sed 's/^/  /' "$logs/shellcheck-out.txt"
    echo "shellcheck: 0 passed, 1 failed ($(cut -d: -f1 "$logs/shellcheck-out.txt" | sort -u | wc -l) of ${#files[@]} scripts warned about)"
    return 1
  fi
}

# ---- the suites -----------------------------------------------------------------
# item NAME LIMIT NEEDS SHARES COMMAND...   a suite
# build NAME LIMIT NEEDS SHARES COMMAND...  a build (its make gets the job server)
#   LIMIT   seconds it may take (tests/README.md lists them)
#   NEEDS   the builds that must have ended before it starts, "," between
#   SHARES  what it must not share with a suite running at the same time, ","
#           between: build:PRESET (it configures or builds in build/PRESET),
#           install:PRESET (cmake --install of build/PRESET, which writes that
#           folder's install_manifest*.txt), xvfb (a virtual X display
#           numbered by xvfb-run -a, which races with another), port:N (a
#           fixed port), or any other name two suites agree on
#   "-" for none. With ZQ_TEST_JOBS=1 they run in this order; with more, the
#   builds with the shortest limits and those most suites need start first,
#   then the suites with the longest limits.
# ZQ_TEST_TABLE=FILE: these lines are read from FILE instead (the runner's
# own test, tests/testrun).
names=()
declare -A limit_of needs_of shares_of cmd_of build_of
item() {
  local name=$1
  names+=("$name")
  limit_of[$name]=$2
  needs_of[$name]=${3//,/ }
  shares_of[$name]=${4//,/ }
  [ "$3" != - ] || needs_of[$name]=
  [ "$4" != - ] || shares_of[$name]=
  shift 4
  cmd_of[$name]=$(printf '%q ' "$@")
}
build() {
  item "$@"
  build_of[$1]=1
}
table() {
i686=build/mingw-i686 x64=build/mingw-x86_64
w32=windows-build w64=windows-x64

build native        1800 -                    -                        native
build native-plain  1800 -                    -                        native_plain
build windows-build 1800 -                    -                        windows_build
build windows-x64   1800 -                    -                        windows_build_x64
item  wine           900 $w32                 install:mingw-i686       suite tests/wine/run.sh $i686
build msvc-build     900 -                    -                        msvc_build
item  wine-msvc      900 msvc-build,$w32      install:msvc-i686        suite tests/wine-msvc/run.sh build/msvc-i686 $i686
item  wine-stress    900 $w32                 -                        suite tests/wine-stress/run.sh $i686
item  zqmon-wine    1200 $w32                 -                        suite tests/zqmon/wine/run.sh $i686
item  watch         1200 $w32                 -                        suite tests/zqmon/watch/run.sh $i686
item  heartbeat      900 $w32                 -                        suite tests/zqmon/heartbeat/run.sh $i686
item  rules-wine     900 $w32                 -                        suite tests/zqmon/rules/run.sh $i686
item  zqmon-hostile  900 $w32                 -                        suite tests/zqmon/hostile/run.sh $i686
item  rules          300 -                    -                        suite tests/prometheus/rules.sh
item  prometheus     900 $w32                 -                        suite tests/prometheus/run.sh $i686
item  exporter       900 $w32                 -                        suite tests/exporter/run.sh $i686
item  zabbix         600 $w32                 -                        suite tests/zabbix/run.sh $i686
# Its own PostgreSQL cluster, Zabbix server, API and agent on free ports.
item  zabbix-server  900 $w32                 -                        suite tests/zabbix-server/run.sh $i686
item  icinga         600 $w32                 -                        suite tests/icinga/run.sh $i686
item  nagios         600 $w32                 -                        suite tests/nagios/run.sh $i686
item  grafana        600 $w32                 -                        suite tests/grafana/run.sh $i686
# 100 simulated PCs (zq_fleet of the native build), Prometheus, VictoriaMetrics, vmalert.
item  fleet          600 native               -                        suite tests/fleet/run.sh build/native
# The package target builds in build/mingw-i686 and brings build/msvc-i686
# up to date; the package is staged with cmake --install of both.
item  msi           1500 $w32,msvc-build      build:mingw-i686,build:msvc-i686,install:mingw-i686,install:msvc-i686 \
  suite tests/msi/run.sh $i686
item  wine-session   900 $w32                 -                        suite tests/wine-session/run.sh $i686
# Told that its build is there: it would configure and build it again.
item  gui           1200 $w32                 xvfb                     suite ZQ_SKIP_BUILD=1 ZQ_GUI_BUILD="$root/$i686" tests/gui/run.sh
# 64-bit Windows: a win64 prefix with the x86-64 driver; the 32-bit DLL,
# zqmon and warnpanel there as on a 64-bit system, the x86-64 DLL and zqmon,
# both architectures at once.
item  wine-x64       900 $w64,$w32            install:mingw-x86_64,install:mingw-i686 \
  suite ZQ_PEER_BUILD="$root/$i686" tests/wine/run.sh $x64
item  wine-32on64    900 $w32,$w64            install:mingw-i686       \
  suite ZQ_WINEARCH=win64 ZQ_DRIVER_DIR="$root/$x64/bin" tests/wine/run.sh $i686
item  win64          900 $w32,$w64            -                        suite tests/win64/run.sh $i686 $x64
build msvc-x64       900 -                    -                        msvc_build_x64
item  wine-msvc-x64  900 msvc-x64,$w64        install:msvc-x86_64      suite tests/wine-msvc/run.sh build/msvc-x86_64 $x64
# The x64 installer (it carries the mingw-i686, msvc-i686 and msvc-x86_64
# builds too, and builds the x86 package for its upgrade case), in a win64
# prefix.
item  msi-x64       1800 $w64,$w32,msvc-build,msvc-x64 \
  build:mingw-x86_64,build:mingw-i686,build:msvc-i686,build:msvc-x86_64,install:mingw-x86_64,install:mingw-i686,install:msvc-i686,install:msvc-x86_64 \
  suite tests/msi/run.sh $x64
# Every path in contrib against the packages the msi suites built (it
# builds a missing one itself).
item  contrib-paths  600 msi,msi-x64          build:mingw-i686,build:mingw-x86_64 \
  suite tests/contrib-paths/run.sh $i686 $x64
item  watch-x64     1200 $w64                 -                        suite ZQ_WINEARCH=win64 tests/zqmon/watch/run.sh $x64
item  zqmon-x64     1200 $w64                 -                        suite ZQ_WINEARCH=win64 tests/zqmon/wine/run.sh $x64
item  zqmon-32on64  1200 $w32,$w64            -                        suite ZQ_WINEARCH=win64 ZQ_DRIVER_DIR="$root/$x64/bin" \
  tests/zqmon/wine/run.sh $i686
item  heartbeat-x64  900 $w64                 -                        suite ZQ_WINEARCH=win64 tests/zqmon/heartbeat/run.sh $x64
item  heartbeat-32on64 900 $w32,$w64          -                        suite ZQ_WINEARCH=win64 ZQ_DRIVER_DIR="$root/$x64/bin" \
  tests/zqmon/heartbeat/run.sh $i686
item  gui-32on64    1200 $w32,$w64            xvfb                     suite ZQ_SKIP_BUILD=1 ZQ_GUI_BUILD="$root/$i686" ZQ_WINEARCH=win64 \
  ZQ_DRIVER_DIR="$root/$x64/bin" tests/gui/run.sh
# It brings build/native-plain up to date itself.
item  valgrind      1200 native-plain         build:native-plain       suite scripts/valgrind.sh build/native-plain
# Benchmarks are not timed tests: only that they run is checked here. Each
# of these two builds in a folder of its own (build/fz-bench, build/fz-fuzz).
item  bench          900 -                    build:fz-bench           suite ZQ_BENCH_MIN_TIME=0.01 bench/run.sh 2000
item  fuzz           900 -                    build:fz-fuzz            suite scripts/fuzz.sh "${ZQ_FUZZ_SECONDS:-60}"
item  format         300 -                    -                        format
# zqmon's includes by its layers, beside the format check.
item  layers         300 -                    -                        suite tests/layers/run.sh
item  shellcheck     300 -                    -                        shell_check
# This runner itself, on stand-in suites.
item  testrun        300 -                    -                        suite tests/testrun/run.sh
}
if [ -n "${ZQ_TEST_TABLE:-}" ]; then
  # shellcheck source=/dev/null # a test's own table
  . "$ZQ_TEST_TABLE" || exit 2
else
  table
fi

# ---- one suite, in its own session (scripts/test.sh --item NAME) ---------------

if [ "${1:-}" = --item ]; then
  [ -n "${cmd_of[${2:-}]:-}" ] || { echo "test.sh: no suite '${2:-}'" >&2; exit 2; }
  eval "${cmd_of[$2]}"
  exit
fi

# ---- the run --------------------------------------------------------------------

jobs=${ZQ_TEST_JOBS:-$((cores + 2))}
if ! [[ $jobs =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then
  echo "test.sh: ZQ_TEST_JOBS must be a whole number of 1 or more, not '$jobs'" >&2
  exit 2
fi
declare -A pid_of start_of dur_of state_of busy stop_at timed_out summary_of
# The suites named on the command line and the builds they need.
declare -A wanted
if [ $# -gt 0 ]; then
  for n in "$@"; do
    [ -n "${limit_of[$n]:-}" ] || { echo "test.sh: no suite '$n' (see tests/README.md)" >&2; exit 2; }
    wanted[$n]=1
  done
  # What they need, and what that needs in turn.
  grown=1
  while [ "$grown" = 1 ]; do
    grown=0
    for n in "${!wanted[@]}"; do
      for d in ${needs_of[$n]}; do
        [ -n "${wanted[$d]:-}" ] || { wanted[$d]=1; grown=1; }
      done
    done
  done
  selected=()
  for n in "${names[@]}"; do [ -z "${wanted[$n]:-}" ] || selected+=("$n"); done
  names=("${selected[@]}")
fi
for n in "${names[@]}"; do state_of[$n]=pending; done
# Builds at the same time: one for every four jobs; suites while builds
# are left: half the jobs.
max_builds=$((jobs / 4))
[ "$max_builds" -ge 1 ] || max_builds=1
max_suites=$((jobs / 2))
[ "$max_suites" -ge 1 ] || max_suites=1
# The order suites start in: the table's with one job; with more, the builds
# with the shortest limits (the quick ones, which the installer suites wait
# for), then those most suites wait for; then the suites with the longest
# limits (the longest suites), so that none is left to run alone at the end.
declare -A waiting
for n in "${names[@]}"; do
  for d in ${needs_of[$n]}; do waiting[$d]=$((${waiting[$d]:-0} + 1)); done
done
order=("${names[@]}")
if [ "$jobs" -gt 1 ]; then
  mapfile -t order < <(
    i=0
    for n in "${names[@]}"; do
      if [ -n "${build_of[$n]:-}" ]; then
        printf '0 %06d %06d %06d %s\n' "${limit_of[$n]}" $((999999 - ${waiting[$n]:-0})) "$i" "$n"
      else
        printf '1 %06d 0 %06d %s\n' $((999999 - ${limit_of[$n]})) "$i" "$n"
      fi
      i=$((i + 1))
    done | sort | cut -d' ' -f5
  )
fi

if [ "${ZQ_SKIP_DEPS:-0}" != 1 ]; then
  scripts/install-deps.sh --tests || { echo "install-deps failed"; echo "0 passed, 1 failed"; exit 1; }
fi
export ZQ_SKIP_DEPS=1 # done once here, not again by a suite
unset MAKEFLAGS MFLAGS CMAKE_BUILD_PARALLEL_LEVEL

mkdir -p "$logs" "$root/build"
# make's job server: a pipe of ZQ_TEST_JOBS tokens. Every running suite
# holds one; a build's make takes more for its compilers as they are free.
# (A named pipe opened both ways, then unlinked: only this run has it.)
fifo=$logs/.jobserver.$$
rm -f "$fifo"
mkfifo "$fifo" && exec 3<>"$fifo" && rm -f "$fifo" || { echo "test.sh: no pipe for the job server in $logs" >&2; exit 2; }
printf "%${jobs}s" "" | tr ' ' + >&3

tty=0
[ -t 1 ] && tty=1
started=$SECONDS
running=()
last_line=
passed=0
failed=0
failed_names=()

clock() { printf '%02d:%02d' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }
live_clear() { [ "$tty" -eq 0 ] || printf '\r\033[K'; }
live_line() {
  local finished=0 n line
  for n in "${names[@]}"; do [ "${state_of[$n]}" != ended ] || finished=$((finished + 1)); done
  line="... [$(clock)] $finished of ${#names[@]} done; running: ${running[*]:-nothing}"
  if [ "$tty" -eq 1 ]; then
    printf '\r\033[K%s' "${line:0:$(($(tput cols 2>/dev/null || echo 200) - 1))}"
  elif [ "${line#*; }" != "${last_line#*; }" ]; then
    echo "$line"
  fi
  last_line=$line
}

# start NAME: the suite in a session of its own, its output in its log.
# GoogleTest's temporary files go to a folder of the suite's own
# (TEST_TMPDIR): the native suites and valgrind run the same tests, which
# write files of fixed names there.
start() {
  local n=$1 log=$logs/$1.log tmp=$root/build/tmp/$1
  rm -rf "$tmp" && mkdir -p "$tmp"
  if [ -n "${build_of[$n]:-}" ]; then
    TEST_TMPDIR=$tmp MAKEFLAGS=" -j$jobs --jobserver-auth=3,3" setsid "$root/scripts/test.sh" --item "$n" \
      </dev/null >"$log" 2>&1 &
  else
    TEST_TMPDIR=$tmp setsid "$root/scripts/test.sh" --item "$n" </dev/null >"$log" 2>&1 3>&- &
  fi
  pid_of[$n]=$!
  start_of[$n]=$SECONDS
  state_of[$n]=running
  running+=("$n")
  local r
  for r in ${shares_of[$n]}; do busy[$r]=$n; done
}

# The processes of session SID (a suite's, its id that of its first process).
session_pids() { ps -e -o pid=,sid= | awk -v s="$1" '$2 == s && $1 != s { print $1 }'; }

# stop_suite NAME SIGNAL: the signal to the suite's process group and every
# process of its session (timeout(1) gives its command a group of its own).
stop_suite() {
  local p=${pid_of[$1]} q
  kill "-$2" -- "-$p" 2>/dev/null
  for q in $(session_pids "$p"); do kill "-$2" "$q" 2>/dev/null; done
  kill "-$2" "$p" 2>/dev/null
}

# end_wine_of NAME [AGAIN]: the Wine servers of a suite's prefixes
# (build/tests/NAME/...), when it has left one behind: Wine's background
# processes leave the suite's session, wineserver -k ends them. AGAIN (a
# suite that was ended): once more two seconds later, for a server that was
# still starting.
end_wine_of() {
  local dir=$root/build/tests/$1 reg round
  [ -d "$dir" ] || return 0
  for round in 1 ${2:+2}; do
    [ "$round" -eq 1 ] || sleep 2
    while IFS= read -r reg; do
      WINEPREFIX=${reg%/system.reg} timeout -k 5 20 wineserver -k >/dev/null 2>&1
    done < <(find "$dir" -maxdepth 4 -name system.reg 2>/dev/null)
  done
}

# count NAME RC: the suite's counts from its last "N passed, N failed" line
# (or ctest's "tests passed, N tests failed out of M"). A suite that prints
# no count counts as one test, passed or failed by its exit status.
count() {
  local name=$1 rc=$2 log=$logs/$1.log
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
  last_failed=$f
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$f" -eq 0 ] || failed_names+=("$name")
  summary_of[$name]=$(printf '%-14s %5d passed, %d failed %6d s%s' "$name" "$p" "$f" "${dur_of[$name]}" \
    "${timed_out[$name]:+  (ended at its limit of ${limit_of[$name]} s)}")
}

# drop_prefixes NAME: the Wine prefixes of a suite that passed (0.6 GB a
# 32-bit one, 1.3 GB a 64-bit one; thirty of them would not fit on every
# machine). A failed suite keeps its own for the post-mortem, as does every
# suite with ZQ_KEEP_PREFIXES=1.
drop_prefixes() {
  local dir=$root/build/tests/$1 reg
  [ "${ZQ_KEEP_PREFIXES:-0}" != 1 ] && [ -d "$dir" ] || return 0
  while IFS= read -r reg; do
    rm -rf "${reg%/system.reg}"
  done < <(find "$dir" -maxdepth 4 -name system.reg 2>/dev/null)
}

# free_gb: the space left where the builds and prefixes are, in whole GB.
free_gb() { df -P -k "$root/build" 2>/dev/null | awk 'NR == 2 { printf "%d", $4 / 1048576 }'; }
least_free=$(free_gb)
first_free=$least_free
last_df=$SECONDS

# ended NAME RC: shows the suite's log whole, counts it, frees what it held.
ended() {
  local n=$1 rc=$2 r keep=()
  dur_of[$n]=$((SECONDS - start_of[$n]))
  state_of[$n]=ended
  if [ -n "${timed_out[$n]:-}" ] || [ "$interrupted" -eq 1 ]; then end_wine_of "$n" again; else end_wine_of "$n"; fi
  for r in "${running[@]}"; do [ "$r" = "$n" ] || keep+=("$r"); done
  running=("${keep[@]}")
  for r in ${shares_of[$n]}; do unset "busy[$r]"; done
  printf + >&3
  live_clear
  echo "=== $n [$(clock)]"
  tr -d '\r' <"$logs/$n.log"
  [ -z "${timed_out[$n]:-}" ] || echo "=== $n: still running at its limit of ${limit_of[$n]} s, ended"
  count "$n" "$rc"
  [ "$last_failed" -ne 0 ] || [ "$interrupted" -eq 1 ] || drop_prefixes "$n"
  echo "--- ${summary_of[$n]}"
}

# ready NAME: its builds have ended and nothing it shares is in use.
ready() {
  local d r
  for d in ${needs_of[$1]}; do
    [ "${state_of[$d]:-ended}" = ended ] || return 1
  done
  for r in ${shares_of[$1]}; do [ -z "${busy[$r]:-}" ] || return 1; done
}

interrupted=0
on_signal() {
  interrupted=1
  live_clear
  echo
  echo "=== interrupted: ending ${running[*]:-nothing}"
  local n
  for n in "${running[@]}"; do stop_suite "$n" TERM; done
  # Their cleanups (the Wine sessions) run on TERM; then what is left goes.
  local deadline=$((SECONDS + 30)) alive=1
  while [ "$alive" -eq 1 ] && [ "$SECONDS" -lt "$deadline" ]; do
    alive=0
    for n in "${running[@]}"; do kill -0 "${pid_of[$n]}" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] || sleep 0.5
  done
  for n in "${running[@]}"; do
    stop_suite "$n" KILL
    ended "$n" 130 >/dev/null
  done
}
trap on_signal INT TERM HUP

while [ "$interrupted" -eq 0 ]; do
  # Ended suites, and suites past their limit.
  for n in "${running[@]}"; do
    if ! kill -0 "${pid_of[$n]}" 2>/dev/null; then
      wait "${pid_of[$n]}"
      ended "$n" $?
    elif [ -n "${stop_at[$n]:-}" ]; then
      [ "$SECONDS" -lt "${stop_at[$n]}" ] || stop_suite "$n" KILL
    elif [ $((SECONDS - start_of[$n])) -ge "${limit_of[$n]}" ]; then
      timed_out[$n]=1
      stop_suite "$n" TERM
      stop_at[$n]=$((SECONDS + 30))
    fi
  done
  [ "$interrupted" -eq 0 ] || break
  # Start what can start, in the order of the table.
  left=0
  for n in "${order[@]}"; do
    [ "${state_of[$n]}" = pending ] || continue
    left=1
    [ "${#running[@]}" -lt "$jobs" ] || break
    ready "$n" || continue
    # A build is only started with some jobs for it, and while builds that
    # several suites wait for are left, only suites that waited for one
    # start, on at most half the jobs: on few cores those builds then end
    # first, instead of all at a quarter, and the suites that need no build
    # (the fuzzing, the benchmarks) fill the time the Wine suites spend
    # waiting later.
    builds=0 suites=0 builds_left=0
    for r in "${running[@]}"; do
      if [ -n "${build_of[$r]:-}" ]; then builds=$((builds + 1)); else suites=$((suites + 1)); fi
    done
    for r in "${names[@]}"; do
      [ -z "${build_of[$r]:-}" ] || [ "${waiting[$r]:-0}" -lt 2 ] || [ "${state_of[$r]}" = ended ] ||
        builds_left=1
    done
    if [ -n "${build_of[$n]:-}" ]; then
      [ "$builds" -lt "$max_builds" ] || continue
    elif [ "$builds_left" -eq 1 ] && { [ "$suites" -ge "$max_suites" ] || [ -z "${needs_of[$n]}" ]; }; then
      continue
    fi
    read -r -N 1 -t 1 -u 3 _token || break # every token at work in a build
    start "$n"
  done
  [ "$left" -eq 1 ] || [ "${#running[@]}" -gt 0 ] || break
  if [ $((SECONDS - last_df)) -ge 10 ]; then
    last_df=$SECONDS
    f=$(free_gb)
    [ -z "$f" ] || [ -z "$least_free" ] || [ "$f" -ge "$least_free" ] || least_free=$f
  fi
  live_line
  sleep 0.5
done
live_clear
for n in "${names[@]}"; do
  [ "${state_of[$n]}" = ended ] || { dur_of[$n]=0; timed_out[$n]=; : >"$logs/$n.log"; count "$n" 1; }
done

if [ "$interrupted" -eq 0 ]; then
  for n in "${failed_names[@]}"; do
    echo
    echo "=== log of $n (failed)"
    tr -d '\r' <"$logs/$n.log"
  done
fi
echo
echo "=== summary"
for n in "${names[@]}"; do echo "${summary_of[$n]}"; done
# The CPU time of the suites and of what they waited for (Wine's servers,
# which leave their sessions, are not in it).
times >"$logs/times.txt" # in this shell, not a pipe's
cpu=$(tail -n 1 "$logs/times.txt")
echo "wall time $((SECONDS - started)) s, ${jobs} jobs on $cores cores; CPU time of the suites: user ${cpu% *}, system ${cpu#* }"
echo "disk free in build/: ${first_free:-?} GB at the start, ${least_free:-?} GB at the least, $(free_gb) GB at the end"
echo "$passed passed, $failed failed"
[ "$interrupted" -eq 0 ] || exit 130
[ "$failed" -eq 0 ]
