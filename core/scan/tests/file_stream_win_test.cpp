#include <string>

#include <gtest/gtest.h>

#include "core/scan/byte_stream.hpp"
#include "core/scan/tests/test_tree.hpp"

namespace quillmoor {
namespace {

// The code open_file_source answers, or "" when it opened.
std::string open_code(const std::string& path) {
  auto opened = open_file_source(NativePath(path));
  if (auto* err = std::get_if<CommandError>(&opened)) return err->text;
  return "";
}

// Only a file on a disk is read: a folder or a device is refused at once.
TEST(FileStream, OpensOnlyRegularFiles) {
  testing::TempTree t;
  t.file("scan.json", 10);
  t.dir("folder");
  const struct {
    std::string path;
    const char* code;
  } cases[] = {
      {t.at("scan.json"), ""},
      {t.at("folder"), "NOT_A_FILE"},
      {"NUL", "NOT_A_FILE"},
      {t.at("missing"), "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(open_code(c.path), c.code);
  }
}

}  // namespace
}  // namespace quillmoor
