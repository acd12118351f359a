#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/serve/browser_launch.hpp"

extern char** environ;

namespace quillmoor {

bool desktop_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::optional<std::string> launch_browser(const std::string& page) {
  // xdg-open may stay until the browser it started ends; a short-lived
  // middle process hands it to init, so nobody has to wait for it.
  pid_t middle = fork();
  if (middle < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (middle == 0) {
    // No allocation between fork and exec: the parent may have threads.
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(page.c_str()), nullptr};  // NOLINT: posix_spawn's type
    // This process blocks the stop signals for its signal thread and ignores
    // SIGPIPE; the browser xdg-open may start must get neither.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t opener = 0;
    int failed = posix_spawnp(&opener, "xdg-open", nullptr, &attributes, argv, environ);
    _exit(failed == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("xdg-open could not be started");
  return std::nullopt;
}

}  // namespace quillmoor
