# Module definitions and import libraries made from them. Included by the
# top CMakeLists.txt, by the installed package's stand-alone consumer
# (tests/wine-msvc/consumer), and in script mode (cmake -P) by
# ZQ_IOCImportLib.cmake, which uses the command builder only.

# zq_undecorated_def(OUT_VAR DEF NAME): writes DEF with the @N of its
# stdcall names removed to NAME in the current binary folder and sets OUT_VAR
# to its path. On x86-64 there is one calling convention and names carry no
# @N; lld-link matches plain names to decorated 32-bit symbols as well. The
# file is rewritten only when its text changes, so nothing relinks for a
# reconfigure.
function(zq_undecorated_def out_var def name)
  get_filename_component(def "${def}" ABSOLUTE)
  file(READ "${def}" text)
  string(REGEX REPLACE "@[0-9]+" "" text "${text}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# zq_dlltool_command(OUT_VAR DLLTOOL TOOL DEF DEF LIB LIB [MACHINE M]
#   [DLL NAME]): the command line that writes the import library LIB from the
# module definition DEF. -k: link names keep their @N, the names imported
# at run time are the plain ones. MACHINE for llvm-dlltool, which serves
# every architecture; DLL when DEF names none or another.
function(zq_dlltool_command out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DLLTOOL;DEF;LIB;MACHINE;DLL" "")
  foreach(req DLLTOOL DEF LIB)
    if(NOT arg_${req})
      message(FATAL_ERROR "zq_dlltool_command: ${req} not given")
    endif()
  endforeach()
  set(cmd "${arg_DLLTOOL}")
  if(arg_MACHINE)
    list(APPEND cmd -m ${arg_MACHINE})
  endif()
  list(APPEND cmd -k -d "${arg_DEF}" -l "${arg_LIB}")
  if(arg_DLL)
    list(APPEND cmd -D ${arg_DLL})
  endif()
  set(${out_var} "${cmd}" PARENT_SCOPE)
endfunction()

# zq_import_library(TARGET DEF DEF LIB LIB [COMMENT TEXT]): the import library
# LIB of the 32-bit module definition DEF for this build's architecture,
# made by ZQ_DLLTOOL (llvm-dlltool) at build time, and the custom TARGET that
# brings it up to date. There is no Windows SDK here: programs link such a
# library for the kernel functions they call.
function(zq_import_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEF;LIB;COMMENT" "")
  if(NOT ZQ_DLLTOOL)
    message(FATAL_ERROR "zq_import_library: ZQ_DLLTOOL not set (the Visual C++ toolchain file sets it)")
  endif()
  get_filename_component(def "${arg_DEF}" ABSOLUTE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    get_filename_component(stem "${def}" NAME_WE)
    zq_undecorated_def(def "${def}" ${stem}.x64.def)
    set(machine i386:x86-64)
  else()
    set(machine i386)
  endif()
  zq_dlltool_command(cmd DLLTOOL ${ZQ_DLLTOOL} MACHINE ${machine} DEF ${def} LIB ${arg_LIB})
  if(NOT arg_COMMENT)
    get_filename_component(arg_COMMENT "${arg_LIB}" NAME)
  endif()
  add_custom_command(OUTPUT ${arg_LIB} COMMAND ${cmd} DEPENDS ${def}
    COMMENT "${arg_COMMENT}" VERBATIM)
  add_custom_target(${target} DEPENDS ${arg_LIB})
endfunction()
