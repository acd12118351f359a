#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/scan/compressed_stream.hpp"
#include "core/scan/scan_file_export.hpp"
#include "core/scan/scan_file_import.hpp"
#include "core/scan/tests/scan_file_streams.hpp"
#include "core/scan/tests/test_tree.hpp"
#include "core/scan/walker.hpp"

namespace quillmoor {
namespace {

using testing::child;
using testing::count_tree;
using testing::StringSink;
using testing::StringSource;
using testing::TempTree;

// Scan, export without compression, import.
struct RoundTrip {
  ScanTree scanned;
  std::string json;
  ImportedScan imported;
};

RoundTrip round_trip(const TempTree& t, ScanControl& walked, const WalkOptions& options = {}) {
  RoundTrip out;
  out.scanned = walk_directory(t.path(), walked, options);
  out.scanned.rename_root(t.path());
  StringSink sink(out.json);
  EXPECT_FALSE(export_scan_file(out.scanned, t.path(), {"quillmoor", "1.0.0", 1700000000}, sink));
  StringSource source(out.json);
  ScanControl control;
  auto got = import_scan_file(source, control);
  if (auto* err = std::get_if<CommandError>(&got)) {
    ADD_FAILURE() << err->text;
  } else {
    out.imported = std::move(std::get<ImportedScan>(got));
  }
  return out;
}

// Names and sizes in order, both sizes included.
std::string outline(const ScanNode& node) {
  std::string out =
      std::string(node.name()) + ":" + std::to_string(node.size()) + "/" + std::to_string(node.disk_size());
  if (node.is_dir()) {
    out += "[";
    for (const ScanNode& c : node.children()) out += outline(c) + " ";
    out += "]";
  }
  return out;
}

void fill(const TempTree& t) {
  t.file("big.bin", 300000);
  t.file("a/one.txt", 1200);
  t.file("a/b/two 'quoted' name", 77);
  t.file("a/b/c/three", 0);
  t.dir("empty");
#ifndef _WIN32
  t.file(std::string("odd\xff\x01name"), 5);  // not text, with a control byte
  t.file("a/b/two \"quoted\" \\ name", 78);  // escaped in the JSON
#endif
}

// Scan, export through each compression, import: the same tree, sizes and
// counts as the scan itself.
TEST(ScanFileRoundTrip, ImportGivesBackTheScannedTree) {
  TempTree t;
  fill(t);
  ScanControl walked;
  ScanTree tree = walk_directory(t.path(), walked);
  tree.rename_root(t.path());
  for (Compression kind : {Compression::none, Compression::gzip, Compression::zstd}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::string bytes;
    auto sink = compressing(std::make_unique<StringSink>(bytes), kind);
    ASSERT_FALSE(export_scan_file(tree, t.path(), {"quillmoor", "1.0.0", 1700000000}, *sink));
    ASSERT_FALSE(sink->finish());
    if (kind == Compression::none) {
      EXPECT_TRUE(bytes.starts_with(R"([1,2,{"progname":"quillmoor","progver":"1.0.0","timestamp":1700000000},)"));
    }
    auto source = decompressing(std::make_unique<StringSource>(bytes, 4096));
    ScanControl control;
    auto got = import_scan_file(*source, control);
    ASSERT_TRUE(std::holds_alternative<ImportedScan>(got)) << std::get<CommandError>(got).text;
    auto& imported = std::get<ImportedScan>(got);
    EXPECT_EQ(outline(imported.tree.root()), outline(tree.root()));
    EXPECT_EQ(imported.root_path.bytes(), t.path());
    EXPECT_EQ(imported.files, walked.files.load());
    EXPECT_EQ(imported.dirs, walked.dirs.load());
    EXPECT_EQ(control.bytes.load(), walked.bytes.load());
    const auto counts = count_tree(imported.tree.root());
    EXPECT_TRUE(counts.sizes_consistent);
    EXPECT_TRUE(counts.sorted);
  }
}

// A file in the shape terminal tools write (pretty spacing aside): folders
// with their own sizes, devices and inodes, one per line. Imported, it has
// the totals of our own scan of the same tree.
TEST(ScanFileRoundTrip, TerminalToolFileMatchesOurScanOfTheSameTree) {
  TempTree t;
  t.file("docs/report.pdf", 48213);
  t.file("docs/notes.txt", 1033);
  t.file("music/a.flac", 5242880);
  t.file("readme", 12);
  t.dir("music/empty");
  ScanControl walked;
  ScanTree tree = walk_directory(t.path(), walked);

  std::string name_json;
  for (char c : t.path()) {
    if (c == '\\' || c == '"') name_json.push_back('\\');
    name_json.push_back(c);
  }
  const std::string file = R"([1,2,{"progname":"ncdu","progver":"2.3","timestamp":1700000000},)"
                           "\n"
                           R"([{"name":")" +
                           name_json +
                           R"(","asize":4096,"dsize":4096,"dev":2049,"ino":1001},)"
                           "\n"
                           R"([{"name":"docs","asize":4096,"dsize":4096,"ino":1002},)"
                           "\n"
                           R"({"name":"report.pdf","asize":48213,"dsize":53248,"ino":1003},)"
                           "\n"
                           R"({"name":"notes.txt","asize":1033,"dsize":4096,"ino":1004}],)"
                           "\n"
                           R"([{"name":"music","asize":4096,"dsize":4096,"ino":1005},)"
                           "\n"
                           R"({"name":"a.flac","asize":5242880,"dsize":5246976,"ino":1006},)"
                           "\n"
                           R"([{"name":"empty","asize":4096,"dsize":4096,"ino":1007}]],)"
                           "\n"
                           R"({"name":"readme","asize":12,"dsize":4096,"ino":1008}]])"
                           "\n";
  StringSource source(file);
  ScanControl control;
  auto got = import_scan_file(source, control);
  ASSERT_TRUE(std::holds_alternative<ImportedScan>(got)) << std::get<CommandError>(got).text;
  auto& imported = std::get<ImportedScan>(got);
  EXPECT_EQ(imported.tree.root().size(), tree.root().size());
  EXPECT_EQ(imported.files, walked.files.load());
  EXPECT_EQ(imported.dirs, walked.dirs.load());
  EXPECT_EQ(imported.tree.root().disk_size(), 53248u + 4096 + 5246976 + 4096);
  EXPECT_EQ(testing::child_names(imported.tree.root()), testing::child_names(tree.root()));
}

