#!/usr/bin/env bash
# Tests of the Visual C++ flavour of ZQ_IOC.dll (preset msvc-i686, or
# msvc-x86_64 with the mingw-x86_64 build in a win64 prefix):
#   1. the DLL's shape: its exports under the decorated names of the
#      interface, the 40 plain flat names, KERNEL32 imports only, the import
#      library and the PDB (no Wine),
#   2. cmake --install and find_package(ZQ_IOC) from a clang-cl consumer;
#      a MinGW consumer and a clang-cl one of the other architecture are
#      turned away,
#   3. under Wine without the driver: the flat-interface test programs (the
#      MinGW-built ones, which bind the DLL by name or through its plain
#      imports) and the clang-cl classes test, against this DLL,
#   4. the same under Wine with the simulated driver loaded.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/wine-msvc/run.sh [MSVC_BUILD [MINGW_BUILD]]
#       (defaults build/msvc-i686 and build/mingw-i686: the driver, zqsimctl
#       and the flat test programs come from the MinGW build of the same
#       architecture)
#
# Environment: ZQ_WINEPREFIX (default MINGW_BUILD/wine/prefix, the prefix
# the MinGW flavour's tests use), created when missing.
set -u
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-$repo/build/msvc-i686}")
mingw_build=$(realpath -m "${2:-$repo/build/mingw-i686}")
work=$build/wine-tests
bin=$work/bin # this DLL beside the test programs, the driver and zqsimctl
dll=$build/bin/ZQ_IOC.dll
# The architecture is the DLL's; the names of its members follow it (this,
# pointers and references carry E, the 64-bit qualifier, on x86-64).
if [ "$("$repo/scripts/pe-machine.sh" "$dll" 2>/dev/null)" = x86-64 ]; then
    arch=x86_64 wine_arch=win64 magic="020b\s+\(PE32\+\)" machine=IMAGE_FILE_MACHINE_AMD64
    objdump=x86_64-w64-mingw32-objdump exports_list=exports-msvc-x64.txt
    flat_link='__imp_%s' ctor_link='__imp_??0CZQ_Ioctl@@QEAA@XZ'
    temp_member='?GetCurrentTemp@CZQ_Ioctl@@QEAAHHPEAH@Z'
else
    arch=i686 wine_arch=win32 magic="010b\s+\(PE32\)" machine=IMAGE_FILE_MACHINE_I386
    objdump=i686-w64-mingw32-objdump exports_list=exports-msvc.txt
    flat_link='__imp__%s@[0-9]+' ctor_link='__imp_??0CZQ_Ioctl@@QAE@XZ'
    temp_member='?GetCurrentTemp@CZQ_Ioctl@@QAEHHPAH@Z'
fi
export ZQ_WINEARCH=$wine_arch
. "$repo/tests/wine/env.sh"
wine_prefix "$bin" "$mingw_build/wine/prefix"
session_script=$repo/scripts/wine-session.sh
llvm=/usr/lib/llvm-14/bin

. "$repo/tests/wine/checks.sh"

rm -rf "$work"
mkdir -p "$work" "$bin"

if [ ! -f "$dll" ]; then
    fail "$dll exists (build: cmake --preset msvc-$arch && cmake --build --preset msvc-$arch)"
    finish
fi

# ---- 1. shape ---------------------------------------------------------------

flat_names="InitIoctl EndIoctl GetDrvHandle CloseDrvHandle GetDrvVersion
SetWarningOut GetWarningOut SetWarningDOUT GetWarningDOUT GetUniversalIn
ClearUniversalIn SetUniversalInMask GetUniversalInMask SetResetMask GetResetMask
SetIdeErr GetIdeErr GetIdeErrHard StartInsideBuzzer StopInsideBuzzer
ChkInsideBuzzer GetVoltParam GetCurrentVolt GetFanParam GetCurrentFan
GetTempParam GetCurrentTemp SetWdtCounter GetWdtCounter SetWdtMask GetWdtMask
StartWdt StopWdt RestartWdt RunningWdt GetWdtTimeout ClearWdtTimeout
GetMonitorSetup GetEvent ClearEvent"

$objdump -p "$dll" >"$work/dll.txt" 2>&1
$llvm/llvm-readobj --coff-exports "$dll" | sed -n 's/^ *Name: \(..*\)$/\1/p' >"$work/exports.txt"
grep -v '^?' "$work/exports.txt" | LC_ALL=C sort >"$work/exports-flat.txt"
grep '^?' "$work/exports.txt" | LC_ALL=C sort >"$work/exports-class.txt"
tr -s ' \n' '\n' <<<"$flat_names" | sed '/^$/d' | LC_ALL=C sort >"$work/expected-flat.txt"

check "$machine DLL" \
    eval 'grep -qE "^Magic\s+$magic" "$work/dll.txt" && $llvm/llvm-readobj --file-headers "$dll" | grep -q $machine'
check "export directory name is ZQ_IOC.dll" \
    grep -qE '^Name\s+[0-9a-f]+ ZQ_IOC\.dll$' "$work/dll.txt"
