// The tree builder's rules on records digested by hand, and whole scans of
// volumes laid out in memory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/ntfs/tests/synthetic_volume.hpp"
#include "core/scan/ntfs/tree_builder.hpp"
#include "core/scan/ntfs/upcase_table.hpp"

namespace quillmoor::ntfs {
namespace {

// The root's sequence number. A name placed under the root has to carry it in its parent
// reference, or it counts as unlinked.
constexpr std::uint16_t ROOT_SEQ = 5;

// Records as digest_record would give them, for one TreeBuilder.
class Digests {
 public:
  // Every digest starts with a root, which is its own parent, and some of the file system's own
  // records. The cases expect none of these in the tree, the totals or the unlinked count. $Extend
  // has sequence 11, so the name below it passes 11 as its parent's sequence.
  Digests() {
    folder(ROOT_RECORD, ROOT_RECORD, ".").sequence = ROOT_SEQ;
    file(0, ROOT_RECORD, "$MFT", 16384, 16384);
    file(3, ROOT_RECORD, "$Volume", 0, 0);
    folder(11, ROOT_RECORD, "$Extend").sequence = 11;
    folder(24, 11, "$RmMetadata", 11);
    file(25, 24, "$Repair", 10, 10, 1);
  }

  // The reference points into a vector, so it is good only until the next record is added. Finish
  // with one record before making another; adding names to it or calling list() does not move it.
  RecordDigest& record(std::uint64_t number, bool dir, std::uint16_t sequence = 1) {
    auto& [n, d] = records_.emplace_back();
    n = number;
    d.in_use = true;
    d.directory = dir;
    d.sequence = sequence;
    return d;
  }
  // Adds one more name to a record. Names keep the order of the calls, and for folders that order
  // decides which name is used.
  void name(RecordDigest& d, std::uint64_t parent, std::string_view text, std::uint16_t parent_sequence = 0,
            NameSpace space = NameSpace::win32) {
    const std::u16string units = wtf8_to_utf16(text);
    auto& bytes = texts_.emplace_back();
    // Stores each UTF-16 unit low byte first, as on disk: "a" becomes 61 00.
    for (char16_t u : units) {
      bytes.push_back(static_cast<std::byte>(u & 0xFF));
      bytes.push_back(static_cast<std::byte>(u >> 8));
    }
    // Zero stands for "the parent's current sequence": ROOT_SEQ for the root and 1, the default of
    // record(), for the rest. A test that wants a stale reference passes another number.
    if (parent_sequence == 0) parent_sequence = parent == ROOT_RECORD ? ROOT_SEQ : 1;
    d.names.push_back({{parent, parent_sequence}, space, bytes});
  }
  RecordDigest& folder(std::uint64_t number, std::uint64_t parent, std::string_view text,
                       std::uint16_t parent_sequence = 0) {
    RecordDigest& d = record(number, true);
    name(d, parent, text, parent_sequence);
    return d;
  }
  RecordDigest& file(std::uint64_t number, std::uint64_t parent, std::string_view text, std::uint64_t size,
                     std::uint64_t allocated, std::uint16_t parent_sequence = 0) {
    RecordDigest& d = record(number, false);
    name(d, parent, text, parent_sequence);
    // A plain file owns the start of its unnamed stream. Tests that leave the data to an extension
    // record clear this flag afterwards.
    d.has_data = true;
    d.data = {size, allocated};
    return d;
  }

  // The record has an attribute list (so extension records may add to it).
  void list(std::uint64_t number) { lists_.push_back(number); }

  // Leaves the digests unchanged, so one set can be built several times with different roots. A
  // null `upcase` leaves exact matching of the root path as the only way to find it.
  Fallible<VolumeScan> build(std::string_view root = {}, const UpcaseTable* upcase = nullptr) const {
    // There is room for records 0 to 63. The second number is the device that linked files report.
    TreeBuilder builder(64, 0xABCD);
    for (const auto& [n, d] : records_) builder.add(n, d, std::find(lists_.begin(), lists_.end(), n) != lists_.end());
    return builder.finish(root, [&] { return upcase; });
  }

