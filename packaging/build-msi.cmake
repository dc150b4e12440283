# Builds a Windows installer from CMake install trees (cmake -P).
#
#   cmake -DBUILD=<build dir> -DPLATFORM=x86|x64 -DZQ_MSVC_BUILD=<dir>
#         [-DZQ_PEER_BUILD=<dir> -DZQ_MSVC_PEER_BUILD=<dir>] -DACTIONS=<dll>
#         -DSTAGE=<dir> -DVERSION=1.0.0 -DOUT=<x.msi> -P build-msi.cmake
#
# BUILD: the MinGW build of the package's platform (mingw-i686 for x86,
# mingw-x86_64 for x64); each of its install components is staged into
# STAGE/<component>. The builds msi-builds.cmake names for the platform are
# checked to be what they must be, brought up to date (their output in
# PEER_BUILD_LOG) and staged as well: the Visual C++ flavour's whole install
# below msvc\ (STAGE/MsvcSDK/msvc; its import library and PDB only fit its
# own DLL, so it keeps its own prefix with its own CMake package); for x64
# the 32-bit MinGW SDK below x86\ (STAGE/SDK32/x86) and the 32-bit Visual C++
# one below x86\msvc\ (STAGE/MsvcSDK32/x86/msvc). ZQ_IOC.dll goes into the
# system folders as well: STAGE/System (the 32-bit one) and, for x64,
# STAGE/System64. ACTIONS: the package's custom action DLL, staged in
# STAGE/.actions.
# Without BUILD, STAGE is taken as already staged (the tests build an older
# package from a changed copy that way); PLATFORM is still needed.
# WIXL, MSIBUILD and MSIINFO name the tools (default: found on PATH).
cmake_policy(VERSION 3.25)
foreach(var STAGE VERSION OUT PLATFORM)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "build-msi: ${var} not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "build-msi: VERSION ${VERSION} is not major.minor.patch")
endif()
set(here "${CMAKE_CURRENT_LIST_DIR}")
include(${here}/msi-builds.cmake)
# The install folder's name and zqmon.exe's place in it, which contrib's
# files name.
include(${here}/layout.cmake)

# What differs between the two packages. Each has its own UpgradeCode and
# its own component GUIDs (their key paths differ: Program Files (x86) or
# Program Files, the 32-bit or the 64-bit registry); the x86 package keeps
# the ones it has always had.
set(x86_upgrade_code "E7DCAD72-7806-4446-9EBF-873E60312785")
set(x64_upgrade_code "5C855257-EC4C-4654-A70B-EF00CD511B78")
# A fixed namespace for the x64 package's GUIDs (files.cmake has its own).
set(x64_guid_namespace "bffe42fe-46c2-43cf-b237-120e12ac2c6e")
set(own_components InstallDir MonitorService Path Settings KeptSDK KeptSimDriver KeptMonitorService)
if(PLATFORM STREQUAL "x86")
  set(arch i686)
  set(upgrade_code ${x86_upgrade_code})
  set(program_files ProgramFilesFolder)
  set(win64 no)
  set(template "Intel;1033")
  set(guid_salt "")
  set(components Runtime SDK SimDriver MsvcSDK System)
  set(roots "System=SystemFolder")
  set(win32_components "")
  set(guid_InstallDir 3C0F6E2A-51B4-4D7C-9A18-6E2D0B7F4C95)
  set(guid_MonitorService 9B4E2D71-0C3A-4F58-8E16-5A7D9C2B3E40)
  set(guid_Path AFF1B7AD-53E2-4330-A73D-8793F5FE2DF7)
  set(guid_Settings EAD74001-40B0-4CF6-B098-1A5D4F1EB051)
  set(guid_KeptSDK 94553DB4-1994-4ECD-B206-B94ACCFBEB86)
  set(guid_KeptSimDriver 216EC1B6-5876-46B6-AC5C-B865D67B6DC0)
  set(guid_KeptMonitorService 34DA57F6-8D1B-4D77-A65D-D83BFE411606)
