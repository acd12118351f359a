# quillmoor-scan --top 4 on a folder of 100 files of one size: by either
# measure, in every scan and after an export and import, the same four, the
# first by name.
#
#   cmake -DPROGRAM=<path> -DWORK=<scratch dir> [-DEMULATOR=<runner>] -P top_ties.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tree")
string(REPEAT "x" 4096 body)
# Made in an order that is neither the names' nor their reverse.
foreach(i RANGE 99)
  math(EXPR n "${i} * 37 % 100")
  file(WRITE "${WORK}/tree/f${n}" "${body}")
endforeach()

# The names --top lists, one per line.
function(top_names out_var)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGN} --top 4 RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: status ${status}\n${err}")
  endif()
  string(REGEX REPLACE "^.*unreadable [0-9]+\r?\n" "" top "${out}")
  string(REGEX REPLACE "[0-9]+\t" "" top "${top}")
  string(REPLACE "\r" "" top "${top}")
  set(${out_var} "${top}" PARENT_SCOPE)
endfunction()

set(want "f0\nf1\nf10\nf11\n")
set(failures 0)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} "${WORK}/tree" --export "${WORK}/scan.json" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "export: status ${status}")
endif()
foreach(measure size disk)
  foreach(run 1 2 3)
    top_names(got "${WORK}/tree" --measure ${measure})
    if(NOT got STREQUAL want)
      message(SEND_ERROR "scan ${run} by ${measure}: got\n${got}")
    endif()
  endforeach()
  top_names(got --import "${WORK}/scan.json" --measure ${measure})
  if(NOT got STREQUAL want)
    message(SEND_ERROR "import by ${measure}: got\n${got}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
