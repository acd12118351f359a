// Reads each input as a scan file through the same path a file on disk
// takes: sniffed for gzip or zstd, decompressed, parsed into a tree. Any
// input must end in a tree or in a BAD_SCAN_FILE answer; a tree must hold
// its own totals (a folder's sizes are the sums of its entries', saturating,
// its children largest first).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "core/scan/child_order.hpp"
#include "core/scan/memory_source.hpp"
#include "core/scan/scan_file_import.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace quillmoor;

// Iterative, like the importer: a deep tree must not overflow this stack.
void check_totals(const ScanNode& root) {
  std::vector<const ScanNode*> pending{&root};
  while (!pending.empty()) {
    const ScanNode* node = pending.back();
    pending.pop_back();
    if (!node->is_dir()) {
      FUZZ_CHECK(node->children().empty());
      continue;
    }
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    const ScanNode* previous = nullptr;
    for (const ScanNode& child : node->children()) {
      size = saturating_add(size, child.size());
      disk = saturating_add(disk, child.disk_size());
      if (previous != nullptr) FUZZ_CHECK(!larger_first(child, *previous));
      previous = &child;
      pending.push_back(&child);
    }
    FUZZ_CHECK(node->size() == size);
    FUZZ_CHECK(node->disk_size() == disk);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small budget, so a bomb meets the import's own limits (and their
  // refusal is what is checked) long before the fuzzer's memory limit.
  const ImportBudget budget{.max_entries = 100'000, .max_decompressed_bytes = std::uint64_t{64} << 20};
  ScanControl control;
  Fallible<ImportedScan> result = import_raw_scan_file(
      std::make_unique<MemorySource>(std::string_view(reinterpret_cast<const char*>(data), size)), control, budget);
  if (const auto* error = std::get_if<CommandError>(&result)) {
    FUZZ_CHECK(error->text.starts_with("BAD_SCAN_FILE: "));
    return 0;
  }
  const ImportedScan& scan = std::get<ImportedScan>(result);
  FUZZ_CHECK(!scan.root_path.empty());
  check_totals(scan.tree.root());
  return 0;
}
