/*
 * Builds the JSON records the page receives, one overload for each kind of result. Keys come out
 * in the order they are assigned, so moving an assignment changes the written text. The path of a
 * finished scan and the initial path go through to_wire here, while views and drives are written
 * with the texts they already hold.
 */
#include "commands/wire_protocol.hpp"

namespace quillmoor {

namespace key = wire::key;

namespace {

const char* method_name(ScanMethod method) { return method == ScanMethod::ntfs ? "ntfs" : "walk"; }

}  // namespace

Json to_json(const ScanProgress& progress) {
  Json out = Json::object();
  out[key::scan_progress::files] = progress.files;
  out[key::scan_progress::dirs] = progress.dirs;
  out[key::scan_progress::bytes] = progress.bytes;
  out[key::scan_progress::scan] = progress.scan;
  return out;
}

Json to_json(const ScanDone& done) {
  Json out = Json::object();
  out[key::scan_done::path] = to_wire(done.path.bytes());
  out[key::scan_done::size] = done.size;
  out[key::scan_done::files] = done.files;
  out[key::scan_done::dirs] = done.dirs;
  out[key::scan_done::ms] = done.ms;
  out[key::scan_done::cancelled] = done.cancelled;
  out[key::scan_done::unreadable] = done.unreadable;
  out[key::scan_done::scan] = done.scan;
  out[key::scan_done::disk_size] = done.disk_size;
  // Present only after a failure, and then between disk_size and disk_estimated, so a reader
  // cannot count on the positions after it.
  if (!done.error.empty()) out[key::scan_done::error] = done.error;
  out[key::scan_done::disk_estimated] = done.disk_estimated;
  out[key::scan_done::placeholders] = done.placeholders;
  out[key::scan_done::method] = method_name(done.method);
  return out;
}

Json to_imported_json(const ScanDone& done) {
  Json out = to_json(done);
  // A scan file was made by some other program in some way of its own: an
  // import says how it was read only when it read a volume itself.
  if (done.method == ScanMethod::walk) out.erase(key::scan_done::method);
  // Assigned after the erase, so it is the last key whether or not method stayed.
  out[key::scan_done::imported] = true;
  return out;
}

// Recurses once per level, so stack use grows with the view's depth. A node without children still
// gets an empty array.
Json to_json(const ViewNode& view) {
  Json children = Json::array();
  for (const ViewNode& child : view.children) children.push_back(to_json(child));
  Json out = Json::object();
  out[key::view_node::name] = view.display_name;
  out[key::view_node::path] = view.wire_path;
  out[key::view_node::size] = view.size;
  out[key::view_node::dir] = view.dir;
  out[key::view_node::merged] = view.merged;
  out[key::view_node::children] = std::move(children);
  return out;
}

Json to_json(const std::vector<DriveInfo>& drives) {
  Json out = Json::array();
  for (const DriveInfo& d : drives) {
    Json record = Json::object();
    record[key::drive::path] = d.path;
    record[key::drive::label] = d.label;
    record[key::drive::total] = d.total;
    record[key::drive::free] = d.free;
    record[key::drive::removable] = d.removable;
    // A reported figure wins over the difference: total 10 and free 4 give 6, or 5 if 5 was
    // reported. Free above total gives 0.
    record[key::drive::used] = d.used.value_or(d.total >= d.free ? d.total - d.free : 0);
    out.push_back(std::move(record));
  }
  return out;
}

Json to_json(const std::optional<std::string>& native_path) {
  // Only an absent path becomes null; an empty one stays a string.
  if (!native_path) return nullptr;
  return to_wire(*native_path);
}

}  // namespace quillmoor
