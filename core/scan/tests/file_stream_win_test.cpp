#include <string>

#include <gtest/gtest.h>

#include "core/scan/byte_stream.hpp"
#include "core/scan/new_file_sink.hpp"
#include "core/scan/tests/test_tree.hpp"
#include "core/scan/walker.hpp"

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

// A scan file is a file whatever its name: one called as a device, or with a
// trailing dot or space, is that file, never the device or another file.
TEST(FileStream, NamesThePlainFormWouldReadAsOtherItemsAreThemselves) {
  testing::TempTree t;
  for (const char* name : {"CON", "aux.txt", "COM1.json", "d.", "e "}) {
    SCOPED_TRACE(name);
    const std::string path = t.at(name);
    auto created = create_new_file_sink(NativePath(path));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSink>>(created));
    auto& sink = std::get<std::unique_ptr<ByteSink>>(created);
    ASSERT_FALSE(sink->write(name));
    ASSERT_FALSE(sink->finish());
    EXPECT_TRUE(is_regular_file(NativePath(path)));
    auto opened = open_file_source(NativePath(path));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSource>>(opened));
    char buffer[16];
    const auto got = std::get<std::unique_ptr<ByteSource>>(opened)->read(buffer, sizeof buffer);
    ASSERT_TRUE(std::holds_alternative<std::size_t>(got));
    EXPECT_EQ(std::string(buffer, std::get<std::size_t>(got)), name);
  }
  // Each went to a file of its own name, beside no other.
  ScanControl control;
  const ScanTree tree = walk_directory(t.path(), control);
  EXPECT_EQ(tree.root().children().size(), 5u);
  EXPECT_EQ(tree.root().size(), 3u + 7 + 9 + 2 + 2);
}

}  // namespace
}  // namespace quillmoor
