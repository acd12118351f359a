// Windows: the item goes to the Recycle Bin through the shell's file
// operation object with the recycle option, without any dialog of its own
// (the page has already asked). Runs on a blocking worker thread in a
// single-threaded COM apartment of its own for the one operation; every
// object below lives and dies on that thread. The one value from elsewhere is
// the owner window, set by the window host on its own thread and read here
// (owner_window.hpp keeps it atomic).
//
// With these flags the shell deletes permanently, without asking, an item it
// cannot recycle (a volume without a Recycle Bin, an item larger than the bin
// takes). No one answer guards against that, so there are three: a drive
// without a Recycle Bin is refused before the shell is asked; a progress
// sink refuses every deletion the shell announces as not recycling; and an
// item the shell reports deleted without a place in the Recycle Bin is
// reported as deleted permanently rather than as moved.
//
// The shell takes a plain path, which Win32 cleans up: a name with a
// trailing dot or blank, or a device name, would be another item to it
// (windows_names.hpp). The walk refuses such names; every file system call
// here uses the extended form.
//
// The shell takes the item by its path. Before it is asked, every folder from
// the starting folder (the scan's root, or the drive's) down to the item is
// opened without following reparse points and held open so that none can be
// renamed or replaced (item_walk_win.hpp): a folder swapped for a junction
// since the scan refuses the move instead of redirecting it. The item's own
// entry can still change between its check and the shell's lookup.
// windows.h (through the handles) must come before the shell headers.
#include "core/desktop/win_handles_win.hpp"
#include <shellapi.h>
#include <shobjidl.h>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/hresult_error.hpp"
#include "core/desktop/owner_window.hpp"
#include "core/desktop/windows_names.hpp"
#include "core/views/path_rules.hpp"
#include "core/desktop/recycle.hpp"
#include "core/desktop/recycle_shell_win.hpp"

#include <cwchar>
#include <span>
#include <vector>

namespace quillmoor {
namespace {

static_assert(RECYCLE_FLAGS == 0x184414, "exactly the six recycle flags");

// A path the system wrote, back to native text.
std::string native_text(const std::wstring& wide_path) {
  return utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide_path.data()), wide_path.size()));
}

CommandError failure(HRESULT hr) { return error_from_hresult(static_cast<std::uint32_t>(hr)); }

// Answers every deletion the shell is about to make: one that would not go to
// the Recycle Bin is refused (E_ABORT), which ends the whole operation with
// nothing deleted. Lives on the stack for the one operation: the operation
// object releases its reference before this goes, so the count only guards
// against a shell that asks for it.
// COM objects end through Release, never through a base pointer's delete:
// the interfaces have no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RecycleOnlySink final : public IFileOperationProgressSink {
 public:
  bool refused() const { return refused_; }
  bool deleted_outright() const { return deleted_outright_; }
  // The item handed to the operation; it outlives the operation.
  void watch(IShellItem* target) { target_ = target; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
      *out = static_cast<IFileOperationProgressSink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) return S_OK;
    refused_ = true;
    return E_ABORT;
  }

  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  // A recycled item has its new place in the Recycle Bin; a deletion that
  // succeeded without one removed the item outright.
  // Only a report about the item asked for counts: one the shell says is
  // definitely another (a folder's content, say) does not; one it cannot
  // compare does, as the cautious reading.
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem* deleted, HRESULT result, IShellItem* in_bin) override {
    if (SUCCEEDED(result) && in_bin == nullptr && !surely_another(deleted)) deleted_outright_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

 private:
  ULONG references_ = 1;
  bool refused_ = false;
  bool deleted_outright_ = false;
  IShellItem* target_ = nullptr;

  bool surely_another(IShellItem* deleted) const {
    if (deleted == nullptr || target_ == nullptr || deleted == target_) return false;
    int order = 0;
    return deleted->Compare(target_, SICHINT_CANONICAL, &order) == S_FALSE;
  }
};
#pragma GCC diagnostic pop

// The sink's registration with the operation, withdrawn on every way out
// once it was made.
class Advice {
 public:
  Advice() = default;
  ~Advice() {
    if (operation_ != nullptr) operation_->Unadvise(cookie_);
  }
  Advice(const Advice&) = delete;
  Advice& operator=(const Advice&) = delete;

