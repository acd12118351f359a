#pragma once
// The one order of a folder's children: largest first, and equal sizes by
// name, byte for byte. Listing order and the walk's timing differ from run to
// run; with ties broken by name the same tree always gives the same lists,
// tops and views, whether it was scanned or read from a file.
#include "core/scan/scan_node.hpp"

namespace quillmoor {

// Strict weak order for std::sort: `a` goes before `b`.
inline bool larger_first(const ScanNode& a, const ScanNode& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a.name() < b.name();  // string_view compares bytes as unsigned chars
}

}  // namespace quillmoor
