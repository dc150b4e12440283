# Sourced by the Wine test scripts: the counts (tally.sh), one check of a
# command, and the closing line "N passed, N failed".
. "$(dirname "${BASH_SOURCE[0]}")/tally.sh"

check() { # check DESCRIPTION COMMAND...: one test, passed when the command is
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}
