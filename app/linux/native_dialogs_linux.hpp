#pragma once
// The GTK dialogs behind `NativeDialogs`: the folder and file pickers and the message
// dialog with the page's own buttons. Both are modal to `parent`, return at
// once, and run `done` exactly once, later, on the event-loop thread (the
// only thread that calls them).
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/session/native_dialogs.hpp"

namespace quillmoor {

// The picked folder in wire form; nullopt when the picker is dismissed.
void run_folder_picker(GtkWindow* parent, const std::string& title,
                       std::function<void(std::optional<std::string>)> done);

// One existing file in wire form, offered through `filters` (the first
// selected); nullopt when the picker is dismissed.
void run_file_picker(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                     std::function<void(std::optional<std::string>)> done);

// The pressed button's label; closing without a button answers with the last
// (cancelling) label.
void run_message_dialog(GtkWindow* parent, MessageDialogRequest request, std::function<void(std::string)> done);

}  // namespace quillmoor
