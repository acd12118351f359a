# Unpacks the portable zip and checks that it holds exactly the expected
# files under one top folder (nothing left over from the build), and that the
# third-party notices name every component linked in.
#
#   cmake -DZIP=<zip> -DTOP=<top folder> -DFILES=<a|b|...> -DNOTICES=<a|b|...> -DWORK=<scratch> -P ZipContents.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "no zip at ${ZIP}")
endif()
file(REMOVE_RECURSE "${WORK}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${WORK}")

string(REPLACE "|" ";" want "${FILES}")
list(TRANSFORM want PREPEND "${TOP}/")
list(APPEND want "${TOP}")
list(SORT want)
file(GLOB_RECURSE got LIST_DIRECTORIES true RELATIVE "${WORK}" "${WORK}/*")
list(SORT got)
if(NOT got STREQUAL want)
  string(REPLACE ";" "\n  " want_text "${want}")
  string(REPLACE ";" "\n  " got_text "${got}")
  message(FATAL_ERROR "the zip holds\n  ${got_text}\nexpected\n  ${want_text}")
endif()

file(READ "${WORK}/${TOP}/THIRD-PARTY-NOTICES.txt" notices)
string(REPLACE "|" ";" names "${NOTICES}")
foreach(name IN LISTS names)
  string(FIND "${notices}" "${name}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "THIRD-PARTY-NOTICES.txt does not mention ${name}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
