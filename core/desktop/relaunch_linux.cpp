// Linux: the elevated copy is started through polkit's pkexec (the desktop's
// authorisation prompt), with the scan root as its single argument.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/base/error_codes.hpp"
#include "core/desktop/pkexec_linux.hpp"
#include "core/desktop/relaunch.hpp"

// POSIX leaves this declaration to the program. `run_elevation_command` hands it to `posix_spawn`,
// so the launcher inherits this process's environment.
extern char** environ;

namespace quillmoor {
namespace {

// Tried in order; the first one that is an executable regular file is the only one run.
constexpr const char* PKEXEC_PATHS[] = {"/usr/bin/pkexec", "/bin/pkexec"};
constexpr const char* ENV_PROGRAM = "/usr/bin/env";
// The pause between two looks at the launcher, and so roughly the longest delay before a start or
// a refusal is noticed.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// `stat` follows symbolic links, so a link to a program passes. The regular-file test is needed
// because `access` with X_OK also succeeds on a searchable directory.
bool is_executable_file(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

// An unset variable and an empty one look the same to callers, which leave both out of the
// command.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The kernel's name for a process: the first 15 bytes of its program's file
// name, as of its last exec.
std::string process_name(pid_t pid) {
  // If the file cannot be opened, the name stays empty, which the polling loop reads as "not known
  // yet", not as a changed name.
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Cut to 15 bytes like the kernel's own name, or a longer launcher name would never match and
// would look like a finished exec.
std::string expected_name(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  return base.substr(0, 15);
}

// No named signal crosses from root's copy to this one: the exec of the
// program under pkexec is the best sign of a start there is.
class NoReadySignal : public ReadySignal {
 public:
  // Nothing sets `name_`, so it is empty and `relaunch_as_admin` adds no signal option.
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
};

class ExecutedChild : public ElevatedChild {
 public:
  // The waiting was already done in `run_elevation_command`, before this object was made, so the
  // limit plays no part.
  ChildWait wait(ReadySignal&, std::chrono::milliseconds) override { return {ChildWait::Outcome::ready, 0}; }
};

class LinuxElevationShell : public ElevationShell {
 public:
  std::variant<std::string, CommandError> executable_path() override {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return CommandError{std::strerror(errno)};
    // `readlink` cuts a long path without reporting it. A completely filled buffer may therefore
    // be a cut path and is refused, which makes 4095 bytes the longest accepted.
    if (static_cast<std::size_t>(n) >= buffer.size()) return CommandError{std::strerror(ENAMETOOLONG)};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

  std::variant<std::unique_ptr<ReadySignal>, CommandError> create_ready_signal() override {
    return std::make_unique<NoReadySignal>();
  }

  // pkexec takes the program's single argument: the folder, the last one.
  std::variant<std::unique_ptr<ElevatedChild>, CommandError> start_elevated(const std::string& executable,
                                                                            const std::vector<std::string>& arguments,
                                                                            void*) override {
    if (arguments.size() != 1) return CommandError{std::string(error_code::ELEVATE_DECLINED)};
    for (const char* pkexec : PKEXEC_PATHS) {
      if (!is_executable_file(pkexec)) continue;
      // A failed run leaves the loop instead of trying the next path, so a user who refused is not
      // prompted again.
      if (!run_elevation_command(
              pkexec_command(pkexec, ENV_PROGRAM, executable, arguments.front(), current_display_environment())))
        break;
      return std::make_unique<ExecutedChild>();
    }
    return CommandError{std::string(error_code::ELEVATE_DECLINED)};  // refused, or no polkit here
  }
};

}  // namespace

DisplayEnvironment current_display_environment() {
  DisplayEnvironment out{env_or_empty("DISPLAY"), env_or_empty("XAUTHORITY")};
  // Falls back to the file in the home directory, and only if it exists; otherwise the field stays
  // empty and no XAUTHORITY is passed.
  if (out.xauthority.empty()) {
    const std::string home = env_or_empty("HOME");
    struct stat st {};
    if (!home.empty() && ::stat((home + "/.Xauthority").c_str(), &st) == 0) out.xauthority = home + "/.Xauthority";
  }
  return out;
}

std::vector<std::string> pkexec_command(const std::string& pkexec, const std::string& env_program,
                                        const std::string& executable, const std::string& argument,
                                        const DisplayEnvironment& display) {
  std::vector<std::string> command{pkexec};
  // `env` reads leading operands containing '=' as assignments, so an executable at /opt/a=b/app
  // would be taken for a variable. Such a path is run directly, without the display variables.
  // Otherwise the command reads, for example, pkexec, env, DISPLAY=:0, executable, folder.
  if (executable.find('=') == std::string::npos) {
    command.push_back(env_program);
    if (!display.display.empty()) command.push_back("DISPLAY=" + display.display);
    if (!display.xauthority.empty()) command.push_back("XAUTHORITY=" + display.xauthority);
  }
  command.push_back(executable);
  command.push_back(argument);
  return command;
}

bool run_elevation_command(const std::vector<std::string>& command) {
  // `posix_spawn` does not search PATH, and a relative name would depend on the current directory.
  if (command.empty() || command.front().empty() || command.front()[0] != '/') return false;
  for (const std::string& part : command) {
    // `c_str()` would end at an embedded null, and the program would receive a shortened argument.
    if (part.find('\0') != std::string::npos) return false;
  }
  std::vector<char*> argv;
  // The pointers borrow from `command`, which must stay unchanged until the spawn returns.
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;

  // An exec keeps the process id but changes the name, so a name other than the launcher's means
  // that pkexec has gone on to `env` or the program. The loop has no time limit: it lasts as long
  // as the prompt is open.
  const std::string launcher_name = expected_name(command.front());
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // The exit is checked before the name. A launcher that ended with 0 between two polls counts
    // as a start; another status or a signal counts as a failure.
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    const std::string name = process_name(pid);
    if (!name.empty() && name != launcher_name) return true;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

ElevationShell& system_elevation_shell() {
  static LinuxElevationShell shell;
  return shell;
}

// Signals here have no name, so there is nothing to raise.
void signal_ready(std::string_view) {}

}  // namespace quillmoor
