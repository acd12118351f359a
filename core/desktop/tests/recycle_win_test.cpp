// The move to the Recycle Bin on Windows, with a file operation object of
// our own standing in for the shell's (which would really delete on
// Windows, and implements nothing under Wine), then once against the
// system's own object.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/desktop/recycle.hpp"
#include "core/desktop/item_walk_win.hpp"
#include "core/desktop/owner_window.hpp"
#include "core/desktop/recycle_shell_win.hpp"
#include "core/desktop/tests/win_test_folder.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

std::string hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// What the stand-in answers, call by call.
struct Script {
  HRESULT create = S_OK;
  bool deliver_operation = true;
  HRESULT set_flags = S_OK;
  HRESULT advise = S_OK;
  HRESULT create_item = S_OK;
  HRESULT delete_item = S_OK;
  // The flags the stand-in reports to the sink before deleting; zero is a
  // deletion that would not go to the Recycle Bin.
  DWORD delete_flags = TSF_DELETE_RECYCLE_IF_POSSIBLE;
  bool moves_item = true;  // when the sink lets it, the item leaves its place
  HRESULT perform = S_OK;
  HRESULT perform_after_refusal = COPYENGINE_E_USER_CANCELLED;
  BOOL aborted = FALSE;
  // What the drive's Recycle Bin is, as the system would answer.
  BinStatus bin = BinStatus::fixed_with_bin;
  // After a deletion the shell reports the item's place in the Recycle Bin,
  // or nothing when it deleted the item outright.
  bool post_delete_new_item = true;
};

// COM objects end through Release, never through a base pointer's delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The IUnknown part both stand-ins share: no other interface, a count, and
// a line in the log when the last reference goes.
template <class Interface>
class LoggedObject : public Interface {
 public:
  LoggedObject(Log& log, const char* released) : log_(log), released_(released) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      log_.push_back(released_);
      delete this;
    }
    return left;
  }

 protected:
  virtual ~LoggedObject() = default;
  Log& log_;

 private:
  const char* released_;
  ULONG references_ = 1;
};

class FakeItem final : public LoggedObject<IShellItem> {
 public:
  FakeItem(std::wstring path, Log& log) : LoggedObject(log, "item released"), path_(std::move(path)) {}
  const std::wstring& path() const { return path_; }

  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN, LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

 private:
  ~FakeItem() override = default;
  std::wstring path_;
};

class FakeOperation final : public LoggedObject<IFileOperation> {
 public:
  FakeOperation(const Script& script, Log& log) : LoggedObject(log, "operation released"), script_(script) {}

  HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink* sink, DWORD* cookie) override {
    log_.push_back("Advise");
    if (FAILED(script_.advise)) return script_.advise;
    sink_ = sink;
    sink_->AddRef();
    *cookie = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    log_.push_back("Unadvise " + std::to_string(cookie));
    if (sink_ != nullptr && cookie == 7) {
      sink_->Release();
      sink_ = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD flags) override {
    log_.push_back("SetOperationFlags " + hex(static_cast<HRESULT>(flags)));
    return script_.set_flags;
  }
  HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* item, IFileOperationProgressSink* item_sink) override {
    log_.push_back(item_sink == nullptr ? "DeleteItem" : "DeleteItem with its own sink");
    if (FAILED(script_.delete_item)) return script_.delete_item;
    item_ = static_cast<FakeItem*>(item);
    item_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PerformOperations() override {
    log_.push_back("PerformOperations");
    if (item_ != nullptr) {
      HRESULT answer = S_OK;
      if (sink_ != nullptr) answer = sink_->PreDeleteItem(script_.delete_flags, item_);
      log_.push_back("PreDeleteItem answered " + hex(answer));
      // The real object deletes what the sink lets through; this one only
      // takes the item out of its place, as the Recycle Bin would.
      if (SUCCEEDED(answer) && script_.moves_item) DeleteFileW(item_->path().c_str());
      if (SUCCEEDED(answer) && sink_ != nullptr) {
        // The item's new place is an object of its own, kept out of the log.
        IShellItem* in_bin = script_.post_delete_new_item ? new FakeItem(L"in the bin", quiet_) : nullptr;
        sink_->PostDeleteItem(script_.delete_flags, item_, S_OK, in_bin);
        if (in_bin != nullptr) in_bin->Release();
      }
      // Done with its items, as the shell's is.
      item_->Release();
      item_ = nullptr;
      if (answer == E_ABORT) return script_.perform_after_refusal;
    }
    return script_.perform;
  }
  HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL* aborted) override {
    log_.push_back("GetAnyOperationsAborted");
    *aborted = script_.aborted;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND owner) override {
    log_.push_back("SetOwnerWindow " + hex(static_cast<HRESULT>(reinterpret_cast<std::uintptr_t>(owner))));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }

 private:
  // Gone only through Release; whatever it still holds goes with it.
  ~FakeOperation() override {
    if (item_ != nullptr) item_->Release();
    if (sink_ != nullptr) {
      log_.push_back("sink still advised at release");
      sink_->Release();
    }
  }

  Script script_;
  Log quiet_;
  IFileOperationProgressSink* sink_ = nullptr;
  FakeItem* item_ = nullptr;
};

