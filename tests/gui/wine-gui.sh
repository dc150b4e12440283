# shellcheck shell=bash
# Shell helpers for running and driving warnpanel under Wine; sourced by
# tests/gui/run.sh and scripts/warnpanel.sh.
#
# Every Wine program here writes to files, never to a pipe or a $(...)
# capture: Wine's background processes inherit those and outlive the
# program, and the capture would never end. Every wait is bounded.

gui_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
gui_build=${ZQ_GUI_BUILD:-$gui_repo/build/gui-mingw}
export ZQ_BIN_DIR=$gui_build/bin
export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$gui_repo/build/gui-wine/prefix}
export WINEPREFIX=$ZQ_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
gui_state=$(dirname "$ZQ_WINEPREFIX")
gui_log=$gui_state/gui.log
gui_out=$gui_state/gui.out
gui_probe=$gui_build/gui-tests/formprobe.exe
gui_simctl=$gui_build/bin/zqsimctl.exe
session=$gui_repo/scripts/wine-session.sh
gui_panel_pid=
gui_panel_rc=
gui_shot_no=0

# The library, the driver, the control tool, warnpanel and the probe.
gui_build_all() {
    mkdir -p "$gui_state"
    cmake --preset mingw-i686 -B "$gui_build" >"$gui_state/configure.log" 2>&1 &&
        cmake --build "$gui_build" -j "$(nproc)" >"$gui_state/build.log" 2>&1 || {
        tail -n 30 "$gui_state/configure.log" "$gui_state/build.log" >&2
        return 1
    }
}

# gui_session_start desktop|windows: a session of this prefix on the
# current $DISPLAY, with the driver loaded; "desktop" puts the programs'
# windows into one virtual desktop, "windows" gives each its own.
#
# The session's desktop process serves windows only to the display it was
# started on, so the session is started here, on this display, and
# wine-session.sh then finds it running and only loads the driver.
gui_session_start() {
    mkdir -p "$gui_state"
    timeout 60 "$session" status >>"$gui_log" 2>&1
    [ $? -eq 3 ] || gui_session_stop || return 1
    if [ ! -f "$ZQ_WINEPREFIX/system.reg" ]; then
        timeout 180 "$session" start >>"$gui_log" 2>&1 && gui_session_stop || {
            tail -n 20 "$gui_log" >&2
            return 1
        }
    fi
    gui_desktop "$1" && timeout 30 wineserver -w || return 1
    wineserver -p >>"$gui_log" 2>&1 &&
        timeout 120 wine wineboot </dev/null >>"$gui_log" 2>&1 &&
        timeout 180 "$session" start >>"$gui_log" 2>&1 || {
        tail -n 20 "$gui_log" >&2
        return 1
    }
}

gui_session_stop() {
    timeout 60 "$session" stop >>"$gui_log" 2>&1
}

# gui_wine SECONDS PROGRAM ARGS...: runs a Windows program, its output in
# $gui_out (line ends made Unix), its status returned.
gui_wine() {
    local limit=$1
    shift
    echo "+ $*" >>"$gui_log"
    timeout "$limit" wine "$@" </dev/null >"$gui_out.raw" 2>>"$gui_log"
    local rc=$?
    tr -d '\r' <"$gui_out.raw" >"$gui_out"
    cat "$gui_out" >>"$gui_log"
    return $rc
}

gui_reg() {
    gui_wine 30 reg add "$@" /f
}

# A virtual desktop draws the window frame that plain Xvfb, having no
# window manager, would leave out of the screenshots.
gui_desktop() {
    case $1 in
    desktop)
        gui_reg 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default &&
            gui_reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 640x480
        ;;
    windows) gui_wine 30 reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f || true ;;
    esac
}

# Programs started afterwards see the new density.
gui_set_dpi() {
    gui_reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1"
}

# gui_start_panel EXE [CWD]: starts warnpanel in the background.
gui_start_panel() {
    local exe=$1 cwd=${2:-$(dirname "$1")}
    echo "+ start $exe in $cwd" >>"$gui_log"
    (cd "$cwd" && exec wine "$exe") </dev/null >>"$gui_log" 2>&1 &
    gui_panel_pid=$!
    gui_panel_rc=
}

# Waits up to SECONDS for warnpanel to end; its exit code lands in
# gui_panel_rc. One that does not end is stopped, and 1 is returned.
gui_wait_panel() {
    local limit=${1:-15} i
    [ -n "$gui_panel_pid" ] || return 1
    for ((i = 0; i < limit * 10; i++)); do
        kill -0 "$gui_panel_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$gui_panel_pid" 2>/dev/null; then
        kill "$gui_panel_pid" 2>/dev/null
        wait "$gui_panel_pid" 2>/dev/null
        gui_panel_pid=
        return 1
    fi
    wait "$gui_panel_pid"
    # shellcheck disable=SC2034 # the exit code, for the script that sources this
    gui_panel_rc=$?
    gui_panel_pid=
    return 0
}

gui_probe() {
    gui_wine 40 "$gui_probe" "$@"
}

gui_simctl() {
    gui_wine 30 "$gui_simctl" "$@"
}

# The value of NAME in the last dump or stats.
gui_value() {
    sed -n "s/^$1=//p" "$gui_out" | head -n 1
}

# gui_shot DIR NAME: the screen as a numbered picture.
gui_shot() {
    mkdir -p "$1"
    gui_shot_no=$((gui_shot_no + 1))
    local f
    f=$(printf '%s/%02d-%s.png' "$1" "$gui_shot_no" "$2")
    timeout 20 import -window root "$f" 2>>"$gui_log" && echo "  screenshot $f"
}
