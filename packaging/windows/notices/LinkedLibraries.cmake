# Which third-party code the Windows programs carry, read from their link
# lines, and the notice each needs. Every library a program links that is
# neither one of this project's targets nor a Windows system library must
# match an entry of the table below, or the configure step stops: a library
# added to a link line cannot ship without its licence.
#
# Header-only libraries have no link line of their own; an entry with a
# HEADER is taken when that header is in one of the programs' include folders.
include_guard(GLOBAL)

# Import libraries of Windows itself and the toolchain's own parts (their
# notices are the GCC runtime and mingw-w64 entries every program gets).
set(QUILLMOOR_SYSTEM_LIBRARIES
    advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 kernel32 mswsock ntdll ole32 oleaut32 pathcch
    shell32 shlwapi synchronization user32 userenv uuid uxtheme version winmm ws2_32
    Threads::Threads pthread -municode -static -static-libgcc -static-libstdc++)

# One entry: NAME, MATCH (a regular expression on a link item: a target's
# name or a library file's name), or HEADER (a file below an include folder),
# then the notice's TITLE, LICENCE and the licence text FILES.
set(QUILLMOOR_NOTICE_ENTRIES "")
function(quillmoor_library_notice name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MATCH;HEADER;TITLE;LICENCE" "FILES")
  set(QUILLMOOR_NOTICE_ENTRIES ${QUILLMOOR_NOTICE_ENTRIES} ${name} PARENT_SCOPE)
  foreach(key MATCH HEADER TITLE LICENCE FILES)
    set(QUILLMOOR_NOTICE_${name}_${key} "${arg_${key}}" PARENT_SCOPE)
  endforeach()
endfunction()

quillmoor_library_notice(onetbb MATCH "^TBB::|tbb[0-9]*(_static)?\\.(a|lib|dll)$"
  TITLE "oneTBB (parallel tasks in the scanner) - Copyright 2005-2021 Intel Corporation"
  LICENCE "Apache License 2.0" FILES /usr/share/common-licenses/Apache-2.0)
quillmoor_library_notice(nlohmann_json MATCH "^nlohmann_json::" HEADER nlohmann/json.hpp
  TITLE "JSON for Modern C++ (nlohmann-json)" LICENCE "MIT" FILES ${CMAKE_CURRENT_LIST_DIR}/nlohmann-json.txt)
quillmoor_library_notice(rapidjson HEADER rapidjson/reader.h
  TITLE "RapidJSON (reads scan files) - Copyright 2011-2014 Milo Yip"
  LICENCE "MIT (Expat), as below" FILES /usr/share/doc/rapidjson-dev/copyright)
quillmoor_library_notice(zlib MATCH "^(lib)?z(lib)?(static)?\\.(a|lib)$"
  TITLE "zlib (gzip-compressed scan files) - Copyright Jean-loup Gailly and Mark Adler"
  LICENCE "zlib licence" FILES /usr/share/doc/zlib1g-dev/copyright)
quillmoor_library_notice(zstd MATCH "^(lib)?zstd(_static)?\\.(a|lib)$"
  TITLE "Zstandard (zstd-compressed scan files) - Copyright Yann Collet, Meta Platforms, Inc. and affiliates"
  LICENCE "BSD 3-clause (chosen of BSD or GPL-2)" FILES /usr/share/doc/libzstd-dev/copyright)
quillmoor_library_notice(brotli MATCH "^(lib)?brotli(dec|enc|common)(-static)?\\.(a|lib)$"
  TITLE "Brotli (decompresses the page built into the programs)" LICENCE "MIT"
  FILES ${CMAKE_CURRENT_LIST_DIR}/brotli.txt)
quillmoor_library_notice(boost HEADER boost/beast.hpp
  TITLE "Boost.Asio and Boost.Beast (the HTTP and WebSocket server of quillmoor-serve)"
  LICENCE "Boost Software License 1.0" FILES ${CMAKE_CURRENT_LIST_DIR}/boost.txt)

# The entry a link item belongs to ("" for a system library); a library of
# no entry makes `unknown` name it.
function(quillmoor_notice_for item out_entry out_unknown)
  set(entry "")
  set(unknown "")
  get_filename_component(leaf "${item}" NAME)
  string(REGEX REPLACE "^lib(.*)\\.a$" "\\1" bare "${leaf}")
  if(NOT item IN_LIST QUILLMOOR_SYSTEM_LIBRARIES AND NOT bare IN_LIST QUILLMOOR_SYSTEM_LIBRARIES)
    foreach(candidate IN LISTS QUILLMOOR_NOTICE_ENTRIES)
      set(pattern "${QUILLMOOR_NOTICE_${candidate}_MATCH}")
      if(pattern AND (item MATCHES "${pattern}" OR leaf MATCHES "${pattern}"))
        set(entry ${candidate})
        break()
      endif()
    endforeach()
    if(NOT entry)
      set(unknown "${item}")
    endif()
  endif()
  set(${out_entry} "${entry}" PARENT_SCOPE)
  set(${out_unknown} "${unknown}" PARENT_SCOPE)
endfunction()
# Every item `target` links, its own targets followed down; project targets
# themselves are left out. Include folders go to `out_includes`.
function(quillmoor_link_closure target out_items out_includes)
  set(pending ${target})
  set(seen "")
  set(items "")
  set(includes "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      list(APPEND items ${current})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    if(imported AND NOT current MATCHES "^Threads::")
      list(APPEND items ${current})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
                     INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
      get_target_property(values ${current} ${property})
      if(NOT values)
        continue()
      endif()
      foreach(value IN LISTS values)
        # Only what a plain build links: $<LINK_ONLY:x> is x, other
        # generator expressions are build-configuration choices of ours.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" value "${value}")
        if(value MATCHES "^\\$<" OR value STREQUAL "")
          continue()
        endif()
        if(property MATCHES "INCLUDE")
          list(APPEND includes ${value})
        else()
          list(APPEND pending ${value})
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES items)
  list(REMOVE_DUPLICATES includes)
  set(${out_items} "${items}" PARENT_SCOPE)
  set(${out_includes} "${includes}" PARENT_SCOPE)
endfunction()

# The entries the programs need, in the table's order; stops at a linked
# library that has none.
function(quillmoor_needed_notices out)
  set(needed "")
  foreach(program IN LISTS ARGN)
    quillmoor_link_closure(${program} items includes)
    foreach(item IN LISTS items)
      quillmoor_notice_for("${item}" entry unknown)
      if(unknown)
        message(FATAL_ERROR "packaging: ${program} links ${unknown}, which has no notice: add its licence to "
                            "packaging/windows/notices/LinkedLibraries.cmake")
      endif()
      list(APPEND needed ${entry})
    endforeach()
    foreach(candidate IN LISTS QUILLMOOR_NOTICE_ENTRIES)
      set(header "${QUILLMOOR_NOTICE_${candidate}_HEADER}")
      if(NOT header)
        continue()
      endif()
      foreach(folder IN LISTS includes)
        if(EXISTS "${folder}/${header}")
          list(APPEND needed ${candidate})
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(ordered "")
  foreach(candidate IN LISTS QUILLMOOR_NOTICE_ENTRIES)
    if(candidate IN_LIST needed)
      list(APPEND ordered ${candidate})
    endif()
  endforeach()
  set(${out} "${ordered}" PARENT_SCOPE)
endfunction()
