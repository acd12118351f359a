# Runs quillmoor-scan --import with a table of command lines and checks each
# one's exit status, standard output and standard error: standard input as
# the file, the budget's options, what is not a file, and --view given back
# the path its own JSON printed for a name that is not text.
#
#   cmake -DPROGRAM=<path> -DWORK=<scratch dir> [-DEMULATOR=<runner>] [-DRAW_NAMES=ON] -P ScanFileImport.cmake
#
# RAW_NAMES: the system passes a command line's bytes through as they are
# (Linux), so a name that is not text can also be given raw.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/folder")
string(ASCII 254 fe)
# A folder whose name is "d" and the byte 0xFE, which is no text.
set(scan "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\",\"asize\":5},[{\"name\":\"d${fe}\"},{\"name\":\"x\",\"asize\":3}]]]")
file(WRITE "${WORK}/scan.json" "${scan}")

set(failures 0)
# check(<expected status> <stdout regex> <stderr regex> <argument>...); the
# variable INPUT, when set, names the file given as standard input.
function(check expected_status out_pattern err_pattern)
  set(input_option)
  if(DEFINED INPUT)
    set(input_option INPUT_FILE "${INPUT}")
  endif()
  execute_process(
    COMMAND ${EMULATOR} ${PROGRAM} ${ARGN}
    WORKING_DIRECTORY "${WORK}" ${input_option}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT "${status}" STREQUAL "${expected_status}" OR NOT out MATCHES "${out_pattern}" OR NOT err MATCHES
                                                                                     "${err_pattern}")
    message(SEND_ERROR "${ARGN}: expected status ${expected_status}, stdout matching '${out_pattern}' and stderr "
                       "matching '${err_pattern}', got status ${status}\n--- stdout\n${out}--- stderr\n${err}")
  else()
    message(STATUS "ok: ${ARGN} -> ${status}")
  endif()
  set(last_out "${out}" PARENT_SCOPE)
endfunction()

check(0 "^files 2\nfolders 2\nbytes 8\n" "^$" --import scan.json)
set(INPUT "${WORK}/scan.json")
check(0 "^files 2\nfolders 2\nbytes 8\n" "^$" --import -)
unset(INPUT)
check(1 "^$" "NOT_A_FILE" --import folder)
check(1 "^$" "NOT_FOUND" --import missing.json)
check(1 "^$" "BAD_SCAN_FILE: the scan holds more than 3 entries" --import scan.json --max-entries 3)
check(1 "^$" "BAD_SCAN_FILE: the scan holds more than 50 bytes once decompressed" --import scan.json --max-bytes 50)
check(0 "^files 2\n" "^$" --import scan.json --max-entries 4 --max-bytes 200)
check(2 "^$" "positive whole number" --import scan.json --max-entries 0)
check(2 "^$" "go with --import" folder --max-bytes 9)

# The path --view printed for the folder named "d" + 0xFE reaches it again,
# given whole or inside the scan's root. (On Windows the byte, no text
# there, was read as U+FFFD, and the separator is a backslash.)
check(0 "\"name\":\"a\"" "^$" --import scan.json --view /r --depth 1)
if(NOT last_out MATCHES "\"path\":\"(/r[^\"]*d[^\"]*)\"")
  message(SEND_ERROR "no path for the folder in ${last_out}")
endif()
string(REPLACE "\\\\" "\\" printed "${CMAKE_MATCH_1}") # JSON's \\ is one backslash
string(REGEX REPLACE "^/r[/\\\\]" "" printed_name "${printed}")
check(0 "^\\{\"name\":\"d[^\"]*\",\"path\":\"/r[^\"]*\",\"size\":3,.*\"name\":\"x\"" "^$" --import scan.json --view
      "${printed}")
check(0 "\"name\":\"x\"" "^$" --import scan.json --view "${printed_name}")
if(RAW_NAMES)
  check(0 "\"name\":\"x\"" "^$" --import scan.json --view "d${fe}")
endif()
# "é" spelled as the escapes of its two bytes is no spelling of any name:
# its one spelling is the text itself.
string(ASCII 244 143 191 131 244 143 190 169 escaped_e_acute)
check(1 "^$" "INVALID_PATH" --import scan.json --view "/r/${escaped_e_acute}")

file(REMOVE_RECURSE "${WORK}")
