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
#   tests/wine/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/wine (wine-x64 for an x86-64 build, wine-32on64
# for an i686 build in a win64 prefix).
#
# Environment:
#   ZQ_WINEARCH    the prefix: win32 (default for an i686 build) or win64
#                  (default for x86-64; an i686 build there runs as 32-bit
#                  programs do on 64-bit Windows, against the x86-64 driver)
#   ZQ_WINEPREFIX  default the working folder's prefix; created when missing
#   ZQ_DRIVER_DIR  the driver of the prefix's architecture (default BUILD_DIR/bin,
#                  or build/mingw-x86_64/bin for an i686 build in a win64 prefix)
#   ZQ_PEER_BUILD  a build of the other architecture, for the package checks
set -u
# shellcheck source=tests/lib/dll.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/dll.sh"
build=$(realpath -m "${1:-${ZQ_BUILD_DIR:-$repo/build/mingw-i686}}")
dll=$build/bin/ZQ_IOC.dll
flavour_name wine wine-x64 wine-32on64 "$dll"
suite_init "$suite_name"
case $native_arch in
win64)
    mingw=x86_64-w64-mingw32 toolchain=x86_64 other_toolchain=i686
    # shellcheck disable=SC2034 # magic is read in the eval'd check of the shape
    file_format=pei-x86-64 magic="020b\s+\(PE32\+\)" bits=64 ;;
*)
    mingw=i686-w64-mingw32 toolchain=i686 other_toolchain=x86_64
    # shellcheck disable=SC2034 # as above
    file_format=pei-i386 magic="010b\s+\(PE32\)" bits=32 ;;
esac
if [ "$wine_arch" = "$native_arch" ]; then
    export ZQ_DRIVER_DIR=${ZQ_DRIVER_DIR:-$build/bin}
else
    export ZQ_DRIVER_DIR=${ZQ_DRIVER_DIR:-$repo/build/mingw-x86_64/bin}
fi
wine_init "$build/bin"
objdump=$mingw-objdump
suite_build_hint="cmake --preset mingw-$toolchain -B $build && cmake --build $build"
require_built "" "$dll"

# ---- 1. shape ---------------------------------------------------------------

$objdump -p "$dll" >"$work/dll.txt" 2>&1
$objdump -f "$dll" >"$work/dll-f.txt" 2>&1
# Export names: the rows of the name pointer table.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/dll.txt" |
    sed -nE 's/^\s*\[ *[0-9]+\] (.*)$/\1/p' >"$work/exports.txt"
grep -v '^_Z' "$work/exports.txt" | LC_ALL=C sort >"$work/exports-flat.txt"
grep '^_Z' "$work/exports.txt" >"$work/exports-class.txt"

check "$file_format image (PE32 for 32 bits, PE32+ for 64)" \
    eval 'grep -q "file format $file_format" "$work/dll-f.txt" && grep -qE "^Magic\s+$magic" "$work/dll.txt"'
check_export_name
check_flat_exports "$work/exports-flat.txt"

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
same_list "class exports are exactly the interface's members (exports-mingw.txt)" \
    "$repo/tests/wine/exports-mingw.txt" <(LC_ALL=C sort "$work/exports-class.txt")

# Imports: DLL names, then the members of the KERNEL32.dll block. The DLL
# links no C run time.
kernel32_imports
check "at most 10 KERNEL32 functions imported ($(wc -l <"$work/kernel32.txt"))" \
    test "$(wc -l <"$work/kernel32.txt")" -le 10
check "CreateFileA, DeviceIoControl, CloseHandle, GetLastError, Sleep imported by name from KERNEL32.dll" \
    test "$missing" -eq 0

# The import library: a C link name with @N for every flat function, an
# import of the plain name from ZQ_IOC.dll in the programs linked with it.
# i386 link names carry the C underscore, stdcall ones their @N too; x86-64
# names carry neither.
implib=$build/lib/libZQ_IOC.dll.a
$mingw-nm "$implib" 2>/dev/null | awk '$2 == "I" || $2 == "T" {print $3}' >"$work/implib.txt"
if [ "$bits" = 32 ]; then
    check_implib "import library has the flat link names of this architecture and the class members" \
        "$implib" '__imp__%s@[0-9]+' __imp___ZN9CZQ_IoctlC1Ev
else
    check_implib "import library has the flat link names of this architecture and the class members" \
        "$implib" '__imp_%s' __imp__ZN9CZQ_IoctlC1Ev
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
check_installed "cmake --install lays out bin/, lib/, include/ and lib/cmake/ZQ_IOC" \
    bin/ZQ_IOC.dll lib/libZQ_IOC.dll.a include/zq_platform.h include/zq_ioctl.h \
    include/zq_convert.h include/zq_ioc.h lib/cmake/ZQ_IOC/ZQ_IOCConfig.cmake \
    lib/cmake/ZQ_IOC/ZQ_IOCConfigVersion.cmake
consumer=$work/consumer
# The toolchain re-roots package searches under the MinGW sysroot, so a
# prefix elsewhere is named through ZQ_IOC_DIR or CMAKE_FIND_ROOT_PATH.
build_consumer "find_package(ZQ_IOC) consumer (C and C++) configures and builds" "$consumer" \
    "$repo/tests/wine/consumer" "mingw-$toolchain" -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC" &&
    cp "$install_dir/bin/ZQ_IOC.dll" "$consumer/"
check "the package says it holds $toolchain" grep -qx -- "-- ZQ_IOC 1.0.0 for $toolchain" "$consumer.log"
# A consumer of the other pointer size must not take this package, even
# when it names its folder.
refused_consumer "a consumer built for $other_toolchain refuses the $toolchain package (version file: ${bits}bit)" \
    "ZQ_IOCConfig.cmake, version: 1.0.0 (${bits}bit)" "$repo/tests/wine/consumer" \
    "$work/consumer-other" "mingw-$other_toolchain" -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC" \
    -DCMAKE_BUILD_TYPE=Release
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
            if build_consumer "with both installs on the search path, a consumer built for $tc configures and builds" \
                "$dir" "$repo/tests/wine/consumer" "mingw-$tc" -DCMAKE_FIND_ROOT_PATH="$roots"; then
                found=$(sed -n 's/^ZQ_IOC_DIR:PATH=//p' "$dir/CMakeCache.txt")
                check "with both installs on the search path, a consumer built for $tc finds and links the $tc package" \
                    test "$found" = "$want/lib/cmake/ZQ_IOC"
            fi
        done
    else
        fail "cmake --install of the peer build $peer"
    fi
fi

# ---- 3. and 4. under Wine ----------------------------------------------------

require_wine
dll_under_wine "$bin/zq_classes_test.exe" "" "$bin/zq_access_test.exe"

finish