 private:
  // A deque does not move its elements when it grows at the end, so references to earlier texts
  // stay valid while more names are added.
  std::deque<std::vector<std::byte>> texts_;
  std::vector<std::pair<std::uint64_t, RecordDigest>> records_;
  std::vector<std::uint64_t> lists_;
};

// One line per entry in tree order: its path ('/' after a folder), size and
// size on disk.
std::vector<std::string> lines(const ScanTree& tree) {
  std::vector<std::string> out;
  // Walks with its own stack instead of recursion. The root has an empty path, so its line begins
  // with "/ ".
  std::vector<std::pair<const ScanNode*, std::string>> stack{{&tree.root(), ""}};
  while (!stack.empty()) {
    auto [node, path] = stack.back();
    stack.pop_back();
    out.push_back(path + (node->is_dir() ? "/ " : " ") + std::to_string(node->size()) + " " +
                  std::to_string(node->disk_size()));
    const auto children = node->children();
    // Children are pushed last to first, so the first child is popped next and the lines come out
    // in tree order, each folder directly before what it holds.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      // Names directly below the root get no leading slash: "docs", then "docs/a.txt".
      stack.emplace_back(&*it, path + (path.empty() && node == &tree.root() ? "" : "/") + std::string(it->name()));
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::function<void(Digests&)> make;
  std::vector<std::string> tree;
  // Both counts default to zero and are checked for every case, so a case that gives no number
  // asserts that nothing was unlinked or damaged.
  std::uint64_t unlinked = 0;
  std::uint64_t bad_attributes = 0;
};

TEST(NtfsTreeBuilder, PlacesNamesByTheWalkersRules) {
  // Each case builds its records, then compares the whole tree and both counts. Siblings are
  // expected largest first, and a folder's line sums what lies below it.
  const Case cases[] = {
      {"files and folders; the file system's own records and $Extend are left out",
       [](Digests& v) {
         // The root's 5100 is 100 + 5000 and its 12288 is 4096 + 8192. "big" comes before "docs"
         // because it is larger, although its record comes later.
         v.folder(16, ROOT_RECORD, "docs");
         v.file(17, 16, "a.txt", 100, 4096);
         v.file(18, ROOT_RECORD, "big", 5000, 8192);
       },
       {"/ 5100 12288", "big 5000 8192", "docs/ 100 4096", "docs/a.txt 100 4096"}},
      {"equal sizes are ordered by name",
       [](Digests& v) {
         v.file(16, ROOT_RECORD, "b", 1, 0);
         v.file(17, ROOT_RECORD, "a", 1, 0);
       },
       {"/ 2 0", "a 1 0", "b 1 0"}},
      {"equal sizes by name, byte for byte, a prefix first, whatever order the MFT holds them in",
       [](Digests& v) {
         // Thirteen files of size 1, added out of order. Comparing bytes puts "Z" (0x5A) before
         // "a" (0x61) and the name starting with 0xC3 last; "ab" falls between its prefix "a" and
         // "b".
         std::uint64_t record = 16;
         for (const char* name : {"j", "i", "h", "g", "f", "e", "d", "c", "b", "ab", "a", "\xC3\xA9", "Z"}) {
           v.file(record++, ROOT_RECORD, name, 1, 0);
         }
         for (const char* name : {"m", "n", "o", "k", "l"}) v.file(record++, ROOT_RECORD, name, 2, 0);
         // A few runs in order (merged rather than sorted).
         const std::uint64_t runs = record++;
         // The folder holds 1 + 2 + 1 + 2 = 6 bytes and so comes first. With 13 files of size 1
         // and five of size 2 beside it, the root has 13 + 10 + 6 = 29.
         v.folder(runs, ROOT_RECORD, "runs");
         v.file(record++, runs, "c", 1, 0);
         v.file(record++, runs, "d", 2, 0);
         v.file(record++, runs, "a", 1, 0);
         v.file(record++, runs, "b", 2, 0);
       },
       {"/ 29 0", "runs/ 6 0", "runs/b 2 0", "runs/d 2 0", "runs/a 1 0", "runs/c 1 0", "k 2 0", "l 2 0",
        "m 2 0",  "n 2 0",     "o 2 0",      "Z 1 0",      "a 1 0",      "ab 1 0",     "b 1 0", "c 1 0",
        "d 1 0",  "e 1 0",     "f 1 0",      "g 1 0",      "h 1 0",      "i 1 0",      "j 1 0", "\xC3\xA9 1 0"}},
      {"a name whose parent's sequence moved on is not placed",
       [](Digests& v) {
         v.folder(16, ROOT_RECORD, "d");
         // Folder 16 has sequence 1, but this name refers to sequence 2, as if the record had held
         // another folder. Its 10 bytes must not reach the total.
         v.file(17, 16, "stale", 10, 10, 2);
         v.file(18, 16, "fresh", 20, 20, 1);
       },
       {"/ 20 20", "d/ 20 20", "d/fresh 20 20"},
       1},
      {"a name under a file, under a record not in use, or under a missing record is not placed",
       [](Digests& v) {
         // Three parents that cannot hold a name: record 16 is a file, record 40 was not added,
         // and 1000 is beyond the 64 records the builder was made for.
         v.file(16, ROOT_RECORD, "f", 1, 1);
         v.file(17, 16, "under-file", 10, 10);
         v.file(18, 40, "under-unused", 10, 10);
         v.file(19, 1000, "past-the-end", 10, 10);
       },
       {"/ 1 1", "f 1 1"},
       3},
      {"folders in a cycle, and a folder that is its own parent, are unreachable",
       [](Digests& v) {
         // 16 and 17 name each other and 18 names itself, so no chain of parents ends at the root.
         // "inside" has a valid parent but is cut off with it, which makes four unlinked names.
         v.folder(16, 17, "x");
         v.folder(17, 16, "y");
         v.folder(18, 18, "self");
         v.file(19, 18, "inside", 1, 1);
       },
       {"/ 0 0"},
       4},
      {"a folder with two names is placed under the first only",
       [](Digests& v) {
         v.folder(16, ROOT_RECORD, "a");
         RecordDigest& d = v.folder(17, 16, "one");
         // Placing the folder twice would show "f" twice and make the root 14 bytes. The second
         // name is counted as unlinked instead.
         v.name(d, ROOT_RECORD, "two");
         v.file(18, 17, "f", 7, 8);
       },
       {"/ 7 8", "a/ 7 8", "a/one/ 7 8", "a/one/f 7 8"},
       1},
      {"a folder named first under a folder cut off from the root and then under the root is placed under the root",
       [](Digests& v) {
         // Record 40 is missing, so "orphan" and the name "lost" below it lead nowhere. The first
         // name that reaches the root has to be used, not merely the first in the list; the two
         // dead names make the count 2.
         v.folder(16, 40, "orphan");
         RecordDigest& d = v.folder(17, 16, "lost");
         v.name(d, ROOT_RECORD, "found");
         v.file(18, 17, "f", 7, 8);
       },
       {"/ 7 8", "found/ 7 8", "found/f 7 8"},
       2},
      {"a folder named first under its own child and then under the root is placed under the root",
       [](Digests& v) {
         // Taking "inner" would close a loop: 16 under 17 and 17 under 16. With "outer" chosen, 17
         // becomes reachable through 16, and one name is left over.
         RecordDigest& d = v.folder(16, 17, "inner");
         v.name(d, ROOT_RECORD, "outer");
         v.folder(17, 16, "child");
       },
       {"/ 0 0", "outer/ 0 0", "outer/child/ 0 0"},
       1},
      {"a folder's second name cannot put it inside itself",
       [](Digests& v) {
         RecordDigest& d = v.folder(16, ROOT_RECORD, "loop");
         // The folder already has its place under the root, so the name that points back at the
         // folder itself is dropped and counted.
         v.name(d, 16, "again");
       },
       {"/ 0 0", "loop/ 0 0"},
       1},
      {"name surrogates are left out with what is below them; other reparse points stay",
       [](Digests& v) {
         // Tags 0xA000000C (symbolic link) and 0xA0000003 (mount point) have the name surrogate
         // bit 0x20000000 set; 0x80000013 does not. "behind" disappears with the junction, yet the
         // unlinked count stays zero, because leaving these out is not damage.
         RecordDigest& link = v.file(16, ROOT_RECORD, "link", 0, 0);
         link.has_reparse = true;
         link.reparse_tag = 0xA000000C;
         RecordDigest& junction = v.folder(17, ROOT_RECORD, "junction");
         junction.has_reparse = true;
         junction.reparse_tag = 0xA0000003;
         v.file(18, 17, "behind", 50, 50);
         RecordDigest& dedup = v.file(19, ROOT_RECORD, "dedup", 30, 4096);
         dedup.has_reparse = true;
         dedup.reparse_tag = 0x80000013;
       },
       {"/ 30 4096", "dedup 30 4096"}},
      {"a file with two names has its size under both and its space under the first in path order",
       [](Digests& v) {
         // The record's first name is "b/x", but "a/y" comes first in path order and gets the 4096
         // bytes. The size counts under both names, so the root shows 20 bytes and 4096 on disk.
         v.folder(16, ROOT_RECORD, "b");
         v.folder(17, ROOT_RECORD, "a");
         RecordDigest& d = v.file(18, 16, "x", 10, 4096);
         v.name(d, 17, "y");
       },
       {"/ 20 4096", "a/ 10 4096", "a/y 10 4096", "b/ 10 0", "b/x 10 0"}},
      {"DOS names are not in the digest; alternate streams add to the space on disk",
       [](Digests& v) {
         // The streams' 4096 bytes on disk are added to the file's 0. Their 300 bytes of content
         // stay out of its size, which remains 10.
         RecordDigest& d = v.file(16, ROOT_RECORD, "s", 10, 0);
         d.streams = 2;
         d.stream_total = {300, 4096};
       },
       {"/ 10 4096", "s 10 4096"}},
      {"an extension record adds its data and names to an in-use base of the same sequence",
       [](Digests& v) {
         // The base has sequence 3. Record 20 refers to that and supplies the data and a second
         // name; record 21 refers to sequence 2 and is passed over, so its 5 bytes appear nowhere
         // and neither count rises.
         RecordDigest& base = v.record(16, false, 3);
         v.name(base, ROOT_RECORD, "base");
         v.list(16);
         RecordDigest& ext = v.record(20, false);
         ext.base = {16, 3};
         ext.has_data = true;
         ext.data = {1000, 4096};
         v.name(ext, ROOT_RECORD, "other");
         RecordDigest& stale = v.record(21, false);
         stale.base = {16, 2};
         stale.has_data = true;
         stale.data = {5, 5};
       },
       {"/ 2000 4096", "base 1000 4096", "other 1000 0"}},
      {"two extension records that both claim the unnamed stream's start count once, the second as damage",
       [](Digests& v) {
         // file() marks the record as holding data, and this takes the mark back so that the
         // extensions alone supply it. Adding both up would give 2000; the first counts, and the
         // second raises bad_attributes to 1.
         v.file(16, ROOT_RECORD, "f", 0, 0).has_data = false;
         v.list(16);
         for (const std::uint64_t number : {20, 21}) {
           RecordDigest& ext = v.record(number, false);
           ext.base = {16, 1};
           ext.has_data = true;
           ext.data = {1000, 4096};
         }
       },
       {"/ 1000 4096", "f 1000 4096"},
       0,
       1},
      {"a base whose names all moved to an extension record keeps its own data under them",
       [](Digests& v) {
         // The data is in the base and the names are in the extension, so the two have to be
         // joined before sizes are given out. Both names show 3000 bytes, and "a", first in path
         // order, has the space.
         RecordDigest& base = v.record(16, false, 3);
         base.has_data = true;
         base.data = {3000, 4096};
         v.list(16);
         RecordDigest& ext = v.record(20, false);
         ext.base = {16, 3};
         v.name(ext, ROOT_RECORD, "a");
         v.name(ext, ROOT_RECORD, "b");
       },
       {"/ 6000 4096", "a 3000 4096", "b 3000 0"}},
      {"an extension that makes its base a name surrogate hides it",
       [](Digests& v) {
         // Seen alone, the base is an ordinary empty file. The tag in the extension makes it a
         // link, so whether to show it cannot be settled from the base alone.
         v.file(16, ROOT_RECORD, "l", 0, 0);
         v.list(16);
         RecordDigest& ext = v.record(20, false);
         ext.base = {16, 1};
         ext.has_reparse = true;
         ext.reparse_tag = 0xA000000C;
       },
       {"/ 0 0"}},
      {"names '.' and '..' are never entries",
       [](Digests& v) {
         // These two names count as unlinked, unlike names left out with a link.
         v.file(16, ROOT_RECORD, "..", 1, 1);
         v.folder(17, ROOT_RECORD, ".");
       },
       {"/ 0 0"},
       2},
      {"records not in use are passed over",
       [](Digests& v) {
         // An unused record's names are not looked at, so they do not count as unlinked either.
         v.file(16, ROOT_RECORD, "gone", 10, 10).in_use = false;
         v.folder(17, ROOT_RECORD, "was").in_use = false;
       },
       {"/ 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets fresh digests, so record numbers can be used again from 16 on.
    Digests v;
    c.make(v);
    auto built = v.build();
    ASSERT_TRUE(std::holds_alternative<VolumeScan>(built)) << std::get<CommandError>(built).text;
    const VolumeScan& scan = std::get<VolumeScan>(built);
    EXPECT_EQ(lines(scan.tree), c.tree);
    EXPECT_EQ(scan.stats.unlinked_names, c.unlinked);
    EXPECT_EQ(scan.stats.bad_attributes, c.bad_attributes);
  }
}

// Files are counted by name and streams by record: one file with two names makes two files but two
// streams, not four. The two folders are the root and "d".
TEST(NtfsTreeBuilder, CountsWhatItPlaces) {
  Digests v;
  v.folder(16, ROOT_RECORD, "d");
  RecordDigest& linked = v.file(17, 16, "x", 10, 4096);
  v.name(linked, ROOT_RECORD, "y");
  linked.streams = 2;
  linked.stream_total = {300, 1024};
  auto built = v.build();
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(built));
  const VolumeScan& scan = std::get<VolumeScan>(built);
  EXPECT_EQ(scan.files, 2u);
  EXPECT_EQ(scan.dirs, 2u);
  // The streams of a file with two names are counted once.
  EXPECT_EQ(scan.stats.streams, 2u);
  EXPECT_EQ(scan.stats.stream_bytes, 300u);
  EXPECT_EQ(scan.stats.stream_disk_bytes, 1024u);
  // "d" and "y" both have 10 bytes, so the name orders them and "y" is the second child.
  const ScanNode& y = scan.tree.root().children()[1];
  ASSERT_EQ(y.name(), "y");
  const LinkedFile* link = scan.tree.linked_file(y);
  ASSERT_NE(link, nullptr);
  // The link data holds the device, the record number, the number of names and the space they
  // share: 4096 for the data and 1024 for the streams. Either name can be looked up, also the one
  // that shows no space.
  EXPECT_EQ(*link, (LinkedFile{0xABCD, 17, 2, 4096 + 1024}));
  // The first name in path order ("d/x" before "y") carries the space.
  EXPECT_EQ(y.disk_size(), 0u);
  EXPECT_EQ(scan.tree.root().disk_size(), 4096u + 1024u);
}

// A folder's streams go into the statistics but not into its size on disk: the root's 4096 comes
// from "f" alone.
TEST(NtfsTreeBuilder, CountsAFoldersOwnStreamsApartFromItsSize) {
  Digests v;
  RecordDigest& d = v.folder(16, ROOT_RECORD, "d");
  d.streams = 1;
  d.stream_total = {4500, 8192};
  v.file(17, 16, "f", 10, 4096);
  // A folder of the tree left out keeps its streams out of the counts too.
  RecordDigest& hidden = v.folder(18, ROOT_RECORD, "junction");
  hidden.has_reparse = true;
  // The mount point tag leaves this folder out of the tree, so its 7 bytes must not appear in the
  // counts.
  hidden.reparse_tag = 0xA0000003;
  hidden.streams = 1;
  hidden.stream_total = {7, 7};
  // Both roots have to give the same numbers. With "d" as the root, the streams belong to the root
  // folder itself and still count.
  for (const std::string_view root : {"", "d"}) {
    SCOPED_TRACE(root);
    auto built = v.build(root);
    ASSERT_TRUE(std::holds_alternative<VolumeScan>(built));
    const VolumeScan& scan = std::get<VolumeScan>(built);
    EXPECT_EQ(scan.stats.streams, 1u);
    EXPECT_EQ(scan.stats.stream_bytes, 4500u);
    EXPECT_EQ(scan.stats.stream_disk_bytes, 8192u);
    EXPECT_EQ(scan.tree.root().disk_size(), 4096u);
  }
}

#ifdef __GLIBC__
// The arena's blocks come from malloc: what the heap holds is what a tree
// keeps alive.
std::size_t heap_in_use() {
  // malloc keeps large blocks outside its arenas and reports them in hblkhd, so both fields are
  // needed to see everything in use.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(NtfsTreeBuilder, TheTreeOfASubfolderHoldsOnlyItsOwnNames) {
  // Many long names elsewhere on the volume, one small folder scanned.
  constexpr std::uint64_t OTHERS = 20000;
  // 60 units are 120 bytes on disk and 60 bytes as UTF-8. For 20000 names that is 1.2 million
  // bytes the result must not keep.
  const std::u16string long_name(60, u'x');
  std::vector<std::byte> utf16;
  for (const char16_t unit : long_name) {
    utf16.push_back(static_cast<std::byte>(unit & 0xFF));
    utf16.push_back(static_cast<std::byte>(unit >> 8));
  }
  const std::vector<std::byte> small{std::byte{'s'}, std::byte{0}};
  // The builder lives inside the lambda and is gone when it returns, so the later measurement sees
  // the finished tree and not the builder's working memory.
  auto built = [&] {
    // Room for the records up to the last one added: the folder, its file and then the others.
    TreeBuilder builder(FIRST_USER_RECORD + OTHERS + 2, 1);
    // One digest is changed and added again for each record. The fields not set again carry over,
    // such as `in_use` for all of them and the data of 1 byte for every file.
    RecordDigest d;
    d.in_use = true;
    d.directory = true;
    d.sequence = ROOT_SEQ;
    builder.add(ROOT_RECORD, d, false);
    d.sequence = 1;
    d.names.push_back({{ROOT_RECORD, ROOT_SEQ}, NameSpace::win32, small});
    builder.add(FIRST_USER_RECORD, d, false);
    d.directory = false;
    d.has_data = true;
    d.data = {1, 1};
    // The file has the same name as its folder, but its parent is the folder.
    d.names[0] = {{FIRST_USER_RECORD, 1}, NameSpace::win32, small};
    builder.add(FIRST_USER_RECORD + 1, d, false);
    for (std::uint64_t i = 0; i < OTHERS; ++i) {
      d.names[0] = {{ROOT_RECORD, ROOT_SEQ}, NameSpace::win32, utf16};
      builder.add(FIRST_USER_RECORD + 2 + i, d, false);
    }
    return builder.finish("s", [] { return nullptr; });
  }();
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(built));
  // Shows that the right folder was built before its memory is judged. The lines are temporaries,
  // released before the first measurement.
  ASSERT_EQ(lines(std::get<VolumeScan>(built).tree), (std::vector<std::string>{"/ 1 1", "s 1 1"}));
  const std::size_t before = heap_in_use();
  // Assigning an error destroys the scan held in the variant, so the drop in heap use is what the
  // tree had kept alive.
  built = CommandError{};
  // The values are unsigned. Taking the smaller one gives 0, not a huge number, if the heap in use
  // did not shrink.
  const std::size_t freed = before - std::min(before, heap_in_use());
  // The other names alone take over a megabyte; the tree's need one block.
  EXPECT_LT(freed, std::size_t{256} << 10);
}
#endif

UpcaseTable ascii_upcase() {
  std::vector<std::byte> bytes(UpcaseTable::BYTES);
  for (unsigned i = 0; i < 65536; ++i) {
    // Latin and Cyrillic small letters, as far as the cases need.
    const unsigned upper = (i >= 'a' && i <= 'z') || (i >= 0x430 && i <= 0x44F) ? i - 32 : i;
    // Two bytes per unit, low byte first; the last unit, 65535, fills bytes 131070 and 131071.
    bytes[2 * i] = static_cast<std::byte>(upper & 0xFF);
    bytes[2 * i + 1] = static_cast<std::byte>(upper >> 8);
  }
  return *UpcaseTable::from_bytes(bytes);
}

// "Bob" and "BOB" are different folders here, so each exact spelling has to find its own. The
// differing child names show which one was taken.
TEST(NtfsTreeBuilder, FindsTheRootFolderExactlyThenWithoutRegardToCase) {
  Digests v;
  v.folder(16, ROOT_RECORD, "Users");
  v.folder(17, 16, "Bob");
  v.folder(18, 16, "BOB");
  v.folder(19, 16, "Мой");
  v.file(20, 17, "in-bob", 1, 1);
  v.file(21, 18, "in-BOB", 2, 2);
  v.file(22, 16, "file", 3, 3);
  v.file(23, 19, "mine", 4, 4);
  const UpcaseTable upcase = ascii_upcase();
  struct RootCase {
    const char* root;
    const UpcaseTable* upcase;
    std::string first_child;  // empty: NOT_FOUND
    std::string root_name;
  };
  // Both slashes separate, and extra ones are ignored. "users/bob" fits two folders without regard
  // to case and is expected to find record 17, added first. The root keeps the spelling asked for,
  // "bob" and not "Bob". Without a table that path is not found; nor are files, "..", or $Extend
  // even with one.
  const RootCase cases[] = {
      {"/Users/Bob", nullptr, "in-bob", "Bob"},
      {"\\Users\\BOB\\", nullptr, "in-BOB", "BOB"},
      {"users/bob", &upcase, "in-bob", "bob"},
      {"users//мой", &upcase, "mine", "мой"},
      {"users/bob", nullptr, "", ""},
      {"Users/file", &upcase, "", ""},
      {"Users/none", &upcase, "", ""},
      {"Users/..", &upcase, "", ""},
      {"$Extend", &upcase, "", ""},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.root);
    auto built = v.build(c.root, c.upcase);
    if (c.first_child.empty()) {
      ASSERT_TRUE(std::holds_alternative<CommandError>(built));
      EXPECT_EQ(std::get<CommandError>(built).text, error_code::NOT_FOUND);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<VolumeScan>(built)) << std::get<CommandError>(built).text;
    const ScanTree& tree = std::get<VolumeScan>(built).tree;
    EXPECT_EQ(tree.root().name(), c.root_name);
    // One child means the tree starts at the folder itself; "file", which lies beside the folders
    // in "Users", is not in it.
    ASSERT_EQ(tree.root().children().size(), 1u);
    EXPECT_EQ(tree.root().children()[0].name(), c.first_child);
  }
}

TEST(NtfsTreeBuilder, RefusesAVolumeWithoutAUsableRootFolder) {
  TreeBuilder builder(64, 1);
  RecordDigest root;
  root.in_use = true;
  // The root's record exists and is in use but is no folder, so nothing can be placed below it.
  root.directory = false;
  builder.add(ROOT_RECORD, root);
  auto built = builder.finish("", [] { return nullptr; });
  ASSERT_TRUE(std::holds_alternative<CommandError>(built));
  EXPECT_EQ(std::get<CommandError>(built).text.rfind(error_code::NOT_NTFS, 0), 0u);
}

// A zero byte, a slash and an empty name cannot stand in a path, so each becomes U+FFFD or has it
// put in place. The sizes 1 to 4 fix the order of the lines.
TEST(NtfsTreeBuilder, NamesThatAreNotTextKeepAVisibleName) {
  Digests v;
  v.file(16, ROOT_RECORD, std::string("a\xED\xA0\x80", 4), 1, 0);  // a lone surrogate: kept as WTF-8
  // The length is given because the text contains a zero byte and would otherwise end after "b".
  v.file(17, ROOT_RECORD, std::string("b\0c", 3), 2, 0);
  v.file(18, ROOT_RECORD, "x/y", 3, 0);
  v.file(19, ROOT_RECORD, "", 4, 0);
  auto built = v.build();
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(built));
  // The expected text for "b" is split before "c": "c" is a hex digit and would be read as part of
  // the \xBD escape.
  EXPECT_EQ(lines(std::get<VolumeScan>(built).tree),
            (std::vector<std::string>{"/ 10 0", "\xEF\xBF\xBD 4 0", "x\xEF\xBF\xBDy 3 0",
                                      "b\xEF\xBF\xBD"
                                      "c 2 0",
                                      std::string("a\xED\xA0\x80 1 0")}));
}

// Whole scans of volumes laid out in memory, in the geometries NTFS allows:
// small clusters (records then span several), large sectors and records,
// and an MFT in several runs whose later extents lie in extension records.
struct Layout {
  // Also serves as the test's name, once its spaces and punctuation are replaced.
  const char* what;
  testing::SyntheticOptions options;
};

class NtfsScanVolume : public ::testing::TestWithParam<Layout> {};

// One volume with each kind of record the scan treats specially; ReadsTheTreeTheWalkWouldShow
// gives the exact result, so a change here changes the numbers there and in the subfolder test.
std::vector<std::byte> busy_volume(testing::SyntheticVolume& volume) {
  using namespace testing;
  const std::uint64_t docs = volume.add_folder(ROOT_RECORD, u"Docs");
  const std::uint64_t file = volume.add_file(docs, u"a.txt", resident(100));
  // The second name lies outside "Docs", so the scan of "Docs" alone sees the file once. The DOS
  // name added next must show neither as an entry nor as a link.
  volume.add_name(file, volume.ref(ROOT_RECORD), u"link");
  volume.add_name(file, volume.ref(docs), u"A~1.TXT", NameSpace::dos);
  volume.add_stream(file, u"ads", plain(8192));
  // A size of 2^40 with 8192 bytes in use: size and space on disk have to be read separately, as
  // for the compressed file below.
  volume.add_file(docs, u"sparse", {std::uint64_t{1} << 40, 8192, StreamForm::sparse});
  volume.add_file(docs, u"packed", {100000, 20480, StreamForm::compressed});
  // A link is left out of the tree, so it is missing from the expected lines and the file count.
  volume.set_reparse(volume.add_file(ROOT_RECORD, u"symlink"), TAG_SYMLINK);
  const std::uint64_t big = volume.add_file(docs, u"big", plain(12288));
  const std::uint64_t extension = volume.add_extension(big);
  // This name and a further extent of the data are stored in the extension record. "big" must
  // still come out at 12288 bytes, so the later extent adds nothing to size or space.
  volume.add_name(big, volume.ref(ROOT_RECORD), u"big-too", NameSpace::posix, extension);
  volume.add_data_extent(extension, 3, 2);
  // A removed file leaves its record behind, and the scan has to skip it without counting damage.
  volume.remove(volume.add_file(docs, u"gone", resident(5)));
  return volume.build();
}

// The source lives until the scan returns; it reads from `image`, which the caller has to keep.
Fallible<VolumeScan> scan_bytes(std::span<const std::byte> image, ScanControl& control, std::string_view root = {}) {
  auto source = memory_volume(image);
  ScanOptions options;
  options.root = root;
  return scan_volume(*source, control, options);
}

TEST_P(NtfsScanVolume, ReadsTheTreeTheWalkWouldShow) {
  testing::SyntheticVolume volume(GetParam().options);
  const std::vector<std::byte> image = busy_volume(volume);
  ScanControl control;
  auto scanned = scan_bytes(image, control);
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(scanned)) << std::get<CommandError>(scanned).text;
  const VolumeScan& scan = std::get<VolumeScan>(scanned);
  // "Docs" has 2^40 + 100000 + 12288 + 100 bytes, and the root adds the sizes of the two outer
  // names, 12288 + 100. The space is 8192 + 20480 + 12288 + 8192 = 49152 for both, as the names in
  // "Docs" come first in path order and carry it. The 8192 of "a.txt" is its stream, since the 100
  // bytes lie in the record.
  EXPECT_EQ(lines(scan.tree), (std::vector<std::string>{
                                  "/ 1099511752552 49152",
                                  "Docs/ 1099511740164 49152",
                                  "Docs/sparse 1099511627776 8192",
                                  "Docs/packed 100000 20480",
                                  "Docs/big 12288 12288",
                                  "Docs/a.txt 100 8192",
                                  "big-too 12288 0",
                                  "link 100 0",
                              }));
  // Six names of four files: "big" and "a.txt" count twice.
  EXPECT_EQ(scan.files, 6u);
  EXPECT_EQ(scan.dirs, 2u);
  EXPECT_EQ(scan.stats.records, volume.record_count());
  EXPECT_EQ(scan.stats.bad_records, 0u);
  EXPECT_EQ(scan.stats.unlinked_names, 0u);
  EXPECT_EQ(scan.stats.streams, 1u);
  EXPECT_EQ(scan.stats.stream_bytes, 8192u);
  EXPECT_EQ(scan.stats.stream_disk_bytes, 8192u);
  // The counters end where a walk's would.
  EXPECT_EQ(control.files.load(), 6u);
  EXPECT_EQ(control.dirs.load(), 2u);
  // Like the tree, the counter includes a linked file's size once for each name.
  EXPECT_EQ(control.bytes.load(), scan.tree.root().size());
  // The second child is "big-too", whose name came from an extension record.
  const LinkedFile* link = scan.tree.linked_file(scan.tree.root().children()[1]);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->dev, GetParam().options.serial);
  EXPECT_EQ(link->nlink, 2u);
}

