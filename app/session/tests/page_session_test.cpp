// The page session driven through a fake webview host: the test thread plays
// the event loop, draining what other threads post to it.
#include "app/session/page_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "app/session/page_channel.hpp"

namespace quillmoor {
namespace {

constexpr std::string_view APP_PAGE = "quillmoor://app/index.html";

struct FakeHost final : ScriptPageHost, WindowOps, NativeDialogs, UrlOpener {
  // What reached the page, in order, and the thread each arrived on.
  std::vector<std::string> page;
  std::vector<std::thread::id> page_threads;
  // Window operations, dialogs and the opener, in order.
  std::vector<std::string> calls;
  std::vector<int> exits;
  // A dialog left open: its answer is given later by the test.
  bool hold_dialogs = false;
  std::function<void(std::string)> held_message;

  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;
  std::size_t post_count = 0;

  void post_to_page(const std::string& script) override {
    page.push_back(script);
    page_threads.push_back(std::this_thread::get_id());
  }
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(task));
    ++post_count;
    posted.notify_all();
  }
  void exit_with(int code) override { exits.push_back(code); }

  void minimize() override { calls.emplace_back("minimize"); }
  void toggle_maximize() override { calls.emplace_back("toggle_maximize"); }
  void close() override { calls.emplace_back("close"); }
  bool is_maximized() const override { return false; }
  void start_move_drag() override { calls.emplace_back("move"); }
  void start_resize_drag(ResizeDirection) override { calls.emplace_back("resize"); }
  void pick_folder(std::string, std::function<void(std::optional<std::string>)> done) override {
    calls.emplace_back("pick_folder");
    done("/home/u");
  }
  void show_message(MessageDialogRequest request, std::function<void(std::string)> done) override {
    calls.emplace_back("message");
    if (hold_dialogs) {
      held_message = std::move(done);
      return;
    }
    done(request.buttons.back());
  }
  std::optional<std::string> open_url(const std::string& url) override {
    calls.push_back("open " + url);
    return std::nullopt;
  }

  // Runs what was posted so far, on this (the loop's) thread.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (queue.empty()) return;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  }
  // Waits until `count` tasks have been posted in all.
  bool wait_for_posts(std::size_t count) {
    std::unique_lock lock(mutex);
    return posted.wait_for(lock, std::chrono::seconds(10), [&] { return post_count >= count; });
  }
};

struct Fixture {
  FakeHost host;
  std::promise<void> release_slow;
  std::unique_ptr<PageSession> session;

  // `services`: whether the host lends the session its window, dialogs and
  // opener, as the webview hosts do, or none, as the browser host does.
  int heard = 0;

  explicit Fixture(bool services = true) {
    CommandTable table;
    table.add({"echo", CommandThread::event_loop,
               [](const CommandContext&, const Json& args) -> CommandOutcome { return args; }});
    // Like start_scan: the event comes from another thread, here certainly
    // before the command returns.
    table.add({"start", CommandThread::event_loop, [](const CommandContext& ctx, const Json&) -> CommandOutcome {
                 std::thread([app = ctx.app] { app->emit("scan:progress", Json{{"n", 1}}); }).join();
                 return Json(nullptr);
               }});
    table.add({"quit", CommandThread::event_loop, [](const CommandContext& ctx, const Json&) -> CommandOutcome {
                 ctx.app->request_exit(3);
                 return Json(nullptr);
               }});
    table.add({"slow", CommandThread::async_runtime,
               [gate = release_slow.get_future().share()](const CommandContext& ctx, const Json&) -> CommandOutcome {
                 ctx.app->emit("work:step", Json::object());
                 gate.wait();
                 return Json("done");
               }});
    const PageServices lent = services ? PageServices{&host, &host, &host} : PageServices{};
    session = std::make_unique<PageSession>(
        host,
        PageSessionSetup{
            nullptr, std::move(table), {}, HostPermissions{}, "main", "quillmoor://app/", lent, [this] { ++heard; }});
  }
  ~Fixture() {
    // Lets a still-waiting async command end before the session joins it.
    try {
      release_slow.set_value();
    } catch (const std::future_error&) {}
    session.reset();
  }

  // As a webview host hands the page's posted text over.
  void send(std::uint64_t id, const std::string& message, std::string_view sender = APP_PAGE) {
    deliver_page_post(*session, std::to_string(id) + "\n" + message, sender);
  }
};

std::string answer(std::uint64_t id, std::string_view json) { return answer_script(id, json); }

