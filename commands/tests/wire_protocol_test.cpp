#include "commands/wire_protocol.hpp"

#include <gtest/gtest.h>

#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

using testing::file;
using testing::make_result;
using testing::native;

// The page reads keys by name, but older pages and tools that read the text
// rely on the order: the first keys as they were, later additions last.
TEST(WireProtocol, WritesEveryRecordWithItsKeysInThePagesOrder) {
  auto result = make_result("C:\\", {file("x", 10)});
  ViewNode view = build_view(result.root(), native("C:\\"), 6, 10, PathRules::windows);
  ScanDone done{NativePath("/r\xff"), 42, 2, 1, 7, false, 3, 9, 4096, ""};
  ScanDone failed{NativePath("/r"), 0, 2, 1, 7, true, 0, 9, 0, "OUT_OF_MEMORY"};
  ScanDone estimated{NativePath("C:\\"), 42, 2, 1, 7, false, 0, 9, 42, "", 5, 4};
  ScanDone by_mft{NativePath("C:\\"), 42, 2, 1, 7, false, 0, 9, 42, "", 0, 0, ScanMethod::ntfs};
  struct Case {
    const char* what;
    Json json;
    const char* text;
  };
  const Case cases[] = {
      {"progress", to_json(ScanProgress{3, 2, 1, 5}), R"({"files":3,"dirs":2,"bytes":1,"scan":5})"},
      {"done, its path in wire form", to_json(done),
       "{\"path\":\"/r\xf4\x8f\xbf\xbf\",\"size\":42,\"files\":2,\"dirs\":1,\"ms\":7,\"cancelled\":false,"
       "\"unreadable\":3,\"scan\":9,\"disk_size\":4096,\"disk_estimated\":0,\"placeholders\":0,\"method\":\"walk\"}"},
      {"done after a failure, with why", to_json(failed),
       R"({"path":"/r","size":0,"files":2,"dirs":1,"ms":7,"cancelled":true,"unreadable":0,"scan":9,"disk_size":0,)"
       R"("error":"OUT_OF_MEMORY","disk_estimated":0,"placeholders":0,"method":"walk"})"},
      {"done with estimated folders and online-only files", to_json(estimated),
       R"({"path":"C:\\","size":42,"files":2,"dirs":1,"ms":7,"cancelled":false,"unreadable":0,"scan":9,)"
       R"("disk_size":42,"disk_estimated":5,"placeholders":4,"method":"walk"})"},
      {"done by reading the volume's MFT", to_json(by_mft),
       R"({"path":"C:\\","size":42,"files":2,"dirs":1,"ms":7,"cancelled":false,"unreadable":0,"scan":9,)"
       R"("disk_size":42,"disk_estimated":0,"placeholders":0,"method":"ntfs"})"},
      // A scan file says nothing of how it was made; an image read here does.
      {"an imported scan file", to_imported_json(estimated),
       R"({"path":"C:\\","size":42,"files":2,"dirs":1,"ms":7,"cancelled":false,"unreadable":0,"scan":9,)"
       R"("disk_size":42,"disk_estimated":5,"placeholders":4,"imported":true})"},
      {"an imported volume image", to_imported_json(by_mft),
       R"({"path":"C:\\","size":42,"files":2,"dirs":1,"ms":7,"cancelled":false,"unreadable":0,"scan":9,)"
       R"("disk_size":42,"disk_estimated":0,"placeholders":0,"method":"ntfs","imported":true})"},
      {"view", to_json(view),
       R"({"name":"C:\\","path":"C:\\","size":10,"dir":true,"merged":0,"children":[)"
       R"({"name":"x","path":"C:\\x","size":10,"dir":false,"merged":0,"children":[]}]})"},
      // `used` comes last; where the system reports none it is total - free.
      {"drives", to_json(std::vector<DriveInfo>{{"/", "L", 10, 4, true}, {"/m", "", 10, 4, false, 5}}),
       R"([{"path":"/","label":"L","total":10,"free":4,"removable":true,"used":6},)"
       R"({"path":"/m","label":"","total":10,"free":4,"removable":false,"used":5}])"},
      {"initial path", to_json(std::optional<std::string>("/d\xff")), "\"/d\xf4\x8f\xbf\xbf\""},
      {"no initial path", to_json(std::optional<std::string>()), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json.dump(), c.text) << c.what;
}

// Names that are not text reach the writer only as display text, so writing
// never throws; and the deepest view the builder makes is written without
// exhausting the stack.
TEST(WireProtocol, WritesNamesThatAreNoTextAndTheDeepestView) {
  auto result = make_result("/r\xff", {file("a\xfe", 10)});
  ViewNode view = build_view(result.root(), native("/r\xff"), 1, 10, PathRules::posix);
  EXPECT_NO_THROW((void)to_json(view).dump());

  ViewNode deep;
  ViewNode* level = &deep;
  for (std::uint32_t i = 0; i < MAX_VIEW_DEPTH; ++i) {
    level->children.emplace_back();
    level = &level->children.back();
  }
  EXPECT_FALSE(to_json(deep).dump().empty());
}

}  // namespace
}  // namespace quillmoor
