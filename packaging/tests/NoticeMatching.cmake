# Each link item finds its notice, a system library needs none, and a
cmake_minimum_required(VERSION 3.25)
# library of no entry is named, so the packaging step can stop on it.
set(PROJECT_SOURCE_DIR /nowhere)
include(${CMAKE_CURRENT_LIST_DIR}/../windows/notices/LinkedLibraries.cmake)
set(cases
    "/b/deps/mingw/lib/libz.a|zlib|"
    "/b/deps/mingw/lib/libzstd.a|zstd|"
    "TBB::tbb|onetbb|"
    "nlohmann_json::nlohmann_json|nlohmann_json|"
    "/b/deps/mingw/lib/libbrotlidec.a|brotli|"
    "ws2_32|-|"
    "Threads::Threads|-|"
    "/usr/x86_64-w64-mingw32/lib/libshell32.a|-|"
    "/b/deps/mingw/lib/libsqlite3.a|-|/b/deps/mingw/lib/libsqlite3.a"
    "Fancy::lib|-|Fancy::lib")
set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 item)
  list(GET parts 1 want_entry)
  list(LENGTH parts count)
  set(want_unknown "")
  if(count GREATER 2)
    list(GET parts 2 want_unknown)
  endif()
  if(want_entry STREQUAL "-")
    set(want_entry "")
  endif()
  quillmoor_notice_for("${item}" entry unknown)
  if(NOT entry STREQUAL want_entry OR NOT unknown STREQUAL want_unknown)
    message(SEND_ERROR "${item}: entry '${entry}' unknown '${unknown}', expected '${want_entry}' '${want_unknown}'")
    set(failed 1)
  endif()
endforeach()
foreach(entry IN LISTS QUILLMOOR_NOTICE_ENTRIES)
  foreach(file IN LISTS QUILLMOOR_NOTICE_${entry}_FILES)
    if(NOT EXISTS "${file}")
      message(SEND_ERROR "${entry}: its licence text ${file} is missing")
    endif()
  endforeach()
endforeach()