TEST(PageSession, CommandAnswersReachThePageBeforeTheEventsTheyStarted) {
  Fixture f;
  f.send(1, R"({"kind":"invoke","command":"start"})");
  f.send(2, R"({"kind":"invoke","command":"quit"})");
  // The event was posted before the answer existed, yet the answers lead.
  EXPECT_EQ(f.host.page, (std::vector<std::string>{answer(1, R"({"ok":null})"), answer(2, R"({"ok":null})")}));
  EXPECT_TRUE(f.host.exits.empty());
  f.host.drain();
  EXPECT_EQ(f.host.page, (std::vector<std::string>{answer(1, R"({"ok":null})"), answer(2, R"({"ok":null})"),
                                                   event_script("scan:progress", R"({"n":1})")}));
  EXPECT_EQ(f.host.exits, std::vector<int>{3});
}

TEST(PageSession, AsyncCommandIsAnsweredLaterOnTheLoopThread) {
  Fixture f;
  f.send(1, R"({"kind":"invoke","command":"slow","args":{}})");
  f.send(2, R"({"kind":"invoke","command":"echo","args":{"n":1}})");
  // The synchronous call behind it is answered at once; the slow one waits.
  ASSERT_EQ(f.host.page, std::vector<std::string>{answer(2, R"({"ok":{"n":1}})")});
  f.release_slow.set_value();
  ASSERT_TRUE(f.host.wait_for_posts(2));  // the worker's event, then its answer
  f.host.drain();
  EXPECT_EQ(f.host.page, (std::vector<std::string>{answer(2, R"({"ok":{"n":1}})"), event_script("work:step", "{}"),
                                                   answer(1, R"({"ok":"done"})")}));
  for (auto thread : f.host.page_threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(PageSession, AnswersAndEventsAfterThePageIsGoneAreDropped) {
  Fixture f;
  f.send(1, R"({"kind":"invoke","command":"slow","args":{}})");
  f.session->page_gone();
  f.release_slow.set_value();
  ASSERT_TRUE(f.host.wait_for_posts(2));  // the worker has ended and handed its answer over
  f.host.drain();
  f.send(2, R"({"kind":"invoke","command":"echo"})");
  EXPECT_TRUE(f.host.page.empty());
}

TEST(PageSession, RefusesStrangersAndUngrantedOperationsWithoutTouchingTheHost) {
  struct Case {
    std::string_view sender;
    std::string message;
    std::string answer;
    std::vector<std::string> calls;
  };
  const std::string refused = R"({"err":"bridge: refused, the sender is not the app's page"})";
  const Case cases[] = {
      {APP_PAGE, R"({"kind":"invoke","command":"echo","args":{"a":1}})", R"({"ok":{"a":1}})", {}},
      {"https://example.org/", R"({"kind":"invoke","command":"echo"})", refused, {}},
      {"quillmoor://apps/index.html", R"({"kind":"window","operation":"close"})", refused, {}},
      {"", R"({"kind":"window","operation":"minimize"})", refused, {}},
      {APP_PAGE, R"({"kind":"window","operation":"minimize"})", R"({"ok":null})", {"minimize"}},
      {APP_PAGE,
       R"({"kind":"window","operation":"set_size","width":1})",
       R"({"err":"window.set_size not allowed"})",
       {}},
      {APP_PAGE,
       R"({"kind":"dialog","type":"message","buttons":["Move","Cancel"]})",
       R"({"ok":"Cancel"})",
       {"message"}},
      {APP_PAGE, R"({"kind":"dialog","type":"open","directory":true})", R"({"ok":"/home/u"})", {"pick_folder"}},
      {APP_PAGE, R"({"kind":"dialog","type":"save","title":"x"})", R"({"err":"dialog.save not allowed"})", {}},
      {APP_PAGE, R"({"kind":"opener","url":"file:///etc/passwd"})", R"({"err":"opener: URL not allowed"})", {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.send(7, c.message, c.sender);
    f.host.drain();
    EXPECT_EQ(f.host.page, std::vector<std::string>{answer(7, c.answer)}) << c.sender << " " << c.message;
    EXPECT_EQ(f.host.calls, c.calls) << c.sender << " " << c.message;
  }
}

// What a relaunching copy waits for: the page itself speaking, once, and not
// a stranger posting first.
TEST(PageSession, TellsTheHostOnceWhenItsPageFirstSpeaks) {
  Fixture f;
  f.send(1, R"({"kind":"invoke","command":"echo"})", "https://example.org/");
  EXPECT_EQ(f.heard, 0);
  f.send(2, R"({"kind":"invoke","command":"echo"})");
  f.send(3, R"({"kind":"invoke","command":"echo"})");
  EXPECT_EQ(f.heard, 1);
}

TEST(PageSession, TextWithoutAnIdGetsNoAnswer) {
  Fixture f;
  for (const char* text : {R"({"kind":"window","operation":"close"})", "x\n{}", ""}) {
    deliver_page_post(*f.session, text, APP_PAGE);
  }
  f.host.drain();
  EXPECT_TRUE(f.host.page.empty());
  EXPECT_TRUE(f.host.calls.empty());
}

TEST(PageSession, AHostWithoutServicesRefusesWhatNeedsThemAsUngranted) {
  struct Case {
    std::string message;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"kind":"invoke","command":"echo","args":{"a":1}})", R"({"ok":{"a":1}})"},
      {R"({"kind":"window","operation":"minimize"})", R"({"err":"window.minimize not allowed"})"},
      {R"({"kind":"window","operation":"is_maximized"})", R"({"err":"window.is_maximized not allowed"})"},
      {R"({"kind":"window","operation":"start_resize_drag","direction":"North"})",
       R"({"err":"window.start_resize_drag not allowed"})"},
      {R"({"kind":"dialog","type":"open","directory":true})", R"({"err":"dialog.open not allowed"})"},
      {R"({"kind":"dialog","type":"message","buttons":["Move","Cancel"]})", R"({"err":"dialog.message not allowed"})"},
      {R"({"kind":"opener","url":"https://example.org/"})", R"({"err":"opener: URL not allowed"})"},
  };
  for (const auto& c : cases) {
    Fixture f(false);
    f.send(7, c.message);
    f.host.drain();
    EXPECT_EQ(f.host.page, std::vector<std::string>{answer(7, c.answer)}) << c.message;
    EXPECT_TRUE(f.host.calls.empty()) << c.message;
  }
}

TEST(PageSession, AParsedMessageReachesTheCommandAsItIs) {
  struct Case {
    Json message;
    std::string answer;
  };
  const Json args{{"path", "/a\nb/\u00e9"}, {"depth", 6}};
  const Case cases[] = {
      {Json{{"kind", "invoke"}, {"command", "echo"}, {"args", args}}, R"({"ok":{"path":"/a\nb/)"
                                                                      "\u00e9"
                                                                      R"(","depth":6}})"},
      // What a webview host hands over for text that is not JSON at all.
      {Json::parse("{oops", nullptr, false), R"({"err":"bridge: the message is not a JSON object"})"},
      {Json::array({"invoke", "echo"}), R"({"err":"bridge: the message is not a JSON object"})"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.session->handle(11, c.message, APP_PAGE);
    EXPECT_EQ(f.host.page, std::vector<std::string>{answer(11, c.answer)}) << c.answer;
  }
  // The webview framing gives the session the same message, however deep
  // the text nests.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Fixture f;
  f.send(12, "{oops");
  f.send(13, deep);
  f.send(14, R"({"kind":)" + deep + "}");
  EXPECT_EQ(f.host.page, (std::vector<std::string>{
                             answer(12, R"({"err":"bridge: the message is not a JSON object"})"),
                             answer(13, R"({"err":"bridge: the message is not a JSON object"})"),
                             answer(14, R"({"err":"bridge: the message has no kind"})"),
                         }));
}

