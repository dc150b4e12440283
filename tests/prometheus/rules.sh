#!/usr/bin/env bash
# The shipped alert rules: promtool's check and the rules' unit tests.
# Ends with one line "N passed, N failed".
set -u
# shellcheck source=tests/lib/suite.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
suite_init rules
rules=$repo/contrib/prometheus

if ! command -v promtool >/dev/null; then
    fail "promtool installed (Debian package prometheus)"
else
    result=$(promtool check rules "$rules/zq_ioc.rules.yml" 2>&1)
    if [ $? -eq 0 ]; then pass "promtool check rules zq_ioc.rules.yml"; else
        fail "promtool check rules zq_ioc.rules.yml"
        echo "$result" | sed 's/^/  /'
    fi
    # promtool resolves rule_files against the test file's folder.
    result=$(cd "$rules" && promtool test rules zq_ioc.rules.test.yml 2>&1)
    if [ $? -eq 0 ]; then pass "promtool test rules zq_ioc.rules.test.yml"; else
        fail "promtool test rules zq_ioc.rules.test.yml"
        echo "$result" | sed 's/^/  /'
    fi
fi
finish
