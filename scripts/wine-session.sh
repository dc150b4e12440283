#!/usr/bin/env bash
# A Wine session with the simulated monitor driver (zqgauge.sys) loaded.
#
#   wine-session.sh start                 prefix (created when missing), server, driver
#   wine-session.sh stop                  driver stopped, session ended
#   wine-session.sh status                exit 0 when the driver runs
#   wine-session.sh run PROGRAM [ARGS...] run a Windows program in the session
#
# Environment:
#   ZQ_WINEPREFIX  the prefix (default: build/wine/prefix in the repository);
#                  it is a 32-bit prefix, since the driver is a 32-bit driver
#   ZQ_BIN_DIR     the cross-built binaries (default: build/mingw-i686/bin)
#   ZQ_RUN_STDOUT, ZQ_RUN_STDERR  where `run` writes the program's output
#                  (default: run.stdout and run.stderr beside the prefix);
#                  `run` copies both to its own stdout/stderr afterwards
#                  unless ZQ_RUN_QUIET=1.
#
# Wine's background processes (services, winedevice) inherit the standard
# output of the program that starts them and outlive it, so a pipe or a $(...)
# capture of that program never ends. Everything Wine prints here goes to
# files; the session log is session.log beside the prefix.
set -u

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${ZQ_WINEPREFIX:-$repo/build/wine/prefix}
bin_dir=${ZQ_BIN_DIR:-$repo/build/mingw-i686/bin}
state_dir=$(dirname "$prefix")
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
# which wineserver sets to server-<device>-<inode> of the prefix.
server_pid() {
    [ -d "$prefix" ] || return 1
    local tag p
    tag=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
    for p in $(pgrep -x wineserver64; pgrep -x wineserver); do
        case $(readlink "/proc/$p/cwd" 2>/dev/null) in
        */"$tag") echo "$p"; return 0 ;;
        esac
    done
    return 1
}

# Runs a Wine command with all its output in the log; returns its status.
wine_logged() {
    echo "+ wine $*" >>"$log"
    wine "$@" </dev/null >>"$log" 2>&1
}

# `sc` answers by text; it goes to a file, never through a pipe. Its
# status is nonzero when the service is not installed.
sc_query() {
    wine sc query "$service" </dev/null >"$state_dir/sc-query.txt" 2>&1
}

driver_running() {
    sc_query && grep -q RUNNING "$state_dir/sc-query.txt"
}

driver_file() {
    local f=$bin_dir/$service.sys
    [ -f "$f" ] || die "$f not found: build the mingw-i686 preset first (or set ZQ_BIN_DIR)"
    echo "$f"
}

create_prefix() {
    mkdir -p "$state_dir"
    echo "wine-session: creating the 32-bit prefix $prefix" >&2
    WINEARCH=win32 wineboot -i </dev/null >>"$log" 2>&1 || die "wineboot failed, see $log"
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
    local sys
    sys=$(driver_file)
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
    local out=${ZQ_RUN_STDOUT:-$state_dir/run.stdout}
    local err=${ZQ_RUN_STDERR:-$state_dir/run.stderr}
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
    echo "usage: wine-session.sh start|stop|status|run PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
