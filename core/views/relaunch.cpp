/*
 * Starts the program again elevated for the given path, and asks this instance to exit only once
 * that start has succeeded.
 */
#include "core/views/relaunch.hpp"

namespace quillmoor {

CommandOutcome relaunch_as_admin(const NativePath& path, AppHandle& app, ElevationShell& shell) {
  auto executable = shell.executable_path();
  if (auto* error = std::get_if<CommandError>(&executable)) return std::move(*error);
  if (!shell.start_elevated(std::get<std::string>(executable), path.bytes())) return CommandError{"ELEVATE_DECLINED"};
  app.request_exit(0);
  return Json(nullptr);
}

}  // namespace quillmoor
