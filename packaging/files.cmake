# Writes the package's file fragment from a staged install tree (cmake -P).
# STAGE holds one folder per install component (cmake --install --component
# C --prefix STAGE/C); every file in it becomes one MSI component, the file
# its key path, under the same relative path below INSTALLDIR (or below the
# folder ROOTS names for it), and each install component becomes the
# component group Files.<C> that a feature takes. Nothing here lists files:
# what cmake --install lays out is what the package carries.
#
# In:  STAGE; COMPONENTS (list); OUT; SOURCE_VAR (the wixl variable that
#      names STAGE, without $()); SERVICES (optional list of
#      RELATIVE_PATH=INCLUDE_NAME: the service entries, a WiX include file
#      on wixl's -I path, that go into that file's component); ROOTS
#      (optional list of COMPONENT=DIRECTORY_ID: that component's files go
#      below that folder, e.g. System64Folder, instead of INSTALLDIR);
#      WIN64 (ON for a 64-bit package: its components are 64-bit, except
#      those of WIN32_COMPONENTS, the 32-bit files it also carries);
#      GUID_SALT (optional text that goes into every component GUID: each
#      package platform has components of its own, as its files have other
#      paths). Lists take ; or , between items.
#
# Identifiers come from the relative path (bin/ZQ_IOC.dll -> bin.ZQ_IOC.dll;
# below another root, prefixed with its folder: SystemFolder.ZQ_IOC.dll) and
# component GUIDs are derived from it, so a file keeps its component from
# one version to the next.
cmake_policy(VERSION 3.25)
foreach(var STAGE COMPONENTS OUT SOURCE_VAR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "files.cmake: ${var} not set")
  endif()
endforeach()

foreach(list COMPONENTS SERVICES ROOTS WIN32_COMPONENTS)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()
if(WIN64)
  set(win64 yes)
else()
  set(win64 no)
endif()

# A fixed namespace for the component GUIDs (not the UpgradeCode: the two
# have different jobs).
set(guid_namespace "5f0c2b8e-7a1d-4e36-9c52-3b8e4d1a6f07")

# MSI identifiers: letters, digits, _ and ., at most 72 (70 here, leaving
# room for the "c." of a component), not starting with a digit or a dot.
function(msi_id out prefix path)
  string(REPLACE "/" "." id "${path}")
  string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" id "${id}")
  if(id MATCHES "^[0-9.]")
    set(id "_${id}")
  endif()
  set(id "${prefix}${id}")
  string(LENGTH "${id}" n)
  if(n GREATER 70)
    string(MD5 h "${path}")
    set(id "${prefix}h${h}")
  endif()
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

