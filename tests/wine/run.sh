#!/usr/bin/env bash
# Tests of ZQ_IOC.dll as Windows callers see it, for an i686 or an x86-64
# build (told apart by the DLL itself):
#   1. the DLL's shape and its import library (objdump, nm; no Wine),
#   2. cmake --install and find_package(ZQ_IOC) from a consumer project; a
#      consumer of the other architecture turned away, and with a peer build
#      both installs on one search path, each consumer finding its own,
#   3. under Wine without the driver: the test programs' "absent" cases and
#      the consumer's programs,
#   4. under Wine with the simulated driver loaded (scripts/wine-session.sh):
#      the test programs' "session" cases, driven through zqsimctl, and the
#      access each control request of the driver needs.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/wine/run.sh [BUILD_DIR]     (default build/dll-mingw, a mingw-i686 build)
#
# Environment:
#   ZQ_WINEARCH    the prefix: win32 (default for an i686 build) or win64
#                  (default for x86-64; an i686 build there runs as 32-bit
#                  programs do on 64-bit Windows, against the x86-64 driver)
#   ZQ_WINEPREFIX  default BUILD_DIR/wine/prefix, or BUILD_DIR/wine-win64/prefix
#                  for an i686 build in a win64 prefix; created when missing
#   ZQ_DRIVER_DIR  the driver of the prefix's architecture (default BUILD_DIR/bin,
#                  or build/mingw-x86_64/bin for an i686 build in a win64 prefix)
#   ZQ_PEER_BUILD  a build of the other architecture, for the package checks
set -u
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-${ZQ_BUILD_DIR:-$repo/build/dll-mingw}}")
bin=$build/bin
dll=$bin/ZQ_IOC.dll
machine=$("$repo/scripts/pe-machine.sh" "$dll" 2>/dev/null || echo none)
case $machine in
x86-64)
    mingw=x86_64-w64-mingw32 toolchain=x86_64 other_toolchain=i686 native_arch=win64
    file_format=pei-x86-64 magic="020b\s+\(PE32\+\)" bits=64 ;;
*)
    mingw=i686-w64-mingw32 toolchain=i686 other_toolchain=x86_64 native_arch=win32
    file_format=pei-i386 magic="010b\s+\(PE32\)" bits=32 ;;
esac
wine_arch=${ZQ_WINEARCH:-$native_arch}
if [ "$wine_arch" = "$native_arch" ]; then
    work=$build/wine-tests
    export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$build/wine/prefix}
    export ZQ_DRIVER_DIR=${ZQ_DRIVER_DIR:-$bin}
else
    work=$build/wine-tests-$wine_arch
    export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$build/wine-$wine_arch/prefix}
    export ZQ_DRIVER_DIR=${ZQ_DRIVER_DIR:-$repo/build/mingw-x86_64/bin}
fi
export ZQ_WINEARCH=$wine_arch
. "$repo/tests/wine/env.sh"
wine_prefix "$bin" "$ZQ_WINEPREFIX"
session_script=$repo/scripts/wine-session.sh
objdump=$mingw-objdump

. "$repo/tests/wine/checks.sh"

rm -rf "$work"
mkdir -p "$work"

if [ ! -f "$dll" ]; then
    fail "$dll exists (build: cmake --preset mingw-$toolchain -B $build && cmake --build $build)"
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
$objdump -f "$dll" >"$work/dll-f.txt" 2>&1
# Export names: the rows of the name pointer table.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/dll.txt" |
    sed -nE 's/^\s*\[ *[0-9]+\] (.*)$/\1/p' >"$work/exports.txt"
grep -v '^_Z' "$work/exports.txt" | sort >"$work/exports-flat.txt"
grep '^_Z' "$work/exports.txt" >"$work/exports-class.txt"
tr -s ' \n' '\n' <<<"$flat_names" | sed '/^$/d' | sort >"$work/expected-flat.txt"

check "$file_format image (PE32 for 32 bits, PE32+ for 64)" \
    eval 'grep -q "file format $file_format" "$work/dll-f.txt" && grep -qE "^Magic\s+$magic" "$work/dll.txt"'
check "export directory name is ZQ_IOC.dll" \
    grep -qE '^Name\s+[0-9a-f]+ ZQ_IOC\.dll$' "$work/dll.txt"
