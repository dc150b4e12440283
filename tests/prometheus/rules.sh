#!/usr/bin/env bash
# The shipped alert and recording rules: promtool's check of each rule
# file and their unit tests. Ends with one line "N passed, N failed".
set -u
# shellcheck source=tests/lib/suite.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
suite_init rules
rules=$repo/contrib/prometheus

if ! command -v promtool >/dev/null; then
    fail "promtool installed (Debian package prometheus)"
else
    for f in zq_ioc.rules.yml zq_ioc.recording.yml; do
        result=$(promtool check rules "$rules/$f" 2>&1)
        if [ $? -eq 0 ]; then pass "promtool check rules $f"; else
            fail "promtool check rules $f"
            echo "$result" | sed 's/^/  /'
        fi
    done
    # promtool resolves rule_files against the test file's folder.
    for f in zq_ioc.rules.test.yml zq_ioc.recording.test.yml; do
        result=$(cd "$rules" && promtool test rules "$f" 2>&1)
        if [ $? -eq 0 ]; then pass "promtool test rules $f"; else
            fail "promtool test rules $f"
            echo "$result" | sed 's/^/  /'
        fi
    done
fi
finish
