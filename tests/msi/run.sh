#!/usr/bin/env bash
# Tests of the Windows installer, ZQ_IOC-<version>-x86.msi:
#   0. the package build's own checks, on a small stand-in install tree
#      (tests/msi/fixture),
#   1. the package's tables (msiinfo; no Wine),
#   2. under Wine, in a 64-bit prefix of its own (the 32-bit package goes to
#      Program Files (x86) there, as on 64-bit Windows):
#      a silent install of the default features, laid out as cmake --install
#      does, zqmon run from there, a consumer that finds the SDK with
#      find_package there, and its uninstall; an install of every feature
#      with the service's options, the service registered with them and
#      writing its textfile, a whole session of the flat interface against
#      the installed driver, and its uninstall with driver and service
#      running; service options that zqmon refuses, rolled back; an upgrade
#      from an older package, a refused downgrade, and the last uninstall.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/msi/run.sh [BUILD_DIR [MSVC_BUILD_DIR]]
#       (defaults build/mingw-i686 and build/msvc-i686; the package target
#       brings the msvc-i686 preset's build up to date itself)
#
# Working folder build/tests/msi (its prefix made afresh from pristine-prefix
# for every run).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
msvc_build=$(realpath -m "${2:-$repo/build/msvc-i686}")
bin=$build/bin
suite_init msi prefix pristine-prefix
pristine=$work/pristine-prefix
export WINEPREFIX=$work/prefix
log=$work/session.log
t=$work/t
mkdir -p "$t"

# ---- 0. the package build's checks ---------------------------------------------

