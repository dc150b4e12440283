# The builds a package is made from, and the check that each is the one it
# must be. Included by CMakeLists.txt (at configure time) and by
# build-msi.cmake (when the package is built); also runs on its own:
#
#   cmake -DDIR=<build dir> -DARCH=i686|x86_64 -DABI=GNU|MSVC -DPRESET=<name>
#         -DWHAT=<text> -P msi-builds.cmake
#
# A build says what it is in its cache (ZQ_IOC_BUILD_ARCHITECTURE and
# ZQ_IOC_BUILD_CXX_ABI, written by library/install.cmake), so a folder of
# another preset is told apart whatever its name.

# zq_msi_package_of(ARCH OUT_PLATFORM): the package platform of a build's
# architecture: x86 for i686, x64 for x86_64.
function(zq_msi_package_of arch out)
  if(arch STREQUAL "i686")
    set(${out} x86 PARENT_SCOPE)
  elseif(arch STREQUAL "x86_64")
    set(${out} x64 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "msi: no package for the architecture '${arch}' (i686 or x86_64)")
  endif()
endfunction()

# zq_msi_build_kind(DIR OUT): "ARCH ABI" of the configured build in DIR
# ("x86_64 MSVC"), or "" when DIR holds no configured build (or one whose
# configure failed).
function(zq_msi_build_kind dir out)
  set(kind "")
  if(EXISTS "${dir}/CMakeCache.txt")
    file(STRINGS "${dir}/CMakeCache.txt" arch REGEX "^ZQ_IOC_BUILD_ARCHITECTURE:INTERNAL=")
    file(STRINGS "${dir}/CMakeCache.txt" abi REGEX "^ZQ_IOC_BUILD_CXX_ABI:INTERNAL=")
    string(REGEX REPLACE "^[^=]*=" "" arch "${arch}")
    string(REGEX REPLACE "^[^=]*=" "" abi "${abi}")
    # A configure that stopped before the library wrote nothing.
    if(NOT arch STREQUAL "")
      set(kind "${arch} ${abi}")
    endif()
  endif()
  set(${out} "${kind}" PARENT_SCOPE)
endfunction()

# zq_msi_check_build(WHAT DIR ARCH ABI PRESET REQUIRED): DIR must be the
# ARCH build of the ABI flavour, which preset PRESET makes. A folder of
# another kind stops with one line. A folder that is not configured (yet)
# stops with one line only when REQUIRED is true (the package build); at
# configure time the other preset may simply not have been configured yet.
function(zq_msi_check_build what dir arch abi preset required)
  if(dir STREQUAL "")
    message(FATAL_ERROR "msi: ${what} not named: configure with the preset (cmake --preset ...) or -D...=build/${preset}")
  endif()
  zq_msi_build_kind("${dir}" kind)
  if(kind STREQUAL "")
    if(required)
      message(FATAL_ERROR "msi: ${what} ${dir} is not configured (cmake --preset ${preset})")
    endif()
    return()
  endif()
  if(NOT kind STREQUAL "${arch} ${abi}")
    message(FATAL_ERROR "msi: ${what} ${dir} is a ${kind} build, not the ${arch} ${abi} one (cmake --preset ${preset})")
  endif()
endfunction()

# zq_msi_peer_builds(ARCH OUT): the builds a package of a build of ARCH
# carries besides that build, as a list of VARIABLE|ARCH|ABI|PRESET|TEXT.
# The x86 package: the Visual C++ flavour of the same architecture. The x64
# package also the 32-bit pair: its DLL goes into the 32-bit system folder,
# its SDK below x86\, so that 32-bit programs on a 64-bit PC are served too.
function(zq_msi_peer_builds arch out)
  if(arch STREQUAL "i686")
    set(list "ZQ_MSVC_BUILD|i686|MSVC|msvc-i686|the Visual C++ build (ZQ_MSVC_BUILD)")
  else()
    set(list
      "ZQ_MSVC_BUILD|x86_64|MSVC|msvc-x86_64|the Visual C++ build (ZQ_MSVC_BUILD)"
      "ZQ_PEER_BUILD|i686|GNU|mingw-i686|the 32-bit MinGW build (ZQ_PEER_BUILD)"
      "ZQ_MSVC_PEER_BUILD|i686|MSVC|msvc-i686|the 32-bit Visual C++ build (ZQ_MSVC_PEER_BUILD)")
  endif()
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zq_msi_check_build("${WHAT}" "${DIR}" "${ARCH}" "${ABI}" "${PRESET}" TRUE)
  message(STATUS "msi: ${DIR} is the ${ARCH} ${ABI} build")
endif()