if diff "$work/expected-flat.txt" "$work/exports-flat.txt" >"$work/flat.diff"; then
    pass "exactly the 40 plain flat names exported (no _ prefix, no @N)"
else
    fail "exactly the 40 plain flat names exported (no _ prefix, no @N)"
    sed 's/^/  /' "$work/flat.diff"
fi
# The members of the interface under their Visual C++ decorated names, e.g.
# ?GetCurrentTemp@CZQ_Ioctl@@QAEHHPAH@Z and the vftable ??_7CZQ_Ioctl@@6B@.
if diff "$repo/tests/wine-msvc/$exports_list" "$work/exports-class.txt" >"$work/class.diff"; then
    pass "class exports are exactly the interface's members, decorated ($exports_list)"
else
    fail "class exports are exactly the interface's members, decorated ($exports_list)"
    sed 's/^/  /' "$work/class.diff"
fi

grep -E '^\s*DLL Name:' "$work/dll.txt" | awk '{print $3}' | sort >"$work/imports.txt"
check "imports only KERNEL32.dll" diff <(printf 'KERNEL32.dll\n') "$work/imports.txt"
sed -n '/^\s*DLL Name: KERNEL32.dll/,/^$/p' "$work/dll.txt" |
    awk 'NR > 2 && NF >= 3 {print $3}' >"$work/kernel32.txt"
missing=0
for k in CreateFileA DeviceIoControl CloseHandle GetLastError Sleep; do
    grep -qx "$k" "$work/kernel32.txt" || { echo "  $k not imported by name"; missing=1; }
done
check "the five kernel functions imported by name, at most 10 in all ($(wc -l <"$work/kernel32.txt"))" \
    eval '[ "$missing" -eq 0 ] && [ "$(wc -l <"$work/kernel32.txt")" -le 10 ]'

implib=$build/lib/ZQ_IOC.lib
if [ -f "$implib" ]; then
    $llvm/llvm-nm "$implib" 2>/dev/null | awk '{print $NF}' >"$work/implib.txt"
    missing=0
    for f in $flat_names; do
        # shellcheck disable=SC2059
        grep -qE "^$(printf "$flat_link" "$f")$" "$work/implib.txt" || { echo "  no link name for $f"; missing=1; }
    done
    grep -qxF "$ctor_link" "$work/implib.txt" || { echo "  no CZQ_Ioctl constructor"; missing=1; }
    check "ZQ_IOC.lib has the flat link names of this architecture and the class members" \
        test "$missing" -eq 0
else
    fail "import library $implib exists"
fi
check "ZQ_IOC.pdb beside the DLL" test -s "$build/bin/ZQ_IOC.pdb"
classes_exe=$build/bin/zq_msvc_classes_test.exe
if [ -f "$classes_exe" ]; then
    $llvm/llvm-readobj --coff-imports "$classes_exe" |
        awk '/Name: /{dll=$2} /Symbol: /{print dll, $2}' >"$work/classes-imports.txt"
    check "the clang-cl test program imports the decorated members from ZQ_IOC.dll" \
        grep -qxF "ZQ_IOC.dll $temp_member" "$work/classes-imports.txt"
else
    fail "zq_msvc_classes_test.exe built"
fi

# ---- 2. install and find_package ------------------------------------------

install_dir=$work/install
if cmake --install "$build" --prefix "$install_dir" >"$work/install.log" 2>&1; then
    missing=0
    for f in bin/ZQ_IOC.dll bin/ZQ_IOC.pdb lib/ZQ_IOC.lib include/zq_platform.h include/zq_ioctl.h \
        include/zq_convert.h include/zq_ioc.h lib/cmake/ZQ_IOC/ZQ_IOCConfig.cmake \
        lib/cmake/ZQ_IOC/ZQ_IOCConfigVersion.cmake; do
        [ -f "$install_dir/$f" ] || { echo "  missing $f"; missing=1; }
    done
    check "cmake --install lays out bin/ (DLL, PDB), lib/ZQ_IOC.lib, include/, lib/cmake/ZQ_IOC" \
        test "$missing" -eq 0
else
    fail "cmake --install"
    sed 's/^/  /' "$work/install.log"
fi
consumer=$work/consumer
if cmake -S "$repo/tests/wine-msvc/consumer" -B "$consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-msvc-$arch.cmake" \
    -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 &&
    cmake --build "$consumer" >>"$work/consumer.log" 2>&1; then
    pass "find_package(ZQ_IOC) clang-cl consumer (C and C++) configures and builds"
else
    fail "find_package(ZQ_IOC) clang-cl consumer (C and C++) configures and builds"
    tail -n 20 "$work/consumer.log" | sed 's/^/  /'
fi
# The classes of this package cannot link into a MinGW program.
if cmake -S "$repo/tests/wine/consumer" -B "$work/mingw-consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-$arch.cmake" \
    -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC" >"$work/mingw-consumer.log" 2>&1; then
    fail "a MinGW consumer is turned away by the Visual C++ package"
