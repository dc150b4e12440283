#!/usr/bin/env bash
# The shipped alert rules: promtool's check and the rules' unit tests.
# Ends with one line "N passed, N failed".
set -u
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$repo/tests/wine/tally.sh"
rules=$repo/contrib/prometheus

if ! command -v promtool >/dev/null; then
    fail "promtool installed (Debian package prometheus)"
else
    out=$(promtool check rules "$rules/zq_ioc.rules.yml" 2>&1)
    if [ $? -eq 0 ]; then pass "promtool check rules zq_ioc.rules.yml"; else
        fail "promtool check rules zq_ioc.rules.yml"
        echo "$out" | sed 's/^/  /'
    fi
    # promtool resolves rule_files against the test file's folder.
    out=$(cd "$rules" && promtool test rules zq_ioc.rules.test.yml 2>&1)
    if [ $? -eq 0 ]; then pass "promtool test rules zq_ioc.rules.test.yml"; else
        fail "promtool test rules zq_ioc.rules.test.yml"
        echo "$out" | sed 's/^/  /'
    fi
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