if diff "$work/expected-flat.txt" "$work/exports-flat.txt" >"$work/flat.diff"; then
    pass "exactly the 40 plain flat names exported (no _ prefix, no @N)"
else
    fail "exactly the 40 plain flat names exported (no _ prefix, no @N)"
    sed 's/^/  /' "$work/flat.diff"
fi

# Class members, demangled: every public and protected member of the five
# classes, and nothing that belongs to no class of ours.
$mingw-c++filt -n <"$work/exports-class.txt" >"$work/exports-demangled.txt"
members=(
    "CZQ_Iocall::CZQ_Iocall()" "CZQ_Iocall::CZQ_Iocall(CZQ_Iocall const&)"
    "CZQ_Iocall::operator=(CZQ_Iocall const&)" "CZQ_Iocall::~CZQ_Iocall()"
    "CZQ_Iocall::CommDev()" "vtable for CZQ_Iocall"
    "CZQ_Ioctl::CZQ_Ioctl()" "CZQ_Ioctl::CZQ_Ioctl(CZQ_Ioctl const&)"
    "CZQ_Ioctl::operator=(CZQ_Ioctl const&)" "CZQ_Ioctl::~CZQ_Ioctl()" "vtable for CZQ_Ioctl"
    "CZQ_Ioctl::ChkIoctlData(unsigned char, unsigned char)"
    "CZQ_Ioctl::SetWarningOutMask()" "CZQ_Ioctl::GetWarningOutMask()"
)
for f in $flat_names; do
    case $f in InitIoctl | EndIoctl) continue ;; esac
    members+=("CZQ_Ioctl::$f(")
done
for c in CZQ_Volt CZQ_Fan CZQ_Temp; do
    members+=("$c::$c()" "$c::$c($c const&)" "$c::operator=($c const&)" "$c::~$c()"
        "$c::Calc(" "vtable for $c")
done
missing=0
for m in "${members[@]}"; do
    grep -qF -- "$m" "$work/exports-demangled.txt" || { echo "  missing: $m"; missing=1; }
done
check "class members of CZQ_Iocall, CZQ_Ioctl, CZQ_Volt, CZQ_Fan, CZQ_Temp exported" \
    test "$missing" -eq 0
if grep -vE '(^| )CZQ_(Iocall|Ioctl|Volt|Fan|Temp)\b' "$work/exports-demangled.txt" >"$work/stray.txt"; then
    fail "no exports beyond the flat functions and the classes"
    sed 's/^/  /' "$work/stray.txt"
else
    pass "no exports beyond the flat functions and the classes"
fi

# Exactly the members of the interface, in the GCC C++ ABI: the private
# helpers of the request pattern are no members, and there is no run-time
# type information.
if diff "$repo/tests/wine/exports-mingw.txt" <(LC_ALL=C sort "$work/exports-class.txt") >"$work/class.diff"; then
    pass "class exports are exactly the interface's members (exports-mingw.txt)"
else
    fail "class exports are exactly the interface's members (exports-mingw.txt)"
    sed 's/^/  /' "$work/class.diff"
fi

# Imports: DLL names, then the members of the KERNEL32.dll block. The DLL
# links no C run time.
grep -E '^\s*DLL Name:' "$work/dll.txt" | awk '{print $3}' | sort >"$work/imports.txt"
check "imports only KERNEL32.dll" diff <(printf 'KERNEL32.dll\n') "$work/imports.txt"
sed -n '/^\s*DLL Name: KERNEL32.dll/,/^$/p' "$work/dll.txt" |
    awk 'NR > 2 && NF >= 3 {print $3}' >"$work/kernel32.txt"
check "at most 10 KERNEL32 functions imported ($(wc -l <"$work/kernel32.txt"))" \
    test "$(wc -l <"$work/kernel32.txt")" -le 10
missing=0
for k in CreateFileA DeviceIoControl CloseHandle GetLastError Sleep; do
    grep -qx "$k" "$work/kernel32.txt" || { echo "  $k not imported by name"; missing=1; }
done
check "CreateFileA, DeviceIoControl, CloseHandle, GetLastError, Sleep imported by name from KERNEL32.dll" \
    test "$missing" -eq 0