# fixture_case CASE: configures the stand-in tree and builds a package of it;
# the build's output in $t/fixture-CASE.log, its status returned.
fixture_case() {
    local d=$t/fixture-$1
    cmake -S "$repo/tests/msi/fixture" -B "$d" -DFIXTURE_CASE="$1" >"$d.log" 2>&1 &&
        cmake -DBUILD="$d" -DMSVC_BUILD="$d" -DSTAGE="$d/stage" -DVERSION=1.0.0 -DOUT="$d/out.msi" \
            -P "$repo/packaging/build-msi.cmake" >>"$d.log" 2>&1
}
# Refused: CASE|text the refusal must name.
refusals=(
    "stray|cmake --install installs share/stray.txt, which no packaged"
    "twice|share/twice.txt is installed by two components"
    "clash|maps to identifier share.a_b.txt of another file"
)
for r in "${refusals[@]}"; do
    c=${r%%|*}
    why=${r#*|}
    if fixture_case "$c"; then
        fail "package build refuses the $c tree"
    elif [ -e "$t/fixture-$c/out.msi" ]; then
        fail "package build refuses the $c tree, leaving no package"
    else
        check "package build refuses the $c tree: $why" \
            eval 'tr -s " \n" " " <"$t/fixture-$c.log" | grep -qF "$why"'
    fi
done
# Identifiers: letters, digits, _ and ., at most 72, not starting with a
# digit, for a path longer than that and a folder that starts with a digit.
if fixture_case clean; then
    ids=$(for tb in File Component Directory; do
        msiinfo export "$t/fixture-clean/out.msi" $tb | tail -n +4 | cut -f1
    done)
    bad=$(grep -vE '^[A-Za-z_][A-Za-z0-9_.]{0,71}$' <<<"$ids")
    check "package build of a long path and a digit-first folder: valid identifiers" \
        eval '[ -z "$bad" ] && [ "$(wc -l <<<"$ids")" -gt 10 ]'
    [ -z "$bad" ] || echo "  bad: $bad"
else
    fail "package build of the clean stand-in tree"
    tail -n 20 "$t/fixture-clean.log" | sed 's/^/  /'
fi

# ---- the package ----------------------------------------------------------------

version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/\1/p' "$build/CMakeCache.txt" 2>/dev/null)
upgrade_code="{E7DCAD72-7806-4446-9EBF-873E60312785}"
msi=$build/ZQ_IOC-$version-x86.msi

if [ -z "$version" ]; then
    fail "$build is a configured mingw-i686 build"
    finish
fi
rm -f "$msi"
if cmake --build "$build" --target msi >"$t/build-msi.log" 2>&1 && [ -f "$msi" ]; then
    pass "cmake --build --target msi writes ZQ_IOC-$version-x86.msi"
else
    fail "cmake --build --target msi writes ZQ_IOC-$version-x86.msi"
    tail -n 20 "$t/build-msi.log" | sed 's/^/  /'
    finish
fi

# What cmake --install lays out: the default install (Runtime and SDK) with
# the Visual C++ flavour's install below msvc/, and the simulated driver's
# component, which only a component install gives.
expect=$t/expect
for e in default all; do
    cmake --install "$build" --prefix "$expect/$e" >>"$t/expect.log" 2>&1
    cmake --install "$msvc_build" --prefix "$expect/$e/msvc" >>"$t/expect.log" 2>&1
done
cmake --install "$build" --prefix "$expect/all" --component SimDriver >>"$t/expect.log" 2>&1

# ---- 1. tables ----------------------------------------------------------------

# table NAME: the rows of one table, tab-separated, without its three header lines.
table() { msiinfo export "$msi" "$1" 2>/dev/null | tail -n +4 | tr -d '\r'; }
# row_field TABLE KEY COLUMN: column COLUMN (1-based) of the row whose first field is KEY.
row_field() { table "$1" | awk -F'\t' -v k="$2" -v c="$3" '$1 == k {print $c}'; }
seq_of() { row_field InstallExecuteSequence "$1" 3; }

msiinfo tables "$msi" | sort >"$t/tables.txt"
missing=0
for tb in Property Directory Component File Feature FeatureComponents Media ServiceInstall \
    ServiceControl CustomAction Upgrade LaunchCondition RemoveFile InstallExecuteSequence; do
    grep -qx "$tb" "$t/tables.txt" || { echo "  no $tb table"; missing=1; }
done
check "msiinfo lists the package's tables" test "$missing" -eq 0

table Property >"$t/property.txt"
prop() { awk -F'\t' -v k="$1" '$1 == k {print $2}' "$t/property.txt"; }
check "ProductVersion is the project's version ($version)" test "$(prop ProductVersion)" = "$version"
check "UpgradeCode is the fixed one" test "$(prop UpgradeCode)" = "$upgrade_code"
check "per-machine (ALLUSERS=1)" test "$(prop ALLUSERS)" = 1
msiinfo suminfo "$msi" >"$t/suminfo.txt" 2>&1
check "summary: 32-bit package (Template Intel)" grep -qE '^Template: Intel;' "$t/suminfo.txt"
check "summary comments: driver loads only in test-signing mode, never beside the real driver" \
    eval 'grep -q "test-signing mode" "$t/suminfo.txt" && grep -q "never be installed on a PC that has the real monitor driver" "$t/suminfo.txt"'

# Feature tree: Runtime the root, SDK on, the driver and the service off
# (level above 1).
table Feature | awk -F'\t' '{print $1 "|" $2 "|" $6}' | sort >"$t/features.txt"
check "features: Runtime (root, on), SDK (on), SimDriver and MonitorService (off)" \
    diff <(printf 'MonitorService|Runtime|1000\nRuntime||1\nSDK|Runtime|1\nSimDriver|Runtime|1000\n') \
        "$t/features.txt"
check "SimDriver feature description warns about test-signing and the real driver" \
    eval 'row_field Feature SimDriver 4 | grep -q "test-signing mode. Never install it on a PC that has the real monitor driver"'

# The driver's service: kernel driver (1), demand start (3), normal error
# control (1); stopped and deleted on uninstall (event bits 0x20, 0x80).
check "ServiceInstall zqgauge: kernel driver, demand start, in the component of driver\\zqgauge.sys" \
    test "$(table ServiceInstall | awk -F'\t' '$1 == "zqgauge" {print $2, $4, $5, $6, $12}')" = \
    "zqgauge 1 3 1 c.driver.zqgauge.sys"
events=$(row_field ServiceControl zqgauge 3)
check "ServiceControl zqgauge: stop and delete on uninstall, no start" \
    test $((${events:-0} & 0xA1)) -eq $((0xA0))
# The monitor service: registered by the installed zqmon.exe in the
# deferred script without impersonation (18 + 1024 + 2048), undone by the
# rollback script (+ 256, exit ignored + 64); started at install, stopped and
# deleted on uninstall by the package.
events=$(row_field ServiceControl zqmon 3)
check "ServiceControl zqmon: start at install, stop and delete on uninstall" \
    test $((${events:-0} & 0xA1)) -eq $((0xA1))
check "RegisterZqmonService runs bin\\zqmon.exe service install with the three properties" \
    test "$(table CustomAction | awk -F'\t' '$1 == "RegisterZqmonService" {print $2 "|" $3 "|" $4}')" = \
    '3090|bin.zqmon.exe|service install --textfile "[ZQMON_TEXTFILE]" --interval [ZQMON_INTERVAL] --keepalive [ZQMON_KEEPALIVE]'
check "UnregisterZqmonService is a rollback action: service uninstall" \
    test "$(table CustomAction | awk -F'\t' '$1 == "UnregisterZqmonService" {print $2 "|" $4}')" = \
    '3410|service uninstall'
check "service registered between InstallFiles and StartServices, rollback entry first" \
    eval '[ "$(seq_of InstallFiles)" -lt "$(seq_of UnregisterZqmonService)" ] &&
        [ "$(seq_of UnregisterZqmonService)" -lt "$(seq_of RegisterZqmonService)" ] &&
        [ "$(seq_of RegisterZqmonService)" -lt "$(seq_of StartServices)" ]'
check "service defaults: ZQMON_INTERVAL=15, ZQMON_KEEPALIVE=0" \
    test "$(prop ZQMON_INTERVAL)|$(prop ZQMON_KEEPALIVE)" = "15|0"
check "the service's options are secure properties" \
    eval 'prop SecureCustomProperties | tr ";" "\n" | sort | grep -c "^ZQMON_\(INTERVAL\|KEEPALIVE\|TEXTFILE\)$" | grep -qx 3'
check "LaunchCondition refuses a textfile folder with a final backslash" \
    eval 'table LaunchCondition | grep -qF "NOT (ZQMON_TEXTFILE >> \"\\\")"'

# Major upgrade: older versions of the same UpgradeCode are found and
# removed; a newer one blocks the install.
check "Upgrade: versions below $version are replaced" \
    eval 'table Upgrade | awk -F"\t" -v u="$upgrade_code" -v v="$version" '\''$1 == u && $2 == "" && $3 == v && $7 == "WIX_UPGRADE_DETECTED" {ok = 1} END {exit !ok}'\'''
check "LaunchCondition refuses a downgrade" \
    eval 'table LaunchCondition | grep -q "^NOT WIX_DOWNGRADE_DETECTED"'
check "RemoveExistingProducts runs after InstallValidate" \
    test "$(seq_of RemoveExistingProducts)" -gt "$(seq_of InstallValidate)"

# Every file of the install tree is in the package, under its own name.
table File | awk -F'\t' '{print $3}' | sed 's/^.*|//' | sort >"$t/msi-files.txt"
(cd "$expect/all" && find . -type f -printf '%f\n' | sort) >"$t/tree-files.txt"
check "File table holds exactly the files of the install tree" diff "$t/tree-files.txt" "$t/msi-files.txt"

# ---- Wine ---------------------------------------------------------------------

require_wine

# A fresh copy of a once-made 64-bit prefix per run: every run starts with
# nothing installed.
# This suite's own prefix, without the driver session: its server ends
# with it.
end_prefix() {
    timeout -k 5 30 wineserver -k >>"$log" 2>&1
    timeout -k 5 30 wineserver -w >>"$log" 2>&1
}
at_exit end_prefix
: >"$log"
if [ ! -f "$pristine/system.reg" ]; then
    rm -rf "$pristine"
    (export WINEPREFIX=$pristine WINEARCH=win64
        timeout -k 5 180 wineboot -i </dev/null >>"$log" 2>&1 &&
            timeout -k 5 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
                /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 &&
            timeout -k 5 60 wineserver -w)
fi
end_prefix
rm -rf "$WINEPREFIX"
if [ ! -f "$pristine/system.reg" ] || ! cp -a "$pristine" "$WINEPREFIX"; then
    fail "64-bit Wine prefix $pristine created (see $log)"
    finish
fi
# Wine's background processes inherit the output of the program that starts
# them and outlive it: the session starts with its output in the log.
wineserver -p >>"$log" 2>&1
timeout -k 5 120 wine wineboot </dev/null >>"$log" 2>&1

pf="$WINEPREFIX/drive_c/Program Files (x86)"
inst="$pf/ZQ_IOC"
win_inst='C:\Program Files (x86)\ZQ_IOC'

# wine_run OUT COMMAND...: a Wine command, output to OUT, bounded in time.
wine_run() {
    local out=$1
    shift
    timeout -k 10 180 wine "$@" </dev/null >"$out" 2>&1
}
msiexec() { # msiexec NAME ARGS...: exit status of msiexec, its log in $t/NAME.log
    local name=$1
    shift
    wine_run "$t/$name.out" msiexec "$@" /qn /l*v "$(winepath -w "$t/$name.log" 2>/dev/null)"
}
win_msi=$(winepath -w "$msi" 2>/dev/null)

# The installed tree equals a cmake --install tree, file for file.
same_tree() { # same_tree EXPECTED_DIR
    diff -r "$1" "$inst" >"$t/tree.diff" 2>&1 && return 0
    sed 's/^/  /' "$t/tree.diff" | head -n 20
    return 1
}

# Products registered under our UpgradeCode. The registry keeps GUIDs
# "packed": each of the first three groups reversed, then every byte of the
# rest with its two hex digits swapped.
packed_guid() {
    local g=${1//[\{\}-]/} out="" i
    out=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
    for ((i = 16; i < 32; i += 2)); do out+=${g:i+1:1}${g:i:1}; done
    echo "$out"
}
upgrade_key="HKLM\\Software\\Classes\\Installer\\UpgradeCodes\\$(packed_guid "$upgrade_code")"
# Prints the number of products of our UpgradeCode.
product_count() {
    reg_query "$t/upgrade-key.txt" "$upgrade_key" || { echo 0; return; }
    tr -d '\r' <"$t/upgrade-key.txt" | grep -cE '^\s+[0-9A-F]{32}\s+REG_SZ'
}
# The uninstall entries whose DisplayName starts with ZQ_IOC, one line each:
# PRODUCT_CODE|VERSION. Both registry views are read; Wine shows the same
# entry in each.
uninstall_entries() {
    local k n=0
    for k in 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
        'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall'; do
        n=$((n + 1))
        reg_query "$t/uninstall-$n.txt" "$k" /s || continue
        tr -d '\r' <"$t/uninstall-$n.txt" | awk '
            /^HKEY/ {key = $0; sub(/.*\\/, "", key); name = ""; ver = ""}
            $1 == "DisplayName" && $3 ~ /^ZQ_IOC/ {name = 1}
            $1 == "DisplayVersion" {ver = $3}
            /^$/ && name {print key "|" ver; name = ""}
            END {if (name) print key "|" ver}'
    done | sort -u
}
service_key() { echo "HKLM\\System\\CurrentControlSet\\Services\\$1"; }
# service_value NAME VALUE: the data of one value of a service's key.
service_value() {
    reg_query "$t/svc.txt" "$(service_key "$1")" /v "$2" || return 1
    tr -d '\r' <"$t/svc.txt" | sed -nE "s/^\s+$2\s+REG_[A-Z_]+\s+(.*)$/\1/p"
}
no_service() { ! reg_query "$t/svc.txt" "$(service_key "$1")"; }

# Nothing of ours left: no files, no folder, no services, no product keys.
nothing_left() {
    local what=$1 left=0 svc
    [ ! -e "$inst" ] || { echo "  left: $(find "$inst" | head -n 5)"; left=1; }
    for svc in zqgauge zqmon; do
        no_service $svc || { echo "  left: service key $svc"; left=1; }
    done
    [ "$(product_count)" -eq 0 ] || { echo "  left: $upgrade_key"; left=1; }
    [ -z "$(uninstall_entries)" ] || { echo "  left: uninstall entry $(uninstall_entries)"; left=1; }
    check "$what: no files, no service, no registry key left" test "$left" -eq 0
}

service_running() { wine_run "$t/sc-$1.out" sc query "$1" && grep -q RUNNING "$t/sc-$1.out"; }
# zqmon as a user runs it: the installed program by its Windows path, with
# nothing on the search path; it finds ZQ_IOC.dll beside itself.
zqmon_installed() { # zqmon_installed OUT ARGS...: zqmon's exit status
    local out=$1
    shift
    wine_run "$out" "$win_inst\\bin\\zqmon.exe" "$@"
}

# run_installed NAME EXE ARGS...: a Windows test program from a scratch
# folder with no DLL beside it; ZQ_IOC.dll and zqsimctl.exe come from the
# install.
run_installed() {
    local name=$1 exe=$2
    shift 2
    local dir=$t/progs out=$t/$name.out
    mkdir -p "$dir"
    cp "$exe" "$dir/"
    echo "--- $name"
    WINEPATH="$win_inst\\bin" ZQ_SIMCTL="$win_inst\\bin\\zqsimctl.exe" \
        timeout -k 10 300 wine "$dir/$(basename "$exe")" "$@" </dev/null >"$out" 2>&1
    tally "$name" "$out" $?
}

# ---- 2a. default features -------------------------------------------------------

if msiexec install-default /i "$win_msi"; then
    pass "msiexec /i /qn (default features) succeeds"
else
    fail "msiexec /i /qn (default features) succeeds (see $t/install-default.log)"
fi
check "default install lays out Runtime and SDK as cmake --install does (Visual C++ flavour in msvc\\), under Program Files (x86)\\ZQ_IOC" \
    same_tree "$expect/default"
check "default install: no driver service, no monitor service" \
    eval 'no_service zqgauge && no_service zqmon'
check "one product of our UpgradeCode registered" test "$(product_count)" -eq 1
uninstall_entries >"$t/entries.txt"
check "one uninstall entry, version $version" \
    eval '[ "$(wc -l <"$t/entries.txt")" -eq 1 ] && grep -q "|$version\$" "$t/entries.txt"'
check "the uninstall entry names the install folder" \
    grep -qE "^\s+InstallLocation\s+REG_SZ\s+C:\\\\Program Files \(x86\)\\\\ZQ_IOC\\\\\s*$" "$t/uninstall-1.txt"
zqmon_installed "$t/zqmon-absent.out" show
rc=$?
check "installed zqmon show runs, finds the library, reports the driver absent (exit $rc)" \
    eval '[ "$rc" -eq 3 ] && grep -q "monitor driver not found" "$t/zqmon-absent.out" &&
        ! grep -q "ZQ_IOC.dll not found" "$t/zqmon-absent.out"'

# installed_consumer DESCRIPTION DIR SOURCE TOOLCHAIN PACKAGE WINEPATH LABEL:
# a consumer that finds the installed package (PACKAGE, below the install)
# with find_package and builds; its C and C++ programs then run against the
# installed DLL (found on WINEPATH), no driver loaded.
installed_consumer() {
    local what=$1 dir=$2 src=$3 tc=$4 pkg=$5 path=$6 label=$7 p
    build_consumer "$what" "$dir" "$src" "$tc" -DZQ_IOC_DIR="$inst/$pkg" || return
    for p in consumer_c consumer_cpp; do
        WINEPATH=$path timeout -k 10 60 wine "$dir/$p.exe" </dev/null >"$dir-$p.out" 2>&1
        rc=$?
        if [ "$rc" -eq 0 ]; then pass "${label//@/$p}"; else
            fail "${label//@/$p}, exit status $rc"
            tr -d '\r' <"$dir-$p.out" | sed 's/^/  /'
        fi
    done
}
# The programs link the installed import library and load the installed DLL.
installed_consumer "consumer finds the installed SDK with find_package(ZQ_IOC) and builds" \
    "$t/consumer" "$repo/tests/wine/consumer" mingw-i686 lib/cmake/ZQ_IOC "$win_inst\\bin" \
    "@ runs against the installed DLL (no driver)"
# The Visual C++ flavour: a clang-cl consumer finds its package in msvc\ and
# runs against its DLL.
installed_consumer "clang-cl consumer finds the installed Visual C++ package in msvc\\ and builds" \
    "$t/msvc-consumer" "$repo/tests/wine-msvc/consumer" msvc-i686 msvc/lib/cmake/ZQ_IOC \
    "$win_inst\\msvc\\bin" "clang-cl @ runs against the installed Visual C++ DLL"

if msiexec uninstall-default /x "$win_msi"; then pass "msiexec /x /qn succeeds"; else
    fail "msiexec /x /qn succeeds (see $t/uninstall-default.log)"
fi
nothing_left "uninstall of the default features"

# ---- 2b. every feature, the driver and the service in use ----------------------

# The exporter's textfile folder (the exporter makes it), with a space in
# its name to show the quoting holds.
textfile_dir="$WINEPREFIX/drive_c/zq metrics/textfile"
win_textfile='C:\zq metrics\textfile'
mkdir -p "$textfile_dir"
prom=$textfile_dir/zq_ioc.prom
if msiexec install-all /i "$win_msi" ADDLOCAL=ALL "ZQMON_TEXTFILE=$win_textfile" \
    ZQMON_INTERVAL=1 ZQMON_KEEPALIVE=10; then
    pass "msiexec /i ADDLOCAL=ALL with ZQMON_TEXTFILE, ZQMON_INTERVAL, ZQMON_KEEPALIVE succeeds"
else
    fail "msiexec /i ADDLOCAL=ALL with ZQMON_TEXTFILE, ZQMON_INTERVAL, ZQMON_KEEPALIVE succeeds (see $t/install-all.log)"
fi
check "every feature: the install tree plus the SimDriver component" same_tree "$expect/all"
check "zqgauge registered: kernel driver, demand start, image in the install folder" \
    eval '[ "$(service_value zqgauge Type)" = 0x1 ] && [ "$(service_value zqgauge Start)" = 0x3 ] &&
        [ "$(service_value zqgauge ImagePath)" = "$win_inst\\driver\\zqgauge.sys" ]'
check_eq "zqmon registered: own process, automatic start, the watch options given" \
    "0x10|0x2|\"$win_inst\\bin\\zqmon.exe\" service run --textfile \"$win_textfile\" --interval 1 --keepalive 10" \
    "$(service_value zqmon Type)|$(service_value zqmon Start)|$(service_value zqmon ImagePath)"
check "zqmon service started at install, writes zq_up 0 with no driver loaded" \
    eval 'service_running zqmon && wait_for 20 grep -qx "zq_up 0" "$prom"'
if wine_run "$t/sc-start.out" sc start zqgauge && service_running zqgauge; then
    pass "sc start zqgauge loads the installed driver"
    check "the service's textfile turns to zq_up 1 with the driver" wait_for 20 grep -qx "zq_up 1" "$prom"
    zqmon_installed "$t/zqmon-show.out" show
    rc=$?
    check "installed zqmon show reads the board (exit $rc)" \
        eval '[ "$rc" -eq 0 ] && grep -q "2\.1" "$t/zqmon-show.out"'
    # The session's tests set the board and its watchdog: the service, which
    # keeps the watchdog alive, pauses meanwhile (an orderly stop).
    wine_run "$t/sc-stop-zqmon.out" sc stop zqmon
    check "sc stop zqmon stops the service" wait_for 30 eval '! service_running zqmon'
    run_installed flat-session "$bin/zq_flat_test.exe" session
    run_installed link-session "$bin/zq_link_test.exe" session
    wine_run "$t/sc-start-zqmon.out" sc start zqmon
    check "sc start zqmon starts the service again" service_running zqmon
else
    fail "sc start zqgauge loads the installed driver"
    tr -d '\r' <"$t/sc-start.out" | sed 's/^/  /'
fi

# Uninstalled while both run: the package stops them first.
if msiexec uninstall-all /x "$win_msi"; then
    pass "msiexec /x with the driver and the service running succeeds"
else
    fail "msiexec /x with the driver and the service running succeeds (see $t/uninstall-all.log)"
fi
check "driver and service stopped and deleted" \
    eval '! wine_run "$t/sc-query2.out" sc query zqgauge && ! wine_run "$t/sc-query3.out" sc query zqmon'
nothing_left "uninstall of every feature"
rm -f "$prom"

# ---- 2c. service options refused ----------------------------------------------

# Each refused whole, nothing left: a folder with a final backslash (it would
# escape the closing quote of the command line), by the package's launch
# condition; an interval above half the keepalive counter, by zqmon service
# install, so the install is rolled back.
refused_cases=(
    "final backslash|ZQMON_TEXTFILE=$win_textfile\\|ZQMON_INTERVAL=1|ZQMON_KEEPALIVE=10"
    "interval above half the keepalive|ZQMON_TEXTFILE=$win_textfile|ZQMON_INTERVAL=10|ZQMON_KEEPALIVE=10"
)
n=0
for c in "${refused_cases[@]}"; do
    IFS='|' read -r what p1 p2 p3 <<<"$c"
    n=$((n + 1))
    msiexec "install-refused-$n" /i "$win_msi" ADDLOCAL=MonitorService "$p1" "$p2" "$p3"
    rc=$?
    check "service options refused ($what): msiexec fails (exit $rc)" test "$rc" -ne 0
    nothing_left "refused install ($what)"
done

# ---- 2d. upgrade ----------------------------------------------------------------

# An older package from a changed copy of the install tree: a different
# ZQ_IOC.dll (bytes appended after the image) and a file the new version no
# longer has. Without ZQMON_TEXTFILE the service writes to the exporter's
# default folder, in the 64-bit Program Files of this 64-bit system.
mkdir -p "$WINEPREFIX/drive_c/Program Files/windows_exporter/textfile_inputs"
# (zqmon writes no --keepalive when it is 0)
default_args="--textfile \"C:\\Program Files\\windows_exporter\\textfile_inputs\" --interval 15"
old_stage=$t/old-stage
old_msi=$t/ZQ_IOC-0.9.0-x86.msi
cp -a "$build/packaging/stage" "$old_stage"
printf 'older build' >>"$old_stage/Runtime/bin/ZQ_IOC.dll"
echo "only in 0.9.0" >"$old_stage/Runtime/bin/zq_obsolete.txt"
if cmake -DSTAGE="$old_stage" -DVERSION=0.9.0 -DOUT="$old_msi" \
    -P "$repo/packaging/build-msi.cmake" >"$t/old-msi.log" 2>&1; then
    win_old=$(winepath -w "$old_msi" 2>/dev/null)
    msiexec install-old /i "$win_old" ADDLOCAL=ALL
    check "older package 0.9.0 installs with every feature" \
        eval '[ -f "$inst/bin/zq_obsolete.txt" ] && [ "$(uninstall_entries | cut -d"|" -f2)" = 0.9.0 ]'
    check_eq "service without options: the exporter's default folder, interval 15, no keepalive" \
        "\"$win_inst\\bin\\zqmon.exe\" service run $default_args" "$(service_value zqmon ImagePath)"
    # Features named as a deployment tool names them: Wine's
    # MigrateFeatureStates does not carry the old selection over.
    if msiexec upgrade /i "$win_msi" ADDLOCAL=ALL; then pass "msiexec /i $version over 0.9.0 succeeds"; else
        fail "msiexec /i $version over 0.9.0 succeeds (see $t/upgrade.log)"
    fi
    check "after the upgrade: one product of our UpgradeCode" test "$(product_count)" -eq 1
    uninstall_entries >"$t/entries.txt"
    check "after the upgrade: one uninstall entry, version $version" \
        eval '[ "$(wc -l <"$t/entries.txt")" -eq 1 ] && grep -q "|$version\$" "$t/entries.txt"'
    check "after the upgrade: the new files, the old one gone" same_tree "$expect/all"
    check "after the upgrade: both services registered again and the monitor running" \
        eval '[ "$(service_value zqgauge ImagePath)" = "$win_inst\\driver\\zqgauge.sys" ] &&
            [ "$(service_value zqmon ImagePath)" = "\"$win_inst\\bin\\zqmon.exe\" service run $default_args" ] &&
            service_running zqmon'
    msiexec downgrade /i "$win_old" ADDLOCAL=ALL
    rc=$?
    check "installing 0.9.0 over $version is refused (exit $rc) and changes nothing" \
        eval '[ "$rc" -ne 0 ] && [ "$(product_count)" -eq 1 ] && same_tree "$expect/all"'
else
    fail "older package builds from a changed stage"
    tail -n 20 "$t/old-msi.log" | sed 's/^/  /'
fi
msiexec uninstall-upgraded /x "$win_msi"
nothing_left "uninstall after the upgrade"

finish