  HRESULT advise(IFileOperation* operation, IFileOperationProgressSink* sink) {
    const HRESULT hr = operation->Advise(sink, &cookie_);
    if (SUCCEEDED(hr)) operation_ = operation;
    return hr;
  }

 private:
  IFileOperation* operation_ = nullptr;
  DWORD cookie_ = 0;
};

// The shell's move of the item at `plain_path` (absolute, already checked),
// looked at afterwards by `extended_path`.
std::optional<CommandError> move_to_bin(const std::wstring& plain_path, const std::wstring& extended_path,
                                        const RecycleShell& shell);

// Holds the way from `start` down to the item, then moves it while the way
// is held.
std::optional<CommandError> recycle_below(const std::string& start, std::span<const std::string> names, ItemKind kind,
                                          const RecycleShell& shell) {
  std::string path = start;
  for (const std::string& name : names) path = join_path(path, name, PathRules::windows);
  const std::optional<std::string> plain = plain_windows_form(path);
  const std::optional<std::string> extended = extended_length_form(path);
  if (!plain || !extended) return CommandError{error_code::INVALID_PATH};
  const std::wstring plain_path = win::wide(*plain);
  const std::wstring extended_path = win::wide(*extended);
  if (plain_path.empty() || extended_path.empty()) return CommandError{error_code::INVALID_PATH};
  WayHold held;
  const ComponentOpener& opener = shell.open_component ? shell.open_component : ComponentOpener(open_component);
  if (auto refused = hold_way(start, names, kind, opener, held)) return refused;
  const BinStatus bin = shell.query_bin ? shell.query_bin(plain_path) : system_query_bin(plain_path);
  if (bin == BinStatus::none) return CommandError{error_code::RECYCLE_UNAVAILABLE};
  return move_to_bin(plain_path, extended_path, shell);
}

}  // namespace

RecycleShell system_recycle_shell() {
  return RecycleShell{
      [](IFileOperation** out) {
        return CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                reinterpret_cast<void**>(out));
      },
      [](const wchar_t* path, IShellItem** out) {
        return SHCreateItemFromParsingName(path, nullptr, IID_IShellItem, reinterpret_cast<void**>(out));
      },
      open_component,
      system_query_bin,
  };
}

