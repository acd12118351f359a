// The Windows listing under test: its decisions on find records and paths,
// and real walks of trees made with the Win32 calls.
#include "core/scan/directory_listing_win.hpp"

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "core/base/tests/test_env.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/directory_listing.hpp"
#include "core/scan/tests/test_tree.hpp"
#include "core/scan/walker.hpp"

namespace quillmoor::listing {
namespace {

using quillmoor::testing::child;
using quillmoor::testing::count_tree;
using quillmoor::testing::fs_path;
using quillmoor::testing::TempTree;

constexpr DWORD TAG_SYMLINK = 0xA000000C;      // IO_REPARSE_TAG_SYMLINK
constexpr DWORD TAG_MOUNT_POINT = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT (junctions, volume mounts)
constexpr DWORD TAG_DEDUP = 0x80000013;        // IO_REPARSE_TAG_DEDUP: ordinary content
constexpr DWORD TAG_CLOUD = 0x9000001A;        // IO_REPARSE_TAG_CLOUD_6: a placeholder, ordinary content

std::wstring wide(std::string_view utf8) {
  const std::u16string units = wtf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// Wine cannot make a junction or a symbolic link that a listing reports as a
// reparse point, so the decision is tested on the records themselves.
TEST(WindowsListing, SkipsNameSurrogatesOnlyByTheirReparseTag) {
  struct Case {
    const char* label;
    DWORD attributes;
    DWORD tag;
    bool skipped;
  };
  const Case cases[] = {
      {"symbolic link to a folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, TAG_SYMLINK, true},
      {"symbolic link to a file", FILE_ATTRIBUTE_REPARSE_POINT, TAG_SYMLINK, true},
      {"junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, TAG_MOUNT_POINT, true},
      {"deduplicated file", FILE_ATTRIBUTE_REPARSE_POINT, TAG_DEDUP, false},
      {"cloud placeholder folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, TAG_CLOUD, false},
      // Without the reparse attribute the field means nothing.
      {"plain folder, stray field", FILE_ATTRIBUTE_DIRECTORY, TAG_SYMLINK, false},
      {"plain file", FILE_ATTRIBUTE_NORMAL, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_name_surrogate(c.attributes, c.tag), c.skipped) << c.label;
}

// Every path the walker hands the system is in the extended-length form
// where that names the same item, short ones too: only that form reaches
// "d." beside "d", "e " and "CON" as themselves.
TEST(WindowsListing, ExtendedLengthFormOnEveryAbsoluteNormalisedPath) {
  const std::wstring deep(300, L'x');
  struct Case {
    const char* label;
    std::wstring folder;
    std::wstring pattern;
  };
  const Case cases[] = {
      {"short path", L"C:\\Users", L"\\\\?\\C:\\Users\\*"},
      {"drive root", L"C:\\", L"\\\\?\\C:\\*"},
      {"trailing dot and space, device names", L"C:\\d.\\e \\CON\\aux.txt", L"\\\\?\\C:\\d.\\e \\CON\\aux.txt\\*"},
      {"short share path", L"\\\\server\\share\\d", L"\\\\?\\UNC\\server\\share\\d\\*"},
      {"long drive path", L"C:\\" + deep, L"\\\\?\\C:\\" + deep + L"\\*"},
      {"long drive path, trailing separator", L"C:\\" + deep + L"\\", L"\\\\?\\C:\\" + deep + L"\\*"},
      {"long share path", L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep + L"\\*"},
      {"already extended", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep + L"\\*"},
      // The form would turn these into other items (or none): left to the
      // system's own clean-up.
      {"long relative path", deep, deep + L"\\*"},
      {"long path with a dot-dot", L"C:\\a\\..\\" + deep, L"C:\\a\\..\\" + deep + L"\\*"},
      {"long path with a dot", L"C:\\.\\" + deep, L"C:\\.\\" + deep + L"\\*"},
      {"long path with forward slashes", L"C:/" + deep, L"C:/" + deep + L"\\*"},
      {"long path on the drive's current folder", L"C:" + deep, L"C:" + deep + L"\\*"},
      {"long path with a doubled separator", L"C:\\a\\\\" + deep, L"C:\\a\\\\" + deep + L"\\*"},
  };
  for (const Case& c : cases) EXPECT_EQ(search_pattern(c.folder), c.pattern) << c.label;
  EXPECT_EQ(listing_path(L"C:\\"), L"\\\\?\\C:\\");
  EXPECT_EQ(listing_path(L"C:\\d."), L"\\\\?\\C:\\d.");
}

TEST(WindowsListing, ABareDriveRootIsThatDrivesRoot) {
  EXPECT_EQ(root_path(L"C:"), L"C:\\");
  EXPECT_EQ(root_path(L"z:"), L"z:\\");
  EXPECT_EQ(root_path(L"C:\\"), L"C:\\");
  EXPECT_EQ(root_path(L"C:\\Data"), L"C:\\Data");
  EXPECT_EQ(root_path(L"C:\\Data\\d."), L"C:\\Data\\d.");
  // Not normalised: read as the system reads it, so names below can be
  // joined in the extended-length form.
  EXPECT_EQ(root_path(L"C:/Data/./x/../Sub"), L"C:\\Data\\Sub");
}

TEST(WindowsListing, ListsAFolderWithItsLengthsAllocationsAndTypes) {
  TempTree t;
  t.file("big", 5ull << 32);
  t.file("sub/inner", 3);
  {
    std::ofstream written(fs_path(t.at("written")), std::ios::binary);
    written << std::string(10'000, 'w');
  }
  auto opened = open_root(t.path());
  ASSERT_EQ(opened.status, OpenStatus::opened);
  NodeArena arena;
  Listing listing;
  ASSERT_EQ(read_listing(*opened.folder, arena, listing), ListStatus::complete);
  ASSERT_EQ(listing.nodes.size(), 3u);
  for (const ScanNode& n : listing.nodes) {
    if (n.name() == "big") {
      EXPECT_FALSE(n.is_dir());
      EXPECT_EQ(n.size(), 5ull << 32);
    } else if (n.name() == "written") {
      EXPECT_EQ(n.size(), 10'000u);
      EXPECT_GE(n.disk_size(), 10'000u);  // whole clusters for written data
    } else {
      EXPECT_EQ(n.name(), "sub");
      EXPECT_TRUE(n.is_dir());
    }
  }
  ASSERT_EQ(listing.folders.size(), 1u);
  EXPECT_EQ(listing.nodes[listing.folders[0].index].name(), "sub");
  EXPECT_EQ(listing.files, 2u);
  EXPECT_EQ(listing.bytes, (5ull << 32) + 10'000);
}

TEST(WindowsListing, MissingFolderIsUnreadableAndEmptyDriveIsComplete) {
  TempTree t;
  NodeArena arena;
  Listing listing;
  auto missing = open_root(t.at("missing"));
  EXPECT_EQ(read_listing(*missing.folder, arena, listing), ListStatus::unreadable);
  t.dir("empty");
  auto empty = open_root(t.at("empty"));
  EXPECT_EQ(read_listing(*empty.folder, arena, listing), ListStatus::complete);
  EXPECT_TRUE(listing.nodes.empty());
}

// Past 260 characters only the extended-length form reaches a folder on a
// real Windows system.
TEST(WindowsListing, WalksATreeDeeperThanTheClassicPathLimit) {
  TempTree t;
  const std::string level(60, 'n');
  const int depth = 8;
  t.chain("deep", depth, level, 1234);
  ASSERT_GT(t.at("deep").size() + depth * (level.size() + 1), 480u);
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control);
  const auto counts = count_tree(tree.root());
  EXPECT_EQ(counts.files, 1u);
  EXPECT_EQ(counts.folders, depth + 2u);
  EXPECT_EQ(tree.root().size(), 1234u);
  EXPECT_EQ(control.unreadable.load(), 0u);
}

// A name with an unpaired surrogate is no Unicode text, but it is a valid
// Windows name: the tree keeps it (WTF-8), apart from its neighbour that
// differs only there, and its key gives back the very units to open it with.
TEST(WindowsListing, NamesWithUnpairedSurrogatesStayDistinctAndKeepTheirUnits) {
  NodeArena arena;
  ChildrenBuilder staged(arena);
  Listing listing;
  for (const wchar_t* name : {L".", L"..", L"a\xD800z", L"a\xFFFDz", L"\xDC00"}) {
    EntryRecord entry;
    entry.name = name;
    entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
    append_entry(entry, arena, staged, listing);
  }
  ASSERT_EQ(staged.size(), 3u);
  ASSERT_EQ(listing.folders.size(), 3u);
  const std::string names[] = {utf16_to_wtf8(u"a\xD800z"), "a\xEF\xBF\xBDz", utf16_to_wtf8(u"\xDC00")};
  const std::u16string keys[] = {u"a\xD800z", u"a\xFFFDz", u"\xDC00"};
  for (std::size_t i = 0; i < 3; ++i) {
    const SubFolder& f = listing.folders[i];
    ASSERT_EQ(f.index, i);
    EXPECT_EQ(staged.nodes()[i].name(), names[i]) << i;
    const std::string_view key = listing.key(f);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(key.data()), key.size() / 2), keys[i]) << i;
    EXPECT_EQ(wtf8_to_utf16(staged.nodes()[i].name()), keys[i]) << i;
  }
  EXPECT_NE(names[0], names[1]);
}

// The same on a real file system, where the system allows such a name.
TEST(WindowsListing, AFileWithAnUnpairedSurrogateIsFoundAndOpensAgain) {
  TempTree t;
  t.dir("odd");
  const std::wstring folder = wide(t.at("odd")) + L"\\";
  const std::wstring lone = L"a\xD800z";
  HANDLE h =
      ::CreateFileW((folder + lone).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Wine keeps names as UTF-8 on the Linux side and refuses such a name
  // (ERROR_FILE_NOT_FOUND); Windows itself allows it.
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this system refuses the name (error " << ::GetLastError() << ")";
  ::CloseHandle(h);
  ScanControl control;
  ScanTree tree = walk_directory(t.at("odd"), control);
  const std::string lone_native = utf16_to_wtf8(u"a\xD800z");
  ASSERT_NE(child(tree.root(), lone_native), nullptr);
  EXPECT_NE(::GetFileAttributesW((folder + wide(lone_native)).c_str()), INVALID_FILE_ATTRIBUTES);
}

// A batch reader that refuses as a file system without the batch record
// does, then reads as the system would.
BatchReader refusing_first(DWORD error) {
  return [error, first = true](HANDLE folder, void* buffer, DWORD size) mutable -> DWORD {
    if (std::exchange(first, false)) return error;
    return read_batch(folder, buffer, size);
  };
}

// Some FAT, exFAT, network and third-party file systems have no batch
// folder record: their folders are listed with the finds, whole, with the
// lengths standing in for the disk space. A refusal of access is no such
// case.
TEST(WindowsListing, FallsBackToTheFindsWhereTheBatchRecordIsUnsupported) {
  TempTree t;
  t.file("folder/a", 3);
  t.file("folder/b", 10'000);
  t.file("folder/sub/inner", 7);
  struct Case {
    const char* label;
    DWORD error;
    ListStatus status;
  };
  const Case cases[] = {
      {"invalid parameter", ERROR_INVALID_PARAMETER, ListStatus::complete},
      {"invalid level", ERROR_INVALID_LEVEL, ListStatus::complete},
      {"not supported", ERROR_NOT_SUPPORTED, ListStatus::complete},
      {"invalid function", ERROR_INVALID_FUNCTION, ListStatus::complete},
      {"access denied", ERROR_ACCESS_DENIED, ListStatus::unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = open_root(t.at("folder"));
    ASSERT_EQ(opened.status, OpenStatus::opened);
    NodeArena arena;
    Listing listing;
    ASSERT_EQ(read_listing_with(*opened.folder, arena, listing, refusing_first(c.error)), c.status);
    if (c.status == ListStatus::unreadable) {
      EXPECT_TRUE(listing.nodes.empty());
      EXPECT_FALSE(listing.disk_estimated);
      continue;
    }
    EXPECT_TRUE(listing.disk_estimated);
    ASSERT_EQ(listing.nodes.size(), 3u);
    for (const ScanNode& n : listing.nodes) {
      if (n.name() == "a") {
        EXPECT_EQ(n.size(), 3u);
        EXPECT_EQ(n.disk_size(), 3u);
      } else if (n.name() == "b") {
        EXPECT_EQ(n.size(), 10'000u);
        EXPECT_EQ(n.disk_size(), 10'000u);
      } else {
        EXPECT_EQ(n.name(), "sub");
        EXPECT_TRUE(n.is_dir());
      }
    }
    ASSERT_EQ(listing.folders.size(), 1u);
    EXPECT_EQ(listing.nodes[listing.folders[0].index].name(), "sub");
    EXPECT_EQ(listing.files, 2u);
    EXPECT_EQ(listing.bytes, 10'003u);
  }
}

// A placeholder's data is elsewhere until something opens it: the scan
// counts it at its length with the space it really takes here (none while
// online-only) and counts it, so the user can be told. A cloud-tagged
// folder is still a folder to go into.
TEST(WindowsListing, CountsPlaceholdersAtTheirLengthWithTheirRealAllocation) {
  constexpr DWORD RECALL_ON_DATA_ACCESS = 0x400000;
  constexpr DWORD RECALL_ON_OPEN = 0x40000;
  constexpr DWORD TAG_CLOUD_3 = 0x9000301A;  // another of the cloud tags
  struct Case {
    const wchar_t* name;
    DWORD attributes;
    DWORD tag;
    std::uint64_t allocated;
    bool placeholder;
  };
  const Case cases[] = {
      {L"recall on data access", FILE_ATTRIBUTE_ARCHIVE | RECALL_ON_DATA_ACCESS, 0, 0, true},
      {L"recall on open", RECALL_ON_OPEN, 0, 0, true},
      {L"offline", FILE_ATTRIBUTE_OFFLINE, 0, 0, true},
      {L"cloud tag", FILE_ATTRIBUTE_REPARSE_POINT, TAG_CLOUD_3, 0, true},
      {L"cloud tag without the reparse attribute", 0, TAG_CLOUD, 4096, false},
      {L"deduplicated", FILE_ATTRIBUTE_REPARSE_POINT, TAG_DEDUP, 4096, false},
      {L"plain", FILE_ATTRIBUTE_NORMAL, 0, 4096, false},
  };
  NodeArena arena;
  ChildrenBuilder staged(arena);
  Listing listing;
  for (const Case& c : cases) {
    EXPECT_EQ(is_placeholder(c.attributes, c.tag), c.placeholder)
        << utf16_to_utf8(std::u16string(c.name, c.name + std::wcslen(c.name)));
    EntryRecord entry;
    entry.name = c.name;
    entry.attributes = c.attributes;
    entry.reparse_tag = c.tag;
    entry.size = 5000;
    entry.allocated = c.allocated;
    append_entry(entry, arena, staged, listing);
  }
  EntryRecord folder;
  folder.name = L"cloud folder";
  folder.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | RECALL_ON_DATA_ACCESS;
  folder.reparse_tag = TAG_CLOUD;
  append_entry(folder, arena, staged, listing);

  ASSERT_EQ(staged.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ScanNode& n = staged.nodes()[i];
    EXPECT_FALSE(n.is_dir()) << i;
    EXPECT_EQ(n.size(), 5000u) << i;
    EXPECT_EQ(n.disk_size(), cases[i].allocated) << i;
  }
  EXPECT_EQ(listing.placeholders, 4u);
  EXPECT_EQ(listing.files, std::size(cases));
  ASSERT_EQ(listing.folders.size(), 1u);
  EXPECT_EQ(listing.folders[0].index, std::size(cases));
  EXPECT_TRUE(staged.nodes()[std::size(cases)].is_dir());
}

// Names the system would read as something else when given as plain paths:
// "d." as "d", "e " as "e", "CON", "aux.txt" and "COM1" as devices. The walk
// reaches each as itself and counts it once, with its own size.
TEST(WindowsListing, WalksNamesThePlainFormWouldReadAsOtherItems) {
  TempTree t;
  t.file("names/d/in-d", 100);
  t.file("names/d./in-d-dot", 20);
  t.file("names/e /in-e-space", 3);
  t.file("names/CON", 4000);
  t.file("names/aux.txt", 500);
  t.file("names/COM1/in-com1", 60'000);
  ScanControl control;
  ScanTree tree = walk_directory(t.at("names"), control);
  EXPECT_EQ(control.unreadable.load(), 0u);
  struct Case {
    const char* name;
    bool dir;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"d", true, 100},     {"d.", true, 20},        {"e ", true, 3},
      {"CON", false, 4000}, {"aux.txt", false, 500}, {"COM1", true, 60'000},
  };
  for (const Case& c : cases) {
    const ScanNode* n = child(tree.root(), c.name);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->is_dir(), c.dir) << c.name;
    EXPECT_EQ(n->size(), c.size) << c.name;
    if (c.dir) {
      EXPECT_EQ(n->children().size(), 1u) << c.name;
    }
  }
  EXPECT_EQ(tree.root().children().size(), std::size(cases));
  EXPECT_EQ(control.files.load(), std::size(cases));
  EXPECT_EQ(tree.root().size(), 100u + 20 + 3 + 4000 + 500 + 60'000);
  // Nothing here is a placeholder or on a file system without the batch
  // record.
  EXPECT_EQ(control.placeholders.load(), 0u);
  EXPECT_EQ(control.disk_estimated.load(), 0u);
}

}  // namespace
}  // namespace quillmoor::listing
