// Windows: a folder opens in Explorer; anything else is shown selected in
// its folder. The path is handed to the shell as one string, never through
// a command line.
//
// Explorer takes the item by its path. Just before it is asked, the way from
// the scan's root down to the item is walked without following reparse
// points (item_walk_win.hpp), so a folder swapped for a junction since the
// scan is refused rather than shown; the way is not held while Explorer
// looks the path up, so a swap in that moment is not caught.
//
// Explorer takes a plain path only, in which Win32 reads some names as other
// items or devices (windows_names.hpp): the walk refuses those, the shell is
// given the plain form, and the system's own look at the item uses the
// extended one.
// windows.h (through the handles) must come before the shell headers.
#include "core/desktop/win_handles_win.hpp"
#include <shellapi.h>
#include <shlobj.h>

#include <memory>

#include "core/desktop/item_walk_win.hpp"
#include "core/desktop/reveal.hpp"
#include "core/desktop/windows_names.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {
namespace {

struct IdListFree {
  void operator()(ITEMIDLIST* list) const noexcept { ILFree(list); }
};

class WindowsRevealShell : public RevealShell {
 public:
  std::optional<CommandError> check_item(const ScannedItem& item) override {
    WayHold held;
    return hold_way(item.root.bytes(), item.names, item.is_folder ? ItemKind::folder : ItemKind::file, open_component,
                    held);
  }

  void open_folder(const std::string& path) override {
    const std::optional<std::string> plain = plain_windows_form(path);
    if (!plain || windows_path_reach(*plain) != NameReach::plain) return;
    const std::wstring wide_path = win::wide(*plain);
    if (wide_path.empty()) return;
    // Reveal runs on a worker thread of its own; the shell wants COM there
    // as well.
    win::ComApartment apartment;
    // "explore" and not "open": should the folder have been swapped for a
    // program since it was checked, "open" would run it, "explore" fails.
    ShellExecuteW(nullptr, L"explore", wide_path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void show_in_folder(const std::string& path) override {
    const std::optional<std::string> plain = plain_windows_form(path);
    const std::optional<std::string> extended = extended_length_form(path);
    if (!plain || !extended || windows_path_reach(*plain) != NameReach::plain) return;
    const std::wstring wide_path = win::wide(*plain);
    const std::wstring wide_extended = win::wide(*extended);
    if (wide_path.empty() || wide_extended.empty()) return;
    // Nothing to show for an item that is gone; the shell would only be
    // asked to parse a name that leads nowhere.
    if (GetFileAttributesW(wide_extended.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    win::ComApartment apartment;  // released last, after the list
    PIDLIST_ABSOLUTE raw = nullptr;
    if (FAILED(SHParseDisplayName(wide_path.c_str(), nullptr, &raw, 0, nullptr)) || raw == nullptr) return;
    std::unique_ptr<ITEMIDLIST, IdListFree> list(raw);
    SHOpenFolderAndSelectItems(list.get(), 0, nullptr, 0);  // failures are silent
  }
};

}  // namespace

RevealShell& system_reveal_shell() {
  static WindowsRevealShell shell;
  return shell;
}

}  // namespace quillmoor
