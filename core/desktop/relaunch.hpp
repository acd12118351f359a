#pragma once
// Restarting the program with administrator rights on a given folder. This
// copy ends only once the elevated one says its window is up; until then, and
// for good when the elevated copy ends or never says so, this window stays.
//
// Threads: `relaunch_as_admin` runs on a blocking worker of the command
// runtime: it waits for the system's elevation prompt and then for the new
// copy, which may take a minute. The shell's objects are used by that one
// thread only. `signal_ready` runs once, on the elevated copy's event-loop
// thread.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"

namespace quillmoor {

// The option the elevated copy is started with; its value names the signal
// the copy raises once its page is loaded.
inline constexpr std::string_view READY_EVENT_OPTION = "--ready-event=";

// How long this copy waits for the elevated one to raise its signal: the
// prompt, then a cold start of the webview on a slow machine.
inline constexpr std::chrono::milliseconds ELEVATED_START_LIMIT{90'000};

// A signal the elevated copy raises by name. Windows: a named event the
// elevated copy (possibly another user) may set. Where the platform has no
// such signal the name is empty and the start itself counts as ready.
class ReadySignal {
 public:
  virtual ~ReadySignal() = default;
  virtual const std::string& name() const = 0;
};

struct ChildWait {
  enum class Outcome { ready, exited, timed_out };
  Outcome outcome = Outcome::timed_out;
  unsigned long exit_code = 0;  // for `exited`
};

// An elevated copy that has been started.
class ElevatedChild {
 public:
  virtual ~ElevatedChild() = default;
  // Until `ready` is raised, the copy ends, or `limit` passes; a copy that
  // raised the signal and then ended counts as ready.
  virtual ChildWait wait(ReadySignal& ready, std::chrono::milliseconds limit) = 0;
};

// The system operations relaunching needs; the real one per platform
// (relaunch_linux.cpp, relaunch_win.cpp), fakes in tests.
class ElevationShell {
 public:
  virtual ~ElevationShell() = default;
  // The running executable's full path, or the system's description of why
  // it cannot be found.
  virtual std::variant<std::string, CommandError> executable_path() = 0;
  // A fresh signal, named so that no other copy's can be mistaken for it.
  virtual std::variant<std::unique_ptr<ReadySignal>, CommandError> create_ready_signal() = 0;
  // Starts `executable` elevated with `arguments`, the system's prompt owned
  // by `owner` (a native window or null). ELEVATE_DECLINED when the user
  // refused or nothing here can elevate; ELEVATE_FAILED when it could not
  // be started otherwise.
  virtual std::variant<std::unique_ptr<ElevatedChild>, CommandError> start_elevated(
      const std::string& executable, const std::vector<std::string>& arguments, void* owner) = 0;
};

ElevationShell& system_elevation_shell();

// The `relaunch_as_admin` command: nothing once the elevated copy's window
// is up (the caller then ends this copy); ELEVATE_DECLINED when it was
// refused; ELEVATE_FAILED with what became of the copy when it ended or did
// not answer in time. On a failure this copy keeps running.
// `path` is native: the new copy receives it as its own argument, exactly as
// the system spells it.
MaybeError relaunch_as_admin(const NativePath& path, ElevationShell& shell = system_elevation_shell(),
                             std::chrono::milliseconds limit = ELEVATED_START_LIMIT);

// True for a name this program's `create_ready_signal` could have made: the
// elevated copy raises nothing else, whatever its command line says.
bool is_ready_signal_name(std::string_view name);

// The elevated copy's side: raises the signal `name` (from the command line)
// if it is one of ours and still there. Failures are ignored: the first copy
// then reports that the new one did not answer, and both windows stay.
void signal_ready(std::string_view name);

}  // namespace quillmoor