// The path matches through the volume's own table of capitals, and the root takes the spelling
// asked for. The four files are those in "Docs"; their names outside it do not count.
TEST_P(NtfsScanVolume, BuildsTheTreeOfAFolderNamedInAnyCase) {
  testing::SyntheticVolume volume(GetParam().options);
  const std::vector<std::byte> image = busy_volume(volume);
  ScanControl control;
  auto scanned = scan_bytes(image, control, "\\DOCS");
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(scanned)) << std::get<CommandError>(scanned).text;
  const VolumeScan& scan = std::get<VolumeScan>(scanned);
  EXPECT_EQ(scan.tree.root().name(), "DOCS");
  EXPECT_EQ(scan.files, 4u);
  // The same as in the full scan, since the names in "Docs" already carried the shared space
  // there.
  EXPECT_EQ(scan.tree.root().disk_size(), 49152u);
  ScanControl again;
  // A path that leads to a file is reported as not found, since a tree needs a folder as its root.
  auto missing = scan_bytes(image, again, "Docs/a.txt");
  ASSERT_TRUE(std::holds_alternative<CommandError>(missing));
  EXPECT_EQ(std::get<CommandError>(missing).text, error_code::NOT_FOUND);
}

// By default the MFT is in one piece and needs no extension records.
testing::SyntheticOptions layout(std::uint32_t sector, std::uint32_t cluster, std::uint32_t record,
                                 std::uint32_t fragments = 1, std::uint32_t extensions = 0) {
  testing::SyntheticOptions options;
  options.bytes_per_sector = sector;
  options.bytes_per_cluster = cluster;
  options.bytes_per_record = record;
  options.mft_fragments = fragments;
  options.mft_extension_records = extensions;
  return options;
}

