# Runs a built program with a table of command lines and checks each one's
# exit status and standard output: --help and --version answer at once, and
# a folder named like an option is still taken as a folder when spelled
# ./NAME or given after "--".
#
#   cmake -DPROGRAM=<path> -DKIND=desktop|scan|serve -DVERSION=<x.y.z> -DWORK=<scratch dir>
#         [-DEMULATOR=<runner>] -P ProgramArguments.cmake
#
# The desktop program runs without a display, so a command line that would
# open the window ends with the fatal start-up status 101 instead.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/--help" "${WORK}/home")
file(WRITE "${WORK}/--help/three" "abc")

set(failures 0)
# check(<expected status> <stdout regex> <argument>...)
function(check expected_status pattern)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY "HOME=${WORK}/home"
            "XDG_CACHE_HOME=${WORK}/home/cache" "XDG_DATA_HOME=${WORK}/home/data" ${EMULATOR} ${PROGRAM} ${ARGN}
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT "${status}" STREQUAL "${expected_status}" OR NOT out MATCHES "${pattern}")
    message(SEND_ERROR "${KIND} ${ARGN}: expected status ${expected_status} and output matching '${pattern}', "
                       "got status ${status}\n--- stdout\n${out}--- stderr\n${err}")
  else()
    message(STATUS "ok: ${KIND} ${ARGN} -> ${status}")
  endif()
endfunction()

string(REPLACE "." "\\." version_pattern "${VERSION}")
if(KIND STREQUAL "desktop")
  check(0 "^quillmoor ${version_pattern}\n$" --version)
  check(0 "^Usage: quillmoor \\[FOLDER\\]\n" --help)
  check(0 "^Usage: quillmoor" -h)
  check(0 "^quillmoor ${version_pattern}\n$" ./--help --version)
  check(101 "^$" ./--help)
  check(101 "^$" -- --help)
elseif(KIND STREQUAL "scan")
  check(0 "^quillmoor-scan ${version_pattern}\n$" --version)
  check(0 "^usage: quillmoor-scan PATH" --help)
  check(0 "^usage: quillmoor-scan PATH" -h)
  check(0 "^files 1\nfolders [0-9]+\nbytes 3\n" ./--help)
  check(2 "^$" --no-such-option)
  # An NTFS read takes the image instead of PATH or a scan file, and only it
  # takes --root; a folder is no image.
  check(2 "^$" --ntfs)
  check(2 "^$" --ntfs volume.img --root)
  check(2 "^$" ./--help --root /)
  check(2 "^$" --root /)
  check(2 "^$" --ntfs volume.img ./--help)
  check(2 "^$" --ntfs volume.img --import scan.json)
  check(2 "^$" --ntfs volume.img --ntfs other.img)
  check(2 "^$" --ntfs volume.img --root / --root /x)
  check(2 "^$" --ntfs volume.img --max-entries 5)
  check(2 "^$" --ntfs volume.img --top 1 --view x)
  check(1 "^$" --ntfs ./--help)
elseif(KIND STREQUAL "serve")
  check(0 "^quillmoor-serve ${version_pattern}\n$" --version)
  check(0 "^usage: quillmoor-serve " --help)
  check(0 "^usage: quillmoor-serve " -h)
  check(0 "^quillmoor-serve ${version_pattern}\n$" --no-open ./--help --version)
  check(2 "^$" --no-such-option)
else()
  message(FATAL_ERROR "KIND must be desktop, scan or serve")
endif()
file(REMOVE_RECURSE "${WORK}")
