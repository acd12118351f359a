# The Windows packages, made by the build target `windows_packages` (part of
# the default build) in <build>/package/:
#   <Name>-<version>-windows-x64.zip        portable: unpack anywhere and run
#   <Name>-<version>-windows-x64-setup.exe  per-user installer (makensis)
# Both hold the same files: the programs built here, the WebView2 loader the
# desktop program needs beside it, the product's licence and the notices of
# the third-party code linked into the programs. Name, version, publisher and
# identifier come from product/product.cmake, the icon from app/icons.
#
# One build step copies the files into a staging folder and writes the
# installer's payload script from the same list; the zip is that folder, the
# installer installs exactly it, and its uninstaller deletes exactly it.
include_guard(GLOBAL)

find_program(QUILLMOOR_MAKENSIS makensis)
if(NOT QUILLMOOR_MAKENSIS)
  message(FATAL_ERROR "packaging: makensis is missing (Debian package nsis; scripts/setup.sh installs it)")
endif()

set(quillmoor_win_src ${CMAKE_CURRENT_LIST_DIR}/windows)
set(quillmoor_win_out ${CMAKE_BINARY_DIR}/packaging/windows)
set(QUILLMOOR_WINDOWS_PACKAGE_BASENAME "${QUILLMOOR_PRODUCT_NAME}-${QUILLMOOR_PRODUCT_VERSION}-windows-x64")
set(QUILLMOOR_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/package/${QUILLMOOR_WINDOWS_PACKAGE_BASENAME}.zip)
set(QUILLMOOR_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/package/${QUILLMOOR_WINDOWS_PACKAGE_BASENAME}-setup.exe)
file(MAKE_DIRECTORY ${quillmoor_win_out} ${CMAKE_BINARY_DIR}/package)

# --- The programs ------------------------------------------------------------------
# Whichever of them this build makes: the desktop program needs its window host
# and the browser host its HTTP library, and either may be absent.
set(quillmoor_win_programs "")
foreach(program quillmoor quillmoor-scan quillmoor-serve)
  if(TARGET ${program})
    list(APPEND quillmoor_win_programs ${program})
  endif()
endforeach()
if(NOT TARGET quillmoor-scan)
  message(FATAL_ERROR "packaging: quillmoor-scan is not built")
endif()
set(quillmoor_win_main_program "")
if(TARGET quillmoor)
  set(quillmoor_win_main_program "${QUILLMOOR_PROGRAM_NAME}.exe")
endif()

# --- Licence texts -----------------------------------------------------------------
string(TIMESTAMP QUILLMOOR_WINDOWS_PACKAGE_YEAR "%Y" UTC)
# Windows line ends, for every text viewer there.
configure_file(${quillmoor_win_src}/LICENSE.txt.in ${quillmoor_win_out}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# Each linked component: its name, what it does here, its licence, then the
# licence text itself, taken from the very sources built against where the
# machine has them (Debian's common licences, the fetched header's LICENSE,
# the WebView2 package's own licence).
set(quillmoor_notices "")
function(quillmoor_notice title licence)
  set(text "")
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "packaging: the licence text ${file} (for ${title}) is missing")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" part)
    # Blank lines around the text go; the indentation of its title stays.
    string(REGEX REPLACE "^\n+" "" part "${part}")
    string(REGEX REPLACE "[ \t\r\n]+$" "" part "${part}")
    string(APPEND text "${part}\n\n")
  endforeach()
  string(REPEAT "=" 78 rule)
  set(quillmoor_notices "${quillmoor_notices}${rule}\n${title}\nLicence: ${licence}\n${rule}\n\n${text}" PARENT_SCOPE)
endfunction()

# The libraries the programs link, each with its notice (a library without
# one stops the configure step there).
include(${quillmoor_win_src}/notices/LinkedLibraries.cmake)
quillmoor_needed_notices(quillmoor_needed ${quillmoor_win_programs})
foreach(entry IN LISTS quillmoor_needed)
  quillmoor_notice("${QUILLMOOR_NOTICE_${entry}_TITLE}" "${QUILLMOOR_NOTICE_${entry}_LICENCE}"
                   ${QUILLMOOR_NOTICE_${entry}_FILES})
endforeach()
if(QUILLMOOR_WEBVIEW2_LOADER)
  # The loader lies a folder or a few deep below the licence and notices of the
  # Microsoft.Web.WebView2 package it comes from: <sdk>/x64 as
  # scripts/fetch-webview2.sh unpacks it, build/native/x64 in the package itself.
  get_filename_component(quillmoor_wv2_root "${QUILLMOOR_WEBVIEW2_LOADER}" DIRECTORY)
  foreach(level RANGE 4)
    if(EXISTS ${quillmoor_wv2_root}/LICENSE.txt)
      break()
    endif()
    get_filename_component(quillmoor_wv2_root "${quillmoor_wv2_root}" DIRECTORY)
  endforeach()
  if(NOT EXISTS ${quillmoor_wv2_root}/LICENSE.txt)
    message(FATAL_ERROR "packaging: no LICENSE.txt of the WebView2 package above ${QUILLMOOR_WEBVIEW2_LOADER}; "
                        "the packages must carry it")
  endif()
  set(quillmoor_wv2_texts ${quillmoor_wv2_root}/LICENSE.txt)
  if(EXISTS ${quillmoor_wv2_root}/NOTICE.txt)
    list(APPEND quillmoor_wv2_texts ${quillmoor_wv2_root}/NOTICE.txt)
  endif()
  quillmoor_notice("Microsoft Edge WebView2 loader (WebView2Loader.dll), from the Microsoft.Web.WebView2 package"
                   "the package's own licence, below" ${quillmoor_wv2_texts})
