# shellcheck shell=bash
# Sourced by the suites that run Windows programs under Wine: a quiet Wine
# (no debug channels, no .NET or HTML engine prompts, no X display), the
# session with the simulated driver (scripts/wine-session.sh, $session),
# and the helpers that run programs and steer the board through zqsimctl.
#
# Wine's background processes (services, winedevice) inherit the output of
# the program that starts them and outlive it: programs here write to
# files, never to a pipe or a $(...) capture.
# shellcheck source=tests/lib/suite.sh
. "$(dirname "${BASH_SOURCE[0]}")/suite.sh"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
session=$repo/scripts/wine-session.sh

# pe_machine FILE: i386 or x86-64 (empty when FILE is no PE image).
pe_machine() { "$repo/scripts/pe-machine.sh" "$1" 2>/dev/null; }

# flavour_name NAME X64_NAME 32ON64_NAME DLL: the suite's name for the
# architecture of DLL and the prefix (ZQ_WINEARCH; default the DLL's own):
# a 32-bit build in a win32 prefix, an x86-64 build, or a 32-bit build in a
# win64 prefix. Sets wine_arch and native_arch.
flavour_name() {
    if [ "$(pe_machine "$4")" = x86-64 ]; then native_arch=win64; else native_arch=win32; fi
    wine_arch=${ZQ_WINEARCH:-$native_arch}
    # shellcheck disable=SC2034 # suite_name is for the suite that calls this
    if [ "$native_arch" = win64 ]; then
        suite_name=$2
    elif [ "$wine_arch" = win64 ]; then
        suite_name=$3
    else
        suite_name=$1
    fi
}

# wine_init BIN_DIR [ARCH]: the programs' folder ($bin), the prefix (ZQ_WINEPREFIX,
# default $work/prefix) of architecture ARCH (default $wine_arch, else win32)
# for scripts/wine-session.sh, its log, and the session ended on every way out.
wine_init() {
    bin=$1
    wine_arch=${2:-${wine_arch:-win32}}
    export ZQ_BIN_DIR=$bin
    export ZQ_WINEARCH=$wine_arch
    export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$work/prefix}
    export WINEPREFIX=$ZQ_WINEPREFIX
    log=$work/session.log
    at_exit end_session
}

require_wine() {
    command -v wine >/dev/null || { fail "wine installed (apt-get install wine wine32:i386 wine64)"; finish; }
}

end_session() { timeout -k 5 60 "$session" stop >>"$log" 2>&1; }

# start_session: the session with the driver started, or the run ends here.
start_session() {
    if ! timeout -k 5 180 "$session" start >>"$log" 2>&1; then
        fail "Wine session with the simulated driver starts (see $log)"
        tail -n 20 "$log" | sed 's/^/  /'
        finish
    fi
}

server_running() { # this prefix's persistent server (status 3: none)
    timeout -k 5 60 "$session" status >>"$log" 2>&1
    [ $? -ne 3 ]
}

# start_bare_session: a session without the driver, in the prefix the driver
# session uses afterwards (created when missing). It is started with its
# output in the log before any program's output is taken.
start_bare_session() {
    server_running && end_session
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$(dirname "$WINEPREFIX")"
        WINEARCH=$wine_arch timeout -k 5 180 wineboot -i </dev/null >>"$log" 2>&1 || return 1
        # A crash prints a backtrace and exits instead of opening a dialog.
        timeout -k 5 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
            /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 || return 1
        timeout -k 5 60 wineserver -w
    fi
    wineserver -p >>"$log" 2>&1 || return 1
    timeout -k 5 120 wine wineboot </dev/null >>"$log" 2>&1
}

# run_program NAME EXE ARGS...: a Windows test program straight through wine
# with a time limit; its "N passed, N failed" line counts (see tally).
run_program() {
    local name=$1 exe=$2
    shift 2
    local o=$out/$name.out
    if [ ! -f "$exe" ]; then
        fail "$name: $exe built"
        return
    fi
    echo "--- $name"
    timeout -k 10 300 wine "$exe" "$@" </dev/null >"$o" 2>&1
    tally "$name" "$o" $?
}

