/*
 * Runs the relaunch as a fixed sequence on an `ElevationShell`: find the executable, create the
 * signal, start the copy, wait for it. A step that returns an error ends the sequence with that
 * error unchanged, while the wait's outcome is turned into success or ELEVATE_FAILED here. The
 * name check is independent of that sequence and looks at the text alone, without asking the
 * system whether the signal exists.
 */
#include "core/desktop/relaunch.hpp"

#include "core/base/error_codes.hpp"
#include "core/desktop/owner_window.hpp"

namespace quillmoor {
namespace {

// Local\Quillmoor-ready-<process id>-<random hex>.
constexpr std::string_view READY_PREFIX = "Local\\Quillmoor-ready-";
// Enough for a 32-bit id: 4294967295 has ten digits.
constexpr std::size_t MAX_PID_DIGITS = 10;
constexpr std::size_t MAX_RANDOM_DIGITS = 32;

// Empty text fails too, so a name with nothing between its prefix and the next dash is refused.
bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// The detail follows the code with no separator added here.
CommandError failed(const std::string& what) {
  return CommandError{std::string(error_code::ELEVATE_FAILED) + what};
}

}  // namespace

bool is_ready_signal_name(std::string_view name) {
  // `substr` clamps to the length, so a name shorter than the prefix compares unequal instead of
  // throwing.
  if (name.substr(0, READY_PREFIX.size()) != READY_PREFIX) return false;
  name.remove_prefix(READY_PREFIX.size());
  // Splits at the first dash; a second one, as in "12-ab-cd", lands in `random` and fails the hex
  // check.
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pid = name.substr(0, dash);
  const std::string_view random = name.substr(dash + 1);
  return pid.size() <= MAX_PID_DIGITS && random.size() <= MAX_RANDOM_DIGITS && all_of(pid, "0123456789") &&
         all_of(random, "0123456789abcdef");
}

MaybeError relaunch_as_admin(const NativePath& path, ElevationShell& shell, std::chrono::milliseconds limit) {
  auto executable = shell.executable_path();
  if (auto* error = std::get_if<CommandError>(&executable)) return std::move(*error);
  auto signal = shell.create_ready_signal();
  if (auto* error = std::get_if<CommandError>(&signal)) return std::move(*error);
  auto& ready = *std::get<std::unique_ptr<ReadySignal>>(signal);

  // The signal's option first: the folder after it is the copy's only
  // other argument, whatever it looks like.
  std::vector<std::string> arguments;
  // With an unnamed signal the folder stays the single argument, which the Linux shell insists on.
  if (!ready.name().empty()) arguments.push_back(std::string(READY_EVENT_OPTION) + ready.name());
  arguments.push_back(path.bytes());

  auto started = shell.start_elevated(std::get<std::string>(executable), arguments, owner_window());
  if (auto* error = std::get_if<CommandError>(&started)) return std::move(*error);
  const ChildWait waited = std::get<std::unique_ptr<ElevatedChild>>(started)->wait(ready, limit);
  switch (waited.outcome) {
    case ChildWait::Outcome::ready:
      return std::nullopt;
    case ChildWait::Outcome::exited:
      return failed(std::to_string(waited.exit_code));
    case ChildWait::Outcome::timed_out:
      break;
  }
  return failed("");
}

}  // namespace quillmoor
