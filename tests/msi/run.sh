#!/usr/bin/env bash
# Tests of a Windows installer, ZQ_IOC-<version>-<platform>.msi, the
# platform the build's (x86 from a mingw-i686 build, suite msi; x64 from a
# mingw-x86_64 build, suite msi-x64):
#   0. the package build's own checks: on a small stand-in install tree
#      (tests/msi/fixture; x86 suite), a wrong combination of builds refused
#      at configure time (x64 suite),
#   1. the package's tables (msiinfo; no Wine): template, upgrade rows, the
#      PATH entry, the service's settings, and every file's architecture
#      against its component's (by the PE header),
#   2. under Wine, in a prefix of its own of the package's architecture (a
#      win32 prefix for x86, win64 for x64): the x64 package replacing an
#      installed x86 one; a silent install of the default features with
#      ZQ_IOC.dll in the system folders and zqmon on the PATH; the example
#      configuration; an install of every feature with the service's
#      options, programs in an unrelated folder binding ZQ_Ioc.dll by name
#      (64- and 32-bit) for a whole session against the installed driver,
#      the 32-bit warnpanel alone in a folder binding the system's DLL,
#      consumers of the installed SDKs; service options zqmon refuses,
#      rolled back with zqmon's line in the log, and an exporter address in
#      use, on which the service stops at its start; a missing textfile folder;
#      an upgrade with no properties that keeps the installed features (the
#      driver and the service, both running again, and no SDK), the
#      settings and an edited configuration, then a restart of the session
#      (a reboot) after which both run; a same-version rebuild (one entry),
#      a refused downgrade; in a prefix of its own the first install right
#      after wineboot -i, an install that fails after the services started
#      rolled back whole and its immediate retry; and after each uninstall
#      no files, PATH entry, services, registry keys or textfile.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/msi/run.sh [BUILD_DIR]
#       (default build/mingw-i686; the other builds a package carries come
#       from BUILD_DIR's cache: ZQ_MSVC_BUILD, ZQ_PEER_BUILD,
#       ZQ_MSVC_PEER_BUILD; the package target brings them up to date)
#
# Working folder build/tests/msi or build/tests/msi-x64 (its prefix made
# afresh from pristine-prefix for every run, fresh-prefix by wineboot -i).
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
cache_value() { sed -nE "s/^$2(:[A-Z]+)?=(.*)$/\2/p" "$1/CMakeCache.txt" 2>/dev/null | head -n 1; }
arch=$(cache_value "$build" ZQ_IOC_BUILD_ARCHITECTURE)
case $arch in
i686) platform=x86 suite=msi wine_arch=win32 ;;
x86_64) platform=x64 suite=msi-x64 wine_arch=win64 ;;
*)
    suite_init msi-unknown
    fail "$build is a configured mingw-i686 or mingw-x86_64 build"
    finish
    ;;
esac
suite_init $suite prefix pristine-prefix
pristine=$work/pristine-prefix
export WINEPREFIX=$work/prefix
log=$work/session.log
t=$work/t
mkdir -p "$t"
msvc_build=$(cache_value "$build" ZQ_MSVC_BUILD)
peer_build=$(cache_value "$build" ZQ_PEER_BUILD)
version=$(cache_value "$build" CMAKE_PROJECT_VERSION)
x86_upgrade_code="{E7DCAD72-7806-4446-9EBF-873E60312785}"
x64_upgrade_code="{5C855257-EC4C-4654-A70B-EF00CD511B78}"
if [ $platform = x86 ]; then
    upgrade_code=$x86_upgrade_code template="Intel;1033" pf_name="Program Files"
else
    upgrade_code=$x64_upgrade_code template="x64;1033" pf_name="Program Files"
fi
msi=$build/ZQ_IOC-$version-$platform.msi
stage=$build/packaging/stage

# ---- 0. the package build's checks ---------------------------------------------

