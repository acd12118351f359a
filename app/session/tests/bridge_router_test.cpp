/*
 * Drives the bridge router with JSON messages, as a page would, and checks both the answer text
 * and what reached the host. `Harness` joins a real router, dispatcher and event channel to fakes
 * that record their calls, so a refused message can be shown to have had no effect. The commands
 * and fakes used here finish at once, which lets a test read the answer straight after `send`. The
 * last test leaves the router out and checks that `HostEvents` delivers only when its loop is
 * drained and only while a host is attached.
 */
#include "app/session/bridge_router.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "commands/async_runtime.hpp"

namespace quillmoor {
namespace {

// Records each action in order under a short name. `is_maximized` only reads the flag and leaves
// no trace, so a query never shows up in `calls`.
struct FakeWindow : WindowOps {
  std::vector<std::string> calls;
  bool maximized = false;
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void close() override { calls.push_back("close"); }
  bool is_maximized() const override { return maximized; }
  void start_move_drag() override { calls.push_back("move"); }
  void start_resize_drag(ResizeDirection d) override {
    calls.push_back("resize:" + std::to_string(static_cast<int>(d)));
  }
};

// Answers each dialog before returning, from values the test sets beforehand. `picks` tells which
// picker was opened and how often, which is how a test proves that a refused request opened none.
struct FakeDialogs : NativeDialogs {
  std::string last_title;
  MessageDialogRequest last_message;
  std::optional<std::string> folder_answer;
  std::optional<std::string> file_answer;
  std::vector<FileFilter> last_filters;
  std::vector<std::string> picks;
  int pressed = 0;
  void pick_folder(std::string title, std::function<void(std::optional<std::string>)> done) override {
    last_title = title;
    picks.emplace_back("folder");
    done(folder_answer);
  }
  void pick_file(std::string title, std::vector<FileFilter> filters,
                 std::function<void(std::optional<std::string>)> done) override {
    last_title = title;
    last_filters = std::move(filters);
    picks.emplace_back("file");
    done(file_answer);
  }
  void show_message(MessageDialogRequest request, std::function<void(std::string)> done) override {
    last_message = request;
    // `pressed` is an index into the labels the page sent; `at` throws if a test sets it past the
    // last one.
    done(request.buttons.at(static_cast<std::size_t>(pressed)));
  }
};

// Returning no error text is what the router reports to the page as {"ok":null}.
struct FakeOpener : UrlOpener {
  std::vector<std::string> opened;
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
};

// A stand-in event loop: closures posted from any thread wait here until
// the test thread drains them.
struct Loop {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  // The closure keeps this loop's address, so the loop must outlive every `HostEvents` built from
  // it.
  HostEvents::Post post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(task));
    };
  }
  // Runs tasks until the queue is empty, including those that the tasks themselves post, and
  // returns how many ran.
  std::size_t drain() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (queue.empty()) return ran;
        task = std::move(queue.front());
        queue.pop_front();
      }
      // Called with the lock released: the mutex isn't recursive, so a task that posts another one
      // would otherwise block on it for ever.
      task();
      ++ran;
    }
  }
};

// The page's side of the host; the loop above stands in for its event loop.
struct NullTarget : PageHost {
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<int> exits;
  // Left empty because `Harness::send` collects answers through the callback it gives the router,
  // not through the host.
  void post_answer(std::uint64_t, const std::string&) override {}
  void post_event(std::string_view e, const std::string& p) override { events.emplace_back(e, p); }
  // Left empty because the event channel in these tests is given `Loop::post` as its road to the
  // loop.
  void post_to_main(std::function<void()>) override {}
  void exit_with(int code) override { exits.push_back(code); }
};

// One complete host for one test. The router gets pointers to the fakes and `events` gets a
// closure over `loop`, so they are declared before their users and are destroyed after them.
struct Harness {
  FakeWindow window;
  FakeDialogs dialogs;
  FakeOpener opener;
  Loop loop;
  NullTarget target;
  std::shared_ptr<HostEvents> events = std::make_shared<HostEvents>(loop.post());
  std::unique_ptr<BridgeRouter> router;
  std::vector<std::string> answers;

