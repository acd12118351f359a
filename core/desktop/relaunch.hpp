#pragma once
// Restarting the program with administrator rights on a given folder, then
// ending this copy. The new copy finds the folder through `initial_path`.
//
// Threads: runs on the event-loop thread and blocks it while the system asks
// the user to authorise (as the Windows elevation prompt does).
#include <string>
#include <variant>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"

namespace quillmoor {

// The system operations relaunching needs; the real one per platform
// (relaunch_linux.cpp, relaunch_win.cpp), fakes in tests.
class ElevationShell {
 public:
  virtual ~ElevationShell() = default;
  // The running executable's full path, or the system's description of why
  // it cannot be found.
  virtual std::variant<std::string, CommandError> executable_path() = 0;
  // Starts `executable` elevated with `argument` as its single argument.
  // False when the user refused, the mechanism is missing or the launch
  // failed otherwise; true once the elevated copy is running.
  virtual bool start_elevated(const std::string& executable, const std::string& argument) = 0;
};

ElevationShell& system_elevation_shell();

// The `relaunch_as_admin` command: nothing after a successful start (the
// caller then ends this copy); "ELEVATE_DECLINED" when the copy could not be
// started, and this copy keeps running.
// `path` is native: the new copy receives it as its own argument, exactly as
// the system spells it.
MaybeError relaunch_as_admin(const NativePath& path, ElevationShell& shell = system_elevation_shell());

}  // namespace quillmoor