// Each layout runs both tests with the same expected numbers, so the result must not depend on the
// geometry. With 512-byte clusters a 1024-byte record takes two, and an odd number of fragments or
// extensions adds further joins.
INSTANTIATE_TEST_SUITE_P(Layouts, NtfsScanVolume,
                         ::testing::Values(Layout{"usual", layout(512, 4096, 1024)},
                                           Layout{"clusters smaller than records", layout(512, 512, 1024, 3)},
                                           Layout{"large records", layout(512, 4096, 4096)},
                                           Layout{"large sectors", layout(4096, 4096, 4096)},
                                           Layout{"fragmented MFT", layout(512, 4096, 1024, 4, 2)},
                                           Layout{"fragmented MFT, small clusters", layout(512, 512, 1024, 5, 3)}),
                         [](const auto& param_info) {
                           std::string name = param_info.param.what;
                           for (char& c : name) {
                             // Test names may hold letters, digits and underscores only. The cast
                             // matters because isalnum is undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A source that fails, or cancels the scan, once it has answered `good`
// reads.
class FaultySource : public VolumeSource {
 public:
  // Without `cancel`, reads past the limit fail; with it, they cancel the scan. The ScanControl is
  // not owned and has to outlive the source.
  FaultySource(std::span<const std::byte> bytes, int good, ScanControl* cancel)
      : inner_(memory_volume(bytes)), good_(good), cancel_(cancel) {}
  MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    // fetch_add returns the count before this read, so with `good` at 3 the reads numbered 0, 1
    // and 2 pass and the fourth is the first affected. The counter is atomic because two workers
    // read at once.
    if (reads_.fetch_add(1) >= good_) {
      if (cancel_ == nullptr) return CommandError{"the disk went away"};
      // The read still succeeds after the cancel, so the scan has to stop because it looks at the
      // control, not because a read failed.
      cancel_->cancel();
    }
    return inner_->read_at(offset, buffer);
  }
  std::uint64_t size() const override { return inner_->size(); }
  int reads() const { return reads_.load(); }

 private:
  std::unique_ptr<VolumeSource> inner_;
  int good_;
  ScanControl* cancel_;
  std::atomic<int> reads_{0};
};

// An MFT of several chunks, so a read can stop part-way.
std::vector<std::byte> long_volume() {
  testing::SyntheticOptions options;
  // The spare records make the MFT long without needing real files: 20000 of 1024 bytes are about
  // 20 MB.
  options.spare_records = 20000;
  options.upcase = false;
  testing::SyntheticVolume volume(options);
  volume.add_file(volume.add_folder(ROOT_RECORD, u"d"), u"f", testing::resident(1));
  return volume.build();
}

TEST(NtfsScanVolumeStops, ACancelPartWayEndsTheReadAsCancelled) {
  const std::vector<std::byte> image = long_volume();
  ScanControl control;
  // Two reads find the MFT; the third is the first chunk of records.
  FaultySource source(image, 3, &control);
  auto scanned = scan_volume(source, control);
  ASSERT_TRUE(std::holds_alternative<CommandError>(scanned));
  EXPECT_EQ(std::get<CommandError>(scanned).text, error_code::CANCELLED);
  // 20 MB of records: a scan that went on would have read some eighty
  // chunks; each of the two workers may have begun one more.
  EXPECT_LT(source.reads(), 7);
}

// Folders whose files lie in many chunks, read by both workers in turn:
// every name reaches its folder, however the chunks were shared.
TEST(NtfsScanVolumeChunks, NamesSpreadOverManyChunksAllArrive) {
  testing::SyntheticOptions options;
  options.upcase = false;
  testing::SyntheticVolume volume(options);
  constexpr int FOLDERS = 30;
  std::vector<std::uint64_t> folders;
  for (int i = 0; i < FOLDERS; ++i) {
    // Thirty single letters from "A" on: the last is code 65 + 29 = 94, past "Z" but still
    // different from the others.
    folders.push_back(volume.add_folder(ROOT_RECORD, u"d" + std::u16string(1, static_cast<char16_t>(u'A' + i))));
  }
  constexpr int FILES = 600;
  std::uint64_t total = 0;
  for (int i = 0; i < FILES; ++i) {
    // The three letters are the digits of i in base 26, lowest first, so no two names are equal:
    // 599 gives 1, 23 and 0, or "fbxa".
    const std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                                std::u16string(1, static_cast<char16_t>(u'a' + i / 26 % 26)) +
                                std::u16string(1, static_cast<char16_t>(u'a' + i / 676));
    // Neighbouring records go to different folders, so each folder's 20 files are spread over the
    // whole MFT. The sizes 0 to 599 add up to 179700, and a lost or doubled file of any size but 0
    // changes that sum.
    volume.add_file(folders[i % FOLDERS], name, testing::resident(static_cast<std::uint64_t>(i)));
    total += static_cast<std::uint64_t>(i);
  }
  const std::vector<std::byte> image = volume.build();
  ScanControl control;
  auto scanned = scan_bytes(image, control);
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(scanned)) << std::get<CommandError>(scanned).text;
  const VolumeScan& scan = std::get<VolumeScan>(scanned);
  EXPECT_EQ(scan.files, std::uint64_t{FILES});
  // The root counts as a folder too.
  EXPECT_EQ(scan.dirs, std::uint64_t{FOLDERS + 1});
  EXPECT_EQ(scan.tree.root().size(), total);
  EXPECT_EQ(scan.stats.records, volume.record_count());
  EXPECT_EQ(scan.stats.unlinked_names, 0u);
  for (const ScanNode& folder : scan.tree.root().children())
    EXPECT_EQ(folder.children().size(), std::size_t{FILES / FOLDERS});
}

// A volume opened for unbuffered reads on Windows takes a buffer as it is
// only when it starts on a sector boundary; otherwise every chunk goes
// through a bounce buffer.
TEST(NtfsScanVolumeChunks, ChunksAreReadIntoSectorAlignedBuffers) {
  // Passes reads through and counts the large ones, and those whose buffer does not start on a
  // multiple of 4096. The counters are atomic because both workers call read_at.
  class Watching : public VolumeSource {
   public:
    explicit Watching(std::span<const std::byte> bytes) : inner_(memory_volume(bytes)) {}
    MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
      // Only chunks are larger than a few records.
      if (buffer.size() > 16384) {
        ++chunks_;
        if (reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096 != 0) ++unaligned_;
      }
      return inner_->read_at(offset, buffer);
    }
    std::uint64_t size() const override { return inner_->size(); }
    std::atomic<int> chunks_{0};
    std::atomic<int> unaligned_{0};

   private:
    std::unique_ptr<VolumeSource> inner_;
  };
  const std::vector<std::byte> image = long_volume();
  Watching source(image);
  ScanControl control;
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(scan_volume(source, control)));
  // Makes sure that large reads took place; without them the check for unaligned buffers would
  // pass on nothing.
  EXPECT_GT(source.chunks_.load(), 2);
  EXPECT_EQ(source.unaligned_.load(), 0);
}