#pragma GCC diagnostic pop

RecycleShell fake_shell(const Script& script, Log& log) {
  return RecycleShell{
      [&script, &log](IFileOperation** out) {
        log.push_back("create operation");
        *out = script.deliver_operation ? new FakeOperation(script, log) : nullptr;
        return script.create;
      },
      [&script, &log](const wchar_t* path, IShellItem** out) {
        log.push_back("create item");
        if (FAILED(script.create_item)) {
          *out = nullptr;
          return script.create_item;
        }
        *out = new FakeItem(path, log);
        return S_OK;
      },
      {},  // the system's own walk
      [&script](const std::wstring&) { return script.bin; },
  };
}

const std::string FLAGS = "SetOperationFlags 0x00184414";
// The window the shell's warnings would sit on, while the table runs.
const std::string OWNER = "SetOwnerWindow 0x00001234";

class OwnerWindowSet {
 public:
  OwnerWindowSet() { set_owner_window(reinterpret_cast<void*>(std::uintptr_t{0x1234})); }
  ~OwnerWindowSet() { set_owner_window(nullptr); }
  OwnerWindowSet(const OwnerWindowSet&) = delete;
  OwnerWindowSet& operator=(const OwnerWindowSet&) = delete;
};

struct Case {
  const char* what;
  Script script;
  std::optional<std::string> error;  // nothing: success
  bool item_left;
  Log calls;
};

