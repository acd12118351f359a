// The outside-link opener answers inside the WebView2 handler that asked and
// hands the URL to the system only later, from the event loop.
#include "app/windows/url_opener_win.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

// Plain http is not among the forms, which is why an http link is refused below.
const std::vector<std::string> FORMS = {"https://*", "mailto:*"};

// Plays both the event loop and the system's launcher. The opener's callbacks keep this object's
// address, so it must stay in place until the last held task has run.
struct Recorder {
  std::vector<std::function<void()>> held;  // posted, not yet run
  std::vector<std::wstring> launched;
  std::optional<std::string> launch_error;

  UrlOpenerWin opener() {
    return UrlOpenerWin(
        FORMS, [this](std::function<void()> task) { held.push_back(std::move(task)); },
        [this](const std::wstring& url) -> std::optional<std::string> {
          launched.push_back(url);
          return launch_error;
        });
  }
  void run_held() {
    // The queue is emptied before any task runs, so a task that posts another adds it for the next
    // round and does not change the list being walked.
    auto tasks = std::move(held);
    held.clear();
    for (auto& task : tasks) task();
  }
};

TEST(UrlOpenerWin, AnswersAtOnceAndLaunchesOnlyWhenThePostedTaskRuns) {
  Recorder recorder;
  UrlOpenerWin opener = recorder.opener();
  EXPECT_EQ(opener.open_url("https://example.org/a?b=c"), std::nullopt);
  EXPECT_TRUE(recorder.launched.empty()) << "launched inside the caller";
  ASSERT_EQ(recorder.held.size(), 1u);
  recorder.run_held();
  EXPECT_EQ(recorder.launched, std::vector<std::wstring>{L"https://example.org/a?b=c"});
}

TEST(UrlOpenerWin, ARefusedUrlPostsNothing) {
  // The last two begin like an allowed https link, so the form alone would let them through; the
  // space and the line break must get them refused.
  const std::string refused[] = {
      "http://example.org/",       "file:///C:/Windows/System32/calc.exe",
      "javascript:alert(1)",       "ms-settings:",
      "C:\\Windows\\notepad.exe",  "",
      "\\\\server\\share\\x.exe",  "https://example.org/ --flag",
      "https://example.org/\r\nx",
  };
  for (const auto& url : refused) {
    Recorder recorder;
    UrlOpenerWin opener = recorder.opener();
    EXPECT_NE(opener.open_url(url), std::nullopt) << url;
    EXPECT_TRUE(recorder.held.empty()) << url;
  }
}

TEST(UrlOpenerWin, ALaunchThatFailsIsReportedOnTheErrorStreamOnly) {
  Recorder recorder;
  // Read only when the held task runs. By then open_url has returned without an error, so the
  // failure can no longer reach the caller.
  recorder.launch_error = "no application is associated";
  UrlOpenerWin opener = recorder.opener();
  EXPECT_EQ(opener.open_url("mailto:someone@example.org"), std::nullopt);
  // Capture starts after open_url, so the text checked comes from the posted task alone.
  testing::internal::CaptureStderr();
  recorder.run_held();
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("no application is associated"), std::string::npos) << logged;
  EXPECT_NE(logged.find("mailto:someone@example.org"), std::string::npos) << logged;
}

TEST(UrlOpenerWin, TheLaunchOutlivesTheOpener) {
  Recorder recorder;
  {
    // The opener is gone at the end of this block while its task is still held, so the task must
    // own the URL and the launcher it uses.
    UrlOpenerWin opener = recorder.opener();
    opener.open_url("https://example.org/");
  }
  recorder.run_held();
  EXPECT_EQ(recorder.launched.size(), 1u);
}

}  // namespace
}  // namespace quillmoor
