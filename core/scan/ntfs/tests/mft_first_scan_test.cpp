/*
 * Checks which way a scan gets its tree, by reading the volume's MFT or by walking the folder, and
 * that the tree and the ScanControl counters both come from the way that won. FakeAccess stands in
 * for choosing, opening and reading a volume: a test sets what those steps answer and passes
 * access() to scan_mft_first along with a real temporary folder. Fallback tests end in
 * expect_walked, because a failed read may leave counts behind that the walk must replace. The
 * last two tests use no fake and accept either method unless walk_is_certain() rules the MFT out.
 */
#include "core/scan/ntfs/mft_first_scan.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "core/base/error_codes.hpp"
#include "core/scan/scan_runs.hpp"
#include "core/scan/tests/test_tree.hpp"
#include "core/scan/walker.hpp"

namespace quillmoor::ntfs {
namespace {

using quillmoor::testing::child_names;
using quillmoor::testing::count_tree;
using quillmoor::testing::TempTree;

// Never read: the fake reads below do not touch their source.
class NoBytes : public VolumeSource {
 public:
  MaybeError read_at(std::uint64_t, std::span<std::byte>) override { return CommandError{"no bytes here"}; }
  std::uint64_t size() const override { return 0; }
};

// A folder the walk would find: two files and a sub-folder with one.
struct WalkedFolder {
  TempTree tree;
  WalkedFolder() {
    tree.file("a.bin", 3000);
    tree.file("b.bin", 70);
    tree.file("sub/c.bin", 500);
  }
  NativePath root() const { return NativePath(scan_root(tree.path())); }
};

// Records what the MFT side was asked, and answers as the test says.
struct FakeAccess {
  // Empty means there is no volume to read, and the scan must then walk without calling open or
  // read.
  std::optional<VolumeChoice> choice;
  std::optional<CommandError> open_error;
  // Tests in which no read may happen leave this empty. A stray read would then call an empty
  // std::function, which throws std::bad_function_call.
  std::function<Fallible<VolumeScan>(ScanControl&)> read;

  int opened = 0;
  int reads = 0;
  std::string opened_volume;
  std::string read_root;