function(xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The root folder of each component, and the identifier prefix of its files.
foreach(comp IN LISTS COMPONENTS)
  set("root_of_${comp}" INSTALLDIR)
  set("prefix_of_${comp}" "")
endforeach()
foreach(entry IN LISTS ROOTS)
  if(NOT entry MATCHES "^([^=]+)=(.+)$" OR NOT CMAKE_MATCH_1 IN_LIST COMPONENTS)
    message(FATAL_ERROR "files.cmake: bad ROOTS entry ${entry}")
  endif()
  set("root_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  set("prefix_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}/")
endforeach()

set(service_paths "")
foreach(entry IN LISTS SERVICES)
  if(NOT entry MATCHES "^([^=]+)=(.+)$")
    message(FATAL_ERROR "files.cmake: bad SERVICES entry ${entry}")
  endif()
  list(APPEND service_paths "${CMAKE_MATCH_1}")
  set("service_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

# Every file of every component, and the union of their folders.
set(all_files "")
set(all_dirs "")
set(seen_ids "")
foreach(comp IN LISTS COMPONENTS)
  if(NOT IS_DIRECTORY "${STAGE}/${comp}")
    message(FATAL_ERROR "files.cmake: ${STAGE}/${comp} missing (component ${comp} not staged)")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}/${comp}" "${STAGE}/${comp}/*")
  if(files STREQUAL "")
    message(FATAL_ERROR "files.cmake: component ${comp} installs nothing")
  endif()
  list(SORT files)
  # A file's key: its path below its root, the root named unless INSTALLDIR.
  set(keys "")
  foreach(f IN LISTS files)
    set(k "${prefix_of_${comp}}${f}")
    if(k IN_LIST all_files)
      message(FATAL_ERROR "files.cmake: ${f} is installed by two components")
    endif()
    msi_id(id "" "${k}")
    if(id IN_LIST seen_ids)
      message(FATAL_ERROR "files.cmake: ${f} maps to identifier ${id} of another file")
    endif()
    list(APPEND seen_ids "${id}")
    list(APPEND all_files "${k}")
    list(APPEND keys "${k}")
    set("comp_of_${k}" "${comp}")
    set("path_of_${k}" "${f}")
    get_filename_component(d "${k}" DIRECTORY)
    while(NOT d STREQUAL "")
      list(APPEND all_dirs "${d}")
      get_filename_component(d "${d}" DIRECTORY)
    endwhile()
  endforeach()
  set("files_of_${comp}" "${keys}")
endforeach()
# The roots other than INSTALLDIR are folders of their own, not subfolders.
foreach(entry IN LISTS ROOTS)
  string(REGEX REPLACE "^[^=]+=" "" root "${entry}")
  list(REMOVE_ITEM all_dirs "${root}")
endforeach()
foreach(p IN LISTS service_paths)
  if(NOT p IN_LIST all_files)
    message(FATAL_ERROR "files.cmake: service file ${p} is not in the staged tree")
  endif()
endforeach()
list(REMOVE_DUPLICATES all_dirs)
list(SORT all_dirs)

# The folder tree, depth first; each folder holds its files' components.
set(xml "")
function(emit_dir dir depth)
  string(REPEAT "  " ${depth} pad)
  set(text "")
  foreach(f IN LISTS all_files)
    get_filename_component(fd "${f}" DIRECTORY)
    if(NOT fd STREQUAL dir)
      continue()
    endif()
    msi_id(fid "" "${f}")
    get_filename_component(name "${f}" NAME)
    string(UUID guid NAMESPACE ${guid_namespace} NAME "${GUID_SALT}${f}" TYPE SHA1 UPPER)
    xml_escape(ename "${name}")
    set(comp "${comp_of_${f}}")
    xml_escape(src "${comp}/${path_of_${f}}")
    set(bits "")
    if(WIN64 AND comp IN_LIST WIN32_COMPONENTS)
      set(bits " Win64=\"no\"")
    elseif(WIN64)
      set(bits " Win64=\"yes\"")
    endif()
    string(APPEND text "${pad}<Component Id=\"c.${fid}\" Guid=\"${guid}\"${bits}>\n")
    string(APPEND text "${pad}  <File Id=\"${fid}\" Name=\"${ename}\" KeyPath=\"yes\" Source=\"$(var.${SOURCE_VAR})/${src}\"/>\n")
    if(DEFINED "service_of_${f}")
      string(APPEND text "${pad}  <?include ${service_of_${f}}?>\n")
    endif()
    string(APPEND text "${pad}</Component>\n")
  endforeach()
  foreach(sub IN LISTS all_dirs)
    get_filename_component(parent "${sub}" DIRECTORY)
    if(NOT parent STREQUAL dir)
      continue()
    endif()
    msi_id(did "d." "${sub}")
    get_filename_component(name "${sub}" NAME)
    xml_escape(ename "${name}")
    math(EXPR inner "${depth} + 1")
    emit_dir("${sub}" ${inner})
    string(APPEND text "${pad}<Directory Id=\"${did}\" Name=\"${ename}\">\n${dir_xml}${pad}</Directory>\n")
  endforeach()
  set(dir_xml "${text}" PARENT_SCOPE)
endfunction()
emit_dir("" 3)
set(install_xml "${dir_xml}")
set(roots_xml "")
foreach(entry IN LISTS ROOTS)
  string(REGEX REPLACE "^[^=]+=" "" root "${entry}")
  emit_dir("${root}" 3)
  string(APPEND roots_xml "  <Fragment>\n    <DirectoryRef Id=\"${root}\">\n${dir_xml}    </DirectoryRef>\n  </Fragment>\n")
endforeach()

set(groups "")
foreach(comp IN LISTS COMPONENTS)
  string(APPEND groups "  <Fragment>\n    <ComponentGroup Id=\"Files.${comp}\">\n")
  foreach(f IN LISTS files_of_${comp})
    msi_id(fid "" "${f}")
    string(APPEND groups "      <ComponentRef Id=\"c.${fid}\"/>\n")
  endforeach()
  string(APPEND groups "    </ComponentGroup>\n  </Fragment>\n")
endforeach()

file(WRITE "${OUT}.tmp" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<!-- Written by packaging/files.cmake from the staged install tree. -->
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Fragment>
    <DirectoryRef Id=\"INSTALLDIR\">
${install_xml}    </DirectoryRef>
  </Fragment>
${roots_xml}${groups}</Wix>
")
file(RENAME "${OUT}.tmp" "${OUT}")