BinStatus system_query_bin(const std::wstring& path) {
  // A share's deletions never go to a Recycle Bin; and the answer is made
  // from the text alone, without reaching for the network.
  if (path.starts_with(L"\\\\")) {
    const bool extended_local = path.starts_with(L"\\\\?\\") && !path.starts_with(L"\\\\?\\UNC\\");
    if (!extended_local) return BinStatus::none;
  }
  const std::optional<std::string> extended = extended_length_form(native_text(path));
  if (!extended) return BinStatus::none;
  const std::wstring wide_extended = win::wide(*extended);
  std::wstring volume(MAX_PATH + 1, L'\0');
  if (wide_extended.empty() ||
      !GetVolumePathNameW(wide_extended.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return BinStatus::none;
  }
  volume.resize(wcslen(volume.c_str()));
  // The volume's root as the shell reads it: "C:\\" or a mounted folder.
  const std::optional<std::string> root = plain_windows_form(native_text(volume));
  if (!root) return BinStatus::none;
  const std::wstring wide_root = win::wide(*root);
  if (wide_root.empty() || GetDriveTypeW(wide_root.c_str()) != DRIVE_FIXED) return BinStatus::none;
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  if (FAILED(SHQueryRecycleBinW(wide_root.c_str(), &info))) return BinStatus::none;
  return BinStatus::fixed_with_bin;
}

std::optional<CommandError> recycle_path(const std::string& path, const RecycleShell& shell) {
  // Checked before any shell call: the shell takes "" for the Desktop and a
  // relative path against whatever the current folder is.
  std::string rooted = with_drive_root(path, PathRules::windows);
  if (win::wide(rooted).empty() || !is_absolute(rooted, PathRules::windows)) {
    return CommandError{error_code::INVALID_PATH};
  }
  // The extended forms are walked as the plain paths they spell.
  if (rooted.starts_with("\\\\?\\UNC\\")) {
    rooted = "\\\\" + rooted.substr(8);
  } else if (rooted.starts_with("\\\\?\\")) {
    rooted = rooted.substr(4);
  }
  if (!is_absolute(rooted, PathRules::windows) || rooted.starts_with("\\\\.\\")) {
    return CommandError{error_code::INVALID_PATH};
  }
  const PathComponents parts = split_path(rooted, PathRules::windows);
  std::string start;
  std::size_t first_name = 0;
  if (!parts.prefix.empty()) {
    start = parts.prefix + "\\";
  } else {
    // "\\server\share": both are the starting place, not folders to walk.
    if (parts.names.size() < 2) return CommandError{error_code::INVALID_PATH};
    start = "\\\\" + std::string(parts.names[0]) + "\\" + std::string(parts.names[1]);
    first_name = 2;
  }
  std::vector<std::string> names;
  for (std::size_t i = first_name; i < parts.names.size(); ++i) {
    if (parts.names[i] == "..") return CommandError{error_code::INVALID_PATH};
    names.emplace_back(parts.names[i]);
  }
  // The path as the caller spelled its drive, so the shell is asked for
  // exactly the item that was walked.
  if (!parts.prefix.empty()) start = rooted.substr(0, 2) + "\\";
  return recycle_below(start, names, ItemKind::any_kind, shell);
}

std::optional<CommandError> recycle_scanned_item(const ScannedItem& item, const RecycleShell& shell) {
  return recycle_below(item.root.bytes(), item.names, item.is_folder ? ItemKind::folder : ItemKind::file, shell);
}

std::optional<CommandError> recycle_scanned_item(const ScannedItem& item) {
  return recycle_scanned_item(item, system_recycle_shell());
}

namespace {

std::optional<CommandError> move_to_bin(const std::wstring& plain_path, const std::wstring& extended_path,
                                        const RecycleShell& shell) {
  // Declared in this order so they go in reverse: the item, the sink's
  // registration, the operation, then the apartment. The sink outlives the
  // operation that holds it.
  win::ComApartment apartment;
  RecycleOnlySink sink;
  win::ComPtr<IFileOperation> operation;
  Advice advice;
  win::ComPtr<IShellItem> item;

  HRESULT hr = shell.create_operation(operation.out_typed());
  if (FAILED(hr)) return failure(hr);
  if (!operation) return failure(S_OK);  // a success that delivered nothing
  hr = operation->SetOperationFlags(RECYCLE_FLAGS);
  if (FAILED(hr)) return failure(hr);
  // The parent of the shell's warning, should it give one. Without it the
  // warning still shows, on its own: not worth refusing the move for.
  if (void* owner = owner_window(); owner != nullptr) operation->SetOwnerWindow(static_cast<HWND>(owner));
  hr = advice.advise(operation.get(), &sink);
  if (FAILED(hr)) return failure(hr);

  hr = shell.create_item(plain_path.c_str(), item.out_typed());
  if (FAILED(hr)) return failure(hr);
  if (!item) return failure(S_OK);
  sink.watch(item.get());
  hr = operation->DeleteItem(item.get(), nullptr);
  if (FAILED(hr)) return failure(hr);
  hr = operation->PerformOperations();
  // Whatever the operation answers after a refusal, the item stayed where it
  // was because it could not go to the Recycle Bin.
  if (sink.refused()) return CommandError{error_code::RECYCLE_UNAVAILABLE};
  // Whatever else the operation answers, the user must learn the item is
  // gone for good; a report the item itself belies (it is still there) is
  // left to the checks below.
  if (sink.deleted_outright() && !win::exists_following_links(extended_path))
    return CommandError{error_code::DELETED_PERMANENTLY};
  if (FAILED(hr)) return failure(hr);

  BOOL aborted = FALSE;
  hr = operation->GetAnyOperationsAborted(&aborted);
  if (FAILED(hr)) return failure(hr);
  if (aborted) return CommandError{error_code::CANCELLED};
  // The shell can report success for an item it could not move (a file held
  // open, for one): the item is still there.
  if (win::exists_following_links(extended_path)) return CommandError{error_code::BUSY};
  return std::nullopt;
}

}  // namespace

std::optional<CommandError> recycle_path(const std::string& path) { return recycle_path(path, system_recycle_shell()); }

}  // namespace quillmoor