  // The three functions capture `this`, so the FakeAccess must outlive the returned access and
  // must not be moved while it is in use.
  VolumeAccess access() {
    VolumeAccess a;
    a.choose = [this](const NativePath&) { return choice; };
    a.open = [this](const NativePath& volume) -> Fallible<std::unique_ptr<VolumeSource>> {
      // Counted before the error check, so a refused open still shows in `opened` and
      // `opened_volume`.
      ++opened;
      opened_volume = volume.bytes();
      if (open_error) return *open_error;
      return std::unique_ptr<VolumeSource>(std::make_unique<NoBytes>());
    };
    a.read = [this](VolumeSource&, ScanControl& control, const ScanOptions& options) -> Fallible<VolumeScan> {
      ++reads;
      read_root = std::string(options.root);
      return read(control);
    };
    return a;
  }
};

// Where no volume can be read raw: Linux always, and Wine, which has no
// raw volumes. A real Windows machine may read the MFT when elevated.
bool walk_is_certain() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version and the one in Windows does not. False means the method
  // cannot be foretold, not that the MFT will be read.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return true;
#endif
}

const VolumeChoice CHOICE{NativePath("\\\\?\\Volume{0a1b2c3d-0000-1111-2222-333344445555}"), "Users\\me"};

// The counters a read leaves behind when it gives up part-way.
void raise_like_a_read(ScanControl& control) {
  // Each value is nonzero and differs from what the test folders hold, so a counter that is
  // neither reset nor replaced fails the checks after the scan.
  control.files.store(123456, std::memory_order_relaxed);
  control.dirs.store(789, std::memory_order_relaxed);
  control.bytes.store(1u << 30, std::memory_order_relaxed);
  control.unreadable.store(5, std::memory_order_relaxed);
  control.placeholders.store(6, std::memory_order_relaxed);
  control.disk_estimated.store(7, std::memory_order_relaxed);
}

void expect_walked(const MethodTree& got, const ScanControl& control, const WalkedFolder& folder) {
  EXPECT_EQ(got.method, ScanMethod::walk);
  // Children are expected largest first: a.bin has 3000 bytes, sub has 500 through c.bin, b.bin
  // has 70.
  EXPECT_EQ(child_names(got.tree.root()), (std::vector<std::string>{"a.bin", "sub", "b.bin"}));
  const auto counts = count_tree(got.tree.root());
  EXPECT_EQ(counts.file_bytes, 3570u);
  // Counted afresh: nothing of the abandoned read is left in them.
  EXPECT_EQ(control.files.load(), 3u);
  // The root counts as a folder too, so one sub-folder gives 2.
  EXPECT_EQ(control.dirs.load(), 2u);
  EXPECT_EQ(control.bytes.load(), 3570u);
  EXPECT_EQ(control.unreadable.load(), 0u);
  EXPECT_EQ(control.placeholders.load(), 0u);
  EXPECT_EQ(control.disk_estimated.load(), 0u);
  (void)folder;
}

TEST(MftFirstScan, WithoutAVolumeToReadTheWalkRunsAndNothingIsOpened) {
  WalkedFolder folder;
  FakeAccess fake;
  ScanControl control;
  const MethodTree got = scan_mft_first(folder.root(), control, fake.access());
  expect_walked(got, control, folder);
  EXPECT_EQ(fake.opened, 0);
  EXPECT_EQ(fake.reads, 0);
}

TEST(MftFirstScan, AVolumeThatDoesNotOpenIsWalkedInstead) {
  WalkedFolder folder;
  // Each code gets its own fake and control, so neither `opened_volume` nor the counters can carry
  // over from the code before.
  for (const char* code : {error_code::ACCESS_DENIED, error_code::NOT_FOUND, error_code::NOT_A_FILE}) {
    FakeAccess fake;
    fake.choice = CHOICE;
    fake.open_error = CommandError{code};
    ScanControl control;
    const MethodTree got = scan_mft_first(folder.root(), control, fake.access());
    expect_walked(got, control, folder);
    EXPECT_EQ(fake.opened_volume, CHOICE.volume.bytes());
    EXPECT_EQ(fake.reads, 0) << code;
  }
}

TEST(MftFirstScan, AnyFailedReadGivesWayToAFreshWalk) {
  WalkedFolder folder;
  // Some entries are a code followed by text and some are the bare code, so falling back cannot
  // depend on the whole message being equal to a code.
  const std::vector<std::string> failures{
      std::string(error_code::NOT_NTFS) + " the boot sector names no NTFS",
      std::string(error_code::READ_FAILED) + " reading failed: error 23",
      error_code::NOT_FOUND,
      error_code::OUT_OF_MEMORY,
      error_code::ACCESS_DENIED,
  };
  for (const std::string& failure : failures) {
    FakeAccess fake;
    fake.choice = CHOICE;
    fake.read = [&](ScanControl& control) -> Fallible<VolumeScan> {
      raise_like_a_read(control);
      return CommandError{failure};
    };
    ScanControl control;
    const MethodTree got = scan_mft_first(folder.root(), control, fake.access());
    SCOPED_TRACE(failure);
    expect_walked(got, control, folder);
    // The folder inside the volume must reach the read as the choice gave it, not as the path the
    // scan was asked for.
    EXPECT_EQ(fake.read_root, CHOICE.root);
  }
}

TEST(MftFirstScan, ASuccessfulReadIsTheTreeAndItsTotalsAreTheCounters) {
  WalkedFolder folder;     // what the walk would find: must not be used
  WalkedFolder on_volume;  // stands for what the MFT holds
  on_volume.tree.file("sub/more/d.bin", 10000);
  FakeAccess fake;
  fake.choice = CHOICE;
  // The counters are spoilt first and the result then carries 4 files and 3 folders, so the checks
  // can tell totals taken from the result from counts left by the read.
  fake.read = [&](ScanControl& control) -> Fallible<VolumeScan> {
    raise_like_a_read(control);
    // A control of its own keeps this helper walk from counting into the one under test.
    ScanControl scratch;
    VolumeScan scan{walk_directory(on_volume.tree.path(), scratch), 4, 3, {}};
    return scan;
  };
  ScanControl control;
  const MethodTree got = scan_mft_first(folder.root(), control, fake.access());
  EXPECT_EQ(got.method, ScanMethod::ntfs);
  // Here sub holds 500 + 10000 = 10500 bytes and moves ahead of a.bin; in `folder` it would come
  // second, so the order alone shows whose tree this is.
  EXPECT_EQ(child_names(got.tree.root()), (std::vector<std::string>{"sub", "a.bin", "b.bin"}));
  EXPECT_EQ(control.files.load(), 4u);
  EXPECT_EQ(control.dirs.load(), 3u);
  // 3000 + 70 + 500 + 10000. The bytes are not among the numbers given to VolumeScan above, so
  // they have to agree with its tree.
  EXPECT_EQ(control.bytes.load(), 13570u);
  EXPECT_EQ(control.unreadable.load(), 0u);
  EXPECT_EQ(control.placeholders.load(), 0u);
  EXPECT_EQ(control.disk_estimated.load(), 0u);
}

TEST(MftFirstScan, ACancelDuringTheReadEndsTheScanWithoutAWalk) {
  WalkedFolder folder;
  // Whatever the read then returns, a cancelled scan walks nothing.
  const std::vector<bool> read_completes{false, true};
  for (const bool completes : read_completes) {
    FakeAccess fake;
    fake.choice = CHOICE;
    fake.read = [&](ScanControl& control) -> Fallible<VolumeScan> {
      // A mark that must survive: a walk would count afresh, and the totals of an empty result
      // must not replace it either.
      control.files.store(42, std::memory_order_relaxed);
      control.cancel();
      if (completes) return VolumeScan{};
      return CommandError{error_code::CANCELLED};
    };
    ScanControl control;
    const MethodTree got = scan_mft_first(folder.root(), control, fake.access());
    // A cancelled scan still reports the method it was using when it stopped, with an empty tree.
    EXPECT_EQ(got.method, ScanMethod::ntfs);
    EXPECT_TRUE(got.tree.root().children().empty());
    EXPECT_EQ(control.files.load(), 42u) << "a walk ran after the cancel";
  }
}

// This machine's own answer, whichever it is: a scan by the MFT (an
// elevated Windows run on NTFS) must find what the walk finds; anywhere
// else (Linux, Wine, no rights) the walk runs.
TEST(MftFirstScan, OnThisMachineEitherMethodFindsWhatTheWalkFinds) {
  WalkedFolder folder;
  folder.tree.file("deeper/still/e.bin", 12345);
  ScanControl control;
  // No access is passed, so the defaults choose, open and read on this machine.
  const MethodTree got = scan_mft_first(folder.root(), control);
  ::testing::Test::RecordProperty("method", got.method == ScanMethod::ntfs ? "ntfs" : "walk");
  // Choosing and opening are repeated here just to record them as test properties; no expectation
  // depends on the outcome.
  const std::optional<VolumeChoice> choice = choose_volume(folder.root());
  ::testing::Test::RecordProperty("choice", choice ? choice->volume.bytes() + " " + choice->root : "none");
  if (choice) {
    auto opened = open_volume_source(choice->volume);
    const auto* failure = std::get_if<CommandError>(&opened);
    ::testing::Test::RecordProperty("volume_opened", failure ? failure->text : "yes");
  }
  if (walk_is_certain()) {
    EXPECT_EQ(got.method, ScanMethod::walk);
  }
  ScanControl walk_control;
  // A separate control lets the two scans' counters be compared at the end.
  const ScanTree walked = walk_directory(folder.root().bytes(), walk_control);
  const auto counts = count_tree(got.tree.root());
  const auto expected = count_tree(walked.root());
  EXPECT_EQ(counts.files, expected.files);
  EXPECT_EQ(counts.folders, expected.folders);
  EXPECT_EQ(counts.file_bytes, expected.file_bytes);
  EXPECT_EQ(counts.disk_bytes, expected.disk_bytes);
  EXPECT_EQ(child_names(got.tree.root()), child_names(walked.root()));
  EXPECT_EQ(control.files.load(), walk_control.files.load());
  EXPECT_EQ(control.dirs.load(), walk_control.dirs.load());
}

// The scan runs say which method made the tree they stored.
class LastDone : public ScanEvents {
 public:
  void progress(const ScanProgress&) noexcept override {}
  // Keeps a copy of the summary, which the test reads once run_scan has returned.
  void done(const ScanDone& summary) noexcept override { last = summary; }
  ScanDone last;
};

TEST(MftFirstScan, TheSummaryNamesTheMethodThatRan) {
  WalkedFolder folder;
  auto state = std::make_shared<AppState>();
  auto events = std::make_shared<LastDone>();
  auto control = std::make_shared<ScanControl>();
  // Starts from the method the walk must overwrite, so the check below cannot pass on a value
  // nobody set.
  events->last.method = ScanMethod::ntfs;
  run_scan(NativePath(folder.tree.path()), control, state, events);
  EXPECT_FALSE(events->last.cancelled);
  EXPECT_EQ(events->last.files, 3u);
  if (walk_is_certain()) {
    EXPECT_EQ(events->last.method, ScanMethod::walk);
  }
}

}  // namespace
}  // namespace quillmoor::ntfs
