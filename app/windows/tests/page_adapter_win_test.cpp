// The Windows host's page side with a fake webview in place of WebView2 and
// a real window and message loop (under Wine, on a virtual display): the
// page's posted texts go through the webview framing to the session with the
// address WebView2 reports, answers and events come back as scripts in
// order, on the loop thread.
#include "app/windows/page_adapter_win.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/session/page_channel.hpp"
#include "app/windows/tests/message_pump_win.hpp"

namespace quillmoor {
namespace {

constexpr std::string_view ORIGIN = "https://quillmoor.localhost/";
constexpr std::string_view APP_PAGE = "https://quillmoor.localhost/index.html";

// Keeps each script instead of running it, with the thread that delivered it at the same index, so
// a test can compare the whole sequence and its threads.
struct FakeSurface final : WebviewSurface {
  std::vector<std::string> scripts;
  std::vector<std::thread::id> threads;
  RECT bounds{};
  int moved = 0;
  void execute_script(const std::string& script) override {
    scripts.push_back(script);
    threads.push_back(std::this_thread::get_id());
  }
  void set_bounds(const RECT& rect) override { bounds = rect; }
  void focus() override {}
  void notify_moved() override { ++moved; }
};

// Both dialogs answer inside the call, without a window: the folder choice as if cancelled, the
// message with its last button. A request must therefore carry at least one button, since back()
// needs a non-empty list.
struct NoDialogs final : NativeDialogs {
  void pick_folder(std::string, std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  void show_message(MessageDialogRequest request, std::function<void(std::string)> done) override {
    done(request.buttons.back());
  }
};

struct NoOpener final : UrlOpener {
  std::optional<std::string> open_url(const std::string&) override { return std::nullopt; }
};

// A real window joined to the adapter, with fakes for the rest. The members' order matters: the
// shell is declared last and so destroyed first, while the adapter and the surface it works with
// still exist.
struct Fixture {
  NoDialogs dialogs;
  NoOpener opener;
  FakeSurface surface;
  PageAdapter adapter{"main"};
  std::unique_ptr<WindowShell> shell;

  Fixture() {
    ShellOptions options;
    options.title = L"Quillmoor";
    options.width = 1180;
    options.height = 760;
    options.min_width = 900;
    options.min_height = 600;
    auto created = WindowShell::create(options, adapter);
    // A failed creation leaves `shell` null and no session started. A constructor cannot use
    // gtest's ASSERT macros, so each test checks `f.shell` itself before going on.
    if (auto* error = std::get_if<std::string>(&created)) {
      ADD_FAILURE() << *error;
      return;
    }
    shell = std::move(std::get<std::unique_ptr<WindowShell>>(created));
    // The shell was created with the adapter, so the adapter can learn of the shell only now; both
    // pointers are set before the session starts.
    adapter.set_shell(shell.get());
    adapter.set_surface(&surface);

    CommandTable table;
    table.add({"echo", CommandThread::event_loop,
               [](const CommandContext&, const Json& args) -> CommandOutcome { return args; }});
    // Like start_scan: events from threads of its own, emitted while the
    // command is still running.
    table.add({"start", CommandThread::event_loop, [](const CommandContext& ctx, const Json&) -> CommandOutcome {
                 // Joined before the command returns, so all three events have been emitted before
                 // its answer exists. That is what makes the order checked below a real test: the
                 // answer must still come first.
                 std::thread([app = ctx.app] {
                   for (int n = 1; n <= 3; ++n) app->emit("scan:progress", Json{{"n", n}});
                 }).join();
                 return Json(nullptr);
               }});
    adapter.start_session(PageSessionSetup{nullptr,
                                           std::move(table),
                                           {},
                                           HostPermissions{},
                                           "main",
                                           std::string(ORIGIN),
                                           PageServices{&adapter, &dialogs, &opener},
                                           {}});
  }
  // Runs before any member is destroyed: the session ends while the dialogs, the opener and the
  // surface it was given are still there, and then the adapter lets go of the surface.
  ~Fixture() {
    adapter.end_session();
    adapter.set_surface(nullptr);
  }

