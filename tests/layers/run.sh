#!/bin/bash
# scripts/check-layers.sh, zqmon's layer rule: the real tree passes; in a
# copy of zqmon/, each planted break alone fails with its file, its line
# and the rule, and includes the rule allows pass.
#
#   tests/layers/run.sh   (no build needed)
# shellcheck source=tests/lib/suite.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
suite_init layers

checker=$repo/scripts/check-layers.sh

out_real=$work/real.out
"$checker" >"$out_real" 2>&1
rc=$?
check_eq "the real tree keeps the layer rule (exit status)" 0 "$rc"
[ "$rc" -eq 0 ] || sed 's/^/  /' "$out_real"

# plant NAME FILE LINE: a fresh copy of zqmon/ with LINE put after the first
# line of FILE (relative to zqmon/; created when missing).
plant() {
    local copy=$work/$1
    rm -rf "$copy"
    mkdir -p "$copy"
    cp -r "$repo/zqmon" "$copy/zqmon"
    if [ -f "$copy/zqmon/$2" ]; then
        sed -i "1a $3" "$copy/zqmon/$2"
    else
        mkdir -p "$(dirname "$copy/zqmon/$2")"
        printf '%s\n' "$3" >"$copy/zqmon/$2"
    fi
    echo "$copy"
}

# Each break alone: exit 1, and the line FILE:2: (or :1: for a new file)
# naming what and the rule.
breaks=(
    "back-up|judge/config.cpp|#include \"watch/options.h\"|zqmon/judge/config.cpp:2: includes \"watch/options.h\" (rule: judge/ includes only core, os, board, judge)"
    "header back up|core/items.h|#include \"print/output.h\"|zqmon/core/items.h:2: includes \"print/output.h\" (rule: core/ includes only core)"
    "no folder|print/table.cpp|#include \"items.h\"|zqmon/print/table.cpp:2: includes \"items.h\" (rule: an include names its folder"
    "relative path|http/listen.cpp|#include \"../core/items.h\"|zqmon/http/listen.cpp:2: includes \"../core/items.h\" (rule: an include names its folder"
    "no such layer|rules/engine.cpp|#include \"util/strings.h\"|zqmon/rules/engine.cpp:2: includes \"util/strings.h\" (rule: util/ is no layer"
    "the library's header|cmd/show.cpp|#include \"zq_ioc.h\"|zqmon/cmd/show.cpp:2: includes \"zq_ioc.h\" (rule: the library's header only in board/ and win32/library.cpp"
    "the protocol's header|judge/verdict.cpp|#include \"zq_requests.h\"|zqmon/judge/verdict.cpp:2: includes \"zq_requests.h\" (rule: the protocol's header only in core/"
    "a Windows header|board/session.cpp|#include <windows.h>|zqmon/board/session.cpp:2: includes <windows.h> (rule: Windows headers only in win32/)"
    "one backend the other|native/stubs.cpp|#include \"win32/win32.h\"|zqmon/native/stubs.cpp:2: includes \"win32/win32.h\" (rule: native/ includes only core, os, board, judge, rules, print, http, watch, cmd, native)"
    "the other backend back|win32/host.cpp|#include \"native/stubs.h\"|zqmon/win32/host.cpp:2: includes \"native/stubs.h\" (rule: win32/ includes only core, os, board, judge, rules, print, http, watch, cmd, win32)"
    "a file outside the layers|stray.cpp|int stray;|zqmon/stray.cpp:1: a source file outside the layers"
)
n=0
for b in "${breaks[@]}"; do
    IFS='|' read -r what file line want <<<"$b"
    n=$((n + 1))
    copy=$(plant "break$n" "$file" "$line")
    "$checker" "$copy" >"$work/break$n.out" 2>&1
    rc=$?
    got=$(grep -F -- "$want" "$work/break$n.out")
    count=$(grep -c '^zqmon/' "$work/break$n.out")
    if [ "$rc" -eq 1 ] && [ -n "$got" ] && [ "$count" -eq 1 ]; then
        pass "$what: fails with the file, the line and the rule"
    else
        fail "$what: fails with the file, the line and the rule (exit $rc, $count break(s))"
        echo "  expected a line starting: $want"
        sed 's/^/  /' "$work/break$n.out"
    fi
    rm -rf "$copy"
done

# What the rule allows: its own folder, one to the left, the made headers,
# the library's header where the list has it, system headers.
allows=(
    "own folder|judge/verdict.cpp|#include \"judge/thresholds.h\""
    "a folder to the left|cmd/show.cpp|#include \"core/state.h\""
    "the made page header|http/server.cpp|#include \"http/page/status_page.h\""
    "the library's header on the list|cmd/wdt.cpp|#include \"zq_ioc.h\""
    "a library's header|rules/engine.cpp|#include <nlohmann/json.hpp>"
)
for a in "${allows[@]}"; do
    IFS='|' read -r what file line <<<"$a"
    n=$((n + 1))
    copy=$(plant "allow$n" "$file" "$line")
    "$checker" "$copy" >"$work/allow$n.out" 2>&1
    rc=$?
    check_eq "allowed, $what: passes" 0 "$rc"
    [ "$rc" -eq 0 ] || sed 's/^/  /' "$work/allow$n.out"
    rm -rf "$copy"
done

"$checker" "$work/nowhere" >"$work/nowhere.out" 2>&1
check_eq "a tree without zqmon/: exit 2" 2 "$?"

finish