// Equal sizes go by name, byte for byte, in every scan and after a round
// trip, so the largest few (a --top, a view) are the same every time.
TEST(ScanFileRoundTrip, EqualSizesAreInNameOrderInEveryScanAndAfterARoundTrip) {
  struct TieCase {
    const char* label;
    std::function<void(const TempTree&, int)> make;  // the i-th of 100 tied entries
  };
  // Made in an order that is neither the names' nor their reverse.
  const TieCase cases[] = {
      {"equal files", [](const TempTree& t, int i) { t.file("f" + std::to_string(i * 37 % 100), 4096); }},
      {"equal folders", [](const TempTree& t, int i) { t.file("d" + std::to_string(i * 37 % 100) + "/x", 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree t;
    for (int i = 0; i < 100; ++i) c.make(t, i);
    for (int run = 0; run < 5; ++run) {
      ScanControl walked;
      RoundTrip trip = round_trip(t, walked);
      const auto names = testing::child_names(trip.scanned.root());
      ASSERT_EQ(names.size(), 100u);
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names[0] << " " << names[1] << " " << names[2];
      EXPECT_EQ(testing::child_names(trip.imported.tree.root()), names);
    }
  }
}

#ifndef _WIN32
// The export says what the scan knew: every name of a linked file carries
// the file's identity and its own disk size (so terminal tools count it
// once), and a folder that could not be read is marked. The import then
// charges the same name and counts the same unreadable folders.
TEST(ScanFileRoundTrip, KeepsHardLinksAndUnreadableFolders) {
  TempTree t;
  t.dir("z");
  t.dir("a");
  t.file("gone/inner/x", 5);
  t.file("plain", 100);
  std::ofstream(t.at("z/orig"), std::ios::binary) << std::string(30'000, 'o');
  ASSERT_EQ(::link(t.at("z/orig").c_str(), t.at("a/copy").c_str()), 0);
  ASSERT_EQ(::link(t.at("z/orig").c_str(), t.at("a/again").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(t.at("z/orig").c_str(), &st), 0);
  const auto disk = static_cast<std::uint64_t>(st.st_blocks) * 512;
  // Listed as a folder, a file by the time the walk opens it: unreadable.
  WalkOptions options;
  options.before_open = [&](std::string_view name) {
    if (name != "gone") return;
    std::filesystem::remove_all(t.at("gone"));
    t.file("gone", 0);
  };
  ScanControl walked;
  RoundTrip trip = round_trip(t, walked, options);
  ASSERT_EQ(walked.unreadable.load(), 1u);

  EXPECT_NE(trip.json.find(R"({"name":"gone","read_error":true})"), std::string::npos) << trip.json;
  for (const char* name : {"orig", "copy", "again"}) {
    const std::string record = R"({"name":")" + std::string(name) + R"(","asize":30000,"dsize":)" +
                               std::to_string(disk) + R"(,"dev":)" + std::to_string(st.st_dev) + R"(,"ino":)" +
                               std::to_string(st.st_ino) + R"(,"nlink":3,"hlnkc":true})";
    EXPECT_NE(trip.json.find(record), std::string::npos) << record << "\n" << trip.json;
  }

  const ImportedScan& imported = trip.imported;
  EXPECT_EQ(outline(imported.tree.root()), outline(trip.scanned.root()));
  EXPECT_EQ(imported.tree.root().disk_size(), disk);
  EXPECT_EQ(child(*child(imported.tree.root(), "a"), "again")->disk_size(), disk);
  EXPECT_EQ(imported.unreadable, walked.unreadable.load());
  EXPECT_EQ(imported.files, walked.files.load());
  EXPECT_EQ(imported.dirs, walked.dirs.load());

  // Exported again, the imported tree says the same: nothing the scan knew
  // is lost on a second trip.
  std::string again;
  StringSink sink(again);
  ASSERT_FALSE(export_scan_file(imported.tree, t.path(), {"quillmoor", "1.0.0", 1700000000}, sink));
  EXPECT_EQ(again, trip.json);
}
#endif

}  // namespace
}  // namespace quillmoor