endif()
# Linked statically into every program by the mingw-w64 toolchain.
quillmoor_notice(
  "GCC runtime libraries (libstdc++, libgcc), linked into every program"
  "GNU General Public License 3 with the GCC Runtime Library Exception 3.1"
  ${quillmoor_win_src}/notices/gcc-runtime-library-exception.txt /usr/share/common-licenses/GPL-3)
quillmoor_notice("mingw-w64 runtime (C runtime start-up code, winpthreads), linked into every program"
                 "ZPL 2.1, MIT and others, file by file as below" /usr/share/doc/mingw-w64-common/copyright)
string(PREPEND quillmoor_notices
       "${QUILLMOOR_PRODUCT_NAME} ${QUILLMOOR_PRODUCT_VERSION} for Windows includes the following third-party\n"
       "software. Each part is under its own licence, reproduced here.\n\n")
string(REPLACE "\r\n" "\n" quillmoor_notices "${quillmoor_notices}")
string(REPLACE "\n" "\r\n" quillmoor_notices "${quillmoor_notices}")
file(WRITE ${quillmoor_win_out}/THIRD-PARTY-NOTICES.txt.new "${quillmoor_notices}")
# Only a changed text makes the packages again.
file(COPY_FILE ${quillmoor_win_out}/THIRD-PARTY-NOTICES.txt.new ${quillmoor_win_out}/THIRD-PARTY-NOTICES.txt
     ONLY_IF_DIFFERENT)
file(REMOVE ${quillmoor_win_out}/THIRD-PARTY-NOTICES.txt.new)

# --- What the packages hold ---------------------------------------------------------
# "<source>|<name in the package>", one a line; the targets' paths resolved at
# generation time.
set(quillmoor_win_manifest "")
set(quillmoor_win_depends "")
foreach(program IN LISTS quillmoor_win_programs)
  string(APPEND quillmoor_win_manifest "$<TARGET_FILE:${program}>|$<TARGET_FILE_NAME:${program}>\n")
  list(APPEND quillmoor_win_depends ${program})
endforeach()
if(QUILLMOOR_WEBVIEW2_LOADER)
  get_filename_component(loader_name "${QUILLMOOR_WEBVIEW2_LOADER}" NAME)
  string(APPEND quillmoor_win_manifest "${QUILLMOOR_WEBVIEW2_LOADER}|${loader_name}\n")
  list(APPEND quillmoor_win_depends ${QUILLMOOR_WEBVIEW2_LOADER})
endif()
foreach(text LICENSE.txt THIRD-PARTY-NOTICES.txt)
  string(APPEND quillmoor_win_manifest "${quillmoor_win_out}/${text}|${text}\n")
  list(APPEND quillmoor_win_depends ${quillmoor_win_out}/${text})
endforeach()
# The checks a person with Windows runs on a first install, with a report
# to send back.
string(APPEND quillmoor_win_manifest "${PROJECT_SOURCE_DIR}/scripts/windows-first-run.ps1|windows-first-run.ps1\n")
list(APPEND quillmoor_win_depends ${PROJECT_SOURCE_DIR}/scripts/windows-first-run.ps1)
file(GENERATE OUTPUT ${quillmoor_win_out}/payload.txt CONTENT "${quillmoor_win_manifest}")

# --- Staging, the zip and the installer ---------------------------------------------
set(quillmoor_win_stage ${quillmoor_win_out}/stage/${QUILLMOOR_WINDOWS_PACKAGE_BASENAME})
set(quillmoor_payload_nsh ${quillmoor_win_out}/payload.nsh)
set(quillmoor_setup_exe ${QUILLMOOR_WINDOWS_SETUP})
set(quillmoor_icon ${PROJECT_SOURCE_DIR}/app/icons/quillmoor.ico)
set(quillmoor_nsi ${quillmoor_win_out}/installer.nsi)
configure_file(${quillmoor_win_src}/installer.nsi.in ${quillmoor_nsi} @ONLY)

add_custom_command(
  OUTPUT ${quillmoor_payload_nsh}
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${quillmoor_win_out}/payload.txt -DSTAGE=${quillmoor_win_stage}
          -DPAYLOAD_NSH=${quillmoor_payload_nsh} "-DMAIN_PROGRAM=${quillmoor_win_main_program}"
          -P ${quillmoor_win_src}/StagePayload.cmake
  DEPENDS ${quillmoor_win_depends} ${quillmoor_win_out}/payload.txt ${quillmoor_win_src}/StagePayload.cmake
  COMMENT "Staging the files of the Windows packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${QUILLMOOR_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QUILLMOOR_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QUILLMOOR_WINDOWS_ZIP} --format=zip -- ${QUILLMOOR_WINDOWS_PACKAGE_BASENAME}
  WORKING_DIRECTORY ${quillmoor_win_out}/stage
  DEPENDS ${quillmoor_payload_nsh}
  COMMENT "Packing ${QUILLMOOR_WINDOWS_PACKAGE_BASENAME}.zip"
  VERBATIM)

add_custom_command(
  OUTPUT ${QUILLMOOR_WINDOWS_SETUP}
  COMMAND ${QUILLMOOR_MAKENSIS} -V2 -WX ${quillmoor_nsi}
  DEPENDS ${quillmoor_payload_nsh} ${quillmoor_nsi} ${quillmoor_win_src}/installer.nsi.in ${quillmoor_icon}
  COMMENT "Making ${QUILLMOOR_WINDOWS_PACKAGE_BASENAME}-setup.exe"
  VERBATIM)

add_custom_target(windows_packages ALL DEPENDS ${QUILLMOOR_WINDOWS_ZIP} ${QUILLMOOR_WINDOWS_SETUP})

if(QUILLMOOR_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_BINARY_DIR}/packaging/tests)
endif()
