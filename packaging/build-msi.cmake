# Builds the Windows installer from the CMake install tree (cmake -P).
#
#   cmake -DBUILD=<build dir> -DMSVC_BUILD=<build dir> -DSTAGE=<dir> -DVERSION=1.0.0
#         -DOUT=<x.msi> -P build-msi.cmake
#
# BUILD: the mingw-i686 build tree; each install component is staged from it
# into STAGE/<component>. MSVC_BUILD: the msvc-i686 build tree, whose whole
# install goes below msvc\ (STAGE/MsvcSDK/msvc): the Visual C++ flavour is
# a DLL of its own (its classes in that ABI), and its import library and PDB
# only fit that DLL, so it keeps its own prefix with its own CMake package.
# MSVC_BUILD_LOG: when given, MSVC_BUILD is first brought up to date
# (cmake --build), its output written there.
# Without BUILD, STAGE is taken as already staged (the tests build an older
# package from a changed copy that way).
# WIXL, MSIBUILD and MSIINFO name the tools (default: found on PATH).
cmake_policy(VERSION 3.25)
foreach(var STAGE VERSION OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "build-msi: ${var} not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "build-msi: VERSION ${VERSION} is not major.minor.patch")
endif()
set(here "${CMAKE_CURRENT_LIST_DIR}")

# Install components the package carries, each the files of one feature.
set(components Runtime SDK SimDriver MsvcSDK)
# Files whose component also registers a service (a WiX include file in this
# folder, found by wixl -I).
set(services "driver/zqgauge.sys=zqgauge-service.wxi")
foreach(tool WIXL MSIBUILD MSIINFO)
  string(TOLOWER ${tool} name)
  if(NOT ${tool})
    find_program(${tool} ${name})
  endif()
  if(NOT ${tool})
    message(FATAL_ERROR "build-msi: ${name} not found (Debian packages wixl and msitools)")
  endif()
endforeach()

# run(COMMAND...): runs in run_dir (default: here), stops the build on failure.
function(run)
  if(NOT run_dir)
    set(run_dir "${here}")
  endif()
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${run_dir}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "build-msi: ${cmd} failed:\n${out}")
  endif()
endfunction()

if(DEFINED BUILD)
  if(NOT MSVC_BUILD)
    message(FATAL_ERROR "build-msi: MSVC_BUILD not set (the msvc-i686 build; cmake -DZQ_MSVC_BUILD=...)")
  endif()
  if(NOT EXISTS "${MSVC_BUILD}/CMakeCache.txt")
    message(FATAL_ERROR "build-msi: ${MSVC_BUILD} is not a configured build (cmake --preset msvc-i686)")
  endif()
  if(MSVC_BUILD_LOG)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${MSVC_BUILD}" RESULT_VARIABLE rc
      OUTPUT_FILE "${MSVC_BUILD_LOG}" ERROR_FILE "${MSVC_BUILD_LOG}")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "build-msi: the build of ${MSVC_BUILD} failed (see ${MSVC_BUILD_LOG})")
    endif()
  endif()
  file(REMOVE_RECURSE "${STAGE}")
  foreach(comp IN LISTS components)
    run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${STAGE}/${comp}" --component ${comp})
  endforeach()
  # Everything a plain cmake --install lays out must be in some packaged
  # component, or the package would silently lack it.
  set(full "${STAGE}/.full")
  run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${full}")
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${full}" "${full}/*")
  foreach(f IN LISTS installed)
    set(found FALSE)
    foreach(comp IN LISTS components)
      if(EXISTS "${STAGE}/${comp}/${f}")
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "build-msi: cmake --install installs ${f}, which no packaged component holds")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${full}")
  run(${CMAKE_COMMAND} --install "${MSVC_BUILD}" --prefix "${STAGE}/MsvcSDK/msvc")
endif()

get_filename_component(out_dir "${OUT}" DIRECTORY)
set(work "${out_dir}/msi-work")
file(MAKE_DIRECTORY "${work}")
# Lists go over as comma-separated text: run() would split them.
string(REPLACE ";" "," comp_arg "${components}")
string(REPLACE ";" "," svc_arg "${services}")
run(${CMAKE_COMMAND} -DSTAGE=${STAGE} -DCOMPONENTS=${comp_arg} -DOUT=${work}/files.wxs
  -DSOURCE_VAR=StageDir -DSERVICES=${svc_arg} -P ${here}/files.cmake)

# Written under a temporary name and renamed when complete: a failed build
# leaves no package that looks finished.
set(tmp "${OUT}.tmp")
file(REMOVE "${tmp}")
# wixl takes no absolute Source paths: the stage is named relative to the
# folder of the fragment that names it, which is also where wixl runs.
file(RELATIVE_PATH stage_rel "${work}" "${STAGE}")
set(run_dir "${work}")
run(${WIXL} -a x86 -D Version=${VERSION} -D StageDir=${stage_rel} -I ${here}
  -o ${tmp} ${here}/ZQ_IOC.wxs ${work}/files.wxs)
# What wixl 0.101 cannot write, set in the finished database: fixup(TABLE
# SQL ROW) runs one SQL update, then msiinfo's export of TABLE must match the
# regular expression ROW.
function(fixup table sql row)
  # Not through run(): the SQL may hold semicolons.
  execute_process(COMMAND ${MSIBUILD} ${tmp} -q "${sql}" RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "build-msi: msibuild -q \"${sql}\" failed:\n${out}")
  endif()
  execute_process(COMMAND ${MSIINFO} export ${tmp} ${table} OUTPUT_VARIABLE rows RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT rows MATCHES "${row}")
    message(FATAL_ERROR "build-msi: ${sql} did not take effect in ${tmp}")
  endif()
endfunction()
# zqgauge is a kernel driver (type 1): wixl knows user-mode types only.
fixup(ServiceInstall "UPDATE ServiceInstall SET ServiceType = 1 WHERE ServiceInstall = 'zqgauge'"
  "\nzqgauge\t[^\t]*\t[^\t]*\t1\t")
# The action that unregisters zqmon runs in the rollback script (18 exe from
# an installed file + 64 exit ignored + 256|1024 rollback + 2048 no
# impersonation): wixl has no rollback kind.
fixup(CustomAction "UPDATE CustomAction SET Type = 3410 WHERE Action = 'UnregisterZqmonService'"
  "\nUnregisterZqmonService\t3410\t")
# The service's options are secure properties, so that they reach the
# installation's server side also when a user's install is elevated: wixl
# lists only its own upgrade properties.
set(secure "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;ZQMON_INTERVAL;ZQMON_KEEPALIVE;ZQMON_TEXTFILE")
fixup(Property "UPDATE Property SET Value = '${secure}' WHERE Property = 'SecureCustomProperties'"
  "\nSecureCustomProperties\t${secure}\n")
unset(run_dir)
file(RENAME "${tmp}" "${OUT}")
message(STATUS "build-msi: ${OUT}")
