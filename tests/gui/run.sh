#!/usr/bin/env bash
# GUI tests of warnpanel: the program runs under Wine on a virtual X display
# with the simulated driver loaded, and formprobe.exe uses it from outside as
# a person would, while zqsimctl watches and steers the board. A screenshot
# follows every step, in artifacts/ of the working folder.
# The last line is "N passed, N failed"; the exit status is non-zero when a
# case failed.
#
#   ZQ_GUI_BUILD=build/mingw-i686 tests/gui/run.sh
#
# Working folder build/tests/gui (gui-32on64 with ZQ_WINEARCH=win64): the
# prefix, the logs, the cases' files and the screenshots (artifacts/, or
# $ZQ_GUI_ARTIFACTS). ZQ_SKIP_DEPS=1: scripts/install-deps.sh --tests is not run.
# ZQ_SKIP_BUILD=1: the build is not configured and built again (scripts/test.sh
# built it; other suites read it meanwhile), only its programs looked for.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/suite.sh
. "$here/../lib/suite.sh"
if [ "${ZQ_WINEARCH:-win32}" = win64 ]; then name=gui-32on64; else name=gui; fi
export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$repo/build/tests/$name/prefix}
# shellcheck source=tests/gui/wine-gui.sh
. "$here/wine-gui.sh"
art=${ZQ_GUI_ARTIFACTS:-$gui_state/artifacts}
cases=$gui_state/cases

if [ -z "${ZQ_GUI_INNER:-}" ]; then
    if [ "${ZQ_SKIP_DEPS:-0}" != 1 ] && [ -x "$gui_repo/scripts/install-deps.sh" ]; then
        "$gui_repo/scripts/install-deps.sh" --tests || { echo "0 passed, 1 failed"; exit 1; }
    fi
    if [ "${ZQ_SKIP_BUILD:-0}" = 1 ]; then
        [ -f "$gui_build/bin/warnpanel.exe" ] && [ -f "$gui_probe" ] || {
            echo "FAIL - $gui_build built (bin/warnpanel.exe, gui-tests/formprobe.exe)"
            echo "0 passed, 1 failed"
            exit 1
        }
    else
        gui_build_all || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }
    fi
    mkdir -p "$gui_state"
    : >"$gui_log"
    ZQ_GUI_INNER=1 timeout 900 xvfb-run -a -s "-screen 0 640x480x24" "$0"
    rc=$?
    if [ $rc -eq 124 ]; then
        gui_session_stop
        echo "the GUI tests ran out of time"
        echo "0 passed, 1 failed"
    fi
    exit $rc
fi

# The build's logs and this run's session log stay; the cases' files and
# the screenshots of an earlier run go.
suite_init "$name" prefix gui.log configure.log build.log
rm -rf "$art" "$cases"
mkdir -p "$art" "$cases"

# The session lives on this virtual display and ends before it does.
gui_session_start desktop || { echo "no Wine session, see $gui_log"; echo "0 passed, 1 failed"; exit 1; }
at_exit gui_session_stop

# shows_text CAPTION TEXT: pressing the button leaves TEXT in the text box.
shows_text() {
    gui_probe click "$1" || return 1
    local got
    got=$(cat "$gui_out")
    echo "       $1 -> $got"
    [ "$got" = "$2" ]
}

board_is() { # board_is NAME VALUE, from a fresh dump or stats
    local kind=dump
    case $1 in handles.* | requests.*) kind=stats ;; esac
    gui_simctl "$kind" || return 1
    local v
    v=$(gui_value "$1")
    [ "$v" = "$2" ] || { echo "       board $1=$v, expected $2"; return 1; }
}

text_is() {
    gui_probe text && [ "$(cat "$gui_out")" = "$1" ]
}

count_of() { # count_of NAME: a stats counter, printed
    gui_simctl stats && gui_value "$1"
}

press_twice_calls_twice() { # CAPTION REQUEST TEXT
    local before after
    before=$(count_of "requests.$2") || return 1
    shows_text "$1" "$3" && shows_text "$1" "$3" || return 1
    after=$(count_of "requests.$2") || return 1
    [ "$after" -eq $((before + 2)) ] || { echo "       $2 $before -> $after"; return 1; }
}

