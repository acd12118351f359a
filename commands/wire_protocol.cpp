#include "commands/wire_protocol.hpp"

namespace quillmoor {

Json to_json(const ScanProgress& progress) {
  Json out = Json::object();
  out["files"] = progress.files;
  out["dirs"] = progress.dirs;
  out["bytes"] = progress.bytes;
  out["scan"] = progress.scan;
  return out;
}

Json to_json(const ScanDone& done) {
  Json out = Json::object();
  out["path"] = to_wire(done.path.bytes());
  out["size"] = done.size;
  out["files"] = done.files;
  out["dirs"] = done.dirs;
  out["ms"] = done.ms;
  out["cancelled"] = done.cancelled;
  out["unreadable"] = done.unreadable;
  out["scan"] = done.scan;
  out["disk_size"] = done.disk_size;
  if (!done.error.empty()) out["error"] = done.error;
  return out;
}

Json to_json(const ViewNode& view) {
  Json children = Json::array();
  for (const ViewNode& child : view.children) children.push_back(to_json(child));
  Json out = Json::object();
  out["name"] = view.display_name;
  out["path"] = view.wire_path;
  out["size"] = view.size;
  out["dir"] = view.dir;
  out["merged"] = view.merged;
  out["children"] = std::move(children);
  return out;
}

Json to_json(const std::vector<DriveInfo>& drives) {
  Json out = Json::array();
  for (const DriveInfo& d : drives) {
    Json record = Json::object();
    record["path"] = d.path;
    record["label"] = d.label;
    record["total"] = d.total;
    record["free"] = d.free;
    record["removable"] = d.removable;
    record["used"] = d.used.value_or(d.total >= d.free ? d.total - d.free : 0);
    out.push_back(std::move(record));
  }
  return out;
}

Json to_json(const std::optional<std::string>& native_path) {
  if (!native_path) return nullptr;
  return to_wire(*native_path);
}

}  // namespace quillmoor