if [ $platform = x86 ]; then
    # fixture_case CASE: configures the stand-in tree (and a stand-in
    # Visual C++ build) and builds a package of it; the build's output in
    # $t/fixture-CASE.log, its status returned.
    fixture_case() {
        local d=$t/fixture-$1
        echo stand-in >"$t/actions.dll"
        cmake -S "$repo/tests/msi/fixture" -B "$d" -DFIXTURE_CASE="$1" >"$d.log" 2>&1 &&
            cmake -S "$repo/tests/msi/fixture" -B "$d-msvc" -DFIXTURE_ABI=MSVC >>"$d.log" 2>&1 &&
            cmake -DBUILD="$d" -DPLATFORM=x86 -DZQ_MSVC_BUILD="$d-msvc" -DACTIONS="$t/actions.dll" \
                -DSTAGE="$d/stage" -DVERSION=1.0.0 -DOUT="$d/out.msi" \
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
else
    # The x64 package's builds are checked when configured: here the 32-bit
    # Visual C++ build named where the 32-bit MinGW one belongs.
    cmake --preset mingw-x86_64 -B "$t/wrong-peer" -DZQ_PEER_BUILD="$(cache_value "$build" ZQ_MSVC_PEER_BUILD)" \
        >"$t/wrong-peer.log" 2>&1
    rc=$?
    check "configure refuses a Visual C++ build as the 32-bit MinGW peer (exit $rc)" \
        eval '[ "$rc" -ne 0 ] && tr -s " \n" " " <"$t/wrong-peer.log" |
            grep -qF "is a i686 MSVC build, not the i686 GNU one (cmake --preset mingw-i686)"'
    rm -rf "$t/wrong-peer"
fi

# ---- the package ----------------------------------------------------------------

if [ -z "$version" ]; then
    fail "$build is configured"
    finish
fi
rm -f "$msi"
if cmake --build "$build" --target msi >"$t/build-msi.log" 2>&1 && [ -f "$msi" ]; then
    pass "cmake --build --target msi writes ZQ_IOC-$version-$platform.msi"
else
    fail "cmake --build --target msi writes ZQ_IOC-$version-$platform.msi"
    tail -n 20 "$t/build-msi.log" | sed 's/^/  /'
    finish
fi

# What cmake --install lays out below the install folder: the default
# install (Runtime), and every feature's (the SDKs of each flavour and, for
# x64, the 32-bit pair below x86\, and the simulated driver's component);
# the example configuration is also installed as bin\zqmon.toml.
expect=$t/expect
cmake --install "$build" --prefix "$expect/default" --component Runtime >>"$t/expect.log" 2>&1
cmake --install "$build" --prefix "$expect/all" >>"$t/expect.log" 2>&1
cmake --install "$msvc_build" --prefix "$expect/all/msvc" >>"$t/expect.log" 2>&1
cmake --install "$build" --prefix "$expect/all" --component SimDriver >>"$t/expect.log" 2>&1
if [ $platform = x64 ]; then
    cmake --install "$peer_build" --prefix "$expect/all/x86" --component SDK >>"$t/expect.log" 2>&1
    cmake --install "$peer_build" --prefix "$t/peer-runtime" --component Runtime >>"$t/expect.log" 2>&1
    mkdir -p "$expect/all/x86/bin"
    cp "$t/peer-runtime/bin/ZQ_IOC.dll" "$expect/all/x86/bin/"
    cmake --install "$(cache_value "$build" ZQ_MSVC_PEER_BUILD)" --prefix "$expect/all/x86/msvc" >>"$t/expect.log" 2>&1
fi
for e in default all; do cp "$expect/$e/bin/zqmon.toml.example" "$expect/$e/bin/zqmon.toml"; done

# ---- 1. tables ----------------------------------------------------------------

# table NAME: the rows of one table, tab-separated, without its three header lines.
table() { msiinfo export "$msi" "$1" 2>/dev/null | tail -n +4 | tr -d '\r'; }
# row_field TABLE KEY COLUMN: column COLUMN (1-based) of the row whose first field is KEY.
row_field() { table "$1" | awk -F'\t' -v k="$2" -v c="$3" '$1 == k {print $c}'; }
seq_of() { row_field InstallExecuteSequence "$1" 3; }

msiinfo tables "$msi" | sort >"$t/tables.txt"
missing=0
for tb in Property Directory Component File Feature FeatureComponents Media ServiceInstall \
    ServiceControl CustomAction Binary Upgrade LaunchCondition RemoveFile Environment \
    Registry AppSearch RegLocator InstallExecuteSequence; do
    grep -qx "$tb" "$t/tables.txt" || { echo "  no $tb table"; missing=1; }
done
check "msiinfo lists the package's tables" test "$missing" -eq 0

table Property >"$t/property.txt"
prop() { awk -F'\t' -v k="$1" '$1 == k {print $2}' "$t/property.txt"; }
check "ProductVersion is the project's version ($version)" test "$(prop ProductVersion)" = "$version"
check "UpgradeCode is the $platform package's own" test "$(prop UpgradeCode)" = "$upgrade_code"
check "per-machine (ALLUSERS=1)" test "$(prop ALLUSERS)" = 1
msiinfo suminfo "$msi" >"$t/suminfo.txt" 2>&1
check "summary: platform template $template" grep -qx "Template: $template" "$t/suminfo.txt"
check "summary comments: driver loads only in test-signing mode, never beside the real driver" \
    eval 'grep -q "test-signing mode" "$t/suminfo.txt" && grep -q "never be installed on a PC that has the real monitor driver" "$t/suminfo.txt"'

# Feature tree: Runtime the root and on; the SDK, the driver and the service
# off (level above 1).
table Feature | awk -F'\t' '{print $1 "|" $2 "|" $6}' | sort >"$t/features.txt"
check "features: Runtime (root, on); SDK, SimDriver and MonitorService (off)" \
    diff <(printf 'MonitorService|Runtime|1000\nRuntime||1\nSDK|Runtime|1000\nSimDriver|Runtime|1000\n') \
        "$t/features.txt"

# The driver's service: kernel driver (1), automatic start (2: with
# Windows), normal error control (1); both services stopped and deleted on
# uninstall (event bits 0x20, 0x80), neither started by the installer's
# StartServices (0x01), which fails at once on a service the service
# manager does not know yet: the package's StartWaiting starts them.
check "ServiceInstall zqgauge: kernel driver, automatic start, in the component of driver\\zqgauge.sys" \
    test "$(table ServiceInstall | awk -F'\t' '$1 == "zqgauge" {print $2, $4, $5, $6, $12}')" = \
    "zqgauge 1 2 1 c.driver.zqgauge.sys"
bad=""
for svc in zqmon zqgauge; do
    events=$(row_field ServiceControl $svc 3)
    [ $((${events:-0} & 0xA1)) -eq $((0xA0)) ] || bad+=" $svc:${events:-none}"
done
check "ServiceControl zqmon and zqgauge: stop and delete on uninstall, no installer start" test -z "$bad"
[ -z "$bad" ] || echo "  events:$bad"
# The monitor service: registered by the package's RegisterService (a DLL
# of the Binary table, 1, in the deferred script without impersonation,
# + 1024 + 2048), which runs bin\zqmon.exe service install with one field
# per setting; undone by the rollback script.
check "RegisterZqmonService: the package's RegisterService, deferred, no impersonation" \
    test "$(table CustomAction | awk -F'\t' '$1 == "RegisterZqmonService" {print $2 "|" $3 "|" $4}')" = \
    '3073|ZqActions|RegisterService'
check_eq "RegisterService's data: zqmon.exe and every setting" \
    '[#bin.zqmon.exe]|--textfile=[ZQMON_TEXTFILE]|--interval=[ZQMON_INTERVAL]|--keepalive=[ZQMON_KEEPALIVE]|--keepalive-rounds=[ZQMON_KEEPALIVE_ROUNDS]|?--keepalive-critical=[ZQMON_KEEPALIVE_CRITICAL]|--keepalive-require=[ZQMON_KEEPALIVE_REQUIRE]|--listen=[ZQMON_LISTEN]|--config=[ZQMON_CONFIG]' \
    "$(table CustomAction | awk -F'\t' '$1 == "ServiceData" {print $4}')"
# Undone, and the services started, by the package's DLL (1 + 1024 + 2048;
# rollback + 256, its outcome ignored + 64): a rollback needs no installed
# file. Each action's data is set by a property action of its name.
ca_of() { table CustomAction | awk -F'\t' -v a="$1" '$1 == a {print $2 "|" $3 "|" $4}'; }
data_of() { table CustomAction | awk -F'\t' -v a="$1" '$3 == a && $2 == 51 + 2048 {print $4}'; }
bad=""
for c in "UnregisterZqmonService|3393|RemoveService|zqmon|[ZQMON_TEXTFILE]" \
    "UnregisterSimDriver|3393|RemoveService|zqgauge|" "StartSimDriver|3073|StartWaiting|zqgauge|optional" \
    "StartZqmonService|3073|StartWaiting|zqmon|required"; do
    IFS='|' read -r a type entry data1 data2 <<<"$c"
    [ "$(ca_of "$a")" = "$type|ZqActions|$entry" ] && [ "$(data_of "$a")" = "$data1|$data2" ] ||
        bad+=" $a($(ca_of "$a"):$(data_of "$a"))"
done
check "the services' rollback (RemoveService) and starts (StartWaiting: the driver optional) are the package's" \
    test -z "$bad"
[ -z "$bad" ] || echo "  wrong:$bad"
check "service registered after the configuration and InstallFiles, before StartServices, rollback entry first" \
    eval '[ "$(seq_of InstallFiles)" -lt "$(seq_of InstallConfig)" ] &&
        [ "$(seq_of InstallConfig)" -lt "$(seq_of UnregisterZqmonService)" ] &&
        [ "$(seq_of UnregisterZqmonService)" -lt "$(seq_of RegisterZqmonService)" ] &&
        [ "$(seq_of RegisterZqmonService)" -lt "$(seq_of StartServices)" ]'
check "the driver starts before zqmon, each after the rollback entry that removes it, both when their feature is installed" \
    eval '[ "$(seq_of InstallServices)" -lt "$(seq_of UnregisterSimDriver)" ] &&
        [ "$(seq_of UnregisterSimDriver)" -lt "$(seq_of StartSimDriver)" ] &&
        [ "$(seq_of RegisterZqmonService)" -lt "$(seq_of StartZqmonService)" ] &&
        [ "$(seq_of StartSimDriver)" -lt "$(seq_of StartZqmonService)" ] &&
        [ "$(seq_of StartZqmonService)" -lt "$(seq_of InstallFinalize)" ] &&
        [ "$(row_field InstallExecuteSequence StartSimDriver 2)" = "&SimDriver=3" ] &&
        [ "$(row_field InstallExecuteSequence StartZqmonService 2)" = "&MonitorService=3" ]'
# Registry searches: raw (2), for x64 + 16 (the 64-bit view).
if [ $platform = x64 ]; then regtype=18; else regtype=2; fi
# The features an upgrade keeps: each optional feature writes its value in
# Software\ZQ_IOC\Features (a component of that feature only), read back
# by AppSearch (the 64-bit view for x64) into ZQ_KEPT_<FEATURE>, which
# raises the feature to the default level when an older install is found.
bad=""
for f in SDK SimDriver MonitorService; do
    u=${f^^}
    comp=$(table Registry | awk -F'\t' -v f="$f" '$3 == "Software\\ZQ_IOC\\Features" && $4 == f {print $6}')
    [ -n "$comp" ] && [ "$(table FeatureComponents | awk -F'\t' -v c="$comp" '$2 == c {print $1}')" = "$f" ] ||
        bad+=" $f:stored"
    [ "$(table RegLocator | awk -F'\t' -v f="$f" '$4 == f && $3 == "Software\\ZQ_IOC\\Features" {print $1 "|" $5}')" = \
        "Kept.$f|$regtype" ] && [ "$(table AppSearch | awk -F'\t' -v s="Kept.$f" '$2 == s {print $1}')" = "ZQ_KEPT_$u" ] ||
        bad+=" $f:search"
    [ "$(table Condition | awk -F'\t' -v f="$f" '$1 == f {print $2 "|" $3}')" = "1|ZQ_KEPT_$u AND WIX_UPGRADE_DETECTED" ] ||
        bad+=" $f:condition"
    prop SecureCustomProperties | tr ';' '\n' | grep -qx "ZQ_KEPT_$u" || bad+=" $f:secure"
done
check "SDK, SimDriver, MonitorService remembered when installed and raised to the default level on an upgrade" \
    test -z "$bad"
[ -z "$bad" ] || echo "  wrong:$bad"
settings="ZQMON_TEXTFILE ZQMON_INTERVAL ZQMON_KEEPALIVE ZQMON_KEEPALIVE_ROUNDS ZQMON_KEEPALIVE_CRITICAL ZQMON_KEEPALIVE_REQUIRE ZQMON_LISTEN ZQMON_CONFIG"
# Each setting: secure, read back from the registry (64-bit view for x64:
# 2 raw + 16), written there by the Settings component, the command line's
# value put aside before AppSearch and back after it.
bad=""
for p in $settings; do
    prop SecureCustomProperties | tr ';' '\n' | grep -qx "$p" || bad+=" $p:secure"
    [ "$(table RegLocator | awk -F'\t' -v p="$p" '$4 == p {print $2 "|" $3 "|" $5}')" = \
        "2|Software\\ZQ_IOC\\MonitorService|$regtype" ] || bad+=" $p:search"
    # (wixl may end a RegistryKey's key with a backslash)
    [ "$(table Registry | awk -F'\t' -v p="$p" '$4 == p {sub(/\\$/, "", $3); print $3 "|" $5 "|" $6}')" = \
        "Software\\ZQ_IOC\\MonitorService|[$p]|Settings" ] || bad+=" $p:stored"
    [ "$(seq_of "Keep.$p")" -lt "$(seq_of AppSearch)" ] && [ "$(seq_of AppSearch)" -lt "$(seq_of "Restore.$p")" ] ||
        bad+=" $p:order"
done
check "every setting secure, remembered in the registry, the command line winning over it" test -z "$bad"
[ -z "$bad" ] || echo "  wrong:$bad"
check "defaults: ZQMON_INTERVAL 15, ZQMON_KEEPALIVE 0, ZQMON_CONFIG the installed example" \
    test "$(table CustomAction | awk -F'\t' '$1 ~ /^Default\./ {print $3 "=" $4}' | sort | tr '\n' ' ')" = \
    'ZQMON_CONFIG=[INSTALLDIR]bin\zqmon.toml ZQMON_INTERVAL=15 ZQMON_KEEPALIVE=0 '
check "LaunchCondition refuses a textfile folder with a final backslash" \
    eval 'table LaunchCondition | grep -qF "NOT (ZQMON_TEXTFILE >> \"\\\")"'

# Upgrades: a newer version only detected (and refused), this and older
# versions replaced (the same version too: a rebuild), for x64 every x86
# package removed.
expected_upgrade="$upgrade_code|$version||2|WIX_DOWNGRADE_DETECTED
$upgrade_code||$version|513|WIX_UPGRADE_DETECTED"
[ $platform = x64 ] && expected_upgrade+="
$x86_upgrade_code|0.0.0||256|ZQ_IOC_X86_FOUND"
check_eq "Upgrade rows: newer refused, same and older replaced (x64: and every x86 package)" \
    "$(sort <<<"$expected_upgrade")" "$(table Upgrade | awk -F'\t' '{print $1 "|" $2 "|" $3 "|" $5 "|" $7}' | sort)"
check "LaunchCondition refuses a downgrade" \
    eval 'table LaunchCondition | grep -q "^NOT WIX_DOWNGRADE_DETECTED"'
check "RemoveExistingProducts runs after InstallValidate, before InstallInitialize" \
    eval '[ "$(seq_of RemoveExistingProducts)" -gt "$(seq_of InstallValidate)" ] &&
        [ "$(seq_of RemoveExistingProducts)" -lt "$(seq_of InstallInitialize)" ]'
check_eq "Environment: the bin folder appended to the system PATH, removed with it" \
    'Path|=-*PATH|[~];[INSTALLDIR]bin|Path' "$(table Environment | awk -F'\t' '{print $1 "|" $2 "|" $3 "|" $4}')"
check "WriteEnvironmentStrings and RemoveEnvironmentStrings are sequenced" \
    eval '[ -n "$(seq_of WriteEnvironmentStrings)" ] && [ -n "$(seq_of RemoveEnvironmentStrings)" ]'

# Every file of the install trees is in the package, under its own name.
table File | awk -F'\t' '{print $3}' | sed 's/^.*|//' | sort >"$t/msi-files.txt"
{
    (cd "$expect/all" && find . -type f ! -name zqmon.toml -printf '%f\n')
    echo ZQ_IOC.dll # the system folders' copies
    [ $platform = x64 ] && echo ZQ_IOC.dll
} | sort >"$t/tree-files.txt"
check "File table holds exactly the files of the install trees and the system DLLs" \
    diff "$t/tree-files.txt" "$t/msi-files.txt"

# Every file's architecture (its PE header) is its component's: 64-bit
# components (attribute 256) hold x86-64 images, the others i386. The
# staged files are what the package holds, each under the identifier
# files.cmake gives it.
table Component | awk -F'\t' '{print $1 "|" $4}' >"$t/components.txt"
bits_of() { awk -F'|' -v c="c.$1" '$1 == c {print (int($2 / 256) % 2) ? "x86-64" : "i386"}' "$t/components.txt"; }
wrong="" images=0
while IFS= read -r -d '' f; do
    rel=${f#"$stage"/}
    comp=${rel%%/*}
    path=${rel#*/}
    case $comp in System) path=SystemFolder/$path ;; System64) path=System64Folder/$path ;; esac
    id=$(tr '/' '.' <<<"$path" | sed 's/[^A-Za-z0-9_.]/_/g')
    m=$(pe_machine "$f")
    [ -n "$m" ] || continue
    images=$((images + 1))
    [ "$m" = "$(bits_of "$id")" ] || wrong+=" $path($m)"