  Harness() {
    CommandTable table;
    // "echo" returns its arguments unchanged, so an answer shows exactly what the router passed
    // on; "fail" takes the error road.
    table.add({"echo", CommandThread::event_loop,
               [](const CommandContext&, const Json& args) -> CommandOutcome { return args; }});
    table.add({"fail", CommandThread::event_loop,
               [](const CommandContext&, const Json&) -> CommandOutcome { return CommandError{"BUSY"}; }});
    // The application state can be null because both commands ignore their context. Both also run
    // on the event loop, so the async runtime gets no work from them.
    auto dispatcher = std::make_shared<CommandDispatcher>(std::move(table), CommandContext{nullptr, events, {}},
                                                          std::make_shared<AsyncRuntime>());
    events->attach(&target);
    // All three services are present, so no refusal in these tests comes from a missing one. The
    // label matters: the default permissions grant window operations to "main" and not to other
    // labels.
    router = std::make_unique<BridgeRouter>(dispatcher, PageServices{&window, &dialogs, &opener}, HostPermissions{},
                                            "main", events);
  }

  void send(const std::string& message) {
    // With exceptions turned off, text that isn't JSON parses to a discarded value, which still
    // goes to the router and must be answered like any other message.
    router->handle(Json::parse(message, nullptr, false),
                   [this](std::string answer) { answers.push_back(std::move(answer)); });
  }
  // The placeholder makes a missing answer fail the comparison instead of reading the back of an
  // empty vector.
  std::string last() { return answers.empty() ? "<none>" : answers.back(); }
};

TEST(BridgeRouter, AnswersEachMessageOnceWithOkOrErr) {
  struct Case {
    std::string message;
    std::string answer;
  };
  // Absent args reach the command as an empty object, but args of another type are refused: "echo"
  // would have returned [1], so the error shows that the check comes before the command. Text that
  // isn't JSON and a bare JSON string get the same answer.
  const Case cases[] = {
      {R"({"kind":"invoke","command":"echo","args":{"path":"C:\\x","depth":6}})",
       R"({"ok":{"path":"C:\\x","depth":6}})"},
      {R"({"kind":"invoke","command":"echo"})", R"({"ok":{}})"},
      {R"({"kind":"invoke","command":"fail","args":{}})", R"({"err":"BUSY"})"},
      {R"({"kind":"invoke","command":"nope","args":{}})", R"({"err":"command nope not found"})"},
      {R"({"kind":"invoke","command":"echo","args":[1]})",
       R"({"err":"invalid args for command echo: expected a JSON object"})"},
      {R"({"kind":"invoke","args":{}})", R"({"err":"bridge: invoke needs a command name"})"},
      {R"(not json)", R"({"err":"bridge: the message is not a JSON object"})"},
      {R"("text")", R"({"err":"bridge: the message is not a JSON object"})"},
      {R"({"kind":"teleport"})", R"({"err":"bridge: unknown message kind teleport"})"},
  };
  for (const auto& c : cases) {
    // A new harness for each case, so that the count below covers one message alone.
    Harness h;
    h.send(c.message);
    ASSERT_EQ(h.answers.size(), 1u) << c.message;
    EXPECT_EQ(h.answers[0], c.answer) << c.message;
  }
}

