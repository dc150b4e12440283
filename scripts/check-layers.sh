#!/bin/bash
# zqmon's layer rule (zqmon/README.md), checked on every C++ file of zqmon/:
#
#   - the layers run core, os, board, judge, rules, print, http, watch, cmd,
#     then native and win32 (the two backends, which never include each
#     other); a file includes its own folder or one to its left;
#   - a quoted include names its folder: "core/items.h", never "items.h"
#     or "../core/items.h";
#   - the library's header zq_ioc.h only where the driver is called
#     (the list below, which may only shrink), the protocol's zq_requests.h
#     only in core/, and the Windows headers only in win32/.
#
#   scripts/check-layers.sh [ROOT]   (ROOT: the tree to check, default this one)
#
# Each break is one line, FILE:LINE: what and the rule; exit 1 when there is
# one, 2 when ROOT has no zqmon/.
set -u

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
[ -d "$root/zqmon" ] || { echo "check-layers: $root/zqmon: no such folder" >&2; exit 2; }

layers=(core os board judge rules print http watch cmd native win32)
# Where zq_ioc.h may be included: board/ and these files.
zq_ioc_files=(win32/library.cpp win32/bounded.cpp cmd/events.cpp cmd/mask.cpp cmd/out.cpp cmd/wdt.cpp)
windows_headers=" windows.h shellapi.h shlobj.h reason.h winsock2.h "

declare -A rank_of
for i in "${!layers[@]}"; do rank_of[${layers[$i]}]=$i; done

# The folders a file of layer $1 may include, in layer order, for the messages.
allowed() {
    local r=$1 i list=""
    for ((i = 0; i <= r; i++)); do
        case "${layers[$r]}/${layers[$i]}" in win32/native | native/win32) continue ;; esac
        list+="${list:+, }${layers[$i]}"
    done
    echo "$list"
}

breaks=0
report() {
    echo "$1: $2"
    breaks=$((breaks + 1))
}

while IFS= read -r file; do
    rel=${file#"$root/zqmon/"}
    folder=${rel%%/*}
    if [ "$folder" = "$rel" ]; then
        report "zqmon/$rel:1" "a source file outside the layers (rule: every file lives in one of ${layers[*]})"
        continue
    fi
    r=${rank_of[$folder]:--1}
    if [ "$r" -lt 0 ]; then
        report "zqmon/$rel:1" "folder $folder/ is no layer (rule: the layers are ${layers[*]})"
        continue
    fi
    while IFS=: read -r line text; do
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
            inc=${BASH_REMATCH[1]}
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
            inc=${BASH_REMATCH[1]}
            if [[ $windows_headers == *" ${inc,,} "* && $folder != win32 ]]; then
                report "zqmon/$rel:$line" "includes <$inc> (rule: Windows headers only in win32/)"
            fi
            continue
        else
            continue
        fi
        case "$inc" in
        zq_ioc.h)
            if [ "$folder" != board ] && [[ " ${zq_ioc_files[*]} " != *" $rel "* ]]; then
                report "zqmon/$rel:$line" "includes \"zq_ioc.h\" (rule: the library's header only in board/ and $(IFS=,; echo "${zq_ioc_files[*]}" | sed 's/,/, /g'))"
            fi
            continue
            ;;
        zq_requests.h)
            [ "$folder" = core ] ||
                report "zqmon/$rel:$line" "includes \"zq_requests.h\" (rule: the protocol's header only in core/; take it through core/items.h)"
            continue
            ;;
        esac
        to=${inc%%/*}
        if [ "$to" = "$inc" ] || [[ $inc == ../* || $inc == ./* ]]; then
            report "zqmon/$rel:$line" "includes \"$inc\" (rule: an include names its folder, as \"core/items.h\")"
            continue
        fi
        t=${rank_of[$to]:--1}
        if [ "$t" -lt 0 ]; then
            report "zqmon/$rel:$line" "includes \"$inc\" (rule: $to/ is no layer; the layers are ${layers[*]})"
        elif [ "$t" -gt "$r" ] || { [ "$to" != "$folder" ] && [ "$t" -ge 9 ] && [ "$r" -ge 9 ]; }; then
            report "zqmon/$rel:$line" "includes \"$inc\" (rule: $folder/ includes only $(allowed "$r"))"
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find "$root/zqmon" \( -name cross-include -prune \) -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)

if [ "$breaks" -gt 0 ]; then
    echo "check-layers: $breaks include(s) break the layer rule (zqmon/README.md)"
    exit 1
fi
echo "check-layers: every include of zqmon/ keeps the layer rule"