done < <(find "$stage" -path "$stage/.*" -prune -o -type f -print0)
# x86: bin's DLL and zqmon, the driver and zqsimctl, the Visual C++ DLL,
# the system DLL; x64 also the 32-bit pair's DLLs and the 32-bit system DLL.
# shellcheck disable=SC2034 # read in the eval'd check below
if [ $platform = x86 ]; then exp_images=6; else exp_images=9; fi
check "every image's architecture is its component's ($images images)" \
    eval '[ -z "$wrong" ] && [ "$images" -ge "$exp_images" ]'
[ -z "$wrong" ] || echo "  wrong:$wrong"

# ---- Wine ---------------------------------------------------------------------

require_wine

# A fresh copy of a once-made prefix of the package's architecture per run:
# every run starts with nothing installed. This suite's own prefix, without
# the driver session: its server ends with it.
end_prefix() {
    timeout -k 5 30 wineserver -k >>"$log" 2>&1
    timeout -k 5 30 wineserver -w >>"$log" 2>&1
}
at_exit end_prefix
: >"$log"
# GUI programs (warnpanel) run on Wine's null display driver: windows
# without an X server.
if ! grep -q '"Graphics"="null"' "$pristine/user.reg" 2>/dev/null; then
    rm -rf "$pristine"
    (export WINEPREFIX=$pristine WINEARCH=$wine_arch
        timeout -k 5 180 wineboot -i </dev/null >>"$log" 2>&1 &&
            timeout -k 5 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
                /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 &&
            timeout -k 5 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics \
                /t REG_SZ /d null /f </dev/null >>"$log" 2>&1 &&
            timeout -k 5 60 wineserver -w)
