#!/usr/bin/env bash
# A Wine session with the simulated monitor driver (zqgauge.sys) loaded.
#
#   wine-session.sh [--arch win32|win64] start   prefix (created when missing), server, driver
#   wine-session.sh [--arch ...] stop            driver stopped, session ended
#   wine-session.sh [--arch ...] status          exit 0 when the driver runs
#   wine-session.sh [--arch ...] run PROGRAM [ARGS...]   run a Windows program in the session
#
# Environment:
#   ZQ_WINEARCH    the prefix's architecture when --arch is not given:
#                  win32 (default; 32-bit Windows, the i686 driver) or win64
#                  (64-bit Windows: the x86-64 driver, 32- and 64-bit programs)
#   ZQ_WINEPREFIX  the prefix (default: build/wine/prefix in the repository,
#                  build/wine/prefix64 for win64)
#   ZQ_BIN_DIR     the programs, ZQ_IOC.dll and the tools (default:
#                  build/mingw-i686/bin, build/mingw-x86_64/bin for win64)
#   ZQ_DRIVER_DIR  where zqgauge.sys is taken from, built for the prefix's
#                  architecture (default: ZQ_BIN_DIR when its driver is, else
#                  the default ZQ_BIN_DIR of the architecture)
#   ZQ_RUN_STDOUT, ZQ_RUN_STDERR  files where `run` writes the program's
#                  output (default: temporary files of the session); `run`
#                  copies both to its own stdout/stderr afterwards unless
#                  ZQ_RUN_QUIET=1.
#
# Wine's background processes (services, winedevice) inherit the standard
# output of the program that starts them and outlive it, so a pipe or a $(...)
# capture of that program never ends. Everything Wine prints here goes to
# files. They live in a folder inside the prefix, PREFIX/zq-session
# (session.log, the session's log, and short-lived answers in unique
# files), so sessions of prefixes in one folder never read each other's.
set -u

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arch=${ZQ_WINEARCH:-win32}
if [ "${1:-}" = --arch ]; then
    arch=${2:-}
    shift 2 || shift
fi
case $arch in
win32) default_prefix=$repo/build/wine/prefix default_bin=$repo/build/mingw-i686/bin driver_machine=i386 ;;
win64) default_prefix=$repo/build/wine/prefix64 default_bin=$repo/build/mingw-x86_64/bin driver_machine=x86-64 ;;
*)
    echo "wine-session: unknown architecture '$arch' (--arch or ZQ_WINEARCH: win32 or win64)" >&2
    exit 2
    ;;
esac
prefix=${ZQ_WINEPREFIX:-$default_prefix}
while [ "$prefix" != / ] && [ "${prefix%/}" != "$prefix" ]; do prefix=${prefix%/}; done
bin_dir=${ZQ_BIN_DIR:-$default_bin}
driver_dir=${ZQ_DRIVER_DIR:-}
state_dir=$prefix/zq-session
log=$state_dir/session.log
service=zqgauge

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# The session's desktop process starts on the display the session is started
# on, so a later GUI program can only show where the session began. With
# ZQ_HEADLESS=1 it starts with no display at all.
if [ "${ZQ_HEADLESS:-0}" = 1 ]; then unset DISPLAY; fi

die() {
    echo "wine-session: $*" >&2
    exit 1
}

need_wine() {
    command -v wine >/dev/null && command -v wineserver >/dev/null ||
        die "wine is not installed (apt-get install wine wine32:i386)"
}

# The persistent server of this prefix, found by its working directory,
# which wineserver sets to server-<device>-<inode> of the prefix, except
# while it saves the registry: then it is the prefix itself for a moment.
server_pid() {
    [ -d "$prefix" ] || return 1
    local tag p real cwd
    tag=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
    real=$(cd "$prefix" && pwd -P)
    for p in $(pgrep -x wineserver64; pgrep -x wineserver); do
        cwd=$(readlink "/proc/$p/cwd" 2>/dev/null)
        case $cwd in
        */"$tag" | "$real") echo "$p"; return 0 ;;
        esac
    done
    return 1
}

# Runs a Wine command with all its output in the log; returns its status.
wine_logged() {
    mkdir -p "$state_dir"
    echo "+ wine $*" >>"$log"
    wine "$@" </dev/null >>"$log" 2>&1
}

# A unique file of the session for one short-lived answer; the caller adds
# it to temp_files, which go however the script ends.
answer_file() {
    mkdir -p "$state_dir" && mktemp "$state_dir/$1.XXXXXX"
}
temp_files=()
trap '[ ${#temp_files[@]} -eq 0 ] || rm -f "${temp_files[@]}"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# `sc` answers by text; it goes to a file, never through a pipe. The
# status is nonzero when the service is not installed; with "running" as
# the argument, also when the driver is not running.
sc_query() {
    local answer rc
    answer=$(answer_file sc-query) || die "cannot write in $state_dir"
    temp_files+=("$answer")
    wine sc query "$service" </dev/null >"$answer" 2>&1
    rc=$?
    if [ $rc -eq 0 ] && [ "${1:-}" = running ]; then
        grep -q RUNNING "$answer"
        rc=$?
    fi
    rm -f "$answer"
    return $rc
}

driver_running() {
    sc_query running
}

