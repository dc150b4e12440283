# Sourced by the Wine test scripts: their counts of passed and failed cases.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok - $*"; }
fail() { failed=$((failed + 1)); echo "FAIL - $*"; }

# tally NAME OUT RC: shows a Windows test program's output (OUT, its
# exit status RC) and adds its "N passed, N failed" line to the counts. A
# program that printed no such line, or exited non-zero with no failure
# counted, counts as one failure; no line at all also returns 1.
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