TEST(RecycleWin, EachStepsFailureItsCodeAndTheCleanUpInReverseOrder) {
  constexpr HRESULT NOT_FOUND = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  constexpr HRESULT DENIED = E_ACCESSDENIED;
  constexpr HRESULT SHARING = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
  const Log after_delete = {"create operation", FLAGS, OWNER, "Advise", "create item", "DeleteItem",
                            "PerformOperations"};
  auto then = [&after_delete](Log tail) {
    Log all = after_delete;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const Log released = {"item released", "Unadvise 7", "operation released"};
  auto with_release = [&released](Log head) {
    head.insert(head.end(), released.begin(), released.end());
    return head;
  };

  const std::vector<Case> cases = {
      {"recycled",
       {},
       std::nullopt,
       false,
       with_release(then({"PreDeleteItem answered 0x00000000", "GetAnyOperationsAborted"}))},
      {"a deletion that would not go to the Recycle Bin is refused", Script{.delete_flags = 0}, "RECYCLE_UNAVAILABLE",
       true, with_release(then({"PreDeleteItem answered 0x80004004"}))},
      {"refused even when the operation then reports success",
       Script{.delete_flags = TSF_COPY_LOCALIZED_NAME, .perform_after_refusal = S_OK}, "RECYCLE_UNAVAILABLE", true,
       with_release(then({"PreDeleteItem answered 0x80004004"}))},
      {"the object cannot be created",
       Script{.create = REGDB_E_CLASSNOTREG, .deliver_operation = false},
       "HRESULT:0x80040154",
       true,
       {"create operation"}},
      {"created without an object",
       Script{.deliver_operation = false},
       "HRESULT:0x00000000",
       true,
       {"create operation"}},
      {"flags not implemented (Wine)",
       Script{.set_flags = E_NOTIMPL},
       "HRESULT:0x80004001",
       true,
       {"create operation", FLAGS, "operation released"}},
      {"the sink cannot be registered",
       Script{.advise = E_FAIL},
       "HRESULT:0x80004005",
       true,
       {"create operation", FLAGS, OWNER, "Advise", "operation released"}},
      {"the item is gone",
       Script{.create_item = NOT_FOUND},
       "NOT_FOUND",
       true,
       {"create operation", FLAGS, OWNER, "Advise", "create item", "Unadvise 7", "operation released"}},
      {"no right to delete", Script{.delete_item = DENIED}, "ACCESS_DENIED", true,
       with_release({"create operation", FLAGS, OWNER, "Advise", "create item", "DeleteItem"})},
      {"held open by another program", Script{.moves_item = false, .perform = SHARING}, "BUSY", true,
       with_release(then({"PreDeleteItem answered 0x00000000"}))},
      {"the copy engine's own failure", Script{.moves_item = false, .perform = static_cast<HRESULT>(0x80270022)},
       "HRESULT:0x80270022", true, with_release(then({"PreDeleteItem answered 0x00000000"}))},
      {"aborted", Script{.moves_item = false, .aborted = TRUE}, "CANCELLED", true,
       with_release(then({"PreDeleteItem answered 0x00000000", "GetAnyOperationsAborted"}))},
      {"reported done while the item stays", Script{.moves_item = false}, "BUSY", true,
       with_release(then({"PreDeleteItem answered 0x00000000", "GetAnyOperationsAborted"}))},
      // Asked once the way is held: the shell is never asked to act on a
      // drive whose deletions cannot go to a Recycle Bin.
      {"the drive has no Recycle Bin", Script{.bin = BinStatus::none}, "RECYCLE_UNAVAILABLE", true, {}},
      // The sink let a recycling deletion through and the shell deleted the
      // item outright all the same: the user must hear the item is gone.
      {"deleted outright instead of recycled", Script{.post_delete_new_item = false}, "DELETED_PERMANENTLY", false,
       with_release(then({"PreDeleteItem answered 0x00000000"}))},
      // A report of an outright deletion that the item belies: still there,
      // so nothing was deleted and the tree must keep it.
      {"reported deleted outright while the item stays", Script{.moves_item = false, .post_delete_new_item = false},
       "BUSY", true, with_release(then({"PreDeleteItem answered 0x00000000", "GetAnyOperationsAborted"}))},
  };

  const OwnerWindowSet owner;
  testing_win::TestFolder folder("recycle");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path item = folder.path() / L"item \u00e9.txt";
    std::ofstream(item) << "keep";
    Log log;
    auto outcome = recycle_path(testing_win::native(item), fake_shell(c.script, log));
    EXPECT_EQ(outcome ? std::optional<std::string>(outcome->text) : std::nullopt, c.error);
    EXPECT_EQ(fs::exists(item), c.item_left);
    EXPECT_EQ(log, c.calls);
  }
}