driver_file() {
    local f preset=mingw-i686 machine
    [ "$arch" = win64 ] && preset=mingw-x86_64
    if [ -n "$driver_dir" ]; then
        f=$driver_dir/$service.sys
    else
        # The programs' own driver when it fits the prefix; else the build
        # of the prefix's architecture (32-bit programs on 64-bit Windows).
        f=$bin_dir/$service.sys
        [ "$("$repo/scripts/pe-machine.sh" "$f" 2>/dev/null)" = "$driver_machine" ] ||
            f=$default_bin/$service.sys
    fi
    [ -f "$f" ] || die "$f not found: build the $preset preset first (or set ZQ_DRIVER_DIR)"
    machine=$("$repo/scripts/pe-machine.sh" "$f") || die "$f is not a Windows driver image"
    [ "$machine" = "$driver_machine" ] ||
        die "$f is an $machine driver; a $arch prefix needs the $preset build (or set ZQ_DRIVER_DIR)"
    echo "$f"
}

# The architecture an existing prefix was made for, from its registry.
prefix_arch() {
    sed -n 's/^#arch=//p' "$prefix/system.reg" 2>/dev/null | head -n 1
}

create_prefix() {
    mkdir -p "$state_dir"
    echo "wine-session: creating the $arch prefix $prefix" >&2
    WINEARCH=$arch wineboot -i </dev/null >>"$log" 2>&1 || die "wineboot failed, see $log"
    # A crash prints a backtrace and exits instead of opening a dialog.
    wine_logged reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f ||
        die "cannot configure the prefix, see $log"
    # The window frame draws its caption buttons with the Marlett symbol
    # font; without it in the prefix they come out as letters.
    local marlett=/usr/share/wine/fonts/marlett.ttf
    if [ -f "$marlett" ]; then cp "$marlett" "$prefix/drive_c/windows/Fonts/"; fi
    wineserver -w
}

cmd_start() {
    need_wine
    local sys made
    if [ -f "$prefix/system.reg" ]; then
        made=$(prefix_arch)
        [ -z "$made" ] || [ "$made" = "$arch" ] ||
            die "$prefix is a $made prefix: use --arch $made, or another ZQ_WINEPREFIX for $arch"
    fi
    sys=$(driver_file) || exit 1
    mkdir -p "$state_dir"
    [ -f "$prefix/system.reg" ] || create_prefix
    if ! server_pid >/dev/null; then
        : >"$log"
        # Without a persistent server the driver unloads some seconds after
        # the last program exits, and its state with it.
        wineserver -p >>"$log" 2>&1 || die "cannot start wineserver, see $log"
        wine_logged wineboot || die "wineboot failed, see $log"
    fi

    local dest=$prefix/drive_c/windows/system32/drivers/$service.sys
    if driver_running; then
        cmp -s "$sys" "$dest" && { echo "wine-session: driver running ($prefix)"; return 0; }
        # A rebuilt driver replaces the loaded one.
        wine_logged sc stop "$service"
    fi
    cp "$sys" "$dest" || die "cannot copy the driver into $prefix"
    if ! sc_query; then
        wine_logged sc create "$service" type= kernel start= demand error= normal \
            binPath= "C:\\windows\\system32\\drivers\\$service.sys" ||
            die "sc create failed, see $log"
    fi
    wine_logged sc start "$service"
    driver_running || die "the driver did not start, see $log"
    echo "wine-session: driver running ($prefix)"
}

cmd_stop() {
    need_wine
    if ! server_pid >/dev/null; then
        echo "wine-session: no session ($prefix)"
        return 0
    fi
    wine_logged sc stop "$service" # runs DriverUnload
    wineserver -k
    wineserver -w
    local left
    if left=$(server_pid); then
        die "wineserver $left is still running"
    fi
    echo "wine-session: stopped"
}

cmd_status() {
    need_wine
    local pid
    if ! pid=$(server_pid); then
        echo "session: stopped ($prefix)"
        return 3
    fi
    echo "session: running, wineserver $pid ($prefix)"
    if driver_running; then
        echo "driver: running"
        return 0
    fi
    echo "driver: not running"
    return 1
}

cmd_run() {
    [ $# -ge 1 ] || die "usage: wine-session.sh run PROGRAM [ARGS...]"
    local prog=$1
    shift
    if [ ! -f "$prog" ]; then
        if [ -f "$bin_dir/$prog" ]; then prog=$bin_dir/$prog
        elif [ -f "$bin_dir/$prog.exe" ]; then prog=$bin_dir/$prog.exe
        else die "program $prog not found (nor in $bin_dir)"
        fi
    fi
    server_pid >/dev/null && driver_running || cmd_start >&2 || exit 1
    local out=${ZQ_RUN_STDOUT:-} err=${ZQ_RUN_STDERR:-}
    if [ -z "$out" ]; then out=$(answer_file run.stdout) || exit 1; temp_files+=("$out"); fi
    if [ -z "$err" ]; then err=$(answer_file run.stderr) || exit 1; temp_files+=("$err"); fi
    # The library and the tools are found beside the program or in bin_dir.
    # (drive Z: is the root of the Linux file system in every prefix)
    WINEPATH="Z:${bin_dir//\//\\}" wine "$prog" "$@" </dev/null >"$out" 2>"$err"
    local rc=$?
    if [ "${ZQ_RUN_QUIET:-0}" != 1 ]; then
        tr -d '\r' <"$out"
        tr -d '\r' <"$err" >&2
    fi
    return $rc
}

case ${1:-} in
start) cmd_start ;;
stop) cmd_stop ;;
status) cmd_status ;;
run) shift; cmd_run "$@" ;;
*)
    echo "usage: wine-session.sh [--arch win32|win64] start|stop|status|run PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
