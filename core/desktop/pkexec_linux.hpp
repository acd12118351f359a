#pragma once
// Starting a program as the administrator through polkit's pkexec, without a
// shell. Linux only; used by relaunch_linux.cpp and its tests.
#include <string>
#include <vector>

namespace quillmoor {

// What the elevated copy needs to open its window on the user's display;
// pkexec clears the environment, so these are handed on through env(1).
struct DisplayEnvironment {
  std::string display;     // DISPLAY, "" when unset
  std::string xauthority;  // XAUTHORITY, or the user's ~/.Xauthority; "" when none
};

DisplayEnvironment current_display_environment();

// pkexec ENV_PROGRAM [DISPLAY=...] [XAUTHORITY=...] EXECUTABLE ARGUMENT.
// The argument is the single argument of the program. When the executable's
// path holds a "=" (env would read it as a setting) env is left out.
std::vector<std::string> pkexec_command(const std::string& pkexec, const std::string& env_program,
                                        const std::string& executable, const std::string& argument,
                                        const DisplayEnvironment& display);

// Runs `command` (command[0] an absolute path) and waits until either the
// user's answer let it exec the program (its process name changes from
// pkexec's: true), or it ended without doing so (dismissed, refused, no
// agent: false). A program that started and already exited with status 0
// also counts as started. False when the command cannot be started at all.
bool run_elevation_command(const std::vector<std::string>& command);

}  // namespace quillmoor
