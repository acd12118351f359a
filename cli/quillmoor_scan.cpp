// quillmoor-scan: runs one scan through the same engine as the desktop
// program and prints what it found. For scripts, benchmarks and quick checks.
//
//   quillmoor-scan PATH [--top N] [--measure size|disk]
//   quillmoor-scan PATH --view SUBPATH [--depth N] [--measure size|disk]
//   quillmoor-scan PATH --export FILE
//   quillmoor-scan --import FILE [--top N | --view SUBPATH [--depth N]] [--measure size|disk]
//                  [--max-entries N] [--max-bytes N]
//   quillmoor-scan --ntfs IMAGE_OR_VOLUME [--root PATH_INSIDE] [--top N | --view SUBPATH [--depth N] |
//                  --export FILE] [--measure size|disk]
//   quillmoor-scan --help | --version
//
// Prints the totals (files, folders, bytes, bytes on disk, milliseconds, and
// the folders that could not be read); --top N adds the root's N largest
// children. --measure picks the size --top and --view rank and show: the
// files' length (the default) or the space they take on disk. Exit
// status 0 on success, 1 when PATH is missing or not a folder, 2 on bad
// arguments.
//
// --view prints instead what the page's `get_view` would answer for SUBPATH
// (a path inside the scan, or relative to PATH) at depth N (6, as the page
// asks, when not given): the JSON on stdout, or the error text ("NO_NODE")
// on stderr with exit status 1. A SUBPATH that is text is read as the JSON
// spells paths (the wire form), so a script can pass back any "path" it
// printed, names that are not text included; one that is not text is taken
// as the raw bytes of a name.
//
// --export writes the scan as a scan file (the JSON format terminal
// disk-usage tools exchange) to FILE, or to stdout for "-"; FILE ending in
// .gz or .zst is compressed so. An existing FILE is never replaced; FILE
// appears only once complete (readable by its owner only), so a failed
// export leaves nothing behind.
// --import reads such a file (plain, gzip or zstd, whatever its name) in
// place of a scan and prints what a scan would; a bad file is its error text
// ("BAD_SCAN_FILE: ..." with the byte offset) on stderr, exit status 1.
// FILE "-" is standard input. --max-entries and --max-bytes change the
// import's limits (entries, and bytes of JSON once decompressed), beyond
// which a file is refused.
//
// --ntfs reads an NTFS image file or volume (a block device here, \\.\X:
// on Windows, which needs an elevated process) through its master file
// table instead of walking a folder, and prints what a scan of the folder
// PATH_INSIDE on it would (the volume's root when not given; either
// separator). The tree is known by PATH_INSIDE (or the root separator), so
// a relative --view SUBPATH is inside it. The totals are followed by what
// the read found beyond the tree: the records read, those skipped as
// damaged, the names that could not be placed, and the alternate data
// streams (their count and bytes; their space is in disk_bytes already). A
// volume that cannot be read is its error text ("NOT_NTFS: ...",
// "READ_FAILED: ...", "NOT_FOUND" for PATH_INSIDE) on stderr, exit status 1.
//
// PATH and SUBPATH are taken as the system spells them (any bytes on Linux);
// names are printed readable, with U+FFFD where they are not text.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "product/product.hpp"
#include "cli/console_writer.hpp"
#include "cli/scan_entry.hpp"
#include "commands/wire_protocol.hpp"
#include "core/base/error_codes.hpp"
#include "core/scan/app_state.hpp"
#include "core/base/native_text.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/compressed_stream.hpp"
#include "core/scan/ntfs/volume_scan_runs.hpp"
#include "core/scan/new_file_sink.hpp"
#include "core/scan/process_limits.hpp"
#include "core/scan/scan_file_export.hpp"
#include "core/scan/scan_file_import.hpp"
#include "core/scan/scan_file_runs.hpp"
#include "core/scan/scan_runs.hpp"
#include "core/desktop/folder_check.hpp"
#include "core/views/path_rules.hpp"
#include "core/views/view_builder.hpp"

namespace {

// Everything the scanner prints goes through the console writers: a console
// shows every character, a redirected stream gets the exact UTF-8.
void out(std::string_view text) { quillmoor::standard_output().write(text); }
void err(std::string_view text) { quillmoor::standard_error().write(text); }
std::string num(std::uint64_t value) { return std::to_string(value); }

// Keeps the scan's summary; progress goes to stderr on a terminal.
class ConsoleEvents : public quillmoor::ScanEvents {
 public:
  explicit ConsoleEvents(bool show_progress) : show_progress_(show_progress) {}
  void progress(const quillmoor::ScanProgress& counters) noexcept override {
    if (!show_progress_) return;
    try {
      err("\r" + num(counters.files) + " files, " + num(counters.dirs) + " folders, " + num(counters.bytes) + " bytes");
    } catch (const std::bad_alloc&) {
      // A progress line is not worth ending the scan for.
    }
  }
  void done(const quillmoor::ScanDone& summary) noexcept override { last = summary; }
  quillmoor::ScanDone last;

