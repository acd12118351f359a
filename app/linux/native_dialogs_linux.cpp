// The GTK dialogs. Each dialog owns a heap copy of its `done` callback,
// freed by GLib with the signal connection when the dialog goes; everything
// runs on the event-loop thread.
#include "app/linux/native_dialogs_linux.hpp"

#include <utility>
#include <vector>

#include "core/base/native_text.hpp"
#include "core/desktop/gio_handles_linux.hpp"

namespace quillmoor {
namespace {

template <class F>
void free_boxed(gpointer data, GClosure*) {
  delete static_cast<F*>(data);
}

}  // namespace

namespace {

// Shows `chooser` and hands the chosen path (in wire form) to `done` once:
// the name as the system spells it, so that a name that is not text still
// comes back to this very entry.
void show_chooser(GtkFileChooserNative* chooser, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, FALSE);
  gtk_file_chooser_set_local_only(files, TRUE);
  // Without a current folder the GTK fallback opens on "Recent".
  gtk_file_chooser_set_current_folder(files, g_get_home_dir());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

  using Done = std::function<void(std::optional<std::string>)>;
  auto* callback = new Done(std::move(done));
  auto* on_response = +[](GtkNativeDialog* dialog, gint response, gpointer user) {
    std::optional<std::string> picked;
    if (response == GTK_RESPONSE_ACCEPT) {
      gio::Chars name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
      if (name) picked = to_wire(name.get());
    }
    auto* done_once = static_cast<Done*>(user);
    if (*done_once) std::exchange(*done_once, nullptr)(std::move(picked));
    g_object_unref(dialog);  // the reference taken at creation
  };
  g_signal_connect_data(chooser, "response", G_CALLBACK(on_response), callback, free_boxed<Done>, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// GTK patterns match case-sensitively, while files from other systems are
// often named in capitals: each extension is offered in both cases.
void add_filter(GtkFileChooser* files, const FileFilter& wanted) {
  GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser sinks it
  gtk_file_filter_set_name(filter, wanted.name.c_str());
  for (const auto& extension : wanted.extensions) {
    if (extension == "*") {
      gtk_file_filter_add_pattern(filter, "*");
      continue;
    }
    std::string lower = extension;
    std::string upper = extension;
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
    gtk_file_filter_add_pattern(filter, ("*." + lower).c_str());
    if (upper != lower) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
  }
  gtk_file_chooser_add_filter(files, filter);
}

}  // namespace

void run_folder_picker(GtkWindow* parent, const std::string& title,
                       std::function<void(std::optional<std::string>)> done) {
  show_chooser(
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr),
      std::move(done));
}

void run_file_picker(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                     std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  // The first filter added is the one selected.
  for (const auto& filter : filters) add_filter(GTK_FILE_CHOOSER(chooser), filter);
  show_chooser(chooser, std::move(done));
}

void run_message_dialog(GtkWindow* parent, MessageDialogRequest request, std::function<void(std::string)> done) {
  GtkMessageType type = request.level == MessageLevel::warning ? GTK_MESSAGE_WARNING
                        : request.level == MessageLevel::error ? GTK_MESSAGE_ERROR
                                                               : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));
  }
  // Enter on a warning must not confirm a deletion: the cancelling button is
  // the default.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(request.buttons.size() - 1));

  struct Pending {
    std::vector<std::string> labels;
    std::function<void(std::string)> done;
  };
  auto* pending = new Pending{std::move(request.buttons), std::move(done)};
  auto* on_response = +[](GtkDialog* self_dialog, gint response, gpointer user) {
    auto* p = static_cast<Pending*>(user);
    const bool pressed = response >= 0 && static_cast<std::size_t>(response) < p->labels.size();
    std::string label = pressed ? p->labels[static_cast<std::size_t>(response)] : p->labels.back();
    if (p->done) std::exchange(p->done, nullptr)(std::move(label));
    gtk_widget_destroy(GTK_WIDGET(self_dialog));
  };
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending, free_boxed<Pending>, GConnectFlags{});
  gtk_widget_show_all(dialog);
}

}  // namespace quillmoor
