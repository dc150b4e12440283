#!/usr/bin/env bash
# The paths in contrib/ against what the packages install: every Windows
# path below the install folder, or naming a file a package installs,
# must be a file (or folder) of some package, read from the built
# packages' File, Component, Directory, CustomAction and Environment
# tables (msiinfo export); every command line that calls zqmon.exe names
# it where packaging/layout.cmake (which the package build reads) puts
# it. The checker is first shown to refuse wrong paths on small fixtures.
# Ends with one line "N passed, N failed".
#
#   tests/contrib-paths/run.sh BUILD_DIR...   (default build/mingw-i686 build/mingw-x86_64)
#
# Each build folder's package, ZQ_IOC-<version>-<x86|x64>.msi, is taken as
# built (the msi and msi-x64 suites build them; a missing one is built
# here with its preset's msi target). Working folder build/tests/contrib-paths.
set -u
# shellcheck source=tests/lib/suite.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
suite_init contrib-paths
require_tools msiinfo cmake /usr/bin/python3
py=/usr/bin/python3
checker=$repo/tests/contrib-paths/paths.py
layout=$repo/packaging/layout.cmake
[ $# -gt 0 ] || set -- "$repo/build/mingw-i686" "$repo/build/mingw-x86_64"

msis=()
for b in "$@"; do
    b=$(realpath -m "$b")
    msi=$(ls "$b"/ZQ_IOC-*-x86.msi "$b"/ZQ_IOC-*-x64.msi 2>/dev/null | head -n 1)
    if [ -z "$msi" ]; then
        if cmake --build "$b" --target msi >"$work/msi-$(basename "$b").log" 2>&1; then
            msi=$(ls "$b"/ZQ_IOC-*-x86.msi "$b"/ZQ_IOC-*-x64.msi 2>/dev/null | head -n 1)
        fi
    fi
    if [ -n "$msi" ]; then
        pass "package of $(basename "$b"): $(basename "$msi")"
        msis+=("$msi")
    else
        fail "package of $b built (cmake --build $b --target msi; see $work/msi-$(basename "$b").log)"
    fi
done
[ ${#msis[@]} -gt 0 ] || finish

# ---- the checker on fixtures: a one-line contrib folder each ------------------

# CASE|LINE|expected: ok, or the text the refusal must hold
cases=(
    'the old path, no bin folder|UserParameter=zq.status,"C:\Program Files (x86)\ZQ_IOC\zqmon.exe" show --json|zqmon.exe is installed by no package'
    'a file no package has|command = "C:\Program Files\ZQ_IOC\bin\zqmond.exe"|zqmond.exe is installed by no package'
    'zqmon.exe in another folder|zqmon = "C:\zq\zqmon.exe" check|C:\zq\zqmon.exe is installed by no package'
    'a folder no package makes|put it in C:\Program Files\ZQ_IOC\sbin first|ZQ_IOC\sbin is installed by no package'
    "a command line on the x86 package's 64-bit path|zqmon = \"C:\\Program Files (x86)\\ZQ_IOC\\bin\\zqmon.exe\" check|calls C:\\Program Files (x86)\\ZQ_IOC\\bin\\zqmon.exe, not"
    "a comment on the x86 package's 64-bit path|# or C:\\Program Files (x86)\\ZQ_IOC\\bin\\zqmon.exe there|ok"
    'the layout path, escaped as in Icinga|vars.zqmon_path = "C:\\Program Files\\ZQ_IOC\\bin\\zqmon.exe"|ok'
    'the configuration the package makes|--config "C:\Program Files\ZQ_IOC\bin\zqmon.toml"|ok'
    'a path of another program|--textfile "C:\Program Files\windows_exporter\textfile_inputs"|ok'
)
i=0
for c in "${cases[@]}"; do
    IFS='|' read -r what line want <<<"$c"
    i=$((i + 1))
    d=$work/fixture-$i/contrib
    mkdir -p "$d"
    printf '%s\n' "$line" >"$d/example.conf"
    "$py" "$checker" "$layout" "$d" "${msis[@]}" >"$work/fixture-$i.out" 2>&1
    rc=$?
    if [ "$want" = ok ]; then
        check "checker: $what passes" test "$rc" = 0
    else
        check "checker: $what is refused, the line named" \
            eval "[ $rc = 1 ] && grep -qF 'contrib/example.conf:1: ' '$work/fixture-$i.out' && grep -qF \"\$want\" '$work/fixture-$i.out'"
    fi
    [ "$rc" = 0 ] && [ "$want" != ok ] && sed 's/^/  /' "$work/fixture-$i.out"
    [ "$rc" != 0 ] && [ "$want" = ok ] && sed 's/^/  /' "$work/fixture-$i.out"
done

# ---- contrib itself -------------------------------------------------------------

"$py" "$checker" "$layout" "$repo/contrib" "${msis[@]}" >"$work/contrib.out" 2>&1
rc=$?
check "every path in contrib/ is a file or folder a package installs, every call of zqmon.exe at layout.cmake's path" \
    test "$rc" = 0
sed 's/^/  /' "$work/contrib.out"

finish