elseif(PLATFORM STREQUAL "x64")
  set(arch x86_64)
  set(upgrade_code ${x64_upgrade_code})
  set(program_files ProgramFiles64Folder)
  set(win64 yes)
  set(template "x64;1033")
  set(guid_salt "x64/")
  set(components Runtime SDK SimDriver MsvcSDK System64 System SDK32 MsvcSDK32)
  set(roots "System64=System64Folder" "System=SystemFolder")
  set(win32_components System SDK32 MsvcSDK32)
  foreach(c IN LISTS own_components)
    string(UUID guid_${c} NAMESPACE ${x64_guid_namespace} NAME "${c}" TYPE SHA1 UPPER)
  endforeach()
else()
  message(FATAL_ERROR "build-msi: PLATFORM ${PLATFORM} is neither x86 nor x64")
endif()
# The install components of BUILD itself.
set(build_components Runtime SDK SimDriver)

# The monitor service's settings: PROPERTY|OPTION|DEFAULT. Each property is
# an option of zqmon service install ("?": a flag, given when the property
# is neither empty nor 0; an empty property passes nothing), remembered in
# the registry at install and read back on upgrade and repair unless the
# command line names it. DEFAULT (formatted, after the folders are known)
# applies when neither gives a value. ZQMON_TEXTFILE's default depends on
# the system (ZQ_IOC.wxs).
set(settings
  "ZQMON_TEXTFILE|--textfile|"
  "ZQMON_INTERVAL|--interval|15"
  "ZQMON_KEEPALIVE|--keepalive|0"
  "ZQMON_KEEPALIVE_ROUNDS|--keepalive-rounds|"
  "ZQMON_KEEPALIVE_CRITICAL|?--keepalive-critical|"
  "ZQMON_KEEPALIVE_REQUIRE|--keepalive-require|"
  "ZQMON_LISTEN|--listen|"
  "ZQMON_CONFIG|--config|[INSTALLDIR]bin\\zqmon.toml")
