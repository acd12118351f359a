#pragma once
// The two shell objects a move to the Recycle Bin is made of, created through
// a seam so that tests can hand in an operation object of their own: the
// real one under Wine implements none of its methods, and on Windows it
// would really delete.
//
// Threads: whatever thread calls `recycle_path` creates, uses and releases
// both objects, inside the COM apartment it entered for the one operation.
// windows.h (through the handles) must come before the shell headers.
#include "core/desktop/win_handles_win.hpp"
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/base/command_error.hpp"
#include "core/desktop/item_walk_win.hpp"
#include "core/views/scanned_item.hpp"

namespace quillmoor {

// Whether deletions on an item's drive can go to a Recycle Bin.
enum class BinStatus : std::uint8_t { fixed_with_bin, none };

struct RecycleShell {
  // Creates the file operation object (CoCreateInstance of CLSID_FileOperation).
  std::function<HRESULT(IFileOperation**)> create_operation;
  // Creates the shell item for a NUL-terminated path
  // (SHCreateItemFromParsingName).
  std::function<HRESULT(const wchar_t*, IShellItem**)> create_item;
  // Opens each component on the way to the item (item_walk_win.hpp); the
  // system's `open_component` when left empty. A fake stands in for reparse
  // points, which Wine cannot make.
  ComponentOpener open_component;
  // Whether the drive of the item at a plain absolute path has a Recycle Bin
  // (`system_query_bin` when left empty). Asked once the way is held, before
  // any shell object is made: with none, the shell would delete outright.
  std::function<BinStatus(const std::wstring& path)> query_bin;
};

// The system's answer: none for a network path (plain or extended UNC), for
// a volume that is not a fixed drive (removable, network, optical, RAM
// disk), and for one whose Recycle Bin the shell cannot query.
BinStatus system_query_bin(const std::wstring& path);

// The system's own objects.
RecycleShell system_recycle_shell();

// No progress dialog, no questions, no error dialogs (failures come back as
// HRESULTs), to the Recycle Bin, stop at the first failure; and should the
// shell still mean to delete an item outright, it warns the user first
// (FOF_NOCONFIRMATION alone would let it do so silently).
inline constexpr DWORD RECYCLE_FLAGS =
    FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_WANTNUKEWARNING | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE;

// `recycle_path` with the objects `shell` creates. Refuses an empty, relative
// or NUL-holding path, or one through ".." ("INVALID_PATH"), and one with a
// link, junction or mount point among its folders ("CHANGED"), before any
// shell call.
std::optional<CommandError> recycle_path(const std::string& path, const RecycleShell& shell);

// `recycle_scanned_item` with the objects `shell` creates.
std::optional<CommandError> recycle_scanned_item(const ScannedItem& item, const RecycleShell& shell);

}  // namespace quillmoor