// First sends every granted operation and notes the calls, then sends refused ones and checks that
// the list hasn't grown.
TEST(BridgeRouter, WindowOperationsOutsideTheGrantAreRefusedAndDoNothing) {
  Harness h;
  for (const char* op : {"minimize", "toggle_maximize", "close", "start_move_drag"}) {
    h.send(std::string(R"({"kind":"window","operation":")") + op + "\"}");
    EXPECT_EQ(h.last(), R"({"ok":null})") << op;
  }
  h.window.maximized = true;
  h.send(R"({"kind":"window","operation":"is_maximized"})");
  EXPECT_EQ(h.last(), R"({"ok":true})");
  h.send(R"({"kind":"window","operation":"start_resize_drag","direction":"SouthEast"})");
  EXPECT_EQ(h.last(), R"({"ok":null})");
  // The fake writes the direction as its enum number, so "resize:7" ties SouthEast to 7;
  // reordering `ResizeDirection` changes this text. The `is_maximized` query is absent from the
  // list.
  const std::vector<std::string> done = {"minimize", "toggle_maximize", "close", "move", "resize:7"};
  EXPECT_EQ(h.window.calls, done);

  // Two operations outside the grant, then granted or absent ones with a bad shape: an unknown
  // direction, no direction, and no operation at all.
  for (const char* refused :
       {R"({"kind":"window","operation":"set_size","width":10,"height":10})", R"({"kind":"window","operation":"hide"})",
        R"({"kind":"window","operation":"start_resize_drag","direction":"Up"})",
        R"({"kind":"window","operation":"start_resize_drag"})", R"({"kind":"window"})"}) {
    h.send(refused);
    EXPECT_NE(h.last().find("\"err\""), std::string::npos) << refused;
  }
  EXPECT_EQ(h.window.calls, done);
}

TEST(BridgeRouter, DialogsAnswerWithThePickedFolderOrThePressedLabel) {
  Harness h;
  h.dialogs.folder_answer = "/home/u/Photos";
  h.send(R"({"kind":"dialog","type":"open","title":"Choose folder","directory":true,"multiple":false})");
  EXPECT_EQ(h.last(), R"({"ok":"/home/u/Photos"})");
  EXPECT_EQ(h.dialogs.last_title, "Choose folder");
  // No folder picked is a normal outcome: the page gets null under "ok", not an error, and can
  // tell it from a refusal.
  h.dialogs.folder_answer.reset();
  h.send(R"({"kind":"dialog","type":"open","title":"t","directory":true})");
  EXPECT_EQ(h.last(), R"({"ok":null})");
  // Multiple selection, or no word on what to pick, is never served as one folder.
  h.send(R"({"kind":"dialog","type":"open","directory":true,"multiple":true})");
  EXPECT_NE(h.last().find("\"err\""), std::string::npos);
  h.send(R"({"kind":"dialog","type":"open","title":"t"})");
  EXPECT_NE(h.last().find("\"err\""), std::string::npos);
  // Two picks for four requests: the refused ones never opened the picker.
  EXPECT_EQ(h.dialogs.picks, (std::vector<std::string>{"folder", "folder"}));

  // Index 1 of ["Move","Cancel"] must come back as the label "Cancel", not as a number.
  h.dialogs.pressed = 1;
  h.send(
      R"({"kind":"dialog","type":"message","title":"Delete?","message":"x","level":"warning","buttons":["Move","Cancel"]})");
  EXPECT_EQ(h.last(), R"({"ok":"Cancel"})");
  EXPECT_EQ(h.dialogs.last_message.level, MessageLevel::warning);
  EXPECT_EQ(h.dialogs.last_message.title, "Delete?");
  h.dialogs.pressed = 0;
  // Title and level may be left out; the buttons are still offered and answered.
  h.send(R"({"kind":"dialog","type":"message","message":"x","buttons":["Move","Cancel"]})");
  EXPECT_EQ(h.last(), R"({"ok":"Move"})");
  // One label that isn't a string refuses the whole message instead of being skipped.
  h.send(R"({"kind":"dialog","type":"message","message":"x","buttons":["Move",3]})");
  EXPECT_NE(h.last().find("\"err\""), std::string::npos);
  h.send(R"({"kind":"dialog","type":"color"})");
  EXPECT_NE(h.last().find("\"err\""), std::string::npos);
}

