// quillmoor-scan: runs one scan through the same engine as the desktop
// program and prints what it found. For scripts, benchmarks and quick checks.
//
//   quillmoor-scan PATH [--top N]
//
// Prints the totals (files, folders, bytes, milliseconds); --top N adds the
// root's N largest children. Exit status 0 on success, 2 on bad arguments.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/process_limits.hpp"
#include "core/scan/scan_runs.hpp"

namespace {

using quillmoor::Json;

// Keeps the final "scan:done" payload; progress goes to stderr on a terminal.
class ConsoleApp : public quillmoor::AppHandle {
 public:
  explicit ConsoleApp(bool show_progress) : show_progress_(show_progress) {}
  void emit(std::string_view event, const Json& payload) noexcept override {
    if (event == "scan:done") {
      done = payload;
    } else if (show_progress_ && event == "scan:progress") {
      std::fprintf(stderr, "\r%llu files, %llu folders, %llu bytes",
                   static_cast<unsigned long long>(payload["files"].get<std::uint64_t>()),
                   static_cast<unsigned long long>(payload["dirs"].get<std::uint64_t>()),
                   static_cast<unsigned long long>(payload["bytes"].get<std::uint64_t>()));
    }
  }
  void request_exit(int) noexcept override {}
  Json done;

 private:
  bool show_progress_;
};

int usage(const char* why) {
  std::fprintf(stderr, "quillmoor-scan: %s\nusage: quillmoor-scan PATH [--top N]\n", why);
  return 2;
}

std::optional<unsigned long> parse_count(std::string_view text) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> path;
  unsigned long top = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--top") {
      if (i + 1 >= argc) return usage("--top needs a number");
      auto n = parse_count(argv[++i]);
      if (!n) return usage("--top needs a non-negative whole number");
      top = *n;
    } else if (arg == "-h" || arg == "--help") {
      std::printf("usage: quillmoor-scan PATH [--top N]\n");
      return 0;
    } else if (arg.size() > 1 && arg.starts_with("--")) {
      return usage(("unknown option " + std::string(arg)).c_str());
    } else if (!path) {
      path = std::string(arg);
    } else {
      return usage("only one PATH may be given");
    }
  }
  if (!path) return usage("no PATH given");

  quillmoor::raise_descriptor_limit();
  auto state = std::make_shared<quillmoor::AppState>();
  auto app = std::make_shared<ConsoleApp>(isatty(2) != 0);
  auto control = std::make_shared<quillmoor::ScanControl>();
  state->replace_current_scan(control);
  quillmoor::run_scan(*path, control, state, app);
  if (isatty(2) != 0) std::fprintf(stderr, "\r\033[K");

  const Json& done = app->done;
  std::printf("files %llu\nfolders %llu\nbytes %llu\nms %llu\n",
              static_cast<unsigned long long>(done["files"].get<std::uint64_t>()),
              static_cast<unsigned long long>(done["dirs"].get<std::uint64_t>()),
              static_cast<unsigned long long>(done["size"].get<std::uint64_t>()),
              static_cast<unsigned long long>(done["ms"].get<std::uint64_t>()));
  if (top > 0) {
    state->with_last_result([&](std::optional<quillmoor::ScanResult>& result) {
      if (!result) return;
      auto children = result->root().children();
      for (std::size_t i = 0; i < children.size() && i < top; ++i) {
        const auto& c = children[i];
        std::printf("%llu\t%s%s\n", static_cast<unsigned long long>(c.size()), std::string(c.name()).c_str(),
                    c.is_dir() ? "/" : "");
      }
    });
  }
  return 0;
}