# The import library: a C link name with @N for every flat function, an
# import of the plain name from ZQ_IOC.dll in the programs linked with it.
implib=$build/lib/libZQ_IOC.dll.a
if [ -f "$implib" ]; then
    $mingw-nm "$implib" 2>/dev/null | awk '$2 == "I" || $2 == "T" {print $3}' >"$work/implib.txt"
    missing=0
    # i386 link names carry the C underscore, stdcall ones their @N too;
    # x86-64 names carry neither.
    if [ "$bits" = 32 ]; then flat_link='__imp__%s@[0-9]+' class_link=__imp___ZN9CZQ_IoctlC1Ev
    else flat_link='__imp_%s' class_link=__imp__ZN9CZQ_IoctlC1Ev
    fi
    for f in $flat_names; do
        # shellcheck disable=SC2059
        grep -qE "^$(printf "$flat_link" "$f")$" "$work/implib.txt" || { echo "  no link name for $f"; missing=1; }
    done
    grep -qx "$class_link" "$work/implib.txt" || { echo "  no CZQ_Ioctl constructor"; missing=1; }
    check "import library has the flat link names of this architecture and the class members" \
        test "$missing" -eq 0
else
    fail "import library $implib exists"
fi
for exe in zq_link_test zq_classes_test; do
    if [ -f "$bin/$exe.exe" ]; then
        $objdump -p "$bin/$exe.exe" | sed -n '/^\s*DLL Name: ZQ_IOC.dll/,/^$/p' |
            awk 'NR > 2 && NF >= 3 {print $3}' >"$work/$exe-imports.txt"
        check "$exe.exe imports plain names from ZQ_IOC.dll" \
            eval '[ -s "$work/$exe-imports.txt" ] && ! grep -qE "@|^_[^Z]" "$work/$exe-imports.txt"'
    else
        fail "$exe.exe built"
    fi
done

# ---- 2. install and find_package ------------------------------------------

install_dir=$work/install
if cmake --install "$build" --prefix "$install_dir" >"$work/install.log" 2>&1; then
    missing=0
    for f in bin/ZQ_IOC.dll lib/libZQ_IOC.dll.a include/zq_platform.h include/zq_ioctl.h \
        include/zq_convert.h include/zq_ioc.h lib/cmake/ZQ_IOC/ZQ_IOCConfig.cmake \
        lib/cmake/ZQ_IOC/ZQ_IOCConfigVersion.cmake; do
        [ -f "$install_dir/$f" ] || { echo "  missing $f"; missing=1; }
    done
    [ ! -e "$install_dir/include/zq_native_kernel.h" ] || { echo "  native header installed"; missing=1; }
    check "cmake --install lays out bin/, lib/, include/ and lib/cmake/ZQ_IOC" test "$missing" -eq 0
else
    fail "cmake --install"
    sed 's/^/  /' "$work/install.log"
fi
consumer=$work/consumer
# The toolchain re-roots package searches under the MinGW sysroot, so a
# prefix elsewhere is named through ZQ_IOC_DIR or CMAKE_FIND_ROOT_PATH.
# configure_consumer DIR TOOLCHAIN ARGS...: configures the consumer project.
configure_consumer() {
    local dir=$1 tc=$2
    shift 2
    rm -rf "$dir"
    cmake -S "$repo/tests/wine/consumer" -B "$dir" \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-$tc.cmake" \
        -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1
}
if configure_consumer "$consumer" "$toolchain" -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC" &&
    cmake --build "$consumer" >>"$consumer.log" 2>&1; then
    pass "find_package(ZQ_IOC) consumer (C and C++) configures and builds"
    cp "$install_dir/bin/ZQ_IOC.dll" "$consumer/"
else
    fail "find_package(ZQ_IOC) consumer (C and C++) configures and builds"
    tail -n 20 "$consumer.log" | sed 's/^/  /'
fi
check "the package says it holds $toolchain" grep -qx -- "-- ZQ_IOC 1.0.0 for $toolchain" "$consumer.log"
# A consumer of the other pointer size must not take this package, even
# when it names its folder.
if configure_consumer "$work/consumer-other" "$other_toolchain" -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC"; then
    fail "a consumer built for $other_toolchain refuses the $toolchain package"
else
    check "a consumer built for $other_toolchain refuses the $toolchain package (version file: ${bits}bit)" \
        grep -q "ZQ_IOCConfig.cmake, version: 1.0.0 (${bits}bit)" "$work/consumer-other.log"
