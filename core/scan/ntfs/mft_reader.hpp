#pragma once
// Finding a volume's master file table and reading it, record by record,
// in large sequential chunks.
//
// Threads: read_mft starts one helper thread that reads the next chunk from
// the source while the caller's thread handles the previous one. The
// helper owns nothing but the chunk it is filling; the caller's callback
// gets each chunk only after the helper has let go of it, and the helper
// is joined before read_mft returns.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/base/command_error.hpp"
#include "core/scan/ntfs/data_runs.hpp"
#include "core/scan/ntfs/ntfs_boot.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/ntfs/volume_source.hpp"
#include "core/scan/scan_control.hpp"

namespace quillmoor::ntfs {

// A stretch of a stream's bytes as it lies on the volume.
struct ByteExtent {
  std::uint64_t offset = 0;  // on the volume; meaningless for a sparse stretch
  std::uint64_t length = 0;
  bool sparse = false;  // reads as zeros
};

struct MftLayout {
  Geometry geometry;
  // The MFT's bytes from its start, without gaps, in order.
  std::vector<ByteExtent> extents;
  // Records to read: the MFT's length, cut to what its runs cover, to the
  // volume's size and to ScanOptions::max_records.
  std::uint64_t records = 0;
};

// The byte extents of a stream's runs, from VCN 0 on, stopping at the first
// gap, and cut to `length` bytes.
std::vector<ByteExtent> byte_extents(std::vector<DataRun> runs, const Geometry& geometry, std::uint64_t length);

// Reads the boot sector and the MFT's own record (and the extension records
// its attribute list names) to find where the MFT lies. "NOT_NTFS ..." when
// either cannot be trusted, "READ_FAILED ..." when the source fails.
Fallible<MftLayout> locate_mft(VolumeSource& source, const ScanOptions& options);

// Reads `length` bytes of a stream laid out as `extents` into `out`.
// "READ_FAILED ..." when the source fails.
MaybeError read_extents(VolumeSource& source, std::span<const ByteExtent> extents, std::span<std::byte> out);

// Called with consecutive runs of whole records: the first one's number and
// their bytes, which the callback may change (fixups are applied in place).
using RecordChunk = std::function<void(std::uint64_t first_record, std::span<std::byte> bytes)>;

// Reads every record of the MFT in order. Stops with "CANCELLED" once
// `control` is cancelled (checked between chunks) and "READ_FAILED ..."
// when the source fails.
MaybeError read_mft(VolumeSource& source, const MftLayout& layout, ScanControl& control, const RecordChunk& chunk);

}  // namespace quillmoor::ntfs
