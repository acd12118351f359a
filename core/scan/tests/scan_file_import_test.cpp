/*
 * Feeds scan files built in memory to import_scan_file, and compressed ones to
 * import_raw_scan_file, then checks the tree and counts or the error text that comes back. Good
 * trees are flattened by outline() into one line, so that names, order, sizes and nesting are
 * compared together. Refusals of bad input are recognised by the BAD_SCAN_FILE prefix, a reason
 * and, where it matters, the byte offset. Special sources that never end or that throw show that
 * reading stays bounded and that failures come back as values. Budget tests lower one limit at a
 * time, so the limit that refuses is known.
 */
#include "core/scan/scan_file_import.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/scan/compressed_stream.hpp"
#include "core/scan/memory_source.hpp"
#include "core/scan/tests/scan_file_streams.hpp"

namespace quillmoor {
namespace {

using testing::StringSource;

// A tree as one line: name:size/disk, a folder's entries in brackets in
// their order. Names with bytes outside printable ASCII show as \xNN.
std::string outline(const ScanNode& node) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up fail the printable test as large values and print as two
  // digits. A negative char would be widened and print as ffffffNN.
  for (unsigned char c : node.name()) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += ":" + std::to_string(node.size()) + "/" + std::to_string(node.disk_size());
  // An empty folder still prints "[]", which tells it from a file of the same sizes:
  // "locked:0/0[]" against "locked:0/0".
  if (node.is_dir()) {
    out += "[";
    bool first = true;
    for (const ScanNode& c : node.children()) {
      if (!first) out += " ";
      first = false;
      out += outline(c);
    }
    out += "]";
  }
  return out;
}

// The step goes to the source and lets a test vary how the text is delivered; the result must not
// depend on it.
Fallible<ImportedScan> import_text(const std::string& text, std::size_t step = 1 << 20) {
  StringSource source(text, step);
  ScanControl control;
  return import_scan_file(source, control);
}

struct GoodCase {
  const char* label;
  std::string file;
  std::string tree;  // outline() of the root
  // The root counts as a folder, so a lone root gives dirs 1. A folder marked read_error counts
  // under unreadable and not under dirs, though it stays in the tree.
  std::uint64_t files, dirs, unreadable;
};

// Folder totals are sums of the entries, never the file's own figures. In the first case /r claims
// 999 but gets 1 + 5 + 3 = 9, and on disk 4096 + 8 + 0 = 4104. In the hard link case l1 and s/l2
// are one file, so l1 carries the 12 and l2 shows 0. The entry other-dev has the same ino on
// another dev and is charged separately, and single has neither nlink nor hlnkc, so it is not
// treated as linked. The disk total is 12 + 0 + 1 + 12 + 2 = 27.
TEST(ScanFileImport, ReadsEveryVariantOfTheFormat) {
  const GoodCase cases[] = {
      {"minor 0, no metadata keys, folder sizes ignored, largest first",
       R"([1,0,{},[{"name":"/r","asize":999,"dsize":999},{"name":"a","asize":1,"dsize":4096},)"
       R"([{"name":"d","asize":4096},{"name":"x","asize":5,"dsize":8}],{"name":"b","asize":3}]])",
       "/r:9/4104[d:5/8[x:5/8] b:3/0 a:1/4096]", 3, 2, 0},
      {"minor 1 with extended keys and unknown keys of every type",
       R"([1,1,{"progname":"t","progver":"1","timestamp":1,"extra":[1,{"a":[]}]},)"
       R"([{"name":"/r","mtime":5,"uid":0,"mode":16877},)"
       R"({"name":"f","asize":7,"dsize":8,"mtime":1.5,"future":{"k":[null]},"note":"x","flag":true,"nothing":null}]])",
       "/r:7/8[f:7/8]", 1, 1, 0},
      {"minor 2: hard links count their disk size once, at the first name in path order, dev inherited",
       R"([1,2,{},[{"name":"/r","dev":7},{"name":"l1","asize":10,"dsize":12,"ino":5,"nlink":2},)"
       R"([{"name":"s"},{"name":"l2","asize":10,"dsize":12,"ino":5,"hlnkc":true},{"name":"t","asize":1,"dsize":1}],)"
       R"({"name":"other-dev","asize":9,"dsize":12,"dev":8,"ino":5,"hlnkc":true},)"
       R"({"name":"single","asize":1,"dsize":2,"ino":5}]])",
       "/r:31/27[s:11/1[l2:10/0 t:1/1] l1:10/12 other-dev:9/12 single:1/2]", 5, 2, 0},
      {"excluded entries and folders are left out, notreg and read_error kept",
       R"([1,2,{},[{"name":"/r"},{"name":"skip","asize":50,"excluded":"pattern"},)"
       R"([{"name":"mnt","excluded":"otherfs"},{"name":"in","asize":9},[{"name":"deeper"}]],)"
       R"({"name":"link","asize":4,"notreg":true},[{"name":"locked","read_error":true}]]])",
       "/r:4/0[link:4/0 locked:0/0[]]", 1, 1, 1},
      // Windows: bytes that are no text become U+FFFD, and a backslash (the
      // separator there) the full-width one.
      {"escaped and raw non-UTF-8 names",
       "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"caf\\u00e9 \\\"q\\\" \\\\ \\t\",\"asize\":2},"
       "{\"name\":\"raw\xff\xfe\",\"asize\":1}]]",
       NATIVE_FORM == NativeForm::bytes
           ? "/r:3/0[caf\\xc3\\xa9 \"q\" \\ \\x09:2/0 raw\\xff\\xfe:1/0]"
           : "/r:3/0[caf\\xc3\\xa9 \"q\" \\xef\\xbc\\xbc \\x09:2/0 raw\\xef\\xbf\\xbd\\xef\\xbf\\xbd:1/0]",
       2, 1, 0},
      {"an empty root, whitespace around everything, values after the root ignored",
       " \n[ 1 , 2 , { } , [ { \"name\" : \"C:\\\\\" } ] , {\"later\":1} ]\n", "C:\\:0/0[]", 0, 1, 0},
      {"a UTF-8 byte-order mark first", "\xEF\xBB\xBF[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\",\"asize\":1}]]",
       "/r:1/0[a:1/0]", 1, 1, 0},
      {"one name in different folders, and beside an excluded twin",
       R"([1,2,{},[{"name":"/r"},{"name":"a","asize":1},[{"name":"d"},{"name":"a","asize":2}],)"
       R"({"name":"d","excluded":"pattern"}]])",
       "/r:3/0[d:2/0[a:2/0] a:1/0]", 2, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each file is imported with a large step and with a step of 3, which puts boundaries inside
    // names, numbers, escapes and the byte-order mark.
    for (std::size_t step : {std::size_t{1} << 20, std::size_t{3}}) {
      auto got = import_text(c.file, step);
      // The streamed message is evaluated only when the assertion fails. Otherwise std::get would
      // throw here, since the variant then holds no CommandError.
      ASSERT_TRUE(std::holds_alternative<ImportedScan>(got)) << std::get<CommandError>(got).text;
      auto& scan = std::get<ImportedScan>(got);
      EXPECT_EQ(outline(scan.tree.root()), c.tree);
      EXPECT_EQ(scan.root_path.bytes(), std::string(scan.tree.root().name()));
      EXPECT_EQ(scan.files, c.files);
      EXPECT_EQ(scan.dirs, c.dirs);
      EXPECT_EQ(scan.unreadable, c.unreadable);
    }
  }
}

// A file with several names is charged to its first name in path order
// (name by name: "a/b" before "a-b/x"), whatever order the file lists them
// in and even when the chosen name's own record says 0, as some writers put
// it for further names.
TEST(ScanFileImport, ChargesLinkedFilesToTheFirstNameInPathOrderWhateverTheFileOrder) {
  // The record that should be charged says dsize 0, so the 12 has to come from another name of the
  // same file. As plain strings "a-b/x" would sort before "a/b", because '-' is less than '/';
  // compared name by name, "a" comes before "a-b".
  const std::string ab = R"([{"name":"a"},{"name":"b","asize":10,"dsize":0,"ino":5,"nlink":3}])";
  const std::string abx = R"([{"name":"a-b"},{"name":"x","asize":10,"dsize":12,"ino":5,"nlink":3}])";
  const std::string z = R"({"name":"z","asize":10,"dsize":12,"ino":5,"hlnkc":true})";
  // The chosen name a/b comes last, in the middle and first, so neither the first nor the last
  // record read can simply win.
  const std::string orders[] = {abx + "," + z + "," + ab, z + "," + ab + "," + abx, ab + "," + abx + "," + z};
  for (const auto& entries : orders) {
    SCOPED_TRACE(entries);
    auto got = import_text(R"([1,2,{},[{"name":"/r","dev":7},)" + entries + "]]");
    ASSERT_TRUE(std::holds_alternative<ImportedScan>(got)) << std::get<CommandError>(got).text;
    auto& scan = std::get<ImportedScan>(got);
    // The apparent size counts all three names, 30, while the disk size counts once, 12. The three
    // entries tie at size 10 and are expected in name order.
    EXPECT_EQ(outline(scan.tree.root()), "/r:30/12[a:10/12[b:10/12] a-b:10/0[x:10/0] z:10/0]");
  }
}

struct BadCase {
  const char* label;
  std::string file;
  const char* reason;  // part of the error text
  std::size_t offset;  // where the fault's bracket starts, or just past its value
};

// Builds `levels` folders, each inside the one before, under the root. The root's opening takes 22
// bytes and every further level 14, a comma first and then its bracket. The root counts as a level
// itself, so SCAN_FILE_MAX_DEPTH - 1 levels pass and one more is refused at the last folder's
// bracket, byte 22 + 14 * 4095 + 1 = 57353.
std::string nested(std::size_t levels) {
  std::string text = R"([1,2,{},[{"name":"/r"})";
  for (std::size_t i = 0; i < levels; ++i) text += R"(,[{"name":"d"})";
  return text + std::string(levels, ']') + "]]";
}

// A folder of 10000 files, the last named like one read long before.
std::string twins_in_large_folder() {
  std::string text = R"([{"name":"big"})";
  // The names x0 to x9999 are all different, so the only clash is the x4999 added after the loop.
  for (int i = 0; i < 10000; ++i) text += R"(,{"name":"x)" + std::to_string(i) + R"("})";
  return text + R"(,{"name":"x4999"}]])";
}

// Offsets count from 0 in the whole file, head included. For "slash", the 8 bytes up to the colon
// and the 5 of the quoted name put the fault at 23 + 13 = 36, just past the name. For two files of
// one name, the first entry and its comma take 23 bytes and the second entry 22, so the fault lies
// at 23 + 45 = 68, just past the second twin. A name given as an array is reported at its bracket
// instead, 23 + 8 = 31.
TEST(ScanFileImport, RefusesBadFilesNamingWhereAndWhat) {
  const std::string head = R"([1,2,{},[{"name":"/r"},)";  // 23 bytes
  const BadCase cases[] = {
      {"empty", "", "the file is empty", 0},
      {"only whitespace", " \n\t", "the file is empty", 0},
      {"zeros", std::string(100, '\0'), "a NUL byte where the JSON should be", 0},
      {"zeros after whitespace", std::string(" \0\0", 3), "a NUL byte where the JSON should be", 1},
      {"truncated", head + R"({"name":"a","asi)", "invalid JSON", head.size() + 16},
      {"truncated after a folder", head + R"([{"name":"a"})", "invalid JSON", head.size() + 13},
      {"not an array", R"({"name":"/r"})", "not a JSON array", 0},
      {"wrong major version", R"([2,0,{},[{"name":"/r"}]])", "major version 2", 2},
      {"minor version too new", R"([1,3,{},[{"name":"/r"}]])", "minor version 3", 4},
      {"metadata not an object", R"([1,2,[],[{"name":"/r"}]])", "metadata is not an object", 5},
      {"no root folder", R"([1,2,{}])", "root folder is missing", 7},
      {"root a file", R"([1,2,{},{"name":"/r"}])", "root folder is not an array", 8},
      {"folder without info", head + "[]]]", "folder has no info object", head.size() + 1},
      {"scalar entry", head + "5]]", "neither an object nor an array", head.size() + 1},
      {"name not a string", head + R"({"name":5}]])", "name is not a string", head.size() + 9},
      {"name an array", head + R"({"name":["a"]}]])", "name is not a string", head.size() + 8},
      {"missing name", head + R"({"asize":5}]])", "has no name", head.size() + 10},
      {"empty name", head + R"({"name":""}]])", "name is empty", head.size() + 10},
      {"dot", head + R"({"name":"."}]])", "\".\" or \"..\"", head.size() + 11},
      {"dot dot folder", head + R"([{"name":".."}]]])", "\".\" or \"..\"", head.size() + 13},
      {"slash", head + R"({"name":"a/b"}]])", "holds '/'", head.size() + 13},
      {"escaped NUL", head + R"({"name":"a\u0000b"}]])", "NUL", head.size() + 18},
      {"negative size", head + R"({"name":"a","asize":-1}]])", "whole number", head.size() + 22},
      {"fraction", head + R"({"name":"a","dsize":1.5}]])", "whole number", head.size() + 23},
      {"above 2^63", head + R"({"name":"a","asize":9223372036854775809}]])", "whole number", head.size() + 39},
      {"beyond 64 bits", head + R"({"name":"a","asize":99999999999999999999}]])", "whole number", head.size() + 40},
      {"size a string", head + R"({"name":"a","asize":"5"}]])", "whole number", head.size() + 23},
      {"trailing garbage", R"([1,2,{},[{"name":"/r"}]] x)", "invalid JSON", 25},
      {"garbage after a NUL byte", std::string(R"([1,2,{},[{"name":"/r"}]] )") + '\0' + "x", "bytes follow the end",
       25},
      {"a NUL byte last", std::string(R"([1,2,{},[{"name":"/r"}]])") + '\0', "bytes follow the end", 24},
      {"two files of one name", head + R"({"name":"a","asize":1},{"name":"a","asize":2}]])", "named \"a\"",
       head.size() + 45},
      {"twins whose name would steer a terminal", head + R"({"name":"\u001b[2J"},{"name":"\u001b[2J"}]])",
       "named \"\\x1b[2J\"", head.size() + 41},
      {"a file and a folder of one name", head + R"([{"name":"a"}],{"name":"b"},{"name":"a"}]])", "named \"a\"",
       head.size() + 40},
      {"twins in a folder far larger than the entries kept aside", head + twins_in_large_folder(), "named \"x4999\"",
       head.size() + twins_in_large_folder().size() - 2},
      {"raw control character", head + "{\"name\":\"a\x01\"}]]", "invalid JSON", head.size() + 10},
      {"huge name", head + R"({"name":")" + std::string(SCAN_FILE_MAX_NAME + 1, 'n') + "\"}]]", "longer than 65536",
       head.size() + 9 + SCAN_FILE_MAX_NAME + 2},
      {"too deep", nested(SCAN_FILE_MAX_DEPTH), "deeper than 4096", 22 + 14 * (SCAN_FILE_MAX_DEPTH - 1) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = import_text(c.file);
    ASSERT_TRUE(std::holds_alternative<CommandError>(got));
    const std::string& text = std::get<CommandError>(got).text;
    EXPECT_TRUE(text.starts_with("BAD_SCAN_FILE: ")) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // The words before the number are part of the check, so an offset of 12 cannot pass for 112,
    // and nothing may follow the number.
    EXPECT_TRUE(text.ends_with(" at byte " + std::to_string(c.offset))) << text;
  }
  // The deepest nesting accepted is the limit itself.
  EXPECT_TRUE(std::holds_alternative<ImportedScan>(import_text(nested(SCAN_FILE_MAX_DEPTH - 1))));
}

// Endless input: garbage fails at its first bytes; an endless string or
// run of spaces stops at the token limit, having read little more than it.
class EndlessSource : public ByteSource {
 public:
  EndlessSource(std::string head, char fill) : head_(std::move(head)), fill_(fill) {}
  // Fills the whole buffer every time and never answers 0, so the reader sees no end of input and
  // has to stop by itself.
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t n = 0;
    // The head may span several calls: sent_ remembers how far it got, and the rest of the buffer
    // is filled only once the head is used up.
    for (; n < capacity && sent_ < head_.size(); ++n) buffer[n] = head_[sent_++];
    std::memset(buffer + n, fill_, capacity - n);
    // After the head, sent_ keeps growing past head_.size(), which keeps the loop above from
    // running again.
    sent_ += capacity - n;
    total += capacity;
    return capacity;
  }
  // Bytes handed out over all calls, which the test compares with the most a case may read.
  std::size_t total = 0;

 private:
  std::string head_;
  char fill_;
  std::size_t sent_ = 0;
};

TEST(ScanFileImport, EndlessInputFailsEarlyWithBoundedReading) {
  struct Endless {
    const char* label;
    std::string head;
    char fill;
    const char* reason;
    std::size_t most_read;
  };
  // The token limit is 1 MiB, so 2 MiB leaves room for the head and for reading ahead in blocks.
  // The endless name is expected to meet that limit and not the shorter one for names. Garbage has
  // to fail within 64 KiB.
  const Endless cases[] = {
      {"garbage", "", '\x9c', "invalid JSON", 1 << 16},
      {"a name without end", R"([1,2,{},[{"name":"/r"},{"name":")", 'n', "longer than 1048576", 2 << 20},
      {"spaces without end", R"([1,2,{},[{"name":"/r"},)", ' ', "longer than 1048576", 2 << 20},
      {"digits without end", R"([1,2,{},[{"name":"/r"},{"name":"a","asize":1)", '0', "", 2 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EndlessSource source(c.head, c.fill);
    ScanControl control;
    auto got = import_scan_file(source, control);
    ASSERT_TRUE(std::holds_alternative<CommandError>(got));
    const std::string& text = std::get<CommandError>(got).text;
    EXPECT_TRUE(text.starts_with("BAD_SCAN_FILE: ")) << text;
    // An empty reason is found in any text, so for the endless digits only the prefix and the
    // amount read are checked.
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_LE(source.total, c.most_read);
  }
}

TEST(ScanFileImport, CancelledReadStopsAndSaysSo) {
  EndlessSource source(R"([1,2,{},[{"name":"/r"})", ' ');
  ScanControl control;
  // Cancelled before the import starts. Without that, the endless spaces would end at the token
  // limit with a BAD_SCAN_FILE error, so the exact text below shows that the cancel won.
  control.cancel();
  auto got = import_scan_file(source, control);
  ASSERT_TRUE(std::holds_alternative<CommandError>(got));
  EXPECT_EQ(std::get<CommandError>(got).text, "CANCELLED");
}

// Folders far bigger than the entries kept aside for an open folder, one
// opened inside the other part-way and more entries after it: every entry
// lands in its own folder, largest first, with the right sums.
TEST(ScanFileImport, HugeFoldersInsideHugeFoldersKeepTheirOwnEntries) {
  constexpr int OUTER = 20000;
  constexpr int INNER = 15000;
  std::string text = R"([1,2,{},[{"name":"/r"})";
  // Appends count files named prefix0, prefix1 and so on. File i has size i and disk size 2 * i,
  // so every sum can be worked out and disk totals are exactly twice the sizes.
  auto files = [&](const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
      text += R"(,{"name":")" + std::string(prefix) + std::to_string(i) + R"(","asize":)" + std::to_string(i) +
              R"(,"dsize":)" + std::to_string(2 * i) + "}";
    }
  };
  files("a", OUTER / 2);
  // The inner folder opens after 10000 entries of the root and closes before 10000 more, so the
  // root's entries have to survive a second large folder in between.
  text += R"(,[{"name":"inner"})";
  files("i", INNER);
  text += "]";
  files("b", OUTER / 2);
  text += "]]";
  auto got = import_text(text);
  ASSERT_TRUE(std::holds_alternative<ImportedScan>(got)) << std::get<CommandError>(got).text;
  const ScanNode& root = std::get<ImportedScan>(got).tree.root();
  // Adds 0 to n - 1, the sizes that files() gives n entries. The inner folder comes to 15000 *
  // 14999 / 2 = 112492500, and the root to 2 * 49995000 more, 212482500.
  auto sum = [](std::uint64_t n) { return n * (n - 1) / 2; };
  const std::uint64_t inner_size = sum(INNER);
  const std::uint64_t outer_size = 2 * sum(OUTER / 2) + inner_size;
  EXPECT_EQ(root.size(), outer_size);
  EXPECT_EQ(root.disk_size(), 2 * outer_size);
  ASSERT_EQ(root.children().size(), std::size_t{OUTER + 1});
  // The inner folder's total is far above the largest single file, 9999, so it sorts first.
  EXPECT_EQ(root.children()[0].name(), "inner");
  EXPECT_EQ(root.children()[0].size(), inner_size);
  EXPECT_EQ(root.children()[0].children().size(), std::size_t{INNER});
  for (const ScanNode* folder : {&root, &root.children()[0]}) {
    auto kids = folder->children();
    // Entries of equal size are fine with this comparison. They do occur, as a5 and b5 both have
    // size 5.
    EXPECT_TRUE(std::is_sorted(kids.begin(), kids.end(),
                               [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); }));
  }
  for (const ScanNode& c : root.children()[0].children()) ASSERT_EQ(c.name()[0], 'i');
  // Skips the first child, because the folder "inner" starts with 'i' too.
  for (const ScanNode& c : root.children().subspan(1)) ASSERT_NE(c.name()[0], 'i');
}

TEST(ScanFileImport, RaisesTheLiveCounters) {
  StringSource source(R"([1,2,{},[{"name":"/r"},{"name":"a","asize":5},[{"name":"d"},{"name":"b","asize":6}],)"
                      R"([{"name":"e","read_error":true}]]])");
  ScanControl control;
  ASSERT_TRUE(std::holds_alternative<ImportedScan>(import_scan_file(source, control)));
  EXPECT_EQ(control.files.load(), 2u);
  // The root and "d" count as folders. "e" could not be read and counts under unreadable instead,
  // and bytes adds the two file sizes, 5 + 6.
  EXPECT_EQ(control.dirs.load(), 2u);
  EXPECT_EQ(control.bytes.load(), 11u);
  EXPECT_EQ(control.unreadable.load(), 1u);
}

// A few kilobytes of compressed data that grow past the import's budget
// (entries, or bytes of JSON) are refused once past it, having read not
// much more: the rest of the file is never decompressed.
TEST(ScanFileImport, CompressedBombsStopAtTheBudget) {
  // 8 MiB of one entry over and over, and 8 MiB of a value the reader skips.
  std::string many = R"([1,2,{},[{"name":"/r"})";
  while (many.size() < (8u << 20)) many += R"(,{"name":"a"})";
  // All entries share one name, which would be refused as twins as well. The reason expected below
  // is the entry limit, so that has to be met first.
  many += "]]";
  // The padding sits under a metadata key the reader does not use, before the root folder. No
  // entry is counted there, so only the byte limit can refuse this file.
  std::string skipped = R"([1,2,{"pad":[)";
  while (skipped.size() < (8u << 20)) skipped += "0,";
  skipped += R"(0]},[{"name":"/r"}]])";
  struct Bomb {
    const char* label;
    // Refers to the strings above rather than copying 8 MiB, so they have to outlive the array.
    const std::string& plain;
    ImportBudget budget;
    const char* reason;
  };
  // Each bomb lowers one limit and keeps the default for the other, so the reason shows which
  // limit stopped it.
  const Bomb bombs[] = {
      {"entries", many, ImportBudget{1000, ImportBudget{}.max_decompressed_bytes},
       "more than 1000 entries, the most an import reads"},
      {"bytes", skipped, ImportBudget{ImportBudget{}.max_entries, 4 << 20},
       "more than 4194304 bytes once decompressed, the most an import reads"},
  };
  for (const Bomb& bomb : bombs) {
    for (Compression kind : {Compression::gzip, Compression::zstd}) {
      SCOPED_TRACE(std::string(bomb.label) + (kind == Compression::gzip ? " gzip" : " zstd"));
      std::string packed;
      auto sink = compressing(std::make_unique<testing::StringSink>(packed), kind);
      ASSERT_FALSE(sink->write(bomb.plain));
      // The packed data is complete only after finish(), so it must not be measured or imported
      // before.
      ASSERT_FALSE(sink->finish());
      // Under 64 KiB for 8 MiB of JSON, at least 128 times smaller. The size of the packed file
      // therefore gives no warning, and the limits have to act while decompressing.
      ASSERT_LT(packed.size(), std::size_t{64} << 10);
      ScanControl control;
      auto got = import_raw_scan_file(std::make_unique<MemorySource>(packed), control, bomb.budget);
      ASSERT_TRUE(std::holds_alternative<CommandError>(got));
      const std::string& text = std::get<CommandError>(got).text;
      EXPECT_TRUE(text.starts_with("BAD_SCAN_FILE: ")) << text;
      EXPECT_NE(text.find(bomb.reason), std::string::npos) << text;
      EXPECT_LE(control.files.load(), 1000u);
    }
  }
}

// The budget's limits are the most accepted: one more entry or byte fails.
TEST(ScanFileImport, TheBudgetIsTheMostAccepted) {
  // Three entries for the budget, since the root counts as one.
  const std::string file = R"([1,2,{},[{"name":"/r"},{"name":"a"},{"name":"b"}]])";
  const std::uint64_t bytes = file.size();
  struct Case {
    ImportBudget budget;
    const char* refusal;  // "" when accepted
  };
  // The first budget fits the file exactly. The other two take one off a single limit, entries or
  // bytes, and must be refused for that limit.
  const Case cases[] = {
      {{3, bytes}, ""},
      {{2, bytes}, "more than 2 entries"},
      {{3, bytes - 1}, "bytes once decompressed"},
  };
  // Names may take 64 bytes for each entry allowed, all of them together.
  const std::string long_names = R"([1,2,{},[{"name":"/r"},{"name":")" + std::string(100, 'a') + R"("},{"name":")" +
                                 std::string(100, 'b') + R"("}]])";
  // The names are 2 + 100 + 100 = 202 bytes. Four entries allow 4 * 64 = 256, three allow 192, and
  // three entries are all the file has, so the second refusal comes from the names alone. The text
  // is 248 bytes, well under the 1000 given.
  const struct {
    ImportBudget budget;
    const char* refusal;
  } name_cases[] = {
      {{4, 1000}, ""},  // 256 bytes of names allowed, 202 held
      {{3, 1000}, "names take more than 192 bytes"},
  };
  std::vector<std::pair<std::string, Case>> all;
  for (const Case& c : cases) all.emplace_back(file, c);
  for (const auto& c : name_cases) all.emplace_back(long_names, Case{c.budget, c.refusal});
  for (const auto& [text, c] : all) {
    SCOPED_TRACE(c.refusal);
    // One byte at a time and all at once: a limit has to hold to the byte however the input is
    // cut.
    for (std::size_t step : {std::size_t{1}, std::size_t{1} << 20}) {
      StringSource source(text, step);
      ScanControl control;
      auto got = import_scan_file(source, control, c.budget);
      if (*c.refusal == '\0') {
        EXPECT_TRUE(std::holds_alternative<ImportedScan>(got)) << std::get<CommandError>(got).text;
      } else {
        ASSERT_TRUE(std::holds_alternative<CommandError>(got));
        EXPECT_NE(std::get<CommandError>(got).text.find(c.refusal), std::string::npos)
            << std::get<CommandError>(got).text;
      }
    }
  }
}

