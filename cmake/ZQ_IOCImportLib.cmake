# Run after ZQ_IOC.dll is linked (cmake -P). ld's own import library drops the
# @N of the stdcall names when the DLL is linked with --kill-at, so C callers
# could not link against it. This writes a module definition with the
# decorated flat names plus the class members the DLL exports, and rebuilds
# the import library from it with dlltool -k: link names keep @N, import
# names are the plain ones.
#
# In: DLL, DEF (the decorated flat names), OUT_DEF, IMPLIB, OBJDUMP, DLLTOOL.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ZQModuleDefs.cmake)
foreach(var DLL DEF OUT_DEF IMPLIB OBJDUMP DLLTOOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ZQ_IOCImportLib: ${var} not set")
  endif()
endforeach()

file(STRINGS "${DEF}" def_lines)
set(flat "")
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)@([0-9]+)[ \t]*$")
    list(APPEND flat "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
  endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ZQ_IOCImportLib: ${OBJDUMP} -p ${DLL} failed")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(.*)" _ "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${CMAKE_MATCH_1}")
set(exported "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  string(STRIP "${name}" name)
  list(APPEND exported "${name}")
endforeach()

set(text "LIBRARY \"ZQ_IOC.dll\"\nEXPORTS\n")
foreach(entry IN LISTS flat)
  string(REGEX REPLACE "@[0-9]+$" "" plain "${entry}")
  if(NOT plain IN_LIST exported)
    message(FATAL_ERROR "ZQ_IOCImportLib: ${DLL} does not export ${plain}")
  endif()
  string(APPEND text "    ${entry}\n")
endforeach()
foreach(name IN LISTS exported)
  # vtables, typeinfo objects and their names are data: importers take their
  # address through __imp_, and a code thunk would be wrong.
  if(name MATCHES "^_ZT[VIST]")
    string(APPEND text "    ${name} DATA\n")
  elseif(name MATCHES "^_Z")
    string(APPEND text "    ${name}\n")
  elseif(NOT name MATCHES "^[A-Za-z]")
    message(FATAL_ERROR "ZQ_IOCImportLib: unexpected export ${name}")
  endif()
endforeach()
file(WRITE "${OUT_DEF}" "${text}")

zq_dlltool_command(dlltool DLLTOOL "${DLLTOOL}" DEF "${OUT_DEF}" LIB "${IMPLIB}" DLL ZQ_IOC.dll)
execute_process(COMMAND ${dlltool} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ZQ_IOCImportLib: ${DLLTOOL} failed")
endif()
