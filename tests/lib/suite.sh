# shellcheck shell=bash
# Sourced by every shell test suite: the suite's working folder, its counts,
# one check of a command, the programs it needs, bounded waits, and the
# closing line "N passed, N failed" (which scripts/test.sh reads).
#
#   . "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
#   suite_init NAME [KEEP...]
#   require_built DIR FILE...  (or full paths with DIR "")
#   check "what" COMMAND...
#   finish
#
# suite_init makes build/tests/NAME the suite's working folder ($work) and
# empties it, keeping the entries named KEEP (default: prefix, the Wine
# prefix, since making one takes a while). Everything the suite writes goes
# there. Cleanups registered with at_exit run however the script ends:
# finish, a failed requirement, an error or a signal.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
passed=0
failed=0
suite_cleanups=()

pass() {
    passed=$((passed + 1))
    echo "ok - $*"
}
fail() {
    failed=$((failed + 1))
    echo "FAIL - $*"
}

# check DESCRIPTION COMMAND...: one test, passed when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# check_eq DESCRIPTION EXPECTED ACTUAL: one test, shows both when they differ.
check_eq() {
    if [ "$2" = "$3" ]; then pass "$1"; else
        fail "$1"
        echo "  expected: $2"
        echo "  actual:   $3"
    fi
}

# same DESCRIPTION FILE EXPECTED: one test, passed when the files are equal;
# the difference shown otherwise.
same() {
    if diff -u "$3" "$2" >"$work/same.diff"; then pass "$1"; else
        fail "$1"
        sed 's/^/  /' "$work/same.diff" | head -n 30
    fi
}

# tally NAME OUT RC: shows a test program's output (OUT, its exit status RC)
# and adds its "N passed, N failed" line to the counts. A program that
# printed no such line, or exited non-zero with no failure counted, counts
# as one failure; no line at all also returns 1.
tally() {
    local name=$1 out=$2 rc=$3 line p f
    tr -d '\r' <"$out" | sed '/^[0-9]* passed, [0-9]* failed$/d'
    line=$(tr -d '\r' <"$out" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n 1)
    if [ -z "$line" ]; then
        fail "$name ended without a result (exit status $rc)"
        return 1
    fi
    p=${line%% passed*}
    f=${line#*, }
    f=${f%% failed}
    passed=$((passed + p))
    failed=$((failed + f))
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
        fail "$name exit status $rc"
    fi
}

# finish: the closing line; exits non-zero when a case failed.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

# free_port [HIGHEST]: a port of 20000..HIGHEST that nothing on 127.0.0.1
# listens on now, below the kernel's range of ephemeral ports (default: the
# port before it, 32767 as a rule): a port of that range can be taken at
# any moment by the local end of an outgoing connection, or left in
# TIME_WAIT by one, of any other suite, and Wine's bind then fails with
# 10048. A server may still lose a race for it, so its starter tries
# another.
free_port() {
    local low _ highest port
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
    highest=${1:-$((low - 1))}
    [ "$highest" -lt "$low" ] || highest=$((low - 1))
    [ "$highest" -gt 20000 ] || highest=32767
    while :; do
        port=$((20000 + RANDOM % (highest - 19999)))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
}

# interrupt PID: Ctrl+C (SIGINT) to a program in the background, as an
# operator stops it; KILL if it has not ended within 20 s. Its exit status
# in $rc.
interrupt() {
    kill -INT "$1" 2>/dev/null
    wait_for 20 eval "! kill -0 $1 2>/dev/null" || kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    rc=$?
}

# wait_for SECONDS COMMAND...: polls the command every quarter second until
# it succeeds (status 0) or the time is up (status 1).
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        "$@" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.25
    done
}

# require_built DIR FILE...: every file (DIR/FILE; DIR "" for full paths)
# is there, or each missing one fails and the run ends here. The message
# names the preset that builds it.
require_built() {
    local dir=$1 f path missing=0
    shift
    for f in "$@"; do
        path=${dir:+$dir/}$f
        [ -f "$path" ] || { fail "$path built (${suite_build_hint:-cmake --preset mingw-i686 && cmake --build --preset mingw-i686})"; missing=1; }
    done
    [ "$missing" -eq 0 ] || finish
}

# require_tools TOOL...: each program is on the path, or the run ends here.
require_tools() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || { fail "$t installed (scripts/install-deps.sh --tests)"; finish; }
    done
}

# at_exit COMMAND: runs the command (a function name) however the script
# ends, the last registered first.
at_exit() { suite_cleanups=("$1" "${suite_cleanups[@]}"); }
suite_exit() {
    local rc=$? c
    trap - EXIT
    for c in "${suite_cleanups[@]}"; do "$c"; done
    exit "$rc"
}

suite_init() {
    suite=$1
    shift
    local keep=("$@")
    [ ${#keep[@]} -gt 0 ] || keep=(prefix)
    work=$repo/build/tests/$suite
    out=$work/out
    mkdir -p "$work"
    local entry k skip
    for entry in "$work"/* "$work"/.[!.]*; do
        [ -e "$entry" ] || continue
        skip=0
        for k in "${keep[@]}"; do [ "${entry##*/}" = "$k" ] && skip=1; done
        [ "$skip" -eq 1 ] || rm -rf "$entry"
    done
    mkdir -p "$out"
    trap suite_exit EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# descendants PID: its children, theirs, and so on.
descendants() {
    local c
    for c in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        echo "$c"
        descendants "$c"
    done
}

# alive PID...: one of them still runs.
alive() {
    local p
    for p in "$@"; do kill -0 "$p" 2>/dev/null && return 0; done
    return 1
}

# stop_tree PID: a daemon and what it started, by process id: TERM to it,
# then KILL to every one of them still running 15 s later.
stop_tree() {
    local all
    all="$1 $(descendants "$1")"
    kill "$1" 2>/dev/null
    # shellcheck disable=SC2086 # one pid a word
    for _ in $(seq 1 60); do alive $all || break; sleep 0.25; done
    # shellcheck disable=SC2086 # one pid a word
    alive $all && kill -9 $all 2>/dev/null
    wait "$1" 2>/dev/null
}