# run_in_session [-t SECONDS] NAME EXE ARGS...: the same through the
# session's `run` (ZQ_IOC.dll and zqsimctl from $bin, the driver started
# when it is not running); default limit 180 s.
run_in_session() {
    local limit=180
    if [ "$1" = -t ]; then
        limit=$2
        shift 2
    fi
    local name=$1 exe=$2
    shift 2
    local o=$out/$name.out
    echo "--- $name"
    ZQ_RUN_QUIET=1 ZQ_RUN_STDOUT=$o ZQ_RUN_STDERR=$o.err \
        timeout -k 10 "$limit" "$session" run "$exe" "$@"
    tally "$name" "$o" $? || tr -d '\r' <"$o.err" | tail -n 20 | sed 's/^/  /'
}

# run_simple ID DESCRIPTION EXE: one test, passed when the program exits 0.
run_simple() {
    local name=$2 exe=$3 o=$out/$1.out
    if [ ! -f "$exe" ]; then
        fail "$name: $exe built"
        return
    fi
    timeout -k 10 60 wine "$exe" </dev/null >"$o" 2>&1
    local rc=$?
    if [ "$rc" -eq 0 ]; then pass "$name"; else
        fail "$name (exit status $rc)"
        tr -d '\r' <"$o" | sed 's/^/  /'
    fi
}

# capture EXE ARGS...: a Windows program straight through wine, $bin on its
# path (not the session's `run`, which would start a stopped driver first);
# its output in $out/stdout and $out/stderr (line ends as on Linux), its exit
# status in $rc and returned.
capture() {
    WINEPATH="Z:${bin//\//\\}" timeout -k 10 120 wine "$@" </dev/null \
        >"$out/raw.stdout" 2>"$out/raw.stderr"
    rc=$?
    tr -d '\r' <"$out/raw.stdout" >"$out/stdout"
    tr -d '\r' <"$out/raw.stderr" >"$out/stderr"
    return $rc
}
zq() { capture "$bin/zqmon.exe" "$@"; } # zqmon, as capture runs it

# sim ARGS...: zqsimctl in the session, its output in $work/sim.out and
# $work/sim.err (line ends as on Linux); a failure is shown and returned.
sim() {
    ZQ_RUN_QUIET=1 ZQ_RUN_STDOUT="$work/sim.raw" ZQ_RUN_STDERR="$work/sim.err.raw" \
        timeout -k 5 60 "$session" run zqsimctl "$@"
    local status=$?
    tr -d '\r' <"$work/sim.raw" >"$work/sim.out"
    tr -d '\r' <"$work/sim.err.raw" >"$work/sim.err"
    [ "$status" -eq 0 ] || { echo "  zqsimctl $* failed: $(cat "$work/sim.err")"; return 1; }
}
# sim_value NAME: one value of the last `sim dump` or `sim stats`.
sim_value() { sed -n "s/^$1=//p" "$work/sim.out"; }
# board NAME: one register of a fresh zqsimctl dump.
board() { sim dump && sim_value "$1"; }
# requests_sent: the library requests the driver has received.
requests_sent() {
    sim stats && sed -n 's/^requests\.[A-Za-z]*=//p' "$work/sim.out" | awk '{n += $1} END {print n + 0}'
}

# sc ARGS...: Wine's service control, its answer in $work/sc.out (and
# added to $work/sc.log).
sc() {
    timeout -k 5 60 wine sc "$@" </dev/null >"$work/sc.out" 2>&1
    local status=$?
    { echo "+ sc $*"; cat "$work/sc.out"; } >>"$work/sc.log"
    return $status
}

# build_consumer DESCRIPTION DIR SOURCE TOOLCHAIN ARGS...: one test, a
# find_package(ZQ_IOC) consumer project configured for
# cmake/toolchain-TOOLCHAIN.cmake (Release) and built in DIR, its log in
# DIR.log (the end shown when it fails). The status is returned.
build_consumer() {
    local what=$1 dir=$2 src=$3 tc=$4
    shift 4
    rm -rf "$dir"
    if cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$tc.cmake" \
        -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 &&
        cmake --build "$dir" >>"$dir.log" 2>&1; then
        pass "$what"
    else
        fail "$what"
        tail -n 20 "$dir.log" | sed 's/^/  /'
        return 1
    fi
}

# reg_query OUT KEY [ARGS...]: Wine's registry query, its answer in OUT.
reg_query() {
    local o=$1
    shift
    timeout -k 10 180 wine reg query "$@" </dev/null >"$o" 2>&1
}

# check_driver_running: the driver is still there at the end of a run.
check_driver_running() {
    if timeout -k 5 60 "$session" status >>"$log" 2>&1; then
        pass "driver still running at the end (wine-session.sh status)"
    else
        fail "driver still running at the end (wine-session.sh status)"
    fi
}