TEST(RecycleWin, PathsThatNameNoOnePlaceAreRefusedBeforeAnyShellCall) {
  Script script;
  Log log;
  const RecycleShell shell = fake_shell(script, log);
  for (const std::string& path :
       {std::string(""), std::string("."), std::string("item.txt"), std::string("sub\\item.txt"),
        std::string("C:item.txt"), std::string("\\item.txt"), std::string("C:\\a\0b", 6)}) {
    SCOPED_TRACE(path);
    auto outcome = recycle_path(path, shell);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "INVALID_PATH");
  }
  EXPECT_TRUE(log.empty());

  // A bare drive is that drive's root, never its current folder.
  std::wstring named;
  RecycleShell capture = shell;
  capture.create_item = [&named](const wchar_t* path, IShellItem** out) {
    named = path;
    *out = nullptr;
    return E_FAIL;
  };
  EXPECT_EQ(recycle_path("c:", capture)->text, "HRESULT:0x80004005");
  EXPECT_EQ(named, L"c:\\");
}

// The system's own object under Wine implements none of the operation's
// methods: the command answers with that code, and the item stays. On
// Windows this would really move the file, so it runs only under Wine.
TEST(RecycleWin, TheSystemsObjectUnderWineAnswersNotImplementedAndNothingMoves) {
  if (!testing_win::running_under_wine()) GTEST_SKIP() << "moves a real file to the Recycle Bin";
  testing_win::TestFolder folder("recycle-system");
  const fs::path item = folder.path() / L"item.txt";
  const fs::path sub = folder.path() / L"sub";
  std::ofstream(item) << "keep";
  fs::create_directory(sub);
  std::ofstream(sub / L"inner.txt") << "keep";
  for (const fs::path& target : {item, sub}) {
    auto outcome = recycle_path(testing_win::native(target));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "HRESULT:0x80004001");
  }
  EXPECT_TRUE(fs::exists(item));
  EXPECT_TRUE(fs::exists(sub / L"inner.txt"));
}

// What one component answers: its attributes and, for a reparse point, its tag.
struct Answer {
  DWORD attributes = FILE_ATTRIBUTE_DIRECTORY;
  DWORD tag = 0;
  DWORD error = ERROR_SUCCESS;
};
using Answers = std::map<std::wstring, Answer>;

// What each component on the way answers, by its extended-length path; a
// component not listed is an ordinary folder. Records every open.
struct FakeDisk {
  Answers answers;
  std::vector<std::string> opened;  // "path follow|nofollow held|free"
  ComponentOpener opener() {
    return [this](const std::wstring& path, bool follow, bool hold, OpenedComponent& out) -> DWORD {
      opened.push_back(testing_win::native(fs::path(path)) + (follow ? " follow" : " nofollow") +
                       (hold ? " held" : " free"));
      const auto found = answers.find(path);
      const Answer answer = found == answers.end() ? Answer{} : found->second;
      out.attributes = answer.attributes;
      out.reparse_tag = answer.tag;
      return answer.error;
    };
  }
};