  // Builds the framed text a page would post: the id, a line break, then the message, so id 5
  // gives "5", a newline and the JSON.
  void send(std::uint64_t id, const std::string& message, std::string_view source = APP_PAGE) {
    adapter.on_web_message(std::to_string(id) + "\n" + message, source);
  }
};

// A refused sender still gets an answer under its own id, so the call on the page ends with an
// error instead of waiting.
TEST(PageAdapter, OnlyTheAppsOwnOriginIsAnswered) {
  const std::string refused = R"({"err":"bridge: refused, the sender is not the app's page"})";
  struct Case {
    std::string_view source;
    std::string answer;
  };
  // The refused ones differ from the app's page in one way each: a longer host that begins with
  // the same text, http in place of https, another site, and sources that have no host at all.
  const Case cases[] = {
      {APP_PAGE, R"({"ok":{"a":1}})"},
      {"https://quillmoor.localhost/assets/x.js?v=1", R"({"ok":{"a":1}})"},
      {"https://quillmoor.localhost.evil.example/", refused},
      {"http://quillmoor.localhost/index.html", refused},
      {"https://example.org/", refused},
      {"about:blank", refused},
      {"", refused},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so the list of scripts can hold this case's answer only.
    Fixture f;
    ASSERT_TRUE(f.shell);
    f.send(5, R"({"kind":"invoke","command":"echo","args":{"a":1}})", c.source);
    // No messages are pumped between the sending and this check, so the answer has to be delivered
    // before `send` returns.
    EXPECT_EQ(f.surface.scripts, std::vector<std::string>{answer_script(5, c.answer)}) << c.source;
  }
}

// The events of command 1 exist before its answer does, yet they must come after the answers to
// both commands: they wait for the message loop, which runs only once the test pumps.
TEST(PageAdapter, AnswersLeadAndThreadEventsFollowInOrderOnTheLoopThread) {
  Fixture f;
  ASSERT_TRUE(f.shell);
  f.send(1, R"({"kind":"invoke","command":"start"})");
  f.send(2, R"({"kind":"invoke","command":"echo","args":{"n":7}})");
  // Two answers and three events make five scripts.
  ASSERT_TRUE(pump_until([&] { return f.surface.scripts.size() >= 5; }));
  EXPECT_EQ(f.surface.scripts, (std::vector<std::string>{
                                   answer_script(1, R"({"ok":null})"),
                                   answer_script(2, R"({"ok":{"n":7}})"),
                                   event_script("scan:progress", R"({"n":1})"),
                                   event_script("scan:progress", R"({"n":2})"),
                                   event_script("scan:progress", R"({"n":3})"),
                               }));
  for (auto thread : f.surface.threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

// Two measures are in play: the view is given the client area in device pixels, while the page is
// told the size of the whole window, frame included, at 96 units to the inch.
TEST(PageAdapter, TheViewFollowsTheWindowAndThePageHearsOfItInLogicalPixels) {
  Fixture f;
  ASSERT_TRUE(f.shell);
  // Drops whatever creating the window has already sent, so that the comparison at the end sees
  // this resize alone.
  f.surface.scripts.clear();
  SetWindowPos(f.shell->handle(), nullptr, 0, 0, 1300, 820, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(pump_until([&] { return !f.surface.scripts.empty(); }));
  const RECT client = f.shell->client_rect();
  EXPECT_EQ(f.surface.bounds.right, client.right);
  EXPECT_EQ(f.surface.bounds.bottom, client.bottom);
  const UINT dpi = f.shell->dpi();
  // MulDiv rounds to the nearest: at 96 dpi the page hears 1300 by 820, at 144 dpi 867 by 547.
  Json expected{{"width", MulDiv(1300, 96, static_cast<int>(dpi))}, {"height", MulDiv(820, 96, static_cast<int>(dpi))}};
  EXPECT_EQ(f.surface.scripts, std::vector<std::string>{event_script("window:resized", expected.dump())});
}

TEST(PageAdapter, TheViewHearsOfAMoveAndThePageDoesNot) {
  Fixture f;
  ASSERT_TRUE(f.shell);
  f.shell->show(false);
  // The condition never holds, so this pumps for the full 100 ms, and the false it returns is
  // expected.
  pump_until([] { return false; }, std::chrono::milliseconds(100));  // the first placing and sizing
  f.surface.scripts.clear();
  f.surface.moved = 0;
  RECT rect{};
  GetWindowRect(f.shell->handle(), &rect);
  // The target is taken from the window's present place, so the position really changes; the zero
  // width and height are ignored because of SWP_NOSIZE.
  SetWindowPos(f.shell->handle(), nullptr, rect.left + 40, rect.top + 10, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(pump_until([&] { return f.surface.moved > 0; }));
  // A move changes no size: nothing for the page.
  EXPECT_TRUE(f.surface.scripts.empty());
}

TEST(PageAdapter, WindowOperationsFromThePageReachTheWindow) {
  Fixture f;
  ASSERT_TRUE(f.shell);
  f.shell->show(true);
  f.send(1, R"({"kind":"window","operation":"toggle_maximize"})");
  ASSERT_TRUE(pump_until([&] { return f.shell->is_maximized(); }));
  f.send(2, R"({"kind":"window","operation":"is_maximized"})");
  EXPECT_EQ(f.surface.scripts.back(), answer_script(2, R"({"ok":true})"));
  EXPECT_EQ(f.adapter.native_window("main"), f.shell->handle());
  EXPECT_EQ(f.adapter.native_window("other"), nullptr);

  f.send(3, R"({"kind":"window","operation":"close"})");
  // Runs the real loop until the close has ended it; 0 is its exit status.
  EXPECT_EQ(f.shell->run_loop(), 0);
  // The page went with its window: nothing more reaches it.
  const auto before = f.surface.scripts.size();
  // The count was taken after the loop ended, so anything the close itself sent is already in it,
  // and a late message must add nothing.
  f.send(4, R"({"kind":"invoke","command":"echo"})");
  EXPECT_EQ(f.surface.scripts.size(), before);
}

}  // namespace
}  // namespace quillmoor
