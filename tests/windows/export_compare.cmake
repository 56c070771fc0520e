# The stand-in host exports one scene file through a plug-in library of the Windows
# build under Wine and through the Linux build, each in a fresh working folder, with
# one installation; the two scenes must agree (scene_compare).
# Arguments: WINE, WINDOWS_HOST (vxphost.exe), LINUX_HOST (vxphost of the release
# preset), SCENE, YEAR, WORK (a folder for this test), COMPARE (scene_compare.exe).
# With UNICODE_NAMES the scene is copied into a folder whose name, like those of its
# bitmap and photometric folders and of the file saved, is beyond any code page.
if(NOT EXISTS ${LINUX_HOST})
  message(FATAL_ERROR "no Linux stand-in host at ${LINUX_HOST}: build the release preset first")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/linux ${WORK}/windows ${WORK}/resources ${WORK}/linux-registry)

set(saved scene.vxp)
if(UNICODE_NAMES)
  get_filename_component(samples ${SCENE} DIRECTORY)
  set(folder "${WORK}/Szene Ää€日本")
  file(MAKE_DIRECTORY "${folder}")
  file(COPY ${samples}/maps/ DESTINATION "${folder}/maps ü")
  file(COPY ${samples}/ies/ DESTINATION "${folder}/ies é")
  file(READ ${SCENE} text)
  string(REPLACE "[\"maps\"]" "[\"maps ü\"]" text "${text}")
  string(REPLACE "[\"ies\"]" "[\"ies é\"]" text "${text}")
  string(REPLACE "\"maps/" "\"maps ü/" text "${text}")
  get_filename_component(name ${SCENE} NAME)
  set(SCENE "${folder}/${name}")
  file(WRITE "${SCENE}" "${text}")
  set(saved "Ausgabe-ö.vxp")
endif()

# The installation: the Linux stand-in reads it from its registry folder, Wine from
# its own registry (imported by regedit, removed again at the end).
# The locator takes an installation whose program file and resource folder exist: the
# two hosts stand in for the program.
get_filename_component(BIN ${LINUX_HOST} DIRECTORY)
get_filename_component(WINDOWS_BIN ${WINDOWS_HOST} DIRECTORY)
file(WRITE ${WORK}/linux-registry/HKEY_CURRENT_USER.reg "Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\Vistrel 13]
\"BinName\"=\"${LINUX_HOST}\"
\"BinFolder\"=\"${BIN}\"
\"ResourceFolder\"=\"${WORK}/resources\"
")
file(WRITE ${WORK}/windows.reg "Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\Vistrel 13]
\"BinName\"=\"Z:${WINDOWS_HOST}\"
\"BinFolder\"=\"Z:${WINDOWS_BIN}\"
\"ResourceFolder\"=\"Z:${WORK}/resources\"
")
set(ENV{VXP_REGISTRY_DIR} ${WORK}/linux-registry)

execute_process(COMMAND ${LINUX_HOST} --host-year ${YEAR} --quiet-progress --config-dir ${WORK}/linux/config
                        --scene ${SCENE} VXPExportR${YEAR}.dle --save-as ${WORK}/linux/${saved} --run Export
  WORKING_DIRECTORY ${WORK}/linux RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Linux export failed (${result}):\n${out}\n${err}")
endif()

# Each export bakes into a resource folder of its own at the same path, so both
# scenes name the same files and neither finds the other's.
file(RENAME ${WORK}/resources ${WORK}/linux/resources)
file(MAKE_DIRECTORY ${WORK}/resources)
execute_process(COMMAND ${WINE} regedit /S Z:${WORK}/windows.reg RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "regedit could not import ${WORK}/windows.reg (${result})")
endif()
execute_process(COMMAND ${WINE} ${WINDOWS_HOST} --host-year ${YEAR} --quiet-progress --config-dir Z:${WORK}/windows/config
                        --scene Z:${SCENE} VXPExportR${YEAR}.dle --save-as Z:${WORK}/windows/${saved} --run Export
  WORKING_DIRECTORY ${WORK}/windows RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
execute_process(COMMAND ${WINE} reg delete "HKCU\\SOFTWARE\\Quenor\\Vistrel 13" /f OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Windows export failed (${result}):\n${out}\n${err}")
endif()
message(STATUS "${out}")

execute_process(COMMAND ${WINE} ${COMPARE} Z:${WORK}/linux/${saved} Z:${WORK}/windows/${saved}
  RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Windows export differs from the Linux one:\n${err}")
endif()
