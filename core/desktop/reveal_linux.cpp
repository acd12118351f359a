// Linux: the file manager's D-Bus interface (org.freedesktop.FileManager1:
// ShowFolders for a folder, ShowItems for a file, which opens its folder with
// it selected), falling back to opening the folder with the desktop's default
// handler for folders. Only folders are ever handed to a default handler, so
// the item itself is never run; paths travel as file:// URIs in D-Bus
// messages or GIO calls, never through a shell.
//
// The file manager takes a path and resolves it itself: just before asking,
// the path is walked from the scan's root without following links, so a
// folder swapped for a link since the scan is refused rather than shown. A
// swap between that check and the file manager's own lookup is not caught.
#include <sys/stat.h>

#include <span>
#include <variant>

#include "core/base/error_codes.hpp"
#include "core/desktop/folder_check.hpp"
#include "core/desktop/gio_handles_linux.hpp"
#include "core/desktop/item_walk_linux.hpp"
#include "core/desktop/reveal.hpp"

namespace quillmoor {
namespace {

// Long enough for the bus to start a file manager that is not running yet.
constexpr int FILE_MANAGER_TIMEOUT_MS = 5000;

enum class CallResult { done, failed, timed_out };

CallResult call_file_manager(const char* method, const std::string& uri) {
  gio::ErrorSlot bus_error;
  gio::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
  if (bus_error.failed() || !bus) return CallResult::failed;
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  gio::ErrorSlot call_error;
  gio::Variant reply(
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", method, g_variant_new("(ass)", &uris, ""), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, FILE_MANAGER_TIMEOUT_MS, nullptr, call_error.out()));
  if (call_error.failed()) {
    return g_error_matches(call_error.error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? CallResult::timed_out
                                                                                     : CallResult::failed;
  }
  return reply ? CallResult::done : CallResult::failed;
}

std::string uri_of(GFile* file) {
  gio::Chars uri(g_file_get_uri(file));
  return uri ? std::string(uri.get()) : std::string();
}

void open_with_default_handler(GFile* folder) {
  gio::Chars path(g_file_get_path(folder));
  if (!path || !is_existing_folder(path.get())) return;
  gio::ErrorSlot error;
  g_app_info_launch_default_for_uri(uri_of(folder).c_str(), nullptr, error.out());
  error.failed();  // silent: the page shows nothing for reveal
}

class LinuxRevealShell : public RevealShell {
 public:
  std::optional<CommandError> check_item(const ScannedItem& item) override {
    auto root = open_walk_root(item.root.bytes());
    if (auto* failed = std::get_if<CommandError>(&root)) return *failed;
    if (item.names.empty()) return std::nullopt;  // opened as a folder: still one
    std::span<const std::string> names(item.names);
    auto parent = open_folders_beneath(std::get<UniqueFd>(root).get(), names.first(names.size() - 1));
    if (auto* failed = std::get_if<CommandError>(&parent)) return *failed;
    struct stat st {};
    return check_entry(std::get<UniqueFd>(parent).get(), names.back(),
                       item.is_folder ? ItemKind::folder : ItemKind::file, st);
  }

  void open_folder(const std::string& path) override {
    gio::Object<GFile> folder(g_file_new_for_path(path.c_str()));
    // A timeout usually means the file manager is still starting and will
    // show the folder; a fallback would open it twice.
    if (call_file_manager("ShowFolders", uri_of(folder.get())) == CallResult::failed) {
      open_with_default_handler(folder.get());
    }
  }

  void show_in_folder(const std::string& path) override {
    struct stat st {};
    if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0) return;
    gio::Object<GFile> item(g_file_new_for_path(path.c_str()));
    if (call_file_manager("ShowItems", uri_of(item.get())) != CallResult::failed) return;
    gio::Object<GFile> parent(g_file_get_parent(item.get()));
    if (parent) open_with_default_handler(parent.get());
  }
};

}  // namespace

RevealShell& system_reveal_shell() {
  static LinuxRevealShell shell;
  return shell;
}

}  // namespace quillmoor
