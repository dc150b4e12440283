# shellcheck shell=bash
# Sourced by the suites of ZQ_IOC.dll's two flavours (tests/wine/run.sh for
# MinGW, tests/wine-msvc/run.sh for Visual C++): the checks both make of the
# DLL's shape, and the same test programs run against either under Wine.
# Needs wine.sh, $dll, $objdump, $bin and $consumer (the find_package
# consumer's build).
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

# The flat interface: every one of them exported under its plain name.
flat_names="InitIoctl EndIoctl GetDrvHandle CloseDrvHandle GetDrvVersion
SetWarningOut GetWarningOut SetWarningDOUT GetWarningDOUT GetUniversalIn
ClearUniversalIn SetUniversalInMask GetUniversalInMask SetResetMask GetResetMask
SetIdeErr GetIdeErr GetIdeErrHard StartInsideBuzzer StopInsideBuzzer
ChkInsideBuzzer GetVoltParam GetCurrentVolt GetFanParam GetCurrentFan
GetTempParam GetCurrentTemp SetWdtCounter GetWdtCounter SetWdtMask GetWdtMask
StartWdt StopWdt RestartWdt RunningWdt GetWdtTimeout ClearWdtTimeout
GetMonitorSetup GetEvent ClearEvent"

# same_list DESCRIPTION EXPECTED ACTUAL: one test, the lists (files) equal;
# the difference shown otherwise.
same_list() {
    if diff "$2" "$3" >"$work/list.diff"; then pass "$1"; else
        fail "$1"
        sed 's/^/  /' "$work/list.diff"
    fi
}

# check_export_name: the export directory names ZQ_IOC.dll (objdump -p in
# $work/dll.txt).
check_export_name() {
    check "export directory name is ZQ_IOC.dll" \
        grep -qE '^Name\s+[0-9a-f]+ ZQ_IOC\.dll$' "$work/dll.txt"
}

# check_flat_exports SORTED_FLAT_EXPORTS: exactly the 40 plain names.
check_flat_exports() {
    tr -s ' \n' '\n' <<<"$flat_names" | sed '/^$/d' | LC_ALL=C sort >"$work/expected-flat.txt"
    same_list "exactly the 40 plain flat names exported (no _ prefix, no @N)" \
        "$work/expected-flat.txt" "$1"
}

# kernel32_imports: the DLL imports from KERNEL32.dll alone (one test); the
# names it takes from there in $work/kernel32.txt, and $missing 1 when one
# of the five the driver protocol needs is not imported by name.
kernel32_imports() {
    grep -E '^\s*DLL Name:' "$work/dll.txt" | awk '{print $3}' | sort >"$work/imports.txt"
    check "imports only KERNEL32.dll" diff <(printf 'KERNEL32.dll\n') "$work/imports.txt"
    sed -n '/^\s*DLL Name: KERNEL32.dll/,/^$/p' "$work/dll.txt" |
        awk 'NR > 2 && NF >= 3 {print $3}' >"$work/kernel32.txt"
    missing=0
    local k
    for k in CreateFileA DeviceIoControl CloseHandle GetLastError Sleep; do
        grep -qx "$k" "$work/kernel32.txt" || { echo "  $k not imported by name"; missing=1; }
    done
}

# check_implib DESCRIPTION IMPLIB FLAT_LINK CTOR_LINK: the import library's
# symbols (one a line in $work/implib.txt) hold a link name (the printf
# pattern FLAT_LINK) for every flat function and the CZQ_Ioctl constructor.
check_implib() {
    local what=$1 implib=$2 flat_link=$3 ctor_link=$4 f
    if [ ! -f "$implib" ]; then
        fail "import library $implib exists"
        return
    fi
    local missing=0
    for f in $flat_names; do
        # shellcheck disable=SC2059
        grep -qE "^$(printf "$flat_link" "$f")$" "$work/implib.txt" || { echo "  no link name for $f"; missing=1; }
    done
    grep -qxF "$ctor_link" "$work/implib.txt" || { echo "  no CZQ_Ioctl constructor"; missing=1; }
    check "$what" test "$missing" -eq 0
}

# check_installed DESCRIPTION FILE...: cmake --install of $build into
# $install_dir lays out every FILE.
# shellcheck disable=SC2154 # build and install_dir are set by the suite
check_installed() {
    local what=$1 f missing=0
    shift
    if ! cmake --install "$build" --prefix "$install_dir" >"$work/install.log" 2>&1; then
        fail "cmake --install"
        sed 's/^/  /' "$work/install.log"
        return
    fi
    for f in "$@"; do
        [ -f "$install_dir/$f" ] || { echo "  missing $f"; missing=1; }
    done
    [ ! -e "$install_dir/include/zq_native_kernel.h" ] || { echo "  native header installed"; missing=1; }
    check "$what" test "$missing" -eq 0
}

# refused_consumer DESCRIPTION PATTERN SOURCE DIR TOOLCHAIN ARGS...: a
# consumer project configured with the toolchain (cmake/toolchain-*.cmake)
# must fail, its log naming PATTERN.
refused_consumer() {
    local what=$1 pattern=$2 src=$3 dir=$4 tc=$5
    shift 5
    rm -rf "$dir"
    if cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$tc.cmake" \
        "$@" >"$dir.log" 2>&1; then
        fail "$what"
    else
        check "$what" grep -q "$pattern" "$dir.log"
    fi
}

# dll_under_wine CLASSES_EXE CONSUMER_KIND [ACCESS_EXE]: the flavour's
# test programs under Wine, in $bin beside the DLL: without the driver (their
# "absent" cases and the installed package's consumers), then with the
# simulated driver loaded (their "session" cases).
# shellcheck disable=SC2154 # consumer is set by the suite
dll_under_wine() {
    local classes=$1 kind=$2 access=${3:-}
    if start_bare_session; then
        run_program flat-absent "$bin/zq_flat_test.exe" absent
        run_program link-absent "$bin/zq_link_test.exe" absent
        run_program classes-absent "$classes" absent
        run_simple consumer-c "installed package: ${kind}C consumer, no driver" "$consumer/consumer_c.exe"
        run_simple consumer-cpp "installed package: ${kind}C++ consumer, no driver" "$consumer/consumer_cpp.exe"
    else
        fail "Wine session without the driver starts (see $log)"
    fi

    if [ ! -f "${ZQ_DRIVER_DIR:-$bin}/zqgauge.sys" ] || [ ! -f "$bin/zqsimctl.exe" ]; then
        fail "zqgauge.sys in ${ZQ_DRIVER_DIR:-$bin} and zqsimctl.exe in $bin built: driver tests not run"
    elif timeout -k 5 180 "$session" start >>"$log" 2>&1; then
        run_program flat-session "$bin/zq_flat_test.exe" session
        run_program link-session "$bin/zq_link_test.exe" session
        # The board state the classes tests expect (see classes_test.cpp).
        if sim reset && sim set volt 4 10 && sim set fan 7 466; then
            run_program classes-session "$classes" session
        else
            fail "zqsimctl prepares the board for the classes test (see $work/sim.err)"
        fi
        [ -z "$access" ] || run_program access-session "$access" session
    else
        fail "Wine session with the simulated driver starts (see $log)"
        tail -n 20 "$log" | sed 's/^/  /'
    fi
    end_session
}
