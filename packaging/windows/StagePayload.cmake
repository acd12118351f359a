# Build step of the Windows packages: copies the files both packages hold into
# one fresh folder (what the zip holds, under the zip's top folder) and writes
# the installer's payload script from the same list, so the zip, the
# installer and its uninstaller can never disagree about what they ship.
#
#   cmake -DMANIFEST=<file> -DSTAGE=<folder> -DPAYLOAD_NSH=<file> [-DMAIN_PROGRAM=<name>] -P StagePayload.cmake
#
# MANIFEST holds one "<source path>|<name in the package>" a line.
# STAGE is emptied first, so a file dropped from the list leaves no copy behind.
cmake_minimum_required(VERSION 3.25)

foreach(required MANIFEST STAGE PAYLOAD_NSH)
  if(NOT ${required})
    message(FATAL_ERROR "StagePayload: ${required} is not set")
  endif()
endforeach()

file(STRINGS "${MANIFEST}" entries)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")

# makensis reads the payload script relative to the installer script's folder
# and would take a path starting with "/" for an option: name the staged
# files relative to that folder.
get_filename_component(nsi_dir "${PAYLOAD_NSH}" DIRECTORY)
file(RELATIVE_PATH stage_from_nsi "${nsi_dir}" "${STAGE}")

set(total_bytes 0)
set(install_lines "")
set(uninstall_lines "")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([^|]+)\\|([^|/\\\\]+)$")
    message(FATAL_ERROR "StagePayload: bad line in ${MANIFEST}: '${entry}'")
  endif()
  set(source "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "StagePayload: ${name} should come from ${source}, which does not exist")
  endif()
  if(EXISTS "${STAGE}/${name}")
    message(FATAL_ERROR "StagePayload: ${name} is listed twice")
  endif()
  file(COPY_FILE "${source}" "${STAGE}/${name}")
  file(SIZE "${STAGE}/${name}" bytes)
  math(EXPR total_bytes "${total_bytes} + ${bytes}")
  string(APPEND install_lines "  File \"${stage_from_nsi}/${name}\"\n")
  string(APPEND uninstall_lines "  Delete \"$INSTDIR\\${name}\"\n")
endforeach()
math(EXPR total_kib "(${total_bytes} + 1023) / 1024")

set(main_define "")
if(MAIN_PROGRAM)
  set(main_define "!define QUILLMOOR_MAIN_PROGRAM \"${MAIN_PROGRAM}\"\n")
endif()
file(WRITE "${PAYLOAD_NSH}.new"
     "; Written by the build (packaging/windows/StagePayload.cmake): what the installer installs\n"
     "; and its uninstaller deletes, file by file.\n"
     "${main_define}"
     "!define QUILLMOOR_PAYLOAD_KB ${total_kib}\n"
     "!macro QUILLMOOR_INSTALL_FILES\n${install_lines}!macroend\n"
     "!macro QUILLMOOR_UNINSTALL_FILES\n${uninstall_lines}!macroend\n")
file(RENAME "${PAYLOAD_NSH}.new" "${PAYLOAD_NSH}")
