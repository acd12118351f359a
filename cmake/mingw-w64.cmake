# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers. The
# posix thread model is the one with std::thread, std::mutex and
# std::condition_variable; the win32 variant has none of them in GCC 12.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLMOOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLMOOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMOOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMOOR_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUILLMOOR_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUILLMOOR_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Windows 10 is the oldest system the program supports; saying so explicitly
# keeps mingw's older defaults from hiding the APIs it uses.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE)

# Everything linked in, the C++ runtime and winpthreads included, so the
# executables need no DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries are looked for only among mingw's own and the cross-built ones
# (scripts/build-mingw-deps.sh), never among the Linux ones.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMOOR_MINGW_TRIPLET})
if(QUILLMOOR_MINGW_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${QUILLMOOR_MINGW_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
