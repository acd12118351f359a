#pragma once
// What tests need from the process and the file system that POSIX and
// Windows spell differently: a fresh temporary folder, environment
// variables, and a std::filesystem path from a native (Linux bytes, Windows
// WTF-8) path. Bodies in test_env_linux.cpp and test_env_win.cpp.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor::testing {

// The path separator tests join names with.
#ifdef _WIN32
inline constexpr char SEPARATOR = '\\';
#else
inline constexpr char SEPARATOR = '/';
#endif

// Creates a new, empty folder named `prefix` plus a unique ending inside
// `base` (the system's temporary folder when empty); returns its native path.
std::string make_temp_folder(std::string_view prefix, std::string_view base = {});

// Sets or removes an environment variable of this process.
void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// The std::filesystem path of a native path (on Windows the string
// constructor would read it in the ANSI code page).
std::filesystem::path fs_path(std::string_view native);

}  // namespace quillmoor::testing