// Wine shows no Linux link as a reparse point, so the walk's answers to
// links, junctions and placeholders come from a stand-in disk.
TEST(RecycleWin, AWayThroughALinkOrAChangedItemIsRefusedBeforeAnyShellCall) {
  constexpr DWORD DIR = FILE_ATTRIBUTE_DIRECTORY;
  constexpr DWORD FILE = FILE_ATTRIBUTE_NORMAL;
  constexpr DWORD REPARSE = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD CLOUD_PLACEHOLDER = 0x9000001A;  // a cloud files tag: no name surrogate
  const ScannedItem file_item{NativePath("C:\\scan"), {"docs", "old", "report.txt"}, false};
  const ScannedItem folder_item{NativePath("C:\\scan"), {"docs", "old"}, true};
  const std::wstring docs = L"\\\\?\\C:\\scan\\docs";
  const std::wstring old = docs + L"\\old";
  const std::wstring report = old + L"\\report.txt";
  struct WayCase {
    const char* what;
    const ScannedItem& item;
    Answers answers;
    std::optional<std::string> error;  // nothing: the shell is asked
  };
  const std::vector<WayCase> cases = {
      {"an ordinary way", file_item, {{report, {FILE}}}, std::nullopt},
      {"a folder on the way became a symbolic link",
       file_item,
       {{docs, {DIR | REPARSE, IO_REPARSE_TAG_SYMLINK}}, {report, {FILE}}},
       "CHANGED"},
      {"a folder on the way became a junction",
       file_item,
       {{old, {DIR | REPARSE, IO_REPARSE_TAG_MOUNT_POINT}}, {report, {FILE}}},
       "CHANGED"},
      {"a cloud placeholder folder on the way is an ordinary folder",
       file_item,
       {{old, {DIR | REPARSE, CLOUD_PLACEHOLDER}}, {report, {FILE}}},
       std::nullopt},
      {"a folder on the way became a file", file_item, {{old, {FILE}}, {report, {FILE}}}, "CHANGED"},
      {"the file became a folder", file_item, {{report, {DIR}}}, "CHANGED"},
      {"the file became a symbolic link", file_item, {{report, {REPARSE, IO_REPARSE_TAG_SYMLINK}}}, "CHANGED"},
      {"the folder became a junction", folder_item, {{old, {DIR | REPARSE, IO_REPARSE_TAG_MOUNT_POINT}}}, "CHANGED"},
      {"the folder became a file", folder_item, {{old, {FILE}}}, "CHANGED"},
      {"the file is gone", file_item, {{report, {0, 0, ERROR_FILE_NOT_FOUND}}}, "NOT_FOUND"},
      {"a folder on the way is gone", file_item, {{old, {0, 0, ERROR_PATH_NOT_FOUND}}}, "NOT_FOUND"},
      {"a folder on the way is held by another program", file_item, {{docs, {0, 0, ERROR_SHARING_VIOLATION}}}, "BUSY"},
  };
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDisk disk;
    disk.answers = c.answers;
    Script script;
    Log log;
    RecycleShell shell = fake_shell(script, log);
    shell.open_component = disk.opener();
    auto outcome = recycle_scanned_item(c.item, shell);
    if (c.error) {
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->text, *c.error);
      EXPECT_TRUE(log.empty());
    } else {
      EXPECT_FALSE(outcome);  // the stand-in item is no real file: nothing is left in place
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), "create operation");
    }
  }
  // The scan's root as the scan opened it, each folder below it held and not
  // followed, the item checked and left free for the shell to move.
  FakeDisk disk;
  Script script;
  Log log;
  RecycleShell shell = fake_shell(script, log);
  shell.open_component = disk.opener();
  disk.answers[report] = {FILE};
  recycle_scanned_item(file_item, shell);
  EXPECT_EQ(disk.opened, (std::vector<std::string>{"\\\\?\\C:\\scan follow held", "\\\\?\\C:\\scan\\docs nofollow held",
                                                   "\\\\?\\C:\\scan\\docs\\old nofollow held",
                                                   "\\\\?\\C:\\scan\\docs\\old\\report.txt nofollow free"}));
  // A path given to the move itself starts at its drive.
  disk.opened.clear();
  recycle_path("c:\\scan\\docs\\old\\report.txt", shell);
  ASSERT_EQ(disk.opened.size(), 5u);
  EXPECT_EQ(disk.opened.front(), "\\\\?\\C:\\ follow held");
  disk.opened.clear();
  EXPECT_EQ(recycle_path("c:\\scan\\docs\\..\\x", shell)->text, "INVALID_PATH");
  EXPECT_TRUE(disk.opened.empty());
}