fi
end_prefix
rm -rf "$WINEPREFIX"
if [ ! -f "$pristine/system.reg" ] || ! cp -a "$pristine" "$WINEPREFIX"; then
    fail "$wine_arch Wine prefix $pristine created (see $log)"
    finish
fi
# Wine's background processes inherit the output of the program that starts
# them and outlive it: the session starts with its output in the log.
wineserver -p >>"$log" 2>&1
timeout -k 5 120 wine wineboot </dev/null >>"$log" 2>&1

# prefix_paths: the install folder, the system folders and the folder of
# unrelated programs, in the prefix WINEPREFIX names.
prefix_paths() {
    inst="$WINEPREFIX/drive_c/$pf_name/ZQ_IOC"
    windir=$WINEPREFIX/drive_c/windows
    if [ $platform = x64 ]; then
        # name|folder|the build whose DLL it holds
        system_dlls=("System32|$windir/system32|$build" "SysWOW64|$windir/syswow64|$peer_build")
    else
        system_dlls=("System32|$windir/system32|$build")
    fi
    elsewhere=$WINEPREFIX/drive_c/elsewhere
}
prefix_paths
win_inst="C:\\$pf_name\\ZQ_IOC"
settings_key='HKLM\Software\ZQ_IOC'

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
# The system folders hold the DLLs of the right builds.
system_dlls_in_place() {
    local s name dir from
    for s in "${system_dlls[@]}"; do
        IFS='|' read -r name dir from <<<"$s"
        cmp -s "$dir/ZQ_IOC.dll" "$from/bin/ZQ_IOC.dll" || { echo "  $name\\ZQ_IOC.dll is not $from's"; return 1; }
    done
}