set(settings_key "Software\\ZQ_IOC\\MonitorService")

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
  zq_msi_check_build("the package's own build (BUILD)" "${BUILD}" ${arch} GNU "mingw-${arch}" TRUE)
  zq_msi_peer_builds(${arch} peers)
  foreach(p IN LISTS peers)
    string(REPLACE "|" ";" p "${p}")
    list(GET p 0 var)
    list(GET p 1 peer_arch)
    list(GET p 2 peer_abi)
    list(GET p 3 preset)
    list(GET p 4 what)
    zq_msi_check_build("${what}" "${${var}}" ${peer_arch} ${peer_abi} ${preset} TRUE)
    if(PEER_BUILD_LOG)
      execute_process(COMMAND ${CMAKE_COMMAND} --build "${${var}}" RESULT_VARIABLE rc
        OUTPUT_FILE "${PEER_BUILD_LOG}" ERROR_FILE "${PEER_BUILD_LOG}")
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "build-msi: the build of ${${var}} failed (see ${PEER_BUILD_LOG})")
      endif()
    endif()
  endforeach()
  if(NOT ACTIONS OR NOT EXISTS "${ACTIONS}")
    message(FATAL_ERROR "build-msi: ACTIONS (the custom action DLL) not built: '${ACTIONS}'")
  endif()

  file(REMOVE_RECURSE "${STAGE}")
  foreach(comp IN LISTS build_components)
    run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${STAGE}/${comp}" --component ${comp})
  endforeach()
  # Everything a plain cmake --install lays out must be in some packaged
  # component, or the package would silently lack it.
  set(full "${STAGE}/.full")
  run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${full}")
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${full}" "${full}/*")
  foreach(f IN LISTS installed)
    set(found FALSE)
    foreach(comp IN LISTS build_components)
      if(EXISTS "${STAGE}/${comp}/${f}")
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "build-msi: cmake --install installs ${f}, which no packaged component holds")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${full}")
  run(${CMAKE_COMMAND} --install "${ZQ_MSVC_BUILD}" --prefix "${STAGE}/MsvcSDK/msvc")
  # The system folders' copies of the DLL: the build's own, and for x64
  # the 32-bit peer's (which also goes beside the 32-bit SDK, whose CMake
  # package names bin\ZQ_IOC.dll of its prefix).
  if(PLATFORM STREQUAL "x86")
    file(COPY "${STAGE}/Runtime/bin/ZQ_IOC.dll" DESTINATION "${STAGE}/System")
  else()
    file(COPY "${STAGE}/Runtime/bin/ZQ_IOC.dll" DESTINATION "${STAGE}/System64")
    set(peer_runtime "${STAGE}/.peer-runtime")
    run(${CMAKE_COMMAND} --install "${ZQ_PEER_BUILD}" --prefix "${peer_runtime}" --component Runtime)
    file(COPY "${peer_runtime}/bin/ZQ_IOC.dll" DESTINATION "${STAGE}/System")
    run(${CMAKE_COMMAND} --install "${ZQ_PEER_BUILD}" --prefix "${STAGE}/SDK32/x86" --component SDK)
    file(COPY "${peer_runtime}/bin/ZQ_IOC.dll" DESTINATION "${STAGE}/SDK32/x86/bin")
    file(REMOVE_RECURSE "${peer_runtime}")
    run(${CMAKE_COMMAND} --install "${ZQ_MSVC_PEER_BUILD}" --prefix "${STAGE}/MsvcSDK32/x86/msvc")
  endif()
  file(COPY "${ACTIONS}" DESTINATION "${STAGE}/.actions")
endif()
if(NOT EXISTS "${STAGE}/Runtime/${ZQ_PACKAGE_ZQMON}")
  message(FATAL_ERROR "build-msi: ${ZQ_PACKAGE_ZQMON} is not in the Runtime component, where layout.cmake (and contrib) expect it")
endif()
get_filename_component(actions_name "${ACTIONS}" NAME)
if(NOT actions_name)
  set(actions_name zq_msi_actions.dll)
endif()
if(NOT EXISTS "${STAGE}/.actions/${actions_name}")
  message(FATAL_ERROR "build-msi: ${STAGE}/.actions/${actions_name} missing (stage made without ACTIONS)")
endif()

get_filename_component(out_dir "${OUT}" DIRECTORY)
set(work "${out_dir}/msi-work")
file(MAKE_DIRECTORY "${work}")
# Lists go over as comma-separated text: run() would split them.
string(REPLACE ";" "," comp_arg "${components}")
string(REPLACE ";" "," roots_arg "${roots}")
string(REPLACE ";" "," win32_arg "${win32_components}")
set(services "driver/zqgauge.sys=zqgauge-service.wxi")
set(win64_arg OFF)
if(win64 STREQUAL "yes")
  set(win64_arg ON)
endif()
run(${CMAKE_COMMAND} -DSTAGE=${STAGE} -DCOMPONENTS=${comp_arg} -DOUT=${work}/files.wxs
  -DSOURCE_VAR=StageDir -DSERVICES=${services} -DROOTS=${roots_arg} -DWIN64=${win64_arg}
  -DWIN32_COMPONENTS=${win32_arg} -DGUID_SALT=${guid_salt} -P ${here}/files.cmake)

# settings.wxi (and its sequence entries, settings-ui.wxi and
# settings-execute.wxi): for each setting its property, filled from the registry by
# AppSearch; the command line's value kept aside before AppSearch
# (Given.P) and put back after it, so that it wins; its default; the
# registry value that remembers it; and its field in RegisterService's data.
set(props "")
set(keep "")
set(restore "")
set(defaults "")
set(values "")
set(data "[#bin.zqmon.exe]")
set(secure "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;ZQ_KEPT_SDK;ZQ_KEPT_SIMDRIVER;ZQ_KEPT_MONITORSERVICE")
if(PLATFORM STREQUAL "x64")
  string(APPEND secure ";ZQ_IOC_X86_FOUND")
endif()
set(i 0)
foreach(s IN LISTS settings)
  string(REPLACE "|" ";" s "${s}")
  list(GET s 0 p)
  list(GET s 1 option)
  list(LENGTH s n)
  set(default "")
  if(n GREATER 2)
    list(GET s 2 default)
  endif()
  math(EXPR keep_seq "30 + ${i}")
  math(EXPR restore_seq "60 + ${i}")
  math(EXPR default_seq "1004 + ${i}")
  math(EXPR i "${i} + 1")
  string(APPEND props "  <Property Id=\"${p}\">\n    <RegistrySearch Id=\"Saved.${p}\" Root=\"HKLM\" Key=\"${settings_key}\" Name=\"${p}\" Type=\"raw\" Win64=\"${win64}\"/>\n  </Property>\n")
  string(APPEND props "  <CustomAction Id=\"Keep.${p}\" Property=\"Given.${p}\" Value=\"[${p}]\"/>\n")
  string(APPEND props "  <CustomAction Id=\"Restore.${p}\" Property=\"${p}\" Value=\"[Given.${p}]\"/>\n")
  string(APPEND keep "    <Custom Action=\"Keep.${p}\" Sequence=\"${keep_seq}\">${p}</Custom>\n")
  string(APPEND restore "    <Custom Action=\"Restore.${p}\" Sequence=\"${restore_seq}\">Given.${p}</Custom>\n")
  if(NOT default STREQUAL "")
    string(APPEND props "  <CustomAction Id=\"Default.${p}\" Property=\"${p}\" Value=\"${default}\"/>\n")
    string(APPEND defaults "    <Custom Action=\"Default.${p}\" Sequence=\"${default_seq}\">NOT ${p}</Custom>\n")
  endif()
  string(APPEND values "        <RegistryValue Name=\"${p}\" Type=\"string\" Value=\"[${p}]\"/>\n")
  string(APPEND data "|${option}=[${p}]")
  string(APPEND secure ";${p}")
endforeach()
file(WRITE "${work}/settings.wxi" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<!-- Written by packaging/build-msi.cmake from its table of the service's settings. -->
<Include xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
${props}  <CustomAction Id=\"ServiceData\" Property=\"RegisterZqmonService\" Value=\"${data}\"/>
  <DirectoryRef Id=\"INSTALLDIR\">
    <Component Id=\"Settings\" Guid=\"${guid_Settings}\" Win64=\"${win64}\">
      <RegistryKey Root=\"HKLM\" Key=\"${settings_key}\">
${values}      </RegistryKey>
    </Component>
  </DirectoryRef>
</Include>
")
# Their places in the sequences, included inside ZQ_IOC.wxs's (one
# sequence element each).
file(WRITE "${work}/settings-ui.wxi" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Include xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
${keep}${restore}</Include>
")
file(WRITE "${work}/settings-execute.wxi" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Include xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
${keep}${restore}${defaults}    <Custom Action=\"ServiceData\" Sequence=\"1015\"/>
</Include>
")

# Written under a temporary name and renamed when complete: a failed build
# leaves no package that looks finished.
set(tmp "${OUT}.tmp")
file(REMOVE "${tmp}")
# wixl takes no absolute Source paths: the stage is named relative to the
# folder of the fragment that names it, which is also where wixl runs.
file(RELATIVE_PATH stage_rel "${work}" "${STAGE}")
set(run_dir "${work}")
# The example configuration's digest: RemoveConfig removes bin\zqmon.toml
# only while it still has it.
file(SHA256 "${here}/zqmon.toml.example" example_sha256)
run(${WIXL} -a ${PLATFORM} -D Version=${VERSION} -D StageDir=${stage_rel} -D Platform=${PLATFORM}
  -D UpgradeCode=${upgrade_code} -D X86UpgradeCode=${x86_upgrade_code}
  -D ProgramFilesDir=${program_files} -D InstallFolder=${ZQ_PACKAGE_FOLDER} -D Win64=${win64}
  -D Actions=${stage_rel}/.actions/${actions_name}
  -D GuidInstallDir=${guid_InstallDir} -D GuidMonitorService=${guid_MonitorService}
  -D GuidPath=${guid_Path} -D GuidKeptSDK=${guid_KeptSDK} -D GuidKeptSimDriver=${guid_KeptSimDriver}
  -D GuidKeptMonitorService=${guid_KeptMonitorService} -D ExampleSha256=${example_sha256}
  -I ${here} -I ${work} -o ${tmp} ${here}/ZQ_IOC.wxs ${work}/files.wxs)

# What wixl 0.101 cannot write, set in the finished database; each change
# is checked to have taken effect, so a tool that behaves otherwise stops
# the build instead of shipping a package without it.
#
# rows(TABLE OUT): the rows of TABLE, tab-separated, CR removed, without the
# three header lines of msiinfo's export.
function(rows table out)
  execute_process(COMMAND ${MSIINFO} export ${tmp} ${table} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(text "")
  endif()
  string(REPLACE "\r" "" text "${text}")
  # (One match of the whole text: a REGEX REPLACE anchored at ^ alone would
  # go on removing three lines at a time.)
  string(REGEX REPLACE "^[^\n]*\n[^\n]*\n[^\n]*\n(.*)$" "\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# expect(TABLE ROW WHY): TABLE must have a row matching the regular
# expression ROW (against "\n" + its rows).
function(expect table row why)
  rows(${table} text)
  if(NOT "\n${text}" MATCHES "${row}")
    message(FATAL_ERROR "build-msi: ${why}: no ${table} row matching ${row} in ${tmp}")
  endif()
endfunction()
# fixup(TABLE SQL ROW): runs one SQL statement, then TABLE must have a row
# matching ROW.
function(fixup table sql row)
  # Not through run(): the SQL may hold semicolons.
  execute_process(COMMAND ${MSIBUILD} ${tmp} -q "${sql}" RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "build-msi: msibuild -q \"${sql}\" failed:\n${out}")
  endif()
  expect(${table} "${row}" "${sql} did not take effect")
endfunction()
# import(TABLE HEADER ROWS...): replaces TABLE with the given rows (each a
# tab-separated line, "@SC@" for a semicolon, which a CMake list would
# split at); HEADER the three header lines, or "" to keep those of the
# table as wixl wrote it.
function(import table header)
  if(header STREQUAL "")
    execute_process(COMMAND ${MSIINFO} export ${tmp} ${table} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    string(REPLACE "\r" "" text "${text}")
    if(NOT rc EQUAL 0 OR NOT text MATCHES "^([^\n]*\n[^\n]*\n[^\n]*\n)")
      message(FATAL_ERROR "build-msi: msiinfo export ${table} failed")
    endif()
    set(header "${CMAKE_MATCH_1}")
  endif()
  set(idt "${header}")
  foreach(r IN LISTS ARGN)
    string(APPEND idt "${r}\n")
  endforeach()
  string(REPLACE "@SC@" ";" idt "${idt}")
  string(REPLACE "\n" "\r\n" idt "${idt}")
  file(WRITE "${work}/${table}.idt" "${idt}")
  execute_process(COMMAND ${MSIBUILD} ${tmp} -i "${work}/${table}.idt" RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "build-msi: msibuild -i ${table}.idt failed:\n${out}")
  endif()
endfunction()

# The platform is the summary's template.
execute_process(COMMAND ${MSIINFO} suminfo ${tmp} OUTPUT_VARIABLE suminfo)
if(NOT suminfo MATCHES "\nTemplate: ${template}\n")
  message(FATAL_ERROR "build-msi: wixl -a ${PLATFORM} did not write the template ${template}")
endif()

# zqgauge is a kernel driver (type 1): wixl knows user-mode types only.
fixup(ServiceInstall "UPDATE ServiceInstall SET ServiceType = 1 WHERE ServiceInstall = 'zqgauge'"
  "\nzqgauge\t[^\t]*\t[^\t]*\t1\t")
# The custom actions' types: 1 a DLL from the Binary table, 18 an exe from
# an installed file; + 1024 in the deferred script, + 256 in the rollback
# script, + 2048 without impersonation, + 64 exit status ignored. wixl
# 0.101 has no rollback kind.
foreach(ca "RegisterZqmonService|3073" "InstallConfig|3073" "RemoveConfig|3137"
    "RollbackConfig|3393" "UnregisterZqmonService|3393" "UnregisterSimDriver|3393"
    "StartSimDriver|3073" "StartZqmonService|3073")
  string(REPLACE "|" ";" ca "${ca}")
  list(GET ca 0 name)
  list(GET ca 1 type)
  fixup(CustomAction "UPDATE CustomAction SET Type = ${type} WHERE Action = '${name}'"
    "\n${name}\t${type}\t")
endforeach()
# The service's options are secure properties, so that they reach the
# installation's server side also when a user's install is elevated: wixl
# lists only its own upgrade properties.
fixup(Property "UPDATE Property SET Value = '${secure}' WHERE Property = 'SecureCustomProperties'"
  "\nSecureCustomProperties\t${secure}\n")
# The Upgrade rows, whole: a newer installed version is only detected
# (the launch condition refuses it); this version and older ones are
# removed before this one installs (the same version too: a rebuild has a
# new ProductCode, and would otherwise be a second entry); the x64 package
# also removes every x86 package. Attributes: 1 migrate features, 2 detect
# only, 256 minimum inclusive, 512 maximum inclusive.
set(upgrade_rows
  "{${upgrade_code}}\t${VERSION}\t\t\t2\t\tWIX_DOWNGRADE_DETECTED"
  "{${upgrade_code}}\t\t${VERSION}\t\t513\t\tWIX_UPGRADE_DETECTED")
if(PLATFORM STREQUAL "x64")
  list(APPEND upgrade_rows "{${x86_upgrade_code}}\t0.0.0\t\t\t256\t\tZQ_IOC_X86_FOUND")
endif()
import(Upgrade "" ${upgrade_rows})
foreach(r IN LISTS upgrade_rows)
  string(REPLACE "{" "\\{" r "${r}")
  string(REPLACE "}" "\\}" r "${r}")
  string(REPLACE "." "\\." r "${r}")
  expect(Upgrade "\n${r}\n" "the Upgrade rows")
endforeach()
# The features an upgrade keeps (ZQ_IOC.wxs): each optional feature whose
# value an installed version of this package left in Software\ZQ_IOC\Features
# is raised to the default level (1), so that an install without feature
# properties selects it. wixl 0.101 writes no Condition table.
set(kept_rows "")
foreach(f SDK SimDriver MonitorService)
  string(TOUPPER ${f} upper)
  list(APPEND kept_rows "${f}\t1\tZQ_KEPT_${upper} AND WIX_UPGRADE_DETECTED")
endforeach()
import(Condition "Feature_\tLevel\tCondition\ns38\ti2\tS255\nCondition\tFeature_\tLevel\n" ${kept_rows})
foreach(r IN LISTS kept_rows)
  expect(Condition "\n${r}\n" "the kept features' conditions")
endforeach()
# The older version is removed right after InstallValidate, before this
# one installs anything (its uninstall unregisters the upgrade code whole:
# run after this version registered, it would leave this one unfindable by
# the next upgrade). wixl 0.101 may put it after InstallFinalize instead.
fixup(InstallExecuteSequence
  "UPDATE InstallExecuteSequence SET Sequence = 1401 WHERE Action = 'RemoveExistingProducts'"
  "\nRemoveExistingProducts\t[^\t]*\t1401\n")
# zqmon's folder appended to the system PATH (= set, - removed with the
# component, * the machine's variables; [~]; keeps what is there).
import(Environment "Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n"
  "Path\t=-*PATH\t[~]@SC@[INSTALLDIR]bin\tPath")
expect(Environment "\nPath\t=-\\*PATH\t\\[~\\];\\[INSTALLDIR\\]bin\tPath" "the PATH entry")
# ensure_actions(TABLE NAME|SEQUENCE...): the standard actions in the
# sequence TABLE, added where wixl did not schedule them (0.101 knows no
# Environment table; AppSearch it may leave out of a sequence).
function(ensure_actions table)
  rows(${table} sequence)
  string(REGEX REPLACE "\n$" "" sequence "${sequence}")
  string(REPLACE ";" "@SC@" sequence "${sequence}")
  string(REPLACE "\n" ";" sequence "${sequence}")
  foreach(a IN LISTS ARGN)
    string(REPLACE "|" ";" a "${a}")
    list(GET a 0 name)
    list(GET a 1 seq)
    if(NOT "${sequence}" MATCHES "(^|;)${name}\t")
      list(APPEND sequence "${name}\t\t${seq}")
    endif()
  endforeach()
  import(${table} "" ${sequence})
endfunction()
ensure_actions(InstallExecuteSequence "AppSearch|50" "RemoveEnvironmentStrings|3300"
  "WriteEnvironmentStrings|5200")
ensure_actions(InstallUISequence "AppSearch|50")
expect(InstallExecuteSequence "\nWriteEnvironmentStrings\t[^\t]*\t5200" "the PATH entry's action")
# Software\ZQ_IOC (its Path value and the service's settings below it) is
# deleted when the Path component goes ("-": the key with all it holds).
fixup(Registry "INSERT INTO Registry (Registry, Root, `Key`, Name, Component_) VALUES ('RemoveZqKey', 2, 'Software\\ZQ_IOC', '-', 'Path')"
  "\nRemoveZqKey\t2\tSoftware\\\\ZQ_IOC\t-\t\tPath")
if(PLATFORM STREQUAL "x64")
  # The settings are read from the 64-bit registry (2 raw + 16 64-bit),
  # where the package's 64-bit components write them.
  fixup(RegLocator "UPDATE RegLocator SET Type = 18 WHERE Type = 2" "\nSaved\\.ZQMON_CONFIG\t2\t[^\t]*\tZQMON_CONFIG\t18")
  expect(RegLocator "\nKept\\.SimDriver\t2\t[^\t]*\tSimDriver\t18" "the kept features read from the 64-bit registry")
endif()
# Components: 64-bit in the x64 package (256), but for its 32-bit files.
rows(Component comp_rows)
string(REGEX REPLACE "\n$" "" comp_rows "${comp_rows}")
string(REPLACE "\n" ";" comp_rows "${comp_rows}")
set(comp32_count 0)
foreach(c IN LISTS win32_components)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}/${c}" "${STAGE}/${c}/*")
  list(LENGTH files n)
  math(EXPR comp32_count "${comp32_count} + ${n}")
endforeach()
set(n32 0)
foreach(r IN LISTS comp_rows)
  string(REPLACE "\t" ";" f "${r}")
  list(GET f 0 id)
  list(GET f 3 attributes)
  math(EXPR bit "${attributes} & 256")
  if(bit)
    set(bits yes)
  else()
    set(bits no)
    math(EXPR n32 "${n32} + 1")
  endif()
  if(win64 STREQUAL "no" AND bits STREQUAL "yes")
    message(FATAL_ERROR "build-msi: component ${id} of the x86 package is 64-bit")
  endif()
endforeach()
if(win64 STREQUAL "yes" AND NOT n32 EQUAL "${comp32_count}")
  message(FATAL_ERROR "build-msi: ${n32} 32-bit components in the x64 package, not the ${comp32_count} files of ${win32_components} (Win64 not applied)")
endif()
# The command line's settings are put aside before AppSearch reads the
# registry and put back after it.
foreach(table InstallExecuteSequence InstallUISequence)
  rows(${table} text)
  foreach(a AppSearch Keep.ZQMON_INTERVAL Restore.ZQMON_INTERVAL)
    if(NOT "\n${text}" MATCHES "\n${a}\t[^\t]*\t([0-9]+)")
      message(FATAL_ERROR "build-msi: ${a} is not in the ${table}")
    endif()
    set(seq_${a} ${CMAKE_MATCH_1})
  endforeach()
  if(NOT seq_Keep.ZQMON_INTERVAL LESS seq_AppSearch OR NOT seq_AppSearch LESS seq_Restore.ZQMON_INTERVAL)
    message(FATAL_ERROR "build-msi: ${table}: AppSearch (${seq_AppSearch}) is not between the settings' Keep and Restore actions")
  endif()
endforeach()
unset(run_dir)
file(RENAME "${tmp}" "${OUT}")
message(STATUS "build-msi: ${OUT}")
