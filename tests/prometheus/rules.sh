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
    # The queries the README gives (tests/prometheus/readme_queries.py):
    # each parses, as a recording rule of a file of its own, and each
    # recorded series it names is one the rule files record.
    readme=$repo/contrib/prometheus/README.md
    n=0 bad=()
    while IFS= read -r q; do
        n=$((n + 1))
        line=$(jq -r .line <<<"$q")
        expr=$(jq -r .expr <<<"$q")
        printf 'groups:\n  - name: readme\n    rules:\n      - record: readme:query:parsed\n        expr: %s\n' \
            "$(jq .expr <<<"$q")" >"$work/readme-query.yml"
        if ! promtool check rules "$work/readme-query.yml" >"$work/readme-query.out" 2>&1; then
            bad+=("README.md:$line: $expr: $(grep -m1 -i error "$work/readme-query.out")")
        fi
        for name in $(grep -oE '\b[a-z_]+:[a-z_0-9]+:[a-z_0-9]+\b' <<<"$expr"); do
            grep -qE "^ *- record: $name\$" "$rules/zq_ioc.rules.yml" "$rules/zq_ioc.recording.yml" ||
                bad+=("README.md:$line: $name is recorded by neither rule file")
        done
    done < <(python3 "$repo/tests/prometheus/readme_queries.py" "$readme")
    check "the README's queries ($n: the old names' new column, promtool query's) parse and name recorded series that exist" \
        eval '[ "$n" -ge 20 ] && [ ${#bad[@]} -eq 0 ]'
    for b in "${bad[@]}"; do echo "  $b"; done
fi
finish