closes_cleanly() { # the form closes and the program ends with code 0
    gui_probe close && gui_wait_panel 15 && [ "$gui_panel_rc" = 0 ] ||
        { echo "       exit code ${gui_panel_rc:-none}"; return 1; }
}

no_panel_left() {
    if [ -n "$gui_panel_pid" ]; then
        gui_wait_panel 1 || echo "       (a warnpanel was left running and was stopped)"
    fi
}

# A message box names MISSING, is dismissed, and the program then ends with
# a non-zero code.
error_box_names() {
    local missing=$1 shot=$2
    gui_probe msgbox || return 1
    sed 's/^/       /' "$gui_out"
    grep -q "^text: .*\"$missing\"" "$gui_out" || return 1
    gui_shot "$art" "$shot"
    gui_probe msgbox dismiss || return 1
    gui_wait_panel 15 || { echo "       still running after the box"; return 1; }
    echo "       exit code $gui_panel_rc"
    [ "$gui_panel_rc" -ne 0 ]
}

bin=$gui_build/bin
panel=$bin/warnpanel.exe

echo "== version resource"
version_is() { # version_is NAME VALUE: a string of the version resource
    strings -el "$panel" | grep -A1 -x "$1" | tail -n 1 | grep -qx "$2"
}
check "FileVersion 1.00" version_is FileVersion 1.00
check "ProductVersion 1.00" version_is ProductVersion 1.00
check "ProductName warnpanel" version_is ProductName warnpanel
check "InternalName warnpanel" version_is InternalName warnpanel
check "OriginalFilename warnpanel.exe" version_is OriginalFilename warnpanel.exe

echo "== layout"
for dpi in 96 120; do
    gui_set_dpi "$dpi"
    gui_start_panel "$panel"
    check "the form opens ($dpi DPI)" gui_probe wait
    check "captions, positions, sizes and tab order at $dpi DPI" gui_probe layout "$dpi"
    sed 's/^/       /' "$gui_out"
    check "the text box first shows Text1 ($dpi DPI)" text_is Text1
    gui_shot "$art" "start-${dpi}dpi"
    check "closing ends the program ($dpi DPI)" closes_cleanly
    no_panel_left
done
gui_set_dpi 96

echo "== with the simulated driver"
# Run from a folder that holds another ZQ_Ioc.dll: the program's own must
# still be the one used.
planted=$cases/planted-cwd
mkdir -p "$planted"
cp "$gui_build/gui-tests/planted/ZQ_Ioc.dll" "$planted/"
check "board reset" gui_simctl reset
gui_start_panel "$panel" "$planted"
check "the form opens" gui_probe wait
check "the form holds the driver open" board_is handles.open 2 # its own and the tool's
check "DOUT ON shows Set(ON) ret:TRUE" shows_text "DOUT ON" "Set(ON) ret:TRUE"
check "the board has DOUT on" board_is out.1 1
gui_shot "$art" "dout-on"
check "GET DOUT shows Get(ON) ret:TRUE" shows_text "GET DOUT" "Get(ON) ret:TRUE"
gui_shot "$art" "get-on"
check "DOUT OFF shows Set(OFF) ret:TRUE" shows_text "DOUT OFF" "Set(OFF) ret:TRUE"
check "the board has DOUT off" board_is out.1 0
gui_shot "$art" "dout-off"
check "GET DOUT shows Get(OFF) ret:TRUE" shows_text "GET DOUT" "Get(OFF) ret:TRUE"
gui_shot "$art" "get-off"
check "DOUT ON twice sends two requests" press_twice_calls_twice "DOUT ON" SetWarningOut \
    "Set(ON) ret:TRUE"
check "GET DOUT twice sends two requests" press_twice_calls_twice "GET DOUT" GetWarningOut \
    "Get(ON) ret:TRUE"