else
    check "a MinGW consumer is turned away by the Visual C++ package" \
        grep -q "built for the MSVC C++ ABI" "$work/mingw-consumer.log"
fi
# Nor into a clang-cl program of the other pointer size.
if [ "$arch" = x86_64 ]; then other=i686 bits=64; else other=x86_64 bits=32; fi
if cmake -S "$repo/tests/wine-msvc/consumer" -B "$work/other-consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-msvc-$other.cmake" \
    -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC" >"$work/other-consumer.log" 2>&1; then
    fail "a clang-cl consumer built for $other is turned away by the $arch package"
else
    check "a clang-cl consumer built for $other is turned away by the $arch package (${bits}bit)" \
        grep -q "ZQ_IOCConfig.cmake, version: 1.0.0 (${bits}bit)" "$work/other-consumer.log"
fi

# ---- Wine -------------------------------------------------------------------

if ! command -v wine >/dev/null; then
    fail "wine installed (apt-get install wine wine32:i386)"
    finish
fi
missing=0
for f in zq_flat_test.exe zq_link_test.exe zqsimctl.exe zqgauge.sys; do
    if [ -f "$mingw_build/bin/$f" ]; then cp "$mingw_build/bin/$f" "$bin/"; else
        echo "  missing $mingw_build/bin/$f"
        missing=1
    fi
done
check "the MinGW build's driver, zqsimctl and flat test programs are at hand" test "$missing" -eq 0
cp "$dll" "$bin/"
[ -f "$classes_exe" ] && cp "$classes_exe" "$bin/"

log=$work/session.log
server_running() { # this prefix's persistent server (status 3: none)
    timeout -k 5 60 "$session_script" status >>"$log" 2>&1
    [ $? -ne 3 ]
}
end_session() {
    timeout -k 5 60 "$session_script" stop >>"$log" 2>&1
}
trap end_session EXIT
# A session without the driver, its background processes' output in the
# log (see tests/wine/run.sh).
start_bare_session() {
    server_running && end_session
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$(dirname "$WINEPREFIX")"
        WINEARCH=$wine_arch timeout -k 5 180 wineboot -i </dev/null >>"$log" 2>&1 || return 1
        timeout -k 5 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
            /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 || return 1
        timeout -k 5 60 wineserver -w
    fi
    wineserver -p >>"$log" 2>&1 || return 1
    timeout -k 5 120 wine wineboot </dev/null >>"$log" 2>&1
}

# run_program NAME EXE ARGS...: its "N passed, N failed" line counts.
run_program() {
    local name=$1 exe=$2
    shift 2
    local out=$work/$name.out
    if [ ! -f "$exe" ]; then
        fail "$name: $exe built"
        return
    fi
    echo "--- $name"
    timeout -k 10 300 wine "$exe" "$@" </dev/null >"$out" 2>&1
    tally "$name" "$out" $?
}

# run_simple ID DESCRIPTION EXE: one test, passed when the program exits 0.
run_simple() {
    local name=$2 exe=$3 out=$work/$1.out
    if [ ! -f "$exe" ]; then
        fail "$name: $exe built"
        return
    fi
    timeout -k 10 60 wine "$exe" </dev/null >"$out" 2>&1
    local rc=$?
    if [ "$rc" -eq 0 ]; then pass "$name"; else
        fail "$name (exit status $rc)"
        tr -d '\r' <"$out" | sed 's/^/  /'
    fi
}

# ---- 3. no driver ----------------------------------------------------------

if start_bare_session; then
    run_program flat-absent "$bin/zq_flat_test.exe" absent
    run_program link-absent "$bin/zq_link_test.exe" absent
    run_program classes-absent "$bin/zq_msvc_classes_test.exe" absent
    cp "$dll" "$consumer/" 2>/dev/null
    run_simple consumer-c "installed package: clang-cl C consumer, no driver" "$consumer/consumer_c.exe"
    run_simple consumer-cpp "installed package: clang-cl C++ consumer, no driver" "$consumer/consumer_cpp.exe"
else
    fail "Wine session without the driver starts (see $log)"
fi

# ---- 4. the simulated driver -----------------------------------------------

sim() { timeout -k 5 60 "$session_script" run zqsimctl "$@" >>"$log" 2>&1; }
if timeout -k 5 180 "$session_script" start >>"$log" 2>&1; then
    run_program flat-session "$bin/zq_flat_test.exe" session
    run_program link-session "$bin/zq_link_test.exe" session
    # The board state the classes test expects (see classes_test.cpp).
    if sim reset && sim set volt 4 10 && sim set fan 7 466; then
        run_program classes-session "$bin/zq_msvc_classes_test.exe" session
    else
        fail "zqsimctl prepares the board for the classes test (see $log)"
    fi
else
    fail "Wine session with the simulated driver starts (see $log)"
    tail -n 20 "$log" | sed 's/^/  /'
fi
end_session
trap - EXIT

finish
