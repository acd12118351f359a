#pragma once
// The Windows dialogs behind `NativeDialogs`: the shell's folder and file
// pickers (IFileOpenDialog) and a task dialog with the page's own
// buttons. All are modal to the main window.
//
// Threads: called on the event-loop thread, which is in a single-threaded
// COM apartment. Each call returns at once: the dialog itself runs from the
// message loop (posted through the shell), never inside the webview
// callback that asked for it, and `done` runs there, exactly once.
#include "app/session/native_dialogs.hpp"
#include "app/windows/window_shell_win.hpp"

namespace quillmoor {

class NativeDialogsWin final : public NativeDialogs {
 public:
  // The window the dialogs belong to; set once it exists, before any call.
  void set_shell(WindowShell* shell) { shell_ = shell; }

  void pick_folder(std::string title, std::function<void(std::optional<std::string>)> done) override;
  void pick_file(std::string title, std::vector<FileFilter> filters,
                 std::function<void(std::optional<std::string>)> done) override;
  void show_message(MessageDialogRequest request, std::function<void(std::string)> done) override;

 private:
  WindowShell* shell_ = nullptr;
};

}  // namespace quillmoor