TEST(NtfsScanVolumeStops, ASourceThatFailsEndsTheReadWithItsReason) {
  const std::vector<std::byte> image = long_volume();
  // The failure comes at different stages: at 0 and 1 while the MFT is still being found, at 2 on
  // the first chunk of records, and at 4 further on.
  for (int good : {0, 1, 2, 4}) {
    SCOPED_TRACE(good);
    ScanControl control;
    FaultySource source(image, good, nullptr);
    auto scanned = scan_volume(source, control);
    ASSERT_TRUE(std::holds_alternative<CommandError>(scanned));
    const std::string& text = std::get<CommandError>(scanned).text;
    // The text starts with the error code and a space, and the source's own reason has to appear
    // after it.
    EXPECT_EQ(text.rfind(std::string(error_code::READ_FAILED) + " ", 0), 0u) << text;
    EXPECT_NE(text.find("the disk went away"), std::string::npos) << text;
  }
}

TEST(NtfsScanVolumeStops, RefusesWhatIsNoNtfsVolume) {
  // Zeros long enough to hold a boot sector but without its contents, and an input too short to
  // hold one.
  const std::vector<std::byte> zeros(1 << 20);
  const std::vector<std::byte> tiny(100);
  for (const auto* bytes : {&zeros, &tiny}) {
    ScanControl control;
    auto scanned = scan_bytes(*bytes, control);
    ASSERT_TRUE(std::holds_alternative<CommandError>(scanned));
    EXPECT_EQ(std::get<CommandError>(scanned).text.rfind(std::string(error_code::NOT_NTFS) + " ", 0), 0u);
  }
}

