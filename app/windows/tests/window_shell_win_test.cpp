// The frameless main window on its own, without a webview, driven the way
// the page drives it: real windows on a virtual display under Wine, with
// the pointer pressed, moved and released through SendInput.
#include "app/windows/window_shell_win.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "app/windows/tests/message_pump_win.hpp"

namespace quillmoor {
namespace {

struct NullListener final : WindowShell::Listener {
  std::vector<RECT> resized;
  int destroyed = 0;
  int moved = 0;
  void on_resized(const RECT& client) override { resized.push_back(client); }
  void on_moved() override { ++moved; }
  void on_focused() override {}
  void on_destroying() override { ++destroyed; }
};

ShellOptions main_window_options() {
  ShellOptions options;
  options.title = L"Quillmoor";
  options.width = 1180;
  options.height = 760;
  options.min_width = 900;
  options.min_height = 600;
  return options;
}

std::unique_ptr<WindowShell> make_shell(WindowShell::Listener& listener, const ShellOptions& options) {
  auto created = WindowShell::create(options, listener);
  if (auto* error = std::get_if<std::string>(&created)) {
    ADD_FAILURE() << *error;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<WindowShell>>(created));
}

void pump_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, time + std::chrono::milliseconds(1000));
}

RECT window_rect(const WindowShell& shell) {
  RECT rect{};
  GetWindowRect(shell.handle(), &rect);
  return rect;
}

// Pointer input as a user gives it, in screen pixels.
void pointer_to(POINT point) {
  SetCursorPos(point.x, point.y);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}
void primary_button(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof input);
}

// Presses at `from`, asks for a drag through `start` (as the page's bridge
// call does, while the button is held), then moves to `to` and lets go from
// another thread while this one runs the window's messages.
template <class Start>
void drag(POINT from, POINT to, Start start) {
  pointer_to(from);
  primary_button(true);
  pump_for(std::chrono::milliseconds(150));
  start();
  std::atomic<bool> released{false};
  std::thread hand([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int step = 1; step <= 5; ++step) {
      pointer_to(POINT{from.x + (to.x - from.x) * step / 5, from.y + (to.y - from.y) * step / 5});
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    primary_button(false);
    released = true;
  });
  pump_until([&] { return released.load(); });
  pump_for(std::chrono::milliseconds(200));
  hand.join();
}