fi
# With a build of the other architecture, both installs on one search path,
# this architecture's last: each consumer passes over the other's package.
peer=${ZQ_PEER_BUILD:-}
if [ -n "$peer" ]; then
    peer_install=$work/install-peer
    if cmake --install "$peer" --prefix "$peer_install" >"$work/install-peer.log" 2>&1; then
        for pair in "$toolchain:$peer_install;$install_dir:$install_dir" \
            "$other_toolchain:$install_dir;$peer_install:$peer_install"; do
            tc=${pair%%:*} rest=${pair#*:}
            roots=${rest%%:*} want=${rest#*:}
            dir=$work/consumer-search-$tc
            if configure_consumer "$dir" "$tc" -DCMAKE_FIND_ROOT_PATH="$roots" &&
                cmake --build "$dir" >>"$dir.log" 2>&1; then
                found=$(sed -n 's/^ZQ_IOC_DIR:PATH=//p' "$dir/CMakeCache.txt")
                check "with both installs on the search path, a consumer built for $tc finds and links the $tc package" \
                    test "$found" = "$want/lib/cmake/ZQ_IOC"
            else
                fail "with both installs on the search path, a consumer built for $tc configures and builds"
                tail -n 20 "$dir.log" | sed 's/^/  /'
            fi
        done
    else
        fail "cmake --install of the peer build $peer"
    fi
fi

# ---- Wine -------------------------------------------------------------------

if ! command -v wine >/dev/null; then
    fail "wine installed (apt-get install wine wine32:i386)"
    finish
fi

log=$work/session.log
server_running() { # this prefix's persistent server (status 3: none)
    timeout -k 5 60 "$session_script" status >>"$log" 2>&1
    [ $? -ne 3 ]
}
end_session() {
    if [ -x "$session_script" ]; then
        timeout -k 5 60 "$session_script" stop >>"$log" 2>&1
    else
        timeout -k 5 30 wineserver -k >>"$log" 2>&1
        timeout -k 5 30 wineserver -w >>"$log" 2>&1
    fi
}
# A session without the driver. Wine's background processes inherit the
# output of the program that starts them and outlive it, so the session is
# started with its output in the log before any program's output is taken.
start_bare_session() {
    server_running && end_session
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$(dirname "$WINEPREFIX")"
        # The same prefix serves the driver session afterwards.
        WINEARCH=$wine_arch timeout -k 5 180 wineboot -i </dev/null >>"$log" 2>&1 || return 1
        # A crash prints a backtrace and exits instead of opening a dialog.
        timeout -k 5 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
            /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 || return 1
        timeout -k 5 60 wineserver -w
    fi
    wineserver -p >>"$log" 2>&1 || return 1
    timeout -k 5 120 wine wineboot </dev/null >>"$log" 2>&1
}

# run_program NAME EXE ARGS...: runs a Windows program with a time limit and
# takes its "N passed, N failed" line; a program that prints none, or exits
# non-zero with no failure counted, counts as one failure.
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
    run_program classes-absent "$bin/zq_classes_test.exe" absent
    run_simple consumer-c "installed package: C consumer, no driver" "$consumer/consumer_c.exe"
    run_simple consumer-cpp "installed package: C++ consumer, no driver" "$consumer/consumer_cpp.exe"
else
    fail "Wine session without the driver starts (see $log)"
fi

# ---- 4. the simulated driver -----------------------------------------------

if [ ! -x "$session_script" ]; then
    fail "scripts/wine-session.sh present: driver tests not run"
elif [ ! -f "$ZQ_DRIVER_DIR/zqgauge.sys" ] || [ ! -f "$bin/zqsimctl.exe" ]; then
    fail "zqgauge.sys in $ZQ_DRIVER_DIR and zqsimctl.exe in $bin built: driver tests not run"
elif timeout -k 5 180 "$session_script" start >>"$log" 2>&1; then
    run_program flat-session "$bin/zq_flat_test.exe" session
    run_program link-session "$bin/zq_link_test.exe" session
    run_program classes-session "$bin/zq_classes_test.exe" session
    run_program access-session "$bin/zq_access_test.exe" session
else
    fail "Wine session with the simulated driver starts (see $log)"
    tail -n 20 "$log" | sed 's/^/  /'
fi
end_session

finish
