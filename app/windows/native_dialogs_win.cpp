// Threads: see native_dialogs_win.hpp.
#include "app/windows/native_dialogs_win.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <span>
#include <utility>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/desktop/win_handles_win.hpp"

namespace quillmoor {
namespace {

// wchar_t is 16 bits wide on Windows, so each UTF-16 unit is copied as it is and surrogate pairs
// stay intact.
std::wstring widen(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// MAKEINTRESOURCEW without its C casts: the task dialog's stock icons.
PCWSTR stock_icon(int id) { return reinterpret_cast<PCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))); }

// Shows a file open dialog with the system's default options plus `options`
// (and `types` to choose from, when there are any) and reads its one chosen
// entry as a file system path; nullopt when dismissed or when it could not
// open. `types` must stay alive until this returns.
std::optional<std::string> pick_path(HWND owner, const std::string& title, FILEOPENDIALOGOPTIONS options,
                                     std::span<const COMDLG_FILTERSPEC> types) {
  win::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(
          CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog, dialog.out()))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS defaults = 0;
  dialog->GetOptions(&defaults);
  // SetOptions replaces the whole set, so the defaults are read first and kept by the OR.
  dialog->SetOptions(defaults | options);
  if (!types.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    dialog->SetFileTypeIndex(1);  // one-based: the first entry
  }
  if (!title.empty()) dialog->SetTitle(widen(title).c_str());
  // Show also reports a cancelled dialog as a failure code, so dismissal and a real error take the
  // same way out.
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  win::ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out_typed())) || !item) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::wstring_view wide_path(path);
  std::string result = utf16_to_utf8(std::u16string(wide_path.begin(), wide_path.end()));
  // GetDisplayName allocated this buffer with the COM allocator and the caller must free it;
  // wide_path only points into it, so the conversion has to come first.
  CoTaskMemFree(path);
  return result;
}

std::optional<std::string> run_folder_picker(HWND owner, const std::string& title) {
  // FOS_FORCEFILESYSTEM limits the choice to items that have a file system path, which pick_path
  // asks for afterwards.
  return pick_path(owner, title, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST, {});
}

std::optional<std::string> run_file_picker(HWND owner, const std::string& title,
                                           const std::vector<FileFilter>& filters) {
  // The spec strings must live until the dialog is shown: "*.json;*.gz".
  // Windows matches them without regard to case.
  std::vector<std::wstring> names;
  std::vector<std::wstring> specs;
  names.reserve(filters.size());
  specs.reserve(filters.size());
  for (const auto& filter : filters) {
    std::wstring spec;
    for (const auto& extension : filter.extensions) {
      if (!spec.empty()) spec += L';';
      // The extensions "json" and "gz" build "*.json;*.gz"; the extension "*" becomes "*.*".
      // Extensions are expected without their dot.
      spec += extension == "*" ? std::wstring(L"*.*") : L"*." + widen(extension);
    }
    names.push_back(widen(filter.name));
    specs.push_back(std::move(spec));
  }
  std::vector<COMDLG_FILTERSPEC> types;
  // The entries hold bare pointers into names and specs, so they are made only after both vectors
  // are complete and must not outlive them.
  for (std::size_t i = 0; i < names.size(); ++i) types.push_back(COMDLG_FILTERSPEC{names[i].c_str(), specs[i].c_str()});
  return pick_path(owner, title, FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM, types);
}

// Shows the request as a task dialog and returns the label of the pressed button. The last label
// doubles as the answer when the dialog is cancelled or cannot be shown, so callers always get one
// of the labels, or "OK" when none were given.
std::string run_message_dialog(HWND owner, const MessageDialogRequest& request) {
  std::vector<std::string> labels = request.buttons;
  if (labels.empty()) labels.emplace_back("OK");
  // Button ids start well above the system's own, such as IDCANCEL (2), so a cancelled dialog
  // cannot be mistaken for a button. Three labels get the ids 100, 101 and 102.
  constexpr int FIRST_BUTTON = 100;
  std::vector<std::wstring> texts;
  // This reserve is needed for correctness: the buttons keep c_str() pointers into texts, and a
  // reallocation would move short strings, whose characters lie inside the string object, and
  // leave those pointers dangling.
  texts.reserve(labels.size());
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    texts.push_back(widen(labels[i]));
    buttons.push_back(TASKDIALOG_BUTTON{FIRST_BUTTON + static_cast<int>(i), texts.back().c_str()});
  }
  const std::wstring title = widen(request.title);
  const std::wstring message = widen(request.message);

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Escape and the close box count as the cancelling (last) button.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszContent = message.c_str();
  switch (request.level) {
    case MessageLevel::info:
      config.pszMainIcon = stock_icon(-3);  // TD_INFORMATION_ICON
      break;
    case MessageLevel::warning:
      config.pszMainIcon = stock_icon(-1);  // TD_WARNING_ICON
      break;
    case MessageLevel::error:
      config.pszMainIcon = stock_icon(-2);  // TD_ERROR_ICON
      break;
  }
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  // Enter presses the first button unless the user moves the focus.
  config.nDefaultButton = FIRST_BUTTON;
  int pressed = 0;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return labels.back();
  const int index = pressed - FIRST_BUTTON;
  // Pressing the second of three buttons gives 101 - 100 = 1, its index in labels. Escape gives
  // IDCANCEL, 2 - 100 = -98, which is out of range and yields the last label.
  if (index < 0 || index >= static_cast<int>(labels.size())) return labels.back();
  return labels[static_cast<std::size_t>(index)];
}

}  // namespace

void NativeDialogsWin::pick_folder(std::string title, std::function<void(std::optional<std::string>)> done) {
  // Without a shell there is no message loop to post to, so done is called at once, inside this
  // call.
  if (shell_ == nullptr) return done(std::nullopt);
  // The task captures this and reads shell_ again when it runs, so this object and the shell must
  // still exist then. The title and callback are moved into the task because the call returns
  // before the dialog opens.
  shell_->post([this, title = std::move(title), done = std::move(done)] {
    done(run_folder_picker(shell_->handle(), title));
  });
}

void NativeDialogsWin::pick_file(std::string title, std::vector<FileFilter> filters,
                                 std::function<void(std::optional<std::string>)> done) {
  if (shell_ == nullptr) return done(std::nullopt);
  shell_->post([this, title = std::move(title), filters = std::move(filters), done = std::move(done)] {
    done(run_file_picker(shell_->handle(), title, filters));
  });
}

void NativeDialogsWin::show_message(MessageDialogRequest request, std::function<void(std::string)> done) {
  // The same answer a cancelled dialog would give: the last button, or "OK" when the request names
  // none.
  if (shell_ == nullptr) return done(request.buttons.empty() ? std::string("OK") : request.buttons.back());
  shell_->post([this, request = std::move(request), done = std::move(done)] {
    done(run_message_dialog(shell_->handle(), request));
  });
}

}  // namespace quillmoor