// The shell takes a plain path, and Win32 reads some names in a plain path
// as another item or a device: "report." and "report " as "report" beside
// them, "CON" or "nul.txt" as a device. Only the extended form reaches them,
// so the shell is never asked: neither for the name nor for what it would
// resolve to.
TEST(RecycleWin, NamesAPlainPathResolvesToSomethingElseAreRefusedBeforeAnyShellCall) {
  struct NameCase {
    std::string root;
    std::vector<std::string> names;
  };
  const std::vector<NameCase> cases = {
      {"C:\\scan", {"d."}},          {"C:\\scan", {"e "}},           {"C:\\scan", {"CON"}},
      {"C:\\scan", {"aux.txt"}},     {"C:\\scan", {"COM1"}},         {"C:\\scan", {"nul.txt"}},
      {"C:\\scan", {"d.", "inner"}}, {"C:\\scan", {"CON", "x.txt"}}, {"C:\\d.", {"inner.txt"}},
      {"\\\\?\\C:\\scan", {"d."}},   {"C:\\scan. ", {"report"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.root + " / " + c.names.front());
    FakeDisk disk;
    Script script;
    Log log;
    RecycleShell shell = fake_shell(script, log);
    shell.open_component = disk.opener();
    std::vector<std::wstring> asked;
    shell.create_item = [&asked](const wchar_t* path, IShellItem** out) {
      asked.emplace_back(path);
      *out = nullptr;
      return E_FAIL;
    };
    shell.query_bin = [&asked](const std::wstring& path) {
      asked.push_back(path);
      return BinStatus::fixed_with_bin;
    };
    for (const bool folder : {false, true}) {
      const auto outcome = recycle_scanned_item(ScannedItem{NativePath(c.root), c.names, folder}, shell);
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->text, "NAME_UNREACHABLE");
    }
    std::string path = c.root;
    for (const std::string& name : c.names) path += "\\" + name;
    const auto outcome = recycle_path(path, shell);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "NAME_UNREACHABLE");
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(disk.opened.empty());
  }
}

