// Reads each input as a scan file through the same path a file on disk
// takes: sniffed for gzip or zstd, decompressed, parsed into a tree. Any
// input must end in a tree or in a BAD_SCAN_FILE answer; a tree must hold
// its own totals (a folder's sizes are the sums of its entries', saturating,
// its children largest first).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "core/scan/compressed_stream.hpp"
#include "core/scan/scan_file_import.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace quillmoor;

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size());
    if (n > 0) std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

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
      if (previous != nullptr) FUZZ_CHECK(previous->size() >= child.size());
      previous = &child;
      pending.push_back(&child);
    }
    FUZZ_CHECK(node->size() == size);
    FUZZ_CHECK(node->disk_size() == disk);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<ByteSource> source =
      decompressing(std::make_unique<MemorySource>(std::string_view(reinterpret_cast<const char*>(data), size)));
  ScanControl control;
  Fallible<ImportedScan> result = import_scan_file(*source, control);
  if (const auto* error = std::get_if<CommandError>(&result)) {
    FUZZ_CHECK(error->text.starts_with("BAD_SCAN_FILE: "));
    return 0;
  }
  const ImportedScan& scan = std::get<ImportedScan>(result);
  FUZZ_CHECK(!scan.root_path.empty());
  check_totals(scan.tree.root());
  return 0;
}
