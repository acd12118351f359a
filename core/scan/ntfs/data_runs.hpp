#pragma once
// A non-resident attribute's mapping pairs: where its clusters lie on the
// volume, run by run.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/command_error.hpp"

namespace quillmoor::ntfs {

struct DataRun {
  std::uint64_t vcn = 0;     // the first cluster of the attribute this run holds
  std::uint64_t lcn = 0;     // where it lies on the volume (0 for a sparse run)
  std::uint64_t length = 0;  // clusters, > 0
  bool sparse = false;       // no clusters on disk: reads as zeros
  bool operator==(const DataRun&) const = default;
};

// Decodes a mapping-pairs array starting at `first_vcn` (the attribute
// extent's lowest VCN), appending to `out`. Refused ("bad data runs: <why>")
// when a run lies outside the volume's `total_clusters`, a number overflows,
// a header claims more bytes than `pairs` holds, or `out` would exceed
// `max_runs` runs; `out` may then hold the runs decoded before the fault.
MaybeError decode_data_runs(std::span<const std::byte> pairs, std::uint64_t first_vcn, std::uint64_t total_clusters,
                            std::size_t max_runs, std::vector<DataRun>& out);

}  // namespace quillmoor::ntfs