// With a real folder "d." beside "d" (made through the extended form), the
// move of "d." touches neither.
TEST(RecycleWin, AFolderWithATrailingDotAndItsNamesakeBothStay) {
  testing_win::TestFolder folder("recycle-names");
  const std::wstring base = L"\\\\?\\" + folder.path().native();
  // The library's own removal takes plain paths and would trip over "d.".
  struct Made {
    std::wstring base;
    ~Made() {
      RemoveDirectoryW((base + L"\\d.\\inner").c_str());
      RemoveDirectoryW((base + L"\\d.").c_str());
    }
  } made{base};
  ASSERT_TRUE(CreateDirectoryW((base + L"\\d").c_str(), nullptr));
  if (!CreateDirectoryW((base + L"\\d.").c_str(), nullptr)) {
    GTEST_SKIP() << "no folder \"d.\" here (error " << GetLastError() << ")";
  }
  ASSERT_TRUE(CreateDirectoryW((base + L"\\d.\\inner").c_str(), nullptr));
  Script script;
  Log log;
  const ScannedItem item{NativePath(testing_win::native(folder.path())), {"d."}, true};
  EXPECT_EQ(recycle_scanned_item(item, fake_shell(script, log))->text, "NAME_UNREACHABLE");
  EXPECT_EQ(recycle_scanned_item(item)->text, "NAME_UNREACHABLE");
  EXPECT_TRUE(log.empty());
  EXPECT_NE(GetFileAttributesW((base + L"\\d").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((base + L"\\d.\\inner").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A share has no Recycle Bin: the system's own answer, before any shell
// call, and without reaching for the network (the walk is a stand-in).
TEST(RecycleWin, ANetworkPathIsRefusedBeforeAnyShellCall) {
  for (const std::string& path : {std::string("\\\\server\\share\\docs\\report.txt"),
                                  std::string("\\\\?\\UNC\\server\\share\\docs\\report.txt")}) {
    SCOPED_TRACE(path);
    FakeDisk disk;
    disk.answers[L"\\\\?\\UNC\\server\\share\\docs\\report.txt"] = {FILE_ATTRIBUTE_NORMAL};
    Script script;
    Log log;
    RecycleShell shell = fake_shell(script, log);
    shell.open_component = disk.opener();
    shell.query_bin = {};  // the system's
    const auto outcome = recycle_path(path, shell);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "RECYCLE_UNAVAILABLE");
    EXPECT_TRUE(log.empty());
  }
}

// Without a window to sit on, the shell is not given one.
TEST(RecycleWin, NoOwnerWindowIsSetWhenThereIsNone) {
  set_owner_window(nullptr);
  testing_win::TestFolder folder("recycle-owner");
  const fs::path item = folder.path() / L"item.txt";
  std::ofstream(item) << "keep";
  Script script;
  Log log;
  EXPECT_FALSE(recycle_path(testing_win::native(item), fake_shell(script, log)));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], FLAGS);
  EXPECT_EQ(log[2], "Advise");
}

// The real walk under the system: the folders it holds cannot be renamed
// while it holds them, and the item itself can.
TEST(RecycleWin, TheFoldersOnTheWayCannotBeRenamedWhileHeld) {
  testing_win::TestFolder folder("recycle-hold");
  fs::create_directories(folder.path() / L"a" / L"b");
  std::ofstream(folder.path() / L"a" / L"b" / L"item.txt") << "x";
  const std::string start = testing_win::native(folder.path());
  {
    WayHold held;
    const std::vector<std::string> names{"a", "b", "item.txt"};
    ASSERT_FALSE(hold_way(start, names, ItemKind::file, open_component, held));
    EXPECT_EQ(held.size(), 3u);
    EXPECT_FALSE(MoveFileW((folder.path() / L"a").c_str(), (folder.path() / L"a2").c_str()));
    EXPECT_FALSE(MoveFileW((folder.path() / L"a" / L"b").c_str(), (folder.path() / L"a" / L"b2").c_str()));
    EXPECT_TRUE(MoveFileW((folder.path() / L"a" / L"b" / L"item.txt").c_str(),
                          (folder.path() / L"a" / L"b" / L"moved.txt").c_str()));
  }
  EXPECT_TRUE(MoveFileW((folder.path() / L"a").c_str(), (folder.path() / L"a2").c_str()));
  // The kinds of the real entries, and a missing one.
  WayHold held;
  const std::vector<std::string> to_file{"a2", "b", "moved.txt"};
  EXPECT_EQ(hold_way(start, to_file, ItemKind::folder, open_component, held)->text, "CHANGED");
  const std::vector<std::string> to_folder{"a2", "b"};
  EXPECT_EQ(hold_way(start, to_folder, ItemKind::file, open_component, held)->text, "CHANGED");
  const std::vector<std::string> through_file{"a2", "b", "moved.txt", "x"};
  EXPECT_EQ(hold_way(start, through_file, ItemKind::any_kind, open_component, held)->text, "CHANGED");
  const std::vector<std::string> missing{"a2", "gone", "x"};
  EXPECT_EQ(hold_way(start, missing, ItemKind::any_kind, open_component, held)->text, "NOT_FOUND");
}

// A real link on the way, where the system can make one (Windows with the
// privilege or in developer mode); skipped where the link made is no
// reparse point.
TEST(RecycleWin, ARealLinkOnTheWayIsRefused) {
  testing_win::TestFolder folder("recycle-link");
  fs::create_directories(folder.path() / L"outside");
  std::ofstream(folder.path() / L"outside" / L"victim.txt") << "keep";
  const fs::path link = folder.path() / L"swap";
  if (!CreateSymbolicLinkW(link.c_str(), (folder.path() / L"outside").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link here (error " << GetLastError() << ")";
  }
  OpenedComponent probe;
  const std::wstring extended = L"\\\\?\\" + link.native();
  if (open_component(extended, false, false, probe) != ERROR_SUCCESS ||
      (probe.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the link made here is no reparse point";
  }
  const ScannedItem item{NativePath(testing_win::native(folder.path())), {"swap", "victim.txt"}, false};
  Script script;
  Log log;
  auto outcome = recycle_scanned_item(item, fake_shell(script, log));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "CHANGED");
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(fs::exists(folder.path() / L"outside" / L"victim.txt"));
}

}  // namespace
}  // namespace quillmoor
