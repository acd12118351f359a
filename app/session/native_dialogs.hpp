#pragma once
// Native dialogs the page may open, a service a host may lack. All are
// asynchronous: the call returns at once and `done` runs later on the
// event-loop thread, exactly once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

enum class MessageLevel { info, warning, error };

// One entry of a file picker's type list: its name for the user and the
// extensions it shows, without the dot ("json"); "*" stands for every file.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct MessageDialogRequest {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::info;
  // In order; the first is the confirming one, the last the cancelling one.
  std::vector<std::string> buttons;
};

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // One folder; nullopt when the picker is dismissed.
  virtual void pick_folder(std::string title, std::function<void(std::optional<std::string>)> done) = 0;
  // One existing file, offered through `filters` (the first is selected);
  // nullopt when the picker is dismissed. Dialogs without a file picker
  // answer as dismissed. (A host without any native dialogs, such as the
  // browser host, has no `NativeDialogs` at all; see `PageServices`.)
  virtual void pick_file(std::string /*title*/, std::vector<FileFilter> /*filters*/,
                         std::function<void(std::optional<std::string>)> done) {
    done(std::nullopt);
  }
  // The label of the pressed button; a dialog closed without a button
  // answers with the last (cancelling) label.
  virtual void show_message(MessageDialogRequest request, std::function<void(std::string)> done) = 0;
};

}  // namespace quillmoor
