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
# Working folder build/tests/wine-msvc (wine-msvc-x64 for x86-64).
# Environment: ZQ_WINEPREFIX (default the working folder's prefix), created
# when missing.
set -u
# shellcheck source=tests/lib/dll.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/dll.sh"
build=$(realpath -m "${1:-$repo/build/msvc-i686}")
mingw_build=$(realpath -m "${2:-$repo/build/mingw-i686}")
dll=$build/bin/ZQ_IOC.dll
# The architecture is the DLL's; the names of its members follow it (this,
# pointers and references carry E, the 64-bit qualifier, on x86-64).
flavour_name wine-msvc wine-msvc-x64 wine-msvc "$dll"
suite_init "$suite_name"
# shellcheck disable=SC2034 # magic is read in the eval'd check of the shape
if [ "$native_arch" = win64 ]; then
    arch=x86_64 magic="020b\s+\(PE32\+\)" machine=IMAGE_FILE_MACHINE_AMD64
    objdump=x86_64-w64-mingw32-objdump exports_list=exports-msvc-x64.txt
    flat_link='__imp_%s' ctor_link='__imp_??0CZQ_Ioctl@@QEAA@XZ'
    temp_member='?GetCurrentTemp@CZQ_Ioctl@@QEAAHHPEAH@Z'
else
    arch=i686 magic="010b\s+\(PE32\)" machine=IMAGE_FILE_MACHINE_I386
    objdump=i686-w64-mingw32-objdump exports_list=exports-msvc.txt
    flat_link='__imp__%s@[0-9]+' ctor_link='__imp_??0CZQ_Ioctl@@QAE@XZ'
    temp_member='?GetCurrentTemp@CZQ_Ioctl@@QAEHHPAH@Z'
fi
# This DLL beside the test programs, the driver and zqsimctl.
wine_init "$work/bin" "$native_arch"
mkdir -p "$bin"
# The LLVM tools of the folder the build was configured with.
llvm=$(sed -n 's/^ZQ_LLVM_ROOT:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)/bin
[ "$llvm" != /bin ] || llvm=/usr/lib/llvm-14/bin
suite_build_hint="cmake --preset msvc-$arch && cmake --build --preset msvc-$arch"
require_built "" "$dll"

# ---- 1. shape ---------------------------------------------------------------

$objdump -p "$dll" >"$work/dll.txt" 2>&1
$llvm/llvm-readobj --coff-exports "$dll" | sed -n 's/^ *Name: \(..*\)$/\1/p' >"$work/exports.txt"
grep -v '^?' "$work/exports.txt" | LC_ALL=C sort >"$work/exports-flat.txt"
grep '^?' "$work/exports.txt" | LC_ALL=C sort >"$work/exports-class.txt"

check "$machine DLL" \
    eval 'grep -qE "^Magic\s+$magic" "$work/dll.txt" && $llvm/llvm-readobj --file-headers "$dll" | grep -q $machine'
check_export_name
check_flat_exports "$work/exports-flat.txt"
# The members of the interface under their Visual C++ decorated names, e.g.
# ?GetCurrentTemp@CZQ_Ioctl@@QAEHHPAH@Z and the vftable ??_7CZQ_Ioctl@@6B@.
same_list "class exports are exactly the interface's members, decorated ($exports_list)" \
    "$repo/tests/wine-msvc/$exports_list" "$work/exports-class.txt"

kernel32_imports
check "the five kernel functions imported by name, at most 10 in all ($(wc -l <"$work/kernel32.txt"))" \
    eval '[ "$missing" -eq 0 ] && [ "$(wc -l <"$work/kernel32.txt")" -le 10 ]'

implib=$build/lib/ZQ_IOC.lib
$llvm/llvm-nm "$implib" 2>/dev/null | awk '{print $NF}' >"$work/implib.txt"
check_implib "ZQ_IOC.lib has the flat link names of this architecture and the class members" \
    "$implib" "$flat_link" "$ctor_link"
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
check_installed "cmake --install lays out bin/ (DLL, PDB), lib/ZQ_IOC.lib, include/, lib/cmake/ZQ_IOC" \
    bin/ZQ_IOC.dll bin/ZQ_IOC.pdb lib/ZQ_IOC.lib include/zq_platform.h include/zq_ioctl.h \
    include/zq_convert.h include/zq_ioc.h lib/cmake/ZQ_IOC/ZQ_IOCConfig.cmake \
    lib/cmake/ZQ_IOC/ZQ_IOCConfigVersion.cmake
consumer=$work/consumer
build_consumer "find_package(ZQ_IOC) clang-cl consumer (C and C++) configures and builds" "$consumer" \
    "$repo/tests/wine-msvc/consumer" "msvc-$arch" -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC"
# The classes of this package cannot link into a MinGW program, nor into a
# clang-cl program of the other pointer size.
refused_consumer "a MinGW consumer is turned away by the Visual C++ package" \
    "built for the MSVC C++ ABI" "$repo/tests/wine/consumer" "$work/mingw-consumer" \
    "mingw-$arch" -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC"
if [ "$arch" = x86_64 ]; then other=i686 bits=64; else other=x86_64 bits=32; fi
refused_consumer "a clang-cl consumer built for $other is turned away by the $arch package (${bits}bit)" \
    "ZQ_IOCConfig.cmake, version: 1.0.0 (${bits}bit)" "$repo/tests/wine-msvc/consumer" \
    "$work/other-consumer" "msvc-$other" -DZQ_IOC_DIR="$install_dir/lib/cmake/ZQ_IOC"

# ---- 3. and 4. under Wine ----------------------------------------------------

require_wine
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
cp "$dll" "$consumer/" 2>/dev/null
dll_under_wine "$bin/zq_msvc_classes_test.exe" "clang-cl "

finish