# Products registered under an UpgradeCode. The registry keeps GUIDs
# "packed": each of the first three groups reversed, then every byte of the
# rest with its two hex digits swapped.
packed_guid() {
    local g=${1//[\{\}-]/} out="" i
    out=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
    for ((i = 16; i < 32; i += 2)); do out+=${g:i+1:1}${g:i:1}; done
    echo "$out"
}
# product_count [UPGRADE_CODE]: the number of products of it (default ours).
# shellcheck disable=SC2120 # the argument is given in eval'd checks
product_count() {
    local key
    key="HKLM\\Software\\Classes\\Installer\\UpgradeCodes\\$(packed_guid "${1:-$upgrade_code}")"
    reg_query "$t/upgrade-key.txt" "$key" || { echo 0; return; }
    tr -d '\r' <"$t/upgrade-key.txt" | grep -cE '^\s+[0-9A-F]{32}\s+REG_SZ'
}
# The uninstall entries whose DisplayName starts with ZQ_IOC, one line each:
# PRODUCT_CODE|VERSION. Every registry view there is is read; Wine shows
# the same entry in each.
uninstall_entries() {
    local k n=0
    for k in 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
        'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall'; do
        n=$((n + 1))
        # reg.exe of a 64-bit prefix answers from the 32-bit view unless told.
        reg_query "$t/uninstall-$n.txt" "$k" /s ${reg_view:-} || continue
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
# The machine's PATH (the value the installer writes).
system_path() {
    reg_query "$t/path.txt" 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH
    tr -d '\r' <"$t/path.txt" | sed -nE 's/^\s+PATH\s+REG_[A-Z_]+\s+(.*)$/\1/Ip'
}
# reg_key_absent KEY: the key is gone (the registry of the package's
# architecture: reg.exe runs as the prefix's native program).
reg_key_absent() { ! reg_query "$t/key.txt" "$1"; }
# log_text NAME: msiexec's log NAME as UTF-8 lines (Windows writes UTF-16,
# Wine 8-bit text).
log_text() {
    if [ "$(head -c 2 "$t/$1.log" | od -An -tx1 | tr -d ' ')" = fffe ]; then
        iconv -f UTF-16 -t UTF-8 <"$t/$1.log"
    else
        cat "$t/$1.log"
    fi | tr -d '\r'
}

# Nothing of ours left: no files (the system folders' DLLs included), no
# folder, no PATH entry, no services, no product or settings keys, no
# textfile (TEXTFILE, when given).
nothing_left() {
    local what=$1 prom=${2:-} left=0 svc s name dir from
    [ ! -e "$inst" ] || { echo "  left: $(find "$inst" | head -n 5)"; left=1; }
    for s in "${system_dlls[@]}"; do
        IFS='|' read -r name dir from <<<"$s"
        [ ! -e "$dir/ZQ_IOC.dll" ] || { echo "  left: $name\\ZQ_IOC.dll"; left=1; }
    done
    ! system_path | grep -qiF "$win_inst\\bin" || { echo "  left: PATH $(system_path)"; left=1; }
    for svc in zqgauge zqmon; do
        no_service $svc || { echo "  left: service key $svc"; left=1; }
    done
    [ "$(product_count)" -eq 0 ] || { echo "  left: product of $upgrade_code"; left=1; }
    [ -z "$(uninstall_entries)" ] || { echo "  left: uninstall entry $(uninstall_entries)"; left=1; }
    reg_key_absent "$settings_key" || { echo "  left: $settings_key"; left=1; }
    [ -z "$prom" ] || [ ! -e "$prom" ] || { echo "  left: $prom"; left=1; }
    check "$what: no files, PATH entry, service, registry key${prom:+ or textfile} left" test "$left" -eq 0
}

service_running() { wine_run "$t/sc-$1.out" sc query "$1" && grep -q RUNNING "$t/sc-$1.out"; }
# zqmon as a user runs it: the installed program by its Windows path.
zqmon_installed() { # zqmon_installed OUT ARGS...: zqmon's exit status
    local out=$1
    shift
    wine_run "$out" "$win_inst\\bin\\zqmon.exe" "$@"
}
# A folder that has nothing of ours: where programs bind ZQ_Ioc.dll by name.
mkdir -p "$elsewhere"
# run_elsewhere NAME EXE ARGS...: a Windows test program copied into that
# folder and run there, nothing on WINEPATH: LoadLibrary("ZQ_Ioc.dll")
# finds the system folder's DLL of its architecture; zqsimctl.exe comes
# from the install.
run_elsewhere() {
    local name=$1 exe=$2
    shift 2
    local copy=$elsewhere/$name.exe out=$t/$name.out
    cp "$exe" "$copy"
    echo "--- $name ($(pe_machine "$copy"))"
    (cd "$elsewhere" && ZQ_SIMCTL="$win_inst\\bin\\zqsimctl.exe" \
        timeout -k 10 300 wine "C:\\elsewhere\\$name.exe" "$@" </dev/null >"$out" 2>&1)
    tally "$name" "$out" $?
}
# in_cmd OUT COMMAND: one cmd.exe command line, run from C:\elsewhere (new
# processes take the PATH from the registry).
# in_cmd OUT COMMAND: COMMAND run by cmd /c in a folder of its own, its
# output redirected by cmd itself (a console program started by Wine's cmd
# writes to cmd's console otherwise, not to the file wine's output goes to);
# the exit status appended as "exit N".
reg_view=
[ $platform = x64 ] && reg_view=/reg:64
# squeeze_path: the system PATH without empty elements. Wine's
# RemoveEnvironmentStrings takes the folder away but leaves its ';', and
# Wine's cmd stops its search at the first empty element: what a real
# uninstall leaves is checked (nothing_left), then this old residue goes.
squeeze_path() {
    local env='HKLM\System\CurrentControlSet\Control\Session Manager\Environment' raw
    reg_query "$t/path-raw.txt" "$env" /v PATH ${reg_view:-} || return 0
    raw=$(tr -d '\r' <"$t/path-raw.txt" | sed -nE 's/^\s+PATH\s+REG_[A-Z_]+\s+(.*)$/\1/Ip')
    case "$raw" in *";;"* | *";") ;; *) return 0 ;; esac
    raw=$(printf '%s' "$raw" | sed -E 's/;;+/;/g; s/;$//')
    timeout -k 10 60 wine reg add "$env" /v PATH /t REG_EXPAND_SZ /d "$raw" /f ${reg_view:-} \
        </dev/null >"$t/path-add.txt" 2>&1
}
in_cmd() {
    squeeze_path
    rm -f "$elsewhere/cmd.out"
    (cd "$elsewhere" && wine_run "$1.cmd" cmd /c "$2 >C:\\elsewhere\\cmd.out 2>&1"
        echo "exit $?" >>"$1.cmd")
    cat "$elsewhere/cmd.out" "$1.cmd" >"$1" 2>/dev/null
}

# ---- 2a. the x64 package replaces the x86 one -----------------------------------

if [ $platform = x64 ]; then
    x86_msi=$peer_build/ZQ_IOC-$version-x86.msi
    if cmake --build "$peer_build" --target msi >"$t/build-x86-msi.log" 2>&1 &&
        msiexec install-x86 /i "$(winepath -w "$x86_msi" 2>/dev/null)" &&
        [ -f "$WINEPREFIX/drive_c/Program Files (x86)/ZQ_IOC/bin/zqmon.exe" ]; then
        pass "the x86 package installs in the 64-bit prefix (Program Files (x86))"
    else
        fail "the x86 package installs in the 64-bit prefix (see $t/install-x86.log, $t/build-x86-msi.log)"
    fi
fi

# ---- 2b. default features -------------------------------------------------------

if msiexec install-default /i "$win_msi"; then
    pass "msiexec /i /qn (default features) succeeds"
else
    fail "msiexec /i /qn (default features) succeeds (see $t/install-default.log)"
fi
if [ $platform = x64 ]; then
    check "the x64 install removed the x86 package: no x86 product, no Program Files (x86)\\ZQ_IOC" \
        eval '[ "$(product_count "$x86_upgrade_code")" -eq 0 ] &&
            [ ! -e "$WINEPREFIX/drive_c/Program Files (x86)/ZQ_IOC" ]'
fi
check "default install lays out Runtime as cmake --install does (no SDK), under $pf_name\\ZQ_IOC, with bin\\zqmon.toml" \
    same_tree "$expect/default"
check "ZQ_IOC.dll in the system folder${platform/x64/s} (${system_dlls[*]%%|*}), each of its architecture's build" \
    system_dlls_in_place
check "default install: no driver service, no monitor service" \
    eval 'no_service zqgauge && no_service zqmon'
check "one product of our UpgradeCode registered" test "$(product_count)" -eq 1
uninstall_entries >"$t/entries.txt"
check "one uninstall entry, version $version" \
    eval '[ "$(wc -l <"$t/entries.txt")" -eq 1 ] && grep -q "|$version\$" "$t/entries.txt"' ||
    cat "$t/entries.txt" "$t"/uninstall-[12].txt | tr -d '\r' | grep -v '^$' | head -n 40 | sed 's/^/  /'
check "the system PATH holds $win_inst\\bin" eval 'system_path | grep -qiF "$win_inst\\bin"'
in_cmd "$t/cmd-version.out" "zqmon --version"
check "cmd /c zqmon --version from another folder finds zqmon on the PATH" \
    grep -q "^zqmon $version" "$t/cmd-version.out"
zqmon_installed "$t/config-check.out" config check "$win_inst\\bin\\zqmon.toml"
rc=$?
check "zqmon config check passes the installed example zqmon.toml (exit $rc)" test "$rc" -eq 0

