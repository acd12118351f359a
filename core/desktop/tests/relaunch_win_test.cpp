// The Windows elevation shell under the system (Wine starts "runas" as a
// normal copy): the named signal, raised by name as the elevated copy raises
// it, and the wait that tells a ready copy from one that ended.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/desktop/relaunch.hpp"

namespace quillmoor {
namespace {

std::string system_program(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  std::wstring path(folder, length);
  path += L"\\";
  path += name;
  return std::string(path.begin(), path.end());  // ASCII system folder
}

TEST(RelaunchWin, TheSignalIsOursAndRaisedByName) {
  auto made = system_elevation_shell().create_ready_signal();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReadySignal>>(made));
  auto& signal = *std::get<std::unique_ptr<ReadySignal>>(made);
  EXPECT_TRUE(is_ready_signal_name(signal.name())) << signal.name();
  auto other = system_elevation_shell().create_ready_signal();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReadySignal>>(other));
  EXPECT_NE(std::get<std::unique_ptr<ReadySignal>>(other)->name(), signal.name());

  // A copy that raised the signal and is still running counts as ready.
  auto started = system_elevation_shell().start_elevated(system_program(L"cmd.exe"), {"/c", "exit", "0"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ElevatedChild>>(started));
  signal_ready(signal.name());
  const ChildWait waited = std::get<std::unique_ptr<ElevatedChild>>(started)->wait(signal, std::chrono::seconds(60));
  EXPECT_EQ(waited.outcome, ChildWait::Outcome::ready);
}

TEST(RelaunchWin, ACopyThatEndsBeforeItsSignalReportsItsStatus) {
  auto made = system_elevation_shell().create_ready_signal();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReadySignal>>(made));
  auto& signal = *std::get<std::unique_ptr<ReadySignal>>(made);
  // cmd ends with 9009 for a command it does not know, here and on Windows.
  auto started =
      system_elevation_shell().start_elevated(system_program(L"cmd.exe"), {"/c", "no-such-command-here"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ElevatedChild>>(started));
  const ChildWait waited = std::get<std::unique_ptr<ElevatedChild>>(started)->wait(signal, std::chrono::seconds(60));
  EXPECT_EQ(waited.outcome, ChildWait::Outcome::exited);
  EXPECT_EQ(waited.exit_code, 9009u);
}

TEST(RelaunchWin, AMissingProgramIsAFailureNotADecline) {
  auto started = system_elevation_shell().start_elevated(system_program(L"no-such-program-here.exe"), {"x"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<CommandError>(started));
  EXPECT_EQ(std::get<CommandError>(started).text.rfind("ELEVATE_FAILED:", 0), 0u)
      << std::get<CommandError>(started).text;
}

// Names from the command line that are not ours are never opened.
TEST(RelaunchWin, ASignalNameNotOursIsLeftAlone) {
  HANDLE other = CreateEventW(nullptr, TRUE, FALSE, L"Local\\SomeoneElsesEvent");
  ASSERT_NE(other, nullptr);
  signal_ready("Local\\SomeoneElsesEvent");
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(other);
}

}  // namespace
}  // namespace quillmoor