// An extension is a bare word such as "json", or "*" alone for all files. Patterns, leading dots,
// slashes and spaces are refused, and so are empty names and empty lists. `directory` must be
// present as a real boolean, even when filters hint at a file.
TEST(BridgeRouter, AFilePickTakesOneFileThroughPlainExtensionFilters) {
  Harness h;
  h.dialogs.file_answer = "/home/u/scan.json.gz";
  h.send(
      R"({"kind":"dialog","type":"open","title":"Open scan file","directory":false,"multiple":false,)"
      R"("filters":[{"name":"Scan files","extensions":["json","gz","zst"]},{"name":"All files","extensions":["*"]}]})");
  EXPECT_EQ(h.last(), R"({"ok":"/home/u/scan.json.gz"})");
  EXPECT_EQ(h.dialogs.last_title, "Open scan file");
  ASSERT_EQ(h.dialogs.last_filters.size(), 2u);
  EXPECT_EQ(h.dialogs.last_filters[0].name, "Scan files");
  EXPECT_EQ(h.dialogs.last_filters[0].extensions, (std::vector<std::string>{"json", "gz", "zst"}));
  EXPECT_EQ(h.dialogs.last_filters[1].extensions, std::vector<std::string>{"*"});
  h.dialogs.file_answer.reset();
  h.send(R"({"kind":"dialog","type":"open","directory":false})");
  EXPECT_EQ(h.last(), R"({"ok":null})");
  // The fake overwrites its filters on every pick, so an empty list here comes from the second
  // request, which named none.
  EXPECT_TRUE(h.dialogs.last_filters.empty());
  EXPECT_EQ(h.dialogs.picks, (std::vector<std::string>{"file", "file"}));

  // Each refused shape reaches no picker at all.
  const char* refused[] = {
      R"({"kind":"dialog","type":"open","directory":false,"multiple":true})",
      R"({"kind":"dialog","type":"open","directory":false,"multiple":"no"})",
      R"({"kind":"dialog","type":"open","directory":"false"})",
      R"({"kind":"dialog","type":"open","filters":[{"name":"x","extensions":["json"]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":{"name":"x","extensions":["json"]}})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"x"}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"","extensions":["json"]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"x","extensions":[]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"x","extensions":["*.json"]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"x","extensions":[".json"]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"x","extensions":["../etc"]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"x","extensions":["js on"]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":[{"name":"x","extensions":[7]}]})",
      R"({"kind":"dialog","type":"open","directory":false,"filters":["json"]})",
  };
  for (const char* message : refused) {
    h.send(message);
    EXPECT_NE(h.last().find("\"err\""), std::string::npos) << message;
  }
  // Still the two picks made by the accepted requests above.
  EXPECT_EQ(h.dialogs.picks.size(), 2u);
}

TEST(BridgeRouter, OpenerTakesOnlyGrantedUrls) {
  Harness h;
  h.send(R"({"kind":"opener","url":"https://example.org"})");
  EXPECT_EQ(h.last(), R"({"ok":null})");
  h.send(R"({"kind":"opener","url":"file:///etc/passwd"})");
  EXPECT_NE(h.last().find("\"err\""), std::string::npos);
  h.send(R"({"kind":"opener"})");
  EXPECT_NE(h.last().find("\"err\""), std::string::npos);
  // Only the granted address reached the opener; the file URL and the message without a URL
  // stopped at the router.
  EXPECT_EQ(h.opener.opened, std::vector<std::string>{"https://example.org"});
}

TEST(HostEvents, EventsAndExitTravelThroughTheLoopAndStopAtDetach) {
  Loop loop;
  NullTarget target;
  auto events = std::make_shared<HostEvents>(loop.post());
  events->attach(&target);
  // Emits from another thread, as a scan does. Joining first makes sure the event is in the queue
  // before the checks below and before the exit request.
  std::thread([&] { events->emit("scan:progress", Json{{"files", 1}}); }).join();
  events->request_exit(3);
  // Nothing runs in place, not even from the loop's own thread.
  EXPECT_TRUE(target.events.empty());
  EXPECT_TRUE(target.exits.empty());
  loop.drain();
  ASSERT_EQ(target.events.size(), 1u);
  EXPECT_EQ(target.events[0].first, "scan:progress");
  EXPECT_EQ(target.events[0].second, R"({"files":1})");
  EXPECT_EQ(target.exits, std::vector<int>{3});

  // This event is queued while the target is attached but runs after the detach, and it must be
  // dropped too: the target is looked up when the task runs, not when it is posted. The second
  // emit covers an event raised after the detach.
  events->emit("scan:done", Json::object());
  events->detach();
  events->emit("scan:done", Json::object());
  loop.drain();
  EXPECT_EQ(target.events.size(), 1u);
}

}  // namespace
}  // namespace quillmoor