POINT centre_of(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

TEST(WindowShellSizing, LogicalPixelsAtEachScaleAndCentredInTheWorkArea) {
  struct Case {
    UINT dpi;
    RECT work_area;
    RECT expected;
  };
  const Case cases[] = {
      {96, {0, 0, 1920, 1040}, {370, 140, 1550, 900}},
      // 150 %: 1770 x 1140, taller than the work area, so kept at its top.
      {144, {0, 0, 1920, 1040}, {75, 0, 1845, 1140}},
      {120, {0, 0, 2560, 1400}, {542, 225, 2017, 1175}},
      // A second monitor to the left of the primary one.
      {96, {-1920, 0, 0, 1080}, {-1550, 160, -370, 920}},
  };
  for (const auto& c : cases) {
    const RECT got = centred_rect(c.work_area, physical_pixels(1180, c.dpi), physical_pixels(760, c.dpi));
    EXPECT_EQ(got.left, c.expected.left) << c.dpi;
    EXPECT_EQ(got.top, c.expected.top) << c.dpi;
    EXPECT_EQ(got.right, c.expected.right) << c.dpi;
    EXPECT_EQ(got.bottom, c.expected.bottom) << c.dpi;
  }
  EXPECT_EQ(physical_pixels(900, 144), 1350);
  EXPECT_EQ(physical_pixels(600, 144), 900);
}

TEST(WindowShell, OpensCentredAtItsSizeWithoutCaptionOrFrame) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  shell->show(true);
  pump_for(std::chrono::milliseconds(200));

  const UINT dpi = shell->dpi();
  const RECT window = window_rect(*shell);
  EXPECT_EQ(window.right - window.left, physical_pixels(1180, dpi));
  EXPECT_EQ(window.bottom - window.top, physical_pixels(760, dpi));
  // The client area is the whole window: nothing of the system's is drawn.
  const RECT client = shell->client_rect();
  EXPECT_EQ(client.right - client.left, window.right - window.left);
  EXPECT_EQ(client.bottom - client.top, window.bottom - window.top);
  EXPECT_EQ(GetWindowLongW(shell->handle(), GWL_STYLE) & WS_CAPTION, WS_CAPTION)
      << "keeps the system's window behaviour (taskbar, snapping), drawn by nobody";

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(shell->handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT expected = centred_rect(monitor.rcWork, physical_pixels(1180, dpi), physical_pixels(760, dpi));
  EXPECT_EQ(window.left, expected.left);
  EXPECT_EQ(window.top, expected.top);
  ASSERT_FALSE(listener.resized.empty());
  EXPECT_EQ(listener.resized.back().right, client.right);
}

TEST(WindowShell, NeverSmallerThanTheMinimum) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  shell->show(true);
  pump_for(std::chrono::milliseconds(100));
  const UINT dpi = shell->dpi();

  SetWindowPos(shell->handle(), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  RECT rect = window_rect(*shell);
  EXPECT_EQ(rect.right - rect.left, physical_pixels(900, dpi));
  EXPECT_EQ(rect.bottom - rect.top, physical_pixels(600, dpi));

  // Larger stays larger.
  SetWindowPos(shell->handle(), nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
  rect = window_rect(*shell);
  EXPECT_EQ(rect.right - rect.left, std::max(1000, physical_pixels(900, dpi)));
}

TEST(WindowShell, MaximiseTogglesAndRestoresTheSize) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  shell->show(true);
  pump_for(std::chrono::milliseconds(100));
  const RECT before = window_rect(*shell);

  shell->toggle_maximize();
  pump_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(shell->is_maximized());
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(shell->handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  // The page fills the work area exactly, whatever frame the system keeps
  // off-screen.
  const RECT client = shell->client_rect();
  EXPECT_EQ(client.right - client.left, monitor.rcWork.right - monitor.rcWork.left);
  EXPECT_EQ(client.bottom - client.top, monitor.rcWork.bottom - monitor.rcWork.top);

  shell->toggle_maximize();
  pump_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(shell->is_maximized());
  const RECT after = window_rect(*shell);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

TEST(WindowShell, MoveDragFollowsTheHeldButtonAndNeedsOne) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  shell->show(true);
  pump_for(std::chrono::milliseconds(200));
  const RECT before = window_rect(*shell);

  // No press under way: nothing moves.
  shell->start_move_drag();
  pump_for(std::chrono::milliseconds(200));
  RECT rect = window_rect(*shell);
  EXPECT_EQ(rect.left, before.left);
  EXPECT_EQ(rect.top, before.top);

  const POINT from = centre_of(before);
  drag(from, POINT{from.x + 60, from.y + 40}, [&] { shell->start_move_drag(); });
  rect = window_rect(*shell);
  EXPECT_EQ(rect.left, before.left + 60);
  EXPECT_EQ(rect.top, before.top + 40);
  EXPECT_EQ(rect.right - rect.left, before.right - before.left);
}

// The view's popups (menus, tooltips) are placed in screen coordinates:
// every move of the window, by the system's loop or by a program, is told.
TEST(WindowShell, EveryMoveIsToldToTheListener) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  shell->show(true);
  pump_for(std::chrono::milliseconds(200));

  listener.moved = 0;
  const RECT before = window_rect(*shell);
  SetWindowPos(shell->handle(), nullptr, before.left + 30, before.top + 20, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump_for(std::chrono::milliseconds(100));
  EXPECT_GE(listener.moved, 1);

  listener.moved = 0;
  const POINT from = centre_of(window_rect(*shell));
  drag(from, POINT{from.x - 50, from.y + 25}, [&] { shell->start_move_drag(); });
  EXPECT_GE(listener.moved, 1);
}

TEST(WindowShell, ResizeDragByDirectionStopsAtTheMinimum) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  shell->show(true);
  pump_for(std::chrono::milliseconds(200));
  const UINT dpi = shell->dpi();
  const RECT before = window_rect(*shell);

  // The page's south-east handle sits just inside the corner.
  const POINT corner{before.right - 4, before.bottom - 4};
  drag(corner, POINT{corner.x + 50, corner.y + 30}, [&] { shell->start_resize_drag(ResizeDirection::south_east); });
  RECT rect = window_rect(*shell);
  EXPECT_EQ(rect.left, before.left);
  EXPECT_EQ(rect.top, before.top);
  EXPECT_EQ(rect.right, before.right + 50);
  EXPECT_EQ(rect.bottom, before.bottom + 30);

  // Pulled far inwards from the west edge: the right edge stays, the width
  // stops at the minimum.
  const RECT wide = rect;
  const POINT west{wide.left + 3, (wide.top + wide.bottom) / 2};
  drag(west, POINT{west.x + 900, west.y}, [&] { shell->start_resize_drag(ResizeDirection::west); });
  rect = window_rect(*shell);
  EXPECT_EQ(rect.right, wide.right);
  // Stopped at the minimum; Wine's sizing loop may stop a pixel short of it
  // (the pointer's offset inside the handle), never past it.
  EXPECT_GE(rect.right - rect.left, physical_pixels(900, dpi));
  EXPECT_LE(rect.right - rect.left, physical_pixels(900, dpi) + 1);
  EXPECT_EQ(rect.bottom - rect.top, wide.bottom - wide.top);
}

TEST(WindowShell, TasksPostedFromAnyThreadRunOnTheLoopThreadInOrder) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  constexpr int THREADS = 4;
  constexpr int EACH = 50;
  std::vector<std::vector<int>> seen(THREADS);
  std::set<std::thread::id> ran_on;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        shell->post([&, t, i] {
          seen[static_cast<std::size_t>(t)].push_back(i);
          ran_on.insert(std::this_thread::get_id());
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(pump_until([&] {
    std::size_t total = 0;
    for (const auto& s : seen) total += s.size();
    return total == THREADS * EACH;
  }));
  for (const auto& s : seen) {
    for (int i = 0; i < EACH; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], i);
  }
  EXPECT_EQ(ran_on, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(WindowShell, ClosingEndsTheLoopWithTheExitCodeAndDropsLaterPosts) {
  NullListener listener;
  auto shell = make_shell(listener, main_window_options());
  ASSERT_TRUE(shell);
  shell->show(false);
  shell->exit_with(7);
  EXPECT_EQ(shell->run_loop(), 7);
  EXPECT_EQ(listener.destroyed, 1);
  EXPECT_EQ(shell->handle(), nullptr);
  bool ran = false;
  shell->post([&] { ran = true; });
  pump_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quillmoor