if msiexec uninstall-default /x "$win_msi"; then pass "msiexec /x /qn succeeds"; else
    fail "msiexec /x /qn succeeds (see $t/uninstall-default.log)"
fi
nothing_left "uninstall of the default features (the unchanged zqmon.toml removed)"

# ---- 2c. every feature, the driver and the service in use ----------------------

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
check "every feature: the install trees plus the SimDriver component" same_tree "$expect/all"
check "zqgauge registered: kernel driver, automatic start, image in the install folder" \
    eval '[ "$(service_value zqgauge Type)" = 0x1 ] && [ "$(service_value zqgauge Start)" = 0x2 ] &&
        [ "$(service_value zqgauge ImagePath)" = "$win_inst\\driver\\zqgauge.sys" ]'
# ZQMON_LISTEN is empty: nothing of it reaches zqmon.
check_eq "zqmon registered: own process, automatic start, the options given and the installed configuration" \
    "0x10|0x2|\"$win_inst\\bin\\zqmon.exe\" service run --textfile \"$win_textfile\" --interval 1 --keepalive 10 --config \"$win_inst\\bin\\zqmon.toml\"" \
    "$(service_value zqmon Type)|$(service_value zqmon Start)|$(service_value zqmon ImagePath)"
log_text install-all >"$t/install-all.txt"
check "the log holds RegisterService's command line, without --listen" \
    eval 'grep -a "^RegisterService: " "$t/install-all.txt" >"$t/register-line.txt" &&
        grep -q "zqmon.exe\" service install --textfile" "$t/register-line.txt" &&
        ! grep -q -- "--listen" "$t/register-line.txt"'
check "the driver and the zqmon service started at install: its textfile says zq_up 1" \
    eval 'service_running zqgauge && service_running zqmon && wait_for 20 grep -qx "zq_up 1" "$prom"' ||
    grep -a "^StartWaiting: " "$t/install-all.txt" | sed 's/^/  /'
# The service without the driver (the consumers below expect no device),
# then with it again.
wine_run "$t/sc-stop.out" sc stop zqgauge
check "sc stop zqgauge: the service's textfile turns to zq_up 0" \
    eval 'wait_for 20 eval "! service_running zqgauge" && wait_for 20 grep -qx "zq_up 0" "$prom"'
