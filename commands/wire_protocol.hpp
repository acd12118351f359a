#pragma once
// The page's side of every value the core produces: event names and the JSON
// each value is written as, every name taken from the wire contract
// (wire/wire_contract.hpp). Keys go out in the order the page reads them;
// keys added after the first release come last, so older readers still find
// theirs where they were. Paths are written in wire form (native_text.hpp),
// names as display text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.hpp"
#include "core/scan/scan_events.hpp"
#include "core/desktop/drive_list.hpp"
#include "core/views/view_builder.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {

inline constexpr std::string_view SCAN_PROGRESS_EVENT = wire::event::scan_progress;
inline constexpr std::string_view SCAN_DONE_EVENT = wire::event::scan_done;

// files, dirs, bytes, scan.
Json to_json(const ScanProgress& progress);
// path, size, files, dirs, ms, cancelled, unreadable, scan.
Json to_json(const ScanDone& done);
// The answer to reading a scan file: the summary a scan would send, then
// imported (true), since its paths name items of another machine.
Json to_imported_json(const ScanDone& done);
// name, path, size, dir, merged, children.
Json to_json(const ViewNode& view);
// Each drive: path, label, total, free, removable, used (always present;
// total - free where the system gives nothing else).
Json to_json(const std::vector<DriveInfo>& drives);
// A native path in wire form, or null.
Json to_json(const std::optional<std::string>& native_path);

}  // namespace quillmoor
