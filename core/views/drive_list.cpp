/*
 * Turns drive records into a JSON array in the order given.
 */
#include "core/views/drive_list.hpp"

namespace quillmoor {

Json drives_to_json(const std::vector<DriveInfo>& drives) {
  Json out = Json::array();
  for (const DriveInfo& d : drives) {
    Json record = Json::object();
    record["path"] = d.path;
    record["label"] = d.label;
    record["total"] = d.total;
    record["free"] = d.free;
    record["removable"] = d.removable;
    // The subtraction needs total to be at least free, or the unsigned result would wrap.
    record["used"] = d.used.value_or(d.total >= d.free ? d.total - d.free : 0);
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace quillmoor