# installed_consumer DESCRIPTION DIR SOURCE TOOLCHAIN PACKAGE WINEPATH LABEL [BESIDE]:
# a consumer that finds the installed package (PACKAGE, below the install)
# with find_package and builds; its C and C++ programs then run against the
# installed DLL (found on WINEPATH, or the DLL BESIDE copied next to them),
# with the driver not started: they expect no device.
installed_consumer() {
    local what=$1 dir=$2 src=$3 tc=$4 pkg=$5 path=$6 label=$7 beside=${8:-} p
    build_consumer "$what" "$dir" "$src" "$tc" -DZQ_IOC_DIR="$inst/$pkg" || return
    [ -z "$beside" ] || cp "$inst/$beside" "$dir/"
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
    "$t/consumer" "$repo/tests/wine/consumer" "mingw-$arch" lib/cmake/ZQ_IOC "$win_inst\\bin" \
    "@ runs against the installed DLL"
# The Visual C++ flavour: a clang-cl consumer finds its package in msvc\ and
# runs against its DLL, which it carries beside it: the system folder, which
# is searched before PATH, holds the MinGW flavour (other C++ names).
installed_consumer "clang-cl consumer finds the installed Visual C++ package in msvc\\ and builds" \
    "$t/msvc-consumer" "$repo/tests/wine-msvc/consumer" "msvc-$arch" msvc/lib/cmake/ZQ_IOC \
    "$win_inst\\msvc\\bin" "clang-cl @ runs against the installed Visual C++ DLL beside it" \
    msvc/bin/ZQ_IOC.dll
if [ $platform = x64 ]; then
    installed_consumer "32-bit consumer finds the installed 32-bit SDK in x86\\ and builds" \
        "$t/consumer-32" "$repo/tests/wine/consumer" mingw-i686 x86/lib/cmake/ZQ_IOC \
        "$win_inst\\x86\\bin" "32-bit @ runs against the installed 32-bit DLL"
fi

if wine_run "$t/sc-start.out" sc start zqgauge && service_running zqgauge; then
    pass "sc start zqgauge loads the installed driver"
    check "the service's textfile turns to zq_up 1 with the driver" wait_for 20 grep -qx "zq_up 1" "$prom"
    in_cmd "$t/cmd-show.out" "zqmon show"
    check "cmd /c zqmon show from another folder reads the board" grep -q "2\.1" "$t/cmd-show.out" ||
        tr -d '\r' <"$t/cmd-show.out" | sed 's/^/  /'
    # The session's tests set the board and its watchdog: the service, which
    # keeps the watchdog alive, pauses meanwhile (an orderly stop).
    wine_run "$t/sc-stop-zqmon.out" sc stop zqmon
    check "sc stop zqmon stops the service" wait_for 30 eval '! service_running zqmon'
    run_elsewhere flat-session "$build/bin/zq_flat_test.exe" session
    if [ $platform = x64 ]; then
        # The 32-bit program binds the SysWOW64 DLL, the driver is x86-64.
        run_elsewhere flat-session-32 "$peer_build/bin/zq_flat_test.exe" session
    fi
    # The 32-bit warnpanel alone in a folder: it loads ZQ_Ioc.dll from its
    # own folder or the system folder only (never PATH), so the system's
    # copy answers its first button.
    if [ $platform = x64 ]; then panel_build=$peer_build; else panel_build=$build; fi
    probe=$panel_build/gui-tests/formprobe.exe
    mkdir -p "$elsewhere/panel"
    cp "$panel_build/bin/warnpanel.exe" "$elsewhere/panel/"
    (cd "$elsewhere/panel" && exec wine 'C:\elsewhere\panel\warnpanel.exe') </dev/null >"$t/panel.out" 2>&1 &
    panel_pid=$!
    stop_panel() { [ -z "${panel_pid:-}" ] || { kill "$panel_pid" 2>/dev/null; wait "$panel_pid" 2>/dev/null; }; }
    at_exit stop_panel
    if wine_run "$t/probe-wait.out" "$probe" wait &&
        wine_run "$t/probe-click.out" "$probe" click "DOUT ON"; then :; fi
    check "the 32-bit warnpanel without a DLL beside it binds the system one: DOUT ON shows Set(ON) ret:TRUE" \
        eval 'tr -d "\r" <"$t/probe-click.out" | grep -qx "Set(ON) ret:TRUE"'
    wine_run "$t/probe-close.out" "$probe" close
    wait_for 15 eval '! kill -0 "$panel_pid" 2>/dev/null'
    stop_panel
    panel_pid=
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
nothing_left "uninstall of every feature" "$prom"

# ---- 2d. service options refused ----------------------------------------------

# Each refused whole, nothing left: a folder with a final backslash (it would
# escape the closing quote of the command line), by the package's launch
# condition; an interval above half the keepalive counter, by zqmon service
# install, whose line is then in the installer's log.
refused_cases=(
    "final backslash||ZQMON_TEXTFILE=$win_textfile\\|ZQMON_INTERVAL=1|ZQMON_KEEPALIVE=10"
    "interval above half the keepalive|watch: --interval 10 is above half of --keepalive 10|ZQMON_TEXTFILE=$win_textfile|ZQMON_INTERVAL=10|ZQMON_KEEPALIVE=10"
)
n=0
for c in "${refused_cases[@]}"; do
    IFS='|' read -r what line p1 p2 p3 <<<"$c"
    n=$((n + 1))
    msiexec "install-refused-$n" /i "$win_msi" ADDLOCAL=MonitorService "$p1" "$p2" "$p3"
    rc=$?
    check "service options refused ($what): msiexec fails (exit $rc)" test "$rc" -ne 0
    if [ -n "$line" ]; then
        log_text "install-refused-$n" >"$t/install-refused-$n.txt"
        check "the installer's log holds zqmon's line: $line" grep -qF "$line" "$t/install-refused-$n.txt"
    fi
    nothing_left "refused install ($what)"
done

# Accepted by zqmon service install, refused by the service when it starts:
# the exporter's address held by another program. The install fails with
# the service's end in its log and rolls back whole.
busy_port=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
time.sleep(300)' "$busy_port" &
holder_pid=$!
stop_holder() { [ -z "${holder_pid:-}" ] || { kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; }; }
at_exit stop_holder
wait_for 10 eval 'curl -s --max-time 1 "http://127.0.0.1:$busy_port/" >/dev/null; [ $? -ne 7 ]'
msiexec install-busy /i "$win_msi" ADDLOCAL=MonitorService "ZQMON_TEXTFILE=$win_textfile" \
    ZQMON_LISTEN=127.0.0.1:$busy_port
rc=$?
log_text install-busy >"$t/install-busy.txt"
check "the exporter's address in use: the service stops at its start, msiexec fails (exit $rc), the log says why" \
    eval '[ "$rc" -ne 0 ] && grep -aqF "The service zqmon did not start: it stopped after its start (exit code 7)" "$t/install-busy.txt"'
nothing_left "refused start (address in use)" "$prom"
stop_holder
holder_pid=

# ---- 2e. upgrades: settings kept, missing textfile folder, same version -------

# Versions next to the package's: an upgrade, from a changed copy of the
# stage (a different ZQ_IOC.dll, bytes appended after the image, and a file
# the older version does not have), and a rebuild of that same version.
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
new_stage=$t/new-stage
cp -a "$stage" "$new_stage"
printf 'newer build' >>"$new_stage/Runtime/bin/ZQ_IOC.dll"
echo "only in $next" >"$new_stage/Runtime/bin/zq_new.txt"
new_package() { # new_package OUT: builds the $next package, its status returned
    cmake -DSTAGE="$new_stage" -DPLATFORM=$platform -DVERSION="$next" -DOUT="$1" \
        -P "$repo/packaging/build-msi.cmake" >"$1.log" 2>&1
}
new_msi=$t/ZQ_IOC-$next-$platform.msi
rebuilt_msi=$t/rebuild/ZQ_IOC-$next-$platform.msi
mkdir -p "$t/rebuild"
# A textfile folder that does not exist: the service makes it.
missing_dir="$WINEPREFIX/drive_c/zq new/textfile"
win_missing='C:\zq new\textfile'
rm -rf "$WINEPREFIX/drive_c/zq new"
if new_package "$new_msi" && new_package "$rebuilt_msi"; then
    # The exporter on a port of its own (127.0.0.1): one more remembered setting.
    listen_port=$(free_port)
    # The driver and the service, not the SDK: an upgrade must keep the
    # one and leave out the other.
    msiexec install-old /i "$win_msi" ADDLOCAL=SimDriver,MonitorService "ZQMON_TEXTFILE=$win_missing" \
        ZQMON_INTERVAL=10 ZQMON_KEEPALIVE=60 ZQMON_LISTEN=$listen_port
    check "$version installs the driver and the service with ZQMON_KEEPALIVE=60 ZQMON_INTERVAL=10 ZQMON_LISTEN and a textfile folder that does not exist" \
        eval '[ "$(uninstall_entries | cut -d"|" -f2)" = "$version" ] && service_running zqgauge'
    check "the service runs and makes the missing textfile folder" \
        eval 'service_running zqmon && wait_for 20 test -f "$missing_dir/zq_ioc.prom"'
    check "the service serves /metrics on 127.0.0.1:$listen_port (ZQMON_LISTEN)" \
        wait_for 20 eval 'curl -sf --max-time 5 "http://127.0.0.1:$listen_port/metrics" | grep -q "^zq_up "'
    # The operator's own configuration, which no upgrade may touch.
    printf '\n[temp1]\nlabel = "CPU"\n' >>"$inst/bin/zqmon.toml"
    cp "$inst/bin/zqmon.toml" "$t/edited.toml"
    kept_args="--textfile \"$win_missing\" --listen $listen_port --interval 10 --keepalive 60 --config \"$win_inst\\bin\\zqmon.toml\""
    # No property at all: the installed features are kept (Wine's
    # MigrateFeatureStates does nothing, the package's remembered features
    # do it), and so are the settings.
    if msiexec upgrade /i "$(winepath -w "$new_msi")"; then
        pass "msiexec /i $next over $version with no properties succeeds"
    else
        fail "msiexec /i $next over $version with no properties succeeds (see $t/upgrade.log)"
    fi
    check "after the upgrade: the driver and the service kept, registered to start with Windows, both running; no SDK" \
        eval '[ "$(service_value zqgauge Start)" = 0x2 ] && [ "$(service_value zqmon Start)" = 0x2 ] &&
            service_running zqgauge && service_running zqmon && [ -f "$inst/bin/zqsimctl.exe" ] &&
            [ ! -e "$inst/include" ]' || log_text upgrade | grep -a "^StartWaiting\|^RegisterService\|^RemoveService" | sed 's/^/  /'
    check "after the upgrade: the service reads the board through the driver (zq_up 1)" \
        wait_for 30 grep -qx "zq_up 1" "$missing_dir/zq_ioc.prom"
    # A reboot: the session ends (its services killed, as a power cut
    # would), the textfile goes, and a new session starts the automatic
    # services: the driver and the monitor service.
    end_prefix
    rm -f "$missing_dir/zq_ioc.prom"
    wineserver -p >>"$log" 2>&1
    timeout -k 5 120 wine wineboot </dev/null >>"$log" 2>&1
    check "after a restart of the session: the driver and the service run, the textfile written anew with zq_up 1" \
        eval 'wait_for 30 service_running zqgauge && wait_for 30 service_running zqmon &&
            wait_for 30 grep -qx "zq_up 1" "$missing_dir/zq_ioc.prom"'
    check_eq "after the upgrade: the service keeps --listen, --interval 10 --keepalive 60 and its folder (ImagePath)" \
        "\"$win_inst\\bin\\zqmon.exe\" service run $kept_args" "$(service_value zqmon ImagePath)"
    check "after the upgrade: the edited zqmon.toml kept as it was, the new DLL in place" \
        eval 'cmp -s "$t/edited.toml" "$inst/bin/zqmon.toml" && [ -f "$inst/bin/zq_new.txt" ] &&
            cmp -s "$new_stage/Runtime/bin/ZQ_IOC.dll" "$inst/bin/ZQ_IOC.dll"'
    uninstall_entries >"$t/entries.txt"
    check "after the upgrade: one product, one uninstall entry, version $next" \
        eval '[ "$(product_count)" -eq 1 ] && [ "$(wc -l <"$t/entries.txt")" -eq 1 ] && grep -q "|$next\$" "$t/entries.txt"'
    # shellcheck disable=SC2034 # read in the eval'd check below
    first_code=$(cut -d'|' -f1 "$t/entries.txt")
    # A settings value named on the command line wins over the stored one;
    # the features named are installed, the driver among them started again.
    if msiexec rebuild /i "$(winepath -w "$rebuilt_msi")" ADDLOCAL=SDK,SimDriver,MonitorService ZQMON_INTERVAL=20; then
        pass "msiexec /i of a rebuild of $next (a new ProductCode) over $next succeeds"
    else
        fail "msiexec /i of a rebuild of $next over $next succeeds (see $t/rebuild.log)"
    fi
    uninstall_entries >"$t/entries.txt"
    check "same-version rebuild: one product, one uninstall entry, the new ProductCode" \
        eval '[ "$(product_count)" -eq 1 ] && [ "$(wc -l <"$t/entries.txt")" -eq 1 ] &&
            [ "$(cut -d"|" -f1 "$t/entries.txt")" != "$first_code" ]'
    check "ZQMON_INTERVAL=20 on the command line wins; the other settings kept" \
        eval 'service_value zqmon ImagePath | grep -qF -- "--interval 20 --keepalive 60" && service_running zqmon'
    check "ADDLOCAL=SDK,SimDriver,MonitorService: the SDK added, the driver running again" \
        eval '[ -f "$inst/include/zq_ioc.h" ] && service_running zqgauge'
    msiexec downgrade /i "$win_msi" ADDLOCAL=MonitorService
    rc=$?
    check "installing $version over $next is refused (exit $rc) and changes nothing" \
        eval '[ "$rc" -ne 0 ] && [ "$(product_count)" -eq 1 ] && [ -f "$inst/bin/zq_new.txt" ]'
    msiexec uninstall-upgraded /x "$(winepath -w "$rebuilt_msi")"
    check "uninstall keeps only the edited zqmon.toml" \
        eval '[ "$(cd "$inst" && find . -type f)" = ./bin/zqmon.toml ] && cmp -s "$t/edited.toml" "$inst/bin/zqmon.toml"'
    rm -rf "$inst"
    nothing_left "uninstall after the upgrades" "$missing_dir/zq_ioc.prom"
else
    fail "packages of $next build from a changed stage"
    tail -n 20 "$new_msi.log" | sed 's/^/  /'
fi

# ---- 2f. a fresh system: the first install, a failed one and its retry -------

# Right after wineboot -i, Wine 8's session may hold two service managers
# (the one wineboot started first, still going, and a second), each with a
# database of its own: a service registered through one is unknown to the
# other, and neither completes a start. The install must not fail on that:
# its services are registered to start with Windows, and run after a
# restart. Then an install that fails after both services started (a copy
# of the package with one more deferred action, zqmon config check of a
# missing file) must roll back to nothing, and an immediate retry succeed.
end_prefix
# (The first prefix goes: a win64 prefix is 1.3 GB.)
rm -rf "$WINEPREFIX"
export WINEPREFIX=$work/fresh-prefix
rm -rf "$WINEPREFIX"
prefix_paths
fresh_dir=$WINEPREFIX/drive_c/zq/textfile
win_fresh='C:\zq\textfile'
fresh_prom=$fresh_dir/zq_ioc.prom
restart_session() { # a reboot: the session's processes killed, a new session
    end_prefix
    rm -f "$fresh_prom"
    wineserver -p >>"$log" 2>&1
    timeout -k 5 120 wine wineboot </dev/null >>"$log" 2>&1
}
both_run() {
    wait_for 30 service_running zqgauge && wait_for 30 service_running zqmon &&
        wait_for 30 grep -qx "zq_up 1" "$fresh_prom"
}
if WINEARCH=$wine_arch timeout -k 5 180 wineboot -i </dev/null >>"$log" 2>&1; then
    began=$SECONDS
    msiexec fresh-install /i "$win_msi" ADDLOCAL=ALL "ZQMON_TEXTFILE=$win_fresh" ZQMON_INTERVAL=1
    rc=$?
    check "first install right after wineboot -i succeeds (exit $rc, $((SECONDS - began)) s)" test "$rc" -eq 0
    check "first install: the driver and the service registered to start with Windows" \
        eval '[ "$(service_value zqgauge Start)" = 0x2 ] && [ "$(service_value zqmon Start)" = 0x2 ]'
    log_text fresh-install | grep -a "^StartWaiting: .*\(runs\|within\|did not\)" | sed 's/^/  /'
    restart_session
    check "first install, after a restart of the session: the driver and the service run, zq_up 1" both_run
    msiexec fresh-uninstall /x "$win_msi"
    nothing_left "uninstall of the first install" "$fresh_prom"

    fail_msi=$t/failing/ZQ_IOC-$version-$platform.msi
    mkdir -p "$t/failing"
    cp "$msi" "$fail_msi"
    if msibuild "$fail_msi" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('FailLate', 3090, 'bin.zqmon.exe', 'config check C:\\no\\such.toml')" &&
        msibuild "$fail_msi" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('FailLate', 5950)"; then
        msiexec install-failing /i "$(winepath -w "$fail_msi")" ADDLOCAL=ALL "ZQMON_TEXTFILE=$win_fresh" ZQMON_INTERVAL=1
        rc=$?
        log_text install-failing >"$t/install-failing.txt"
        check "an install that fails after the driver and the service started: msiexec fails (exit $rc)" \
            eval '[ "$rc" -ne 0 ] && grep -aq "^StartWaiting: zqgauge runs" "$t/install-failing.txt" &&
                grep -aq "^StartWaiting: zqmon runs" "$t/install-failing.txt"'
        nothing_left "the failed install rolled back" "$fresh_prom"
        msiexec install-retry /i "$win_msi" ADDLOCAL=ALL "ZQMON_TEXTFILE=$win_fresh" ZQMON_INTERVAL=1
        rc=$?
        check "the immediate retry succeeds (exit $rc): the driver and the service run, zq_up 1" \
            eval '[ "$rc" -eq 0 ] && both_run'
        msiexec uninstall-retry /x "$win_msi"
        nothing_left "uninstall after the retry" "$fresh_prom"
    else
        fail "a failing copy of the package (msibuild)"
    fi
else
    fail "a fresh $wine_arch prefix (wineboot -i, see $log)"
fi

finish
