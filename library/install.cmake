# Import library, install layout and CMake package of ZQ_IOC.dll (Windows).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(ZQ_IOC PROPERTIES
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

# On x86-64 the names carry no @N, and ld's own import library is right.
if(NOT MSVC AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(NOT CMAKE_DLLTOOL)
    find_program(CMAKE_DLLTOOL NAMES ${ZQ_MINGW_PREFIX}-dlltool dlltool REQUIRED)
  endif()
  if(NOT CMAKE_OBJDUMP)
    find_program(CMAKE_OBJDUMP NAMES ${ZQ_MINGW_PREFIX}-objdump objdump REQUIRED)
  endif()

  # Replaces the import library ld wrote with one that binds the plain names
  # (see cmake/ZQ_IOCImportLib.cmake), so in-tree users, the install and the
  # package all link against the same file.
  add_custom_command(TARGET ZQ_IOC POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -DDLL=$<TARGET_FILE:ZQ_IOC>
      -DDEF=${CMAKE_CURRENT_SOURCE_DIR}/ZQ_IOC.def
      -DOUT_DEF=${CMAKE_CURRENT_BINARY_DIR}/ZQ_IOC.implib.def
      -DIMPLIB=$<TARGET_LINKER_FILE:ZQ_IOC>
      -DOBJDUMP=${CMAKE_OBJDUMP}
      -DDLLTOOL=${CMAKE_DLLTOOL}
      -P ${PROJECT_SOURCE_DIR}/cmake/ZQ_IOCImportLib.cmake
    COMMENT "Import library of ZQ_IOC.dll with the plain stdcall names"
    VERBATIM)
endif()

# Components: Runtime (what a program needs to run) and SDK (what it needs to
# build); the Windows installer's features are made from them.
install(TARGETS ZQ_IOC EXPORT ZQ_IOCTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT SDK
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT SDK)
if(MSVC)
  install(FILES $<TARGET_PDB_FILE:ZQ_IOC> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT SDK)
endif()
# The public headers; platform/native belongs to the native test build only.
# zqmon_heartbeat.h is the C client of zqmon's heartbeat pipe (header only).
install(FILES
  include/zq_platform.h include/zq_ioctl.h include/zq_convert.h include/zq_ioc.h
  include/zqmon_heartbeat.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT SDK)

if(MSVC)
  set(ZQ_IOC_CXX_ABI MSVC)
else()
  set(ZQ_IOC_CXX_ABI GNU)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZQ_IOC_ARCHITECTURE x86_64)
  set(ZQ_IOC_BITS 64)
else()
  set(ZQ_IOC_ARCHITECTURE i686)
  set(ZQ_IOC_BITS 32)
endif()
# What this build is, for the installer build of another tree that carries
# its install (packaging/msi-builds.cmake reads them from this cache).
set(ZQ_IOC_BUILD_ARCHITECTURE ${ZQ_IOC_ARCHITECTURE} CACHE INTERNAL "Architecture of this ZQ_IOC.dll")
set(ZQ_IOC_BUILD_CXX_ABI ${ZQ_IOC_CXX_ABI} CACHE INTERNAL "C++ ABI of this ZQ_IOC.dll's classes")
set(ZQ_IOC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZQ_IOC)
install(EXPORT ZQ_IOCTargets NAMESPACE ZQ_IOC:: DESTINATION ${ZQ_IOC_CMAKE_DIR} COMPONENT SDK)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZQ_IOCConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZQ_IOCConfig.cmake
  INSTALL_DESTINATION ${ZQ_IOC_CMAKE_DIR})
# A 32-bit DLL: a 64-bit consumer must not pick it up.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZQ_IOCConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/ZQ_IOCConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ZQ_IOCConfigVersion.cmake
  DESTINATION ${ZQ_IOC_CMAKE_DIR} COMPONENT SDK)