check "the board set to DOUT 2" gui_simctl set dout 2
check "DOUT read as 2 shows Get(OFF) ret:TRUE" shows_text "GET DOUT" "Get(OFF) ret:TRUE"
gui_shot "$art" "get-value-2"
fail_next() { gui_simctl set dout "$1" && gui_simctl fail 1; }
check "the board set to DOUT 0, its next request to fail" fail_next 0
check "a failed read shows Get(ON) ret:FALSE" shows_text "GET DOUT" "Get(ON) ret:FALSE"
gui_shot "$art" "get-failed"
check "the next read succeeds again" shows_text "GET DOUT" "Get(OFF) ret:TRUE"
check "the next request set to fail" fail_next 0
check "a failed switch on shows Set(ON) ret:FALSE" shows_text "DOUT ON" "Set(ON) ret:FALSE"
check "the board kept DOUT off" board_is out.1 0
check "the next request set to fail" fail_next 1
check "a failed switch off shows Set(OFF) ret:FALSE" shows_text "DOUT OFF" "Set(OFF) ret:FALSE"
check "the board kept DOUT on" board_is out.1 1
gui_shot "$art" "set-failed"
check "closing the form ends the program" closes_cleanly
check "closing the form closed its driver handle" board_is handles.open 1 # the tool's only
check "the library in the current directory was not loaded" \
    test ! -e "$planted/stub-library-was-loaded"
gui_shot "$art" "closed"
no_panel_left

echo "== keyboard"
# Keys go through the system's input queue to the focused window, as typed.
tab_to() { gui_probe key tab && gui_probe focus "$1"; }
check "board reset" gui_simctl reset
gui_start_panel "$panel"
check "the form opens" gui_probe wait
check "DOUT ON, tab index 0, has the focus from the start" gui_probe focus "DOUT ON"
check "Space presses it: Set(ON) ret:TRUE" gui_probe key space "Set(ON) ret:TRUE"
check "the board has DOUT on" board_is out.1 1
check "Tab moves the focus to DOUT OFF" tab_to "DOUT OFF"
check "another window becomes active, then Form1 is clicked where it has no control" \
    gui_probe away
sed 's/^/       /' "$gui_out"
check "the focus is back on DOUT OFF" gui_probe focus "DOUT OFF"
check "Space presses it: Set(OFF) ret:TRUE" gui_probe key space "Set(OFF) ret:TRUE"
check "the board has DOUT off" board_is out.1 0
check "Tab moves the focus to GET DOUT" tab_to "GET DOUT"
check "Enter presses it: Get(OFF) ret:TRUE" gui_probe key enter "Get(OFF) ret:TRUE"
gui_shot "$art" "keyboard"
check "closing the form ends the program" closes_cleanly
no_panel_left

echo "== library missing from the program's folder"
lonely=$cases/lonely
mkdir -p "$lonely"
cp "$panel" "$lonely/"
gui_start_panel "$lonely/warnpanel.exe"
check "a message box names ZQ_Ioc.dll, then the program ends with an error" \
    error_box_names ZQ_Ioc.dll missing-library
no_panel_left

echo "== library missing, another ZQ_Ioc.dll in the current directory"
rm -f "$planted/stub-library-was-loaded"
gui_start_panel "$lonely/warnpanel.exe" "$planted"
check "the planted library is not used: the box names ZQ_Ioc.dll" \
    error_box_names ZQ_Ioc.dll planted-library
check "the planted library was never loaded" test ! -e "$planted/stub-library-was-loaded"
no_panel_left

echo "== a library without SetWarningDOUT"
incomplete=$cases/incomplete
mkdir -p "$incomplete"
cp "$panel" "$gui_build/gui-tests/incomplete/ZQ_Ioc.dll" "$incomplete/"
gui_start_panel "$incomplete/warnpanel.exe"
check "the form opens: Load needs only functions the library has" gui_probe wait
check "DOUT ON is pressed" gui_probe press "DOUT ON"
check "a message box names SetWarningDOUT, then the program ends with an error" \
    error_box_names SetWarningDOUT missing-function
no_panel_left

echo "== driver absent"
echo "+ sc stop zqgauge" >>"$gui_log"
gui_wine 30 sc stop zqgauge
driver_absent() { ! gui_simctl stats; }
check "the driver is stopped" driver_absent
gui_start_panel "$panel"
check "the form still opens" gui_probe wait
check "DOUT ON shows Set(ON) ret:FALSE" shows_text "DOUT ON" "Set(ON) ret:FALSE"
check "DOUT OFF shows Set(OFF) ret:FALSE" shows_text "DOUT OFF" "Set(OFF) ret:FALSE"
check "GET DOUT shows Get(ON) ret:FALSE" shows_text "GET DOUT" "Get(ON) ret:FALSE"
gui_shot "$art" "no-driver"
check "closing the form ends the program" closes_cleanly
no_panel_left

finish