 private:
  bool show_progress_;
};

constexpr const char* USAGE =
    "usage: quillmoor-scan PATH [--top N] [--measure size|disk]\n"
    "       quillmoor-scan PATH --view SUBPATH [--depth N] [--measure size|disk]\n"
    "       quillmoor-scan PATH --export FILE        (FILE: - for stdout; .gz, .zst compress)\n"
    "       quillmoor-scan --import FILE [--top N | --view SUBPATH [--depth N]] [--measure size|disk]\n"
    "                      [--max-entries N] [--max-bytes N]\n"
    "                      (FILE: - for stdin; plain, .gz or .zst; refused beyond N entries,\n"
    "                      default 100000000, or N bytes of JSON, default 68719476736)\n"
    "       quillmoor-scan --ntfs IMAGE_OR_VOLUME [--root PATH_INSIDE]\n"
    "                      [--top N | --view SUBPATH [--depth N] | --export FILE] [--measure size|disk]\n"
    "       quillmoor-scan --help | --version\n"
    "SUBPATH is read as the view's JSON prints paths, so a printed \"path\" can be passed back.\n";

int usage(const char* why) {
  err(std::string("quillmoor-scan: ") + why + "\n" + USAGE);
  return 2;
}

std::optional<unsigned long> parse_count(std::string_view text) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// --view's SUBPATH as a native path. Text is the wire form the view's JSON
// prints: identical to the name unless the name holds bytes that are not
// text (or the code points their escapes use), so each SUBPATH names one
// item and every item has a SUBPATH. Anything else is a name's raw bytes.
std::optional<std::string> view_target(const std::string& subpath) {
  if (!quillmoor::is_valid_utf8(subpath)) return subpath;
  auto native = quillmoor::from_wire(subpath);
  if (!native) return std::nullopt;
  return native->bytes();
}

// The path a volume's tree is known by: the folder inside the volume (either
// separator, as the reader takes it) in the platform's separators, or the
// root separator alone for the whole volume, so views and exports name items
// as the volume would once mounted.
std::string volume_root_path(std::string_view inside) {
#ifdef _WIN32
  constexpr char separator = '\\';
#else
  constexpr char separator = '/';
#endif
  std::string path;
  std::size_t start = 0;
  while (start <= inside.size()) {
    const std::size_t end = std::min(inside.find_first_of("/\\", start), inside.size());
    if (end > start) path.append(1, separator).append(inside.substr(start, end - start));
    start = end + 1;
  }
  return path.empty() ? std::string(1, separator) : path;
}

// Writes the held result to `file` ("-": stdout) as a scan file. A file
// appears under its name only once complete: a failed export leaves nothing.
int export_result(quillmoor::AppState& state, const std::string& file) {
  std::unique_ptr<quillmoor::ByteSink> raw;
  if (file == "-") {
    raw = quillmoor::stdout_sink();
  } else {
    auto created = quillmoor::create_new_file_sink(quillmoor::NativePath(file));
    if (auto* failed = std::get_if<quillmoor::CommandError>(&created)) {
      err("quillmoor-scan: cannot create " + quillmoor::to_display(file) + ": " + failed->text + "\n");
      return 1;
    }
    raw = std::move(std::get<std::unique_ptr<quillmoor::ByteSink>>(created));
  }
  auto sink = quillmoor::compressing(std::move(raw), quillmoor::compression_for(file));
  const quillmoor::ScanFileMetadata metadata{"quillmoor", quillmoor::PRODUCT_VERSION,
                                             static_cast<std::int64_t>(std::time(nullptr))};
  if (auto failure = quillmoor::run_scan_file_export(state, metadata, *sink)) {
    sink.reset();  // removes the unfinished file before saying so
    err("quillmoor-scan: export failed: " + failure->text + "\n");
    return 1;
  }
  return 0;
}

int scan(int argc, char** argv) {
  std::optional<std::string> path;
  unsigned long top = 0;
  std::optional<std::string> view;
  std::optional<std::uint32_t> depth;
  quillmoor::Measure measure = quillmoor::Measure::size;
  std::optional<std::string> export_file;
  std::optional<std::string> import_file;
  quillmoor::ImportBudget budget;
  bool budget_given = false;
  std::optional<std::string> volume;
  std::optional<std::string> root_inside;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--export" || arg == "--import") {
      if (i + 1 >= argc) return usage((std::string(arg) + " needs a file").c_str());
      (arg == "--export" ? export_file : import_file) = std::string(argv[++i]);
    } else if (arg == "--ntfs" || arg == "--root") {
      if (i + 1 >= argc)
        return usage((std::string(arg) + (arg == "--ntfs" ? " needs an image or volume" : " needs a path")).c_str());
      auto& given = arg == "--ntfs" ? volume : root_inside;
      // One volume and one folder on it: a second would silently win.
      if (given) return usage((std::string(arg) + " may be given once").c_str());
      given = std::string(argv[++i]);
    } else if (arg == "--top") {
      if (i + 1 >= argc) return usage("--top needs a number");
      auto n = parse_count(argv[++i]);
      if (!n) return usage("--top needs a non-negative whole number");
      top = *n;
    } else if (arg == "--max-entries" || arg == "--max-bytes") {
      if (i + 1 >= argc) return usage((std::string(arg) + " needs a number").c_str());
      auto n = parse_u64(argv[++i]);
      if (!n || *n == 0) return usage((std::string(arg) + " needs a positive whole number").c_str());
      (arg == "--max-entries" ? budget.max_entries : budget.max_decompressed_bytes) = *n;
      budget_given = true;
    } else if (arg == "--view") {
      if (i + 1 >= argc) return usage("--view needs a path");
      view = std::string(argv[++i]);
    } else if (arg == "--depth") {
      if (i + 1 >= argc) return usage("--depth needs a number");
      auto n = parse_count(argv[++i]);
      if (!n || *n > 4294967295ul) return usage("--depth needs a whole number from 0 to 4294967295");
      depth = static_cast<std::uint32_t>(*n);
    } else if (arg == "--measure") {
      if (i + 1 >= argc) return usage("--measure needs size or disk");
      const std::string_view which = argv[++i];
      if (which != "size" && which != "disk") return usage("--measure needs size or disk");
      measure = which == "disk" ? quillmoor::Measure::disk : quillmoor::Measure::size;
    } else if (arg == "-h" || arg == "--help") {
      out(USAGE);
      return 0;
    } else if (arg == "--version") {
      out("quillmoor-scan " + std::string(quillmoor::PRODUCT_VERSION) + "\n");
      return 0;
    } else if (arg.size() > 1 && arg.starts_with("--")) {
      return usage(("unknown option " + std::string(arg)).c_str());
    } else if (!path) {
      path = std::string(arg);
    } else {
      return usage("only one PATH may be given");
    }
  }
  if (volume && path) return usage("--ntfs takes no PATH");
  if (volume && import_file) return usage("--ntfs and --import do not go together");
  if (root_inside && !volume) return usage("--root goes with --ntfs");
  if (import_file && path) return usage("--import takes no PATH");
  if (import_file && export_file) return usage("--import and --export do not go together");
  if (budget_given && !import_file) return usage("--max-entries and --max-bytes go with --import");
  if (!path && !import_file && !volume) return usage("no PATH given");
  if (depth && !view) return usage("--depth goes with --view");
  if (view && top > 0) return usage("--top and --view do not go together");
  if (export_file && (view || top > 0)) return usage("--export goes alone");

  auto state = std::make_shared<quillmoor::AppState>();
  const bool terminal = quillmoor::standard_error().is_console();
  auto events = std::make_shared<ConsoleEvents>(terminal);
  std::optional<quillmoor::ntfs::ScanStats> volume_stats;
  if (volume) {
    quillmoor::VolumeScanRequest request;
    request.volume = quillmoor::NativePath(*volume);
    request.root_inside = root_inside.value_or("");
    request.root_path = quillmoor::NativePath(volume_root_path(request.root_inside));
    auto done = quillmoor::run_volume_scan(request, state, events);
    if (terminal) err("\r\033[K");
    if (auto* error = std::get_if<quillmoor::CommandError>(&done)) {
      err("quillmoor-scan: " + quillmoor::to_display(*volume) + ": " + error->text + "\n");
      return 1;
    }
    auto& summary = std::get<quillmoor::VolumeScanSummary>(done);
    if (summary.done.cancelled) {
      // Nothing here cancels; a read that stopped anyway has no tree to print.
      err("quillmoor-scan: " + quillmoor::to_display(*volume) + ": " + quillmoor::error_code::CANCELLED + "\n");
      return 1;
    }
    events->last = summary.done;
    volume_stats = summary.stats;
    path = events->last.path.bytes();
  } else if (import_file) {
    const bool from_stdin = *import_file == "-";
    auto done = from_stdin
                    ? quillmoor::run_scan_file_import(quillmoor::stdin_source(), state, events, 0, budget)
                    : quillmoor::run_scan_file_import(quillmoor::NativePath(*import_file), state, events, 0, budget);
    if (terminal) err("\r\033[K");
    if (auto* error = std::get_if<quillmoor::CommandError>(&done)) {
      err("quillmoor-scan: " + (from_stdin ? std::string("standard input") : quillmoor::to_display(*import_file)) +
          ": " + error->text + "\n");
      return 1;
    }
    events->last = std::get<quillmoor::ScanDone>(done);
    path = events->last.path.bytes();
  } else {
    if (!quillmoor::is_existing_folder(*path)) {
      err("quillmoor-scan: " + quillmoor::to_display(*path) + " is missing or not a folder\n");
      return 1;
    }
    quillmoor::raise_descriptor_limit();
    auto control = std::make_shared<quillmoor::ScanControl>();
    state->replace_current_scan(control);
    quillmoor::run_scan(quillmoor::NativePath(*path), control, state, events);
    if (terminal) err("\r\033[K");
    if (!events->last.error.empty()) {
      err("quillmoor-scan: " + quillmoor::to_display(*path) + ": " + events->last.error + "\n");
      return 1;
    }
  }
  if (export_file) return export_result(*state, *export_file);

  if (view) {
    const auto subpath = view_target(*view);
    if (!subpath) {
      err(std::string(quillmoor::error_code::INVALID_PATH) + "\n");
      return 1;
    }
    // A relative SUBPATH is taken inside the scanned folder.
    const auto parts = quillmoor::split_path(*subpath);
    const std::string target =
        parts.has_root || !parts.prefix.empty() ? *subpath : quillmoor::join_path(*path, *subpath);
    auto answer = quillmoor::get_view(*state, quillmoor::NativePath(target), depth.value_or(6), std::nullopt,
                                      quillmoor::NATIVE_PATH_RULES, measure);
    if (auto* error = std::get_if<quillmoor::CommandError>(&answer)) {
      err(error->text + "\n");
      return 1;
    }
    out(quillmoor::to_json(std::get<quillmoor::ViewNode>(answer)).dump() + "\n");
    return 0;
  }

  const quillmoor::ScanDone& done = events->last;
  out("files " + num(done.files) + "\nfolders " + num(done.dirs) + "\nbytes " + num(done.size) + "\ndisk_bytes " +
      num(done.disk_size) + "\nms " + num(done.ms) + "\nunreadable " + num(done.unreadable) + "\n");
  if (volume_stats) {
    out("records " + num(volume_stats->records) + "\nbad_records " + num(volume_stats->bad_records) +
        "\nunlinked_names " + num(volume_stats->unlinked_names) + "\nstreams " + num(volume_stats->streams) +
        "\nstream_bytes " + num(volume_stats->stream_bytes) + "\n");
  }
  if (top > 0) {
    state->with_last_result([&](std::optional<quillmoor::ScanResult>& result) {
      if (!result) return;
      auto children = result->root().children();
      const bool disk = measure == quillmoor::Measure::disk;
      auto size_of = [&](const quillmoor::ScanNode& c) { return disk ? c.disk_size() : c.size(); };
      // The tree is in file-size order; by disk size the top few are picked
      // afresh, equal sizes by name as everywhere.
      std::vector<const quillmoor::ScanNode*> order;
      order.reserve(children.size());
      for (const auto& c : children) order.push_back(&c);
      const std::size_t shown = std::min<std::size_t>(order.size(), top);
      if (disk) {
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                          [&](const quillmoor::ScanNode* a, const quillmoor::ScanNode* b) {
                            return size_of(*a) != size_of(*b) ? size_of(*a) > size_of(*b) : a->name() < b->name();
                          });
      }
      for (std::size_t i = 0; i < shown; ++i) {
        const auto& c = *order[i];
        out(num(size_of(c)) + "\t" + quillmoor::to_display(c.name()) + (c.is_dir() ? "/\n" : "\n"));
      }
    });
  }
  return 0;
}

}  // namespace

int scan_main(int argc, char** argv) {
  try {
    return scan(argc, argv);
  } catch (const std::bad_alloc&) {
    // The scan, import and export answer this themselves; this catches what
    // is left (printing, views), so the program says why instead of dying.
    std::fprintf(stderr, "quillmoor-scan: %s\n", quillmoor::error_code::OUT_OF_MEMORY);
    return 1;
  }
}
