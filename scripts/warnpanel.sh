#!/usr/bin/env bash
# The main job: builds the Windows binaries and runs warnpanel under Wine
# against the simulated monitor driver.
#
# With a display ($DISPLAY set) the form opens there for you to use; the
# job ends when you close it. Without one, it runs on a virtual X display,
# presses DOUT ON, DOUT OFF and GET DOUT in turn, prints the text each
# shows and saves screenshots in build/artifacts/warnpanel.
#
# Environment: ZQ_WINEPREFIX (default build/warnpanel/prefix), ZQ_GUI_BUILD
# (default build/mingw-i686, the mingw-i686 preset's folder).
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
export ZQ_GUI_BUILD=${ZQ_GUI_BUILD:-$repo/build/mingw-i686}
export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$repo/build/warnpanel/prefix}
# shellcheck source=tests/gui/wine-gui.sh
. "$repo/tests/gui/wine-gui.sh"
art=${ZQ_ARTIFACTS:-$repo/build/artifacts/warnpanel}
panel=$gui_build/bin/warnpanel.exe

die() {
    echo "warnpanel: $*" >&2
    exit 1
}

headless_run() {
    gui_session_start desktop || die "no Wine session, see $gui_log"
    trap gui_session_stop EXIT
    rm -rf "$art"
    gui_start_panel "$panel"
    gui_probe wait || die "the form did not open, see $gui_log"
    gui_probe text && echo "start: $(cat "$gui_out")"
    gui_shot "$art" start
    local button shots=(dout-on dout-off get-dout) i=0
    for button in "DOUT ON" "DOUT OFF" "GET DOUT"; do
        gui_probe click "$button" || die "pressing $button failed, see $gui_log"
        echo "$button: $(cat "$gui_out")"
        gui_shot "$art" "${shots[i]}"
        i=$((i + 1))
    done
    gui_probe close || die "the form did not close"
    gui_wait_panel 15 || die "warnpanel did not end"
    echo "warnpanel ended with exit code $gui_panel_rc"
    [ "$gui_panel_rc" -eq 0 ]
}

if [ -n "${ZQ_WARNPANEL_HEADLESS:-}" ]; then
    headless_run
    exit
fi

# The main job's packages only; the test servers and the browser are the
# tests' (install-deps.sh --tests).
if [ -x "$repo/scripts/install-deps.sh" ]; then
    "$repo/scripts/install-deps.sh" || die "installing the packages failed"
fi
echo "warnpanel: building (mingw-i686) in $gui_build"
gui_build_all || die "the build failed"
mkdir -p "$gui_state"
: >"$gui_log"

if [ -n "${DISPLAY:-}" ]; then
    gui_session_start windows || die "no Wine session, see $gui_log"
    trap gui_session_stop EXIT
    echo "warnpanel: the form is open on $DISPLAY; close it to end"
    (cd "$gui_build/bin" && wine "$panel") </dev/null >>"$gui_log" 2>&1
    rc=$?
    echo "warnpanel ended with exit code $rc"
    exit $rc
fi

echo "warnpanel: no display; running on a virtual one"
ZQ_WARNPANEL_HEADLESS=1 timeout 300 xvfb-run -a -s "-screen 0 640x480x24" "$0"