// Whatever is thrown below the import (memory running out, say), the caller
// gets an error, never the exception.
TEST(ScanFileImport, NothingThrownEscapes) {
  // Serves a valid opening first and throws on the second read, so the exception arrives while an
  // import is under way and not before it has begun.
  class ThrowingSource : public ByteSource {
   public:
    explicit ThrowingSource(bool bad_alloc) : bad_alloc_(bad_alloc) {}
    Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
      if (served_) {
        if (bad_alloc_) throw std::bad_alloc();
        throw std::length_error("too long");
      }
      served_ = true;
      const std::string head = R"([1,2,{},[{"name":"/r"},)";
      // A buffer smaller than the head gets only its start. The rest is never served, but the next
      // read throws anyway.
      std::memcpy(buffer, head.data(), std::min(capacity, head.size()));
      return std::min(capacity, head.size());
    }

   private:
    bool bad_alloc_;
    bool served_ = false;
  };
  for (bool bad_alloc : {true, false}) {
    SCOPED_TRACE(bad_alloc);
    ScanControl control;
    ThrowingSource plain(bad_alloc);
    auto got = import_scan_file(plain, control);
    ASSERT_TRUE(std::holds_alternative<CommandError>(got));
    // Running out of memory has a fixed text, while any other exception's own message is put in
    // brackets.
    EXPECT_EQ(std::get<CommandError>(got).text, bad_alloc ? "BAD_SCAN_FILE: not enough memory to hold the scan"
                                                          : "BAD_SCAN_FILE: the import failed (too long)");
    // The same source read through the raw entry point, which takes ownership of it. Only the
    // prefix is checked here.
    auto raw = import_raw_scan_file(std::make_unique<ThrowingSource>(bad_alloc), control);
    ASSERT_TRUE(std::holds_alternative<CommandError>(raw));
    EXPECT_TRUE(std::get<CommandError>(raw).text.starts_with("BAD_SCAN_FILE: ")) << std::get<CommandError>(raw).text;
  }
}

// A fault in compressed data says where in the compressed file it is.
TEST(ScanFileImport, CompressedFaultsNameTheCompressedOffset) {
  const std::string plain = R"([1,2,{},[{"name":"/r"},{"name":"a","asize":1}]])";
  std::string packed;
  auto sink = compressing(std::make_unique<testing::StringSink>(packed), Compression::zstd);
  ASSERT_FALSE(sink->write(plain));
  ASSERT_FALSE(sink->finish());
  ScanControl control;
  // Three bytes short, so the zstd data cannot be complete.
  const std::string cut = packed.substr(0, packed.size() - 3);
  auto got = import_raw_scan_file(std::make_unique<StringSource>(cut), control);
  ASSERT_TRUE(std::holds_alternative<CommandError>(got));
  // The offset is the length of the cut data, where the compressed input stops, and not a position
  // in the JSON.
  EXPECT_EQ(std::get<CommandError>(got).text,
            "BAD_SCAN_FILE: the zstd data ends early at compressed byte " + std::to_string(cut.size()));
}

}  // namespace
}  // namespace quillmoor