TEST(PageSession, NothingReachesAPageThatIsGone) {
  Fixture f;
  f.host.hold_dialogs = true;
  f.send(1, R"({"kind":"invoke","command":"slow"})");
  f.send(2, R"({"kind":"dialog","type":"message","buttons":["Move","Cancel"]})");
  ASSERT_TRUE(f.host.held_message);
  // Queued while the page was there, run after it went.
  std::thread([events = f.session->events()] {
    events->emit("scan:progress", Json{{"n", 1}});
    events->request_exit(4);
  }).join();

  f.session->page_gone();
  f.host.held_message("Cancel");
  f.release_slow.set_value();
  ASSERT_TRUE(f.host.wait_for_posts(4));  // the two above, the worker's event and its answer
  f.host.drain();
  f.session->notify("window:resized", Json{{"width", 1}});
  // A message arriving late is not acted on at all.
  f.send(3, R"({"kind":"window","operation":"minimize"})");
  f.host.drain();

  EXPECT_TRUE(f.host.page.empty());
  EXPECT_TRUE(f.host.exits.empty());
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"message"});
}

TEST(PageSession, TheEventChannelOutlivesTheSessionHarmlessly) {
  Fixture f;
  auto events = f.session->events();
  events->emit("scan:progress", Json{{"n", 1}});
  ASSERT_TRUE(f.host.wait_for_posts(1));
  f.session.reset();
  // Still queued on the loop when the session went, and run after it.
  f.host.drain();
  // A scan thread still holding the channel posts nothing more to the host.
  std::thread([events] {
    events->emit("scan:done", Json::object());
    events->request_exit(2);
  }).join();
  EXPECT_EQ(f.host.post_count, 1u);
  EXPECT_TRUE(f.host.page.empty());
  EXPECT_TRUE(f.host.exits.empty());
}

}  // namespace
}  // namespace quillmoor
