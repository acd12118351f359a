#include "core/desktop/relaunch.hpp"
#include "core/base/error_codes.hpp"

namespace quillmoor {

MaybeError relaunch_as_admin(const NativePath& path, ElevationShell& shell) {
  auto executable = shell.executable_path();
  if (auto* error = std::get_if<CommandError>(&executable)) return std::move(*error);
  if (!shell.start_elevated(std::get<std::string>(executable), path.bytes()))
    return CommandError{error_code::ELEVATE_DECLINED};
  return std::nullopt;
}

}  // namespace quillmoor
