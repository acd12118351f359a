// Windows: the elevated copy is started with the verb "runas", which makes
// Windows ask for elevation over the main window. This copy then waits on a
// named event the elevated one sets once its page is loaded, or on that
// copy's process ending, whichever comes first.
// windows.h (through the handles) must come before the shell headers.
#include "core/desktop/win_handles_win.hpp"
#include <sddl.h>
#include <shellapi.h>

#include <random>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/relaunch.hpp"
#include "core/desktop/windows_quoting.hpp"

namespace quillmoor {
namespace {

// The elevated copy may run as another user (an administrator's account
// typed into the prompt): anyone signed in may wait on the event and set
// it, nothing more. The creator's own handle has full access regardless.
constexpr const wchar_t* READY_EVENT_SDDL = L"D:(A;;0x00100002;;;AU)";

std::string hex(std::uint64_t value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), DIGITS[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

CommandError failed(DWORD error) {
  return CommandError{std::string(error_code::ELEVATE_FAILED) + win::describe_error(error)};
}

class ReadyEvent : public ReadySignal {
 public:
  ReadyEvent(std::string name, win::Handle event) : name_(std::move(name)), event_(std::move(event)) {}
  const std::string& name() const override { return name_; }
  HANDLE handle() const { return event_.get(); }

 private:
  std::string name_;
  win::Handle event_;
};

class ElevatedProcess : public ElevatedChild {
 public:
  // `process` may be empty when the system started the copy through a
  // handler that gives none: then only the event tells.
  explicit ElevatedProcess(win::Handle process) : process_(std::move(process)) {}

  ChildWait wait(ReadySignal& ready, std::chrono::milliseconds limit) override {
    HANDLE handles[2] = {static_cast<ReadyEvent&>(ready).handle(), process_.get()};
    const DWORD count = process_.valid() ? 2 : 1;
    // The event comes first: a copy that set it and then ended was ready.
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(limit.count()));
    if (result == WAIT_OBJECT_0) return {ChildWait::Outcome::ready, 0};
    if (result == WAIT_OBJECT_0 + 1) {
      DWORD code = 0;
      if (!GetExitCodeProcess(process_.get(), &code)) code = GetLastError();
      return {ChildWait::Outcome::exited, code};
    }
    return {ChildWait::Outcome::timed_out, 0};
  }

 private:
  win::Handle process_;
};

class WindowsElevationShell : public ElevationShell {
 public:
  std::variant<std::string, CommandError> executable_path() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return CommandError{win::describe_error(GetLastError())};
      if (length < buffer.size()) {
        buffer.resize(length);
        std::u16string units(buffer.begin(), buffer.end());
        return utf16_to_wtf8(units);  // native, like every path the core hands on
      }
      if (buffer.size() >= 32768) return CommandError{win::describe_error(ERROR_INSUFFICIENT_BUFFER)};
      buffer.resize(buffer.size() * 2);
    }
  }

  std::variant<std::unique_ptr<ReadySignal>, CommandError> create_ready_signal() override {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(READY_EVENT_SDDL, SDDL_REVISION_1, &descriptor, nullptr))
      return failed(GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    std::random_device random;
    const std::uint64_t nonce = (std::uint64_t{random()} << 32) | random();
    const std::string name = "Local\\Quillmoor-ready-" + std::to_string(GetCurrentProcessId()) + "-" + hex(nonce);
    // Manual reset: the wait may start after the copy has set it.
    win::Handle event(CreateEventW(&attributes, TRUE, FALSE, win::wide(name).c_str()));
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!event.valid()) return failed(error);
    // Someone made it first: it is not ours to trust.
    if (error == ERROR_ALREADY_EXISTS) return failed(error);
    return std::make_unique<ReadyEvent>(name, std::move(event));
  }

  std::variant<std::unique_ptr<ElevatedChild>, CommandError> start_elevated(const std::string& executable,
                                                                            const std::vector<std::string>& arguments,
                                                                            void* owner) override {
    const std::wstring file = win::wide(executable);
    std::string joined;
    for (const std::string& argument : arguments) {
      if (!joined.empty()) joined += ' ';
      joined += quote_windows_argument(argument);
    }
    const std::wstring parameters = win::wide(joined);
    if (file.empty() || parameters.empty()) return failed(ERROR_INVALID_PARAMETER);

    // ShellExecuteEx may hand the verb to a shell extension: it wants COM
    // on the calling thread, and this worker has none of its own.
    const win::ComApartment apartment;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: this worker has no message loop the launch could finish on.
    // NO_UI: a failure reaches the page as an error; the system's own box
    // would tell it twice (the elevation prompt is shown all the same).
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = static_cast<HWND>(owner);
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
      const DWORD error = GetLastError();
      if (error == ERROR_CANCELLED) return CommandError{std::string(error_code::ELEVATE_DECLINED)};
      return failed(error);
    }
    return std::make_unique<ElevatedProcess>(win::Handle(info.hProcess));
  }
};

}  // namespace

ElevationShell& system_elevation_shell() {
  static WindowsElevationShell shell;
  return shell;
}

void signal_ready(std::string_view name) {
  if (!is_ready_signal_name(name)) return;
  win::Handle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, win::wide(name).c_str()));
  if (event.valid()) SetEvent(event.get());
}

}  // namespace quillmoor
