// The Linux reveal against a file manager of our own on a private session
// bus: what reaches org.freedesktop.FileManager1, and what does not.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/scan/app_state.hpp"
#include "core/scan/walker.hpp"
#include "core/desktop/gio_handles_linux.hpp"
#include "core/desktop/reveal.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Checks which paths reveal passes to the file manager and which it refuses, using a scanned
// folder that is altered after the scan. A fake file manager answers on its own bus from its own
// thread, and its callback appends each call to a list guarded by a mutex. The test thread reads
// that list once all paths have been tried. The fake must be up before the first reveal, since
// starting it is what points this process at the private bus. The XML here declares the methods
// the fake can receive, each taking a list of URIs and a startup string.
constexpr const char* INTROSPECTION =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// A private session bus and a stand-in file manager on it, served from a
// thread of its own; records "Method uri" for every call.
class FakeFileManager {
 public:
  FakeFileManager() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    g_test_dbus_up(bus_.get());  // sets DBUS_SESSION_BUS_ADDRESS for this process
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] { serve(ready); });
    // Blocks until serve owns the bus name, so a call made after construction finds the file
    // manager there. It also keeps the local promise alive while the thread still refers to it.
    ready.get_future().wait();
  }

  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    // The thread uses the loop, the context and the bus connection, so it has to finish before any
    // of them is released or the bus is stopped.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_test_dbus_down(bus_.get());
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void serve(std::promise<void>& ready) {
    // GDBus delivers method calls to the context that is the thread default when the object is
    // registered. Pushing it first makes on_call run in this thread's loop.
    g_main_context_push_thread_default(context_);
    // Opens a connection of its own instead of the process-wide shared one, so the fake and the
    // code under test talk over the bus as separate clients.
    gio::Object<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_.get()),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(connection.get(), "/org/freedesktop/FileManager1",
                                                           info->interfaces[0], &vtable, this, nullptr, nullptr);
    // The name is requested after the object is registered, so a caller that can find the name
    // also finds the methods behind it.
    gio::Variant owned(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "RequestName",
                                                   g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection.get(), object);
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // The "as" part allocates an iterator that must be freed below, while "&s" only borrows a
    // string from parameters. The same holds for the URIs in the loop, so they are copied into the
    // list.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    auto* manager = static_cast<FakeFileManager*>(self);
    while (g_variant_iter_loop(uris, "&s", &uri)) {
      std::lock_guard lock(manager->mutex_);
      manager->calls_.push_back(std::string(method) + " " + uri);
    }
    g_variant_iter_free(uris);
    // The methods have no output arguments, so the reply is empty. It goes out after the URIs are
    // recorded, so a caller that waits for it will find them in calls().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  struct BusDown {
    void operator()(GTestDBus* bus) const noexcept { g_object_unref(bus); }
  };
  // The deleter only drops the reference; the destructor's body has already stopped the bus by
  // then.
  std::unique_ptr<GTestDBus, BusDown> bus_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST(RevealLinux, AsksTheFileManagerForFoldersAndSelectedItems) {
  // The space in the folder name is deliberate: it has to arrive as %20 in the URI.
  const std::string base = testing::test_home() + "/reveal me";
  fs::create_directories(base + "/folder");
  fs::create_directories(base + "/swap");
  fs::create_directories(testing::test_home() + "/reveal outside/swap");
  // If this script were executed instead of shown, it would leave a file named "ran", which the
  // last check looks for.
  std::ofstream(base + "/run-me.sh") << "#!/bin/sh\ntouch '" << base << "/ran'\n";
  std::ofstream(base + "/swap/victim.txt") << "in";
  std::ofstream(base + "/kind.txt") << "file";
  std::ofstream(testing::test_home() + "/reveal outside/swap/victim.txt") << "out";
  fs::permissions(base + "/run-me.sh", fs::perms::owner_all);
  fs::create_directory_symlink(base + "/folder", base + "/folder-link");
  AppState state;
  ScanControl control;
  ScanTree tree = walk_directory(base, control);
  tree.rename_root(base);
  state.store_result(ScanResult{NativePath(base), std::move(tree)});
  // Changed since the scan: a folder on the way became a link to another
  // place holding the same names, and a file became a folder.
  fs::rename(base + "/swap", base + "/swap-old");
  // The path swap/victim.txt still leads to a regular file, but to the one outside the scanned
  // folder. Checking just the name and kind of the last part would miss this.
  fs::create_directory_symlink(testing::test_home() + "/reveal outside/swap", base + "/swap");
  fs::remove(base + "/kind.txt");
  fs::create_directory(base + "/kind.txt");

  FakeFileManager manager;
  struct Case {
    std::string path;
    std::string answer;  // empty: asked
  };
  // A link is refused even though its target was scanned, and so is the parent of the scanned
  // folder, while "/" is accepted without being part of the scan.
  for (const Case& c : {
           Case{base + "/folder", ""},
           Case{base + "/run-me.sh", ""},
           Case{base, ""},
           Case{"/", ""},  // a drive's card
           Case{base + "/folder-link", "OUTSIDE_SCAN"},
           Case{base + "/missing", "OUTSIDE_SCAN"},
           Case{testing::test_home(), "OUTSIDE_SCAN"},
           Case{base + "/swap/victim.txt", "CHANGED"},
           Case{base + "/kind.txt", "CHANGED"},
       }) {
    auto failure = reveal(state, NativePath(c.path));
    EXPECT_EQ(failure ? failure->text : "", c.answer) << c.path;
  }

  const std::string uri = "file://" + testing::test_home() + "/reveal%20me";
  // The exact comparison also proves that the five refused paths sent nothing. Folders go out as
  // ShowFolders, and the script as ShowItems, which selects it in its folder.
  EXPECT_EQ(manager.calls(),
            (std::vector<std::string>{"ShowFolders " + uri + "/folder", "ShowItems " + uri + "/run-me.sh",
                                      "ShowFolders " + uri, "ShowFolders file:///"}));
  EXPECT_FALSE(fs::exists(base + "/ran"));  // the item is shown, never run
}

}  // namespace
}  // namespace quillmoor
