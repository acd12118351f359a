/*
 * Backs the test helpers with POSIX calls; native paths are plain bytes here, so they reach
 * std::filesystem without any conversion.
 */
#include <stdlib.h>

#include <stdexcept>

#include "core/base/tests/test_env.hpp"

namespace quillmoor::testing {

std::string make_temp_folder(std::string_view prefix, std::string_view base) {
  std::string folder = base.empty() ? std::filesystem::temp_directory_path().string() : std::string(base);
  folder += "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp writes the unique ending over the six X's in folder's own buffer, so the string
  // returned names the folder made.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp in " + folder);
  return folder;
}

void set_environment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }

std::filesystem::path fs_path(std::string_view native) { return std::filesystem::path(std::string(native)); }

}  // namespace quillmoor::testing