#ifndef _WIN32
// What open_volume_source makes of what a path may name.
TEST(NtfsVolumeSource, OpensImagesAndRefusesEverythingElse) {
  // mkdtemp writes the final name over the six X's, so this has to be an array that can be
  // changed.
  char dir_template[] = "/tmp/quillmoor-ntfs-source-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string image = dir + "/image";
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Ten known digits, so a byte's value tells its offset.
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(image.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);

  auto opened = open_volume_source(NativePath(image));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VolumeSource>>(opened));
  VolumeSource& source = *std::get<std::unique_ptr<VolumeSource>>(opened);
  EXPECT_EQ(source.size(), 10u);
  std::vector<std::byte> got(4);
  // An empty result means success. Bytes 6 to 9 are the last four, so the read ends exactly at the
  // end of the file.
  EXPECT_EQ(source.read_at(6, got), std::nullopt);
  EXPECT_EQ(static_cast<char>(got[0]), '6');
  // Bytes 7 to 10 would be one too many: the read fails as a whole instead of giving back three
  // bytes.
  EXPECT_NE(source.read_at(7, got), std::nullopt);  // past the end
  // Offset plus length would wrap around to 3 here and look as if it were inside the file.
  EXPECT_NE(source.read_at(UINT64_MAX, got), std::nullopt);

  // The fifo has no writer, so an ordinary blocking open for reading would hang the test.
  const std::pair<std::string, std::string_view> refused[] = {
      {dir + "/fifo", error_code::NOT_A_FILE},  // and no wait for a writer
      {dir + "/link", error_code::NOT_A_FILE},  // a link is never followed
      {dir + "/folder", error_code::NOT_A_FILE},
      {"/dev/null", error_code::NOT_A_FILE},  // a character device
      {dir + "/none", error_code::NOT_FOUND},
      {image + "/below", error_code::NOT_FOUND},  // a file taken for a folder
  };
  for (const auto& [path, code] : refused) {
    SCOPED_TRACE(path);
    auto result = open_volume_source(NativePath(path));
    ASSERT_TRUE(std::holds_alternative<CommandError>(result));
    EXPECT_EQ(std::get<CommandError>(result).text, code);
  }
  // rmdir removes empty folders only, so everything inside has to go first.
  for (const char* name : {"/image", "/fifo", "/link"}) ::unlink((dir + name).c_str());
  ::rmdir((dir + "/folder").c_str());
  ::rmdir(dir.c_str());
}
#endif

}  // namespace
}  // namespace quillmoor::ntfs
