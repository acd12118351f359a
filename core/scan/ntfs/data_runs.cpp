#include "core/scan/ntfs/data_runs.hpp"

#include <string>

namespace quillmoor::ntfs {
namespace {

// The caller adds the code: runs are decoded for the MFT and for other
// files alike, and only it knows what the fault costs.
CommandError bad_runs(const char* why) { return CommandError{std::string("bad data runs: ") + why}; }

// A field of 1..8 little-endian bytes, sign-extended when `is_signed`.
std::uint64_t read_field(const std::byte* p, unsigned bytes, bool is_signed) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= std::to_integer<std::uint64_t>(p[i]) << (8 * i);
  if (is_signed && bytes < 8 && (std::to_integer<unsigned>(p[bytes - 1]) & 0x80) != 0) {
    v |= ~std::uint64_t{0} << (8 * bytes);
  }
  return v;
}

}  // namespace

MaybeError decode_data_runs(std::span<const std::byte> pairs, std::uint64_t first_vcn, std::uint64_t total_clusters,
                            std::size_t max_runs, std::vector<DataRun>& out) {
  std::uint64_t vcn = first_vcn;
  // The running cluster number each run's offset is relative to; kept
  // signed-free by checking every step against the volume.
  std::uint64_t lcn = 0;
  std::size_t pos = 0;
  // The array ends at a zero header; an array cut off by the end of its
  // attribute ends there too.
  while (pos < pairs.size()) {
    const unsigned header = std::to_integer<unsigned>(pairs[pos]);
    if (header == 0) break;
    const unsigned length_bytes = header & 0x0F;
    const unsigned offset_bytes = header >> 4;
    if (length_bytes == 0 || length_bytes > 8 || offset_bytes > 8) return bad_runs("impossible run header");
    if (pairs.size() - pos - 1 < length_bytes + offset_bytes) return bad_runs("a run is cut off");
    const std::byte* field = pairs.data() + pos + 1;
    pos += 1 + length_bytes + offset_bytes;

    const std::uint64_t length = read_field(field, length_bytes, false);
    if (length == 0) return bad_runs("a run of no clusters");
    if (length > ~std::uint64_t{0} - vcn) return bad_runs("the runs' clusters overflow");
    DataRun run{.vcn = vcn, .lcn = 0, .length = length, .sparse = offset_bytes == 0};
    if (!run.sparse) {
      const auto delta = static_cast<std::int64_t>(read_field(field + length_bytes, offset_bytes, true));
      // Both the start and the end must lie on the volume; `lcn` stays below
      // `total_clusters`, so the arithmetic cannot wrap.
      if (delta < 0 ? static_cast<std::uint64_t>(-(delta + 1)) >= lcn
                    : static_cast<std::uint64_t>(delta) >= total_clusters - lcn) {
        return bad_runs("a run starts outside the volume");
      }
      lcn = delta < 0 ? lcn - static_cast<std::uint64_t>(-(delta + 1)) - 1 : lcn + static_cast<std::uint64_t>(delta);
      if (length > total_clusters - lcn) return bad_runs("a run ends outside the volume");
      run.lcn = lcn;
    }
    if (out.size() >= max_runs) return bad_runs("too many runs");
    out.push_back(run);
    vcn += length;
  }
  return std::nullopt;
}

}  // namespace quillmoor::ntfs
