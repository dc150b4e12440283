# Sourced by the scripts that drive zqmon in a Wine session with the
# simulated driver (scripts/wine-session.sh). Needs $bin, $work, $session
# and the checks (tests/wine/checks.sh).

# start_session: the programs built and the session started, or the run
# ends here with its count.
start_session() {
    local f
    for f in zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll; do
        [ -f "$bin/$f" ] || { fail "$bin/$f built (mingw-i686 preset)"; finish; }
    done
    if ! timeout -k 5 180 "$session" start >>"$work/session.log" 2>&1; then
        fail "Wine session with the simulated driver starts (see $work/session.log)"
        finish
    fi
}

sim() { # sim ARGS...: zqsimctl in the session; its output in $work/sim.out
    ZQ_RUN_QUIET=1 ZQ_RUN_STDOUT="$work/sim.out" ZQ_RUN_STDERR="$work/sim.err" \
        timeout -k 5 60 "$session" run zqsimctl "$@"
}
board() { # board NAME: one register of zqsimctl dump
    sim dump && tr -d '\r' <"$work/sim.out" | sed -n "s/^$1=//p"
}
