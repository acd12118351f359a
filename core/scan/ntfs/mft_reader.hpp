#pragma once
// Finding a volume's master file table and reading it, record by record,
// in large sequential chunks.
//
// Threads: read_mft works on two threads, the caller's and one helper it
// starts and joins before returning. Each is a worker with a chunk buffer
// of its own and takes every other chunk: it reads the chunk and prepares
// it (fixups, digests) at the same time as the other worker does the same
// with the next one, then waits for its turn to consume it. Turns go in
// chunk order and one at a time, so what consume touches (the tree being
// built) is used by one thread at a time, handed over under a lock. Reading
// and preparing take most of the time, and they run on both cores.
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

// What read_mft does with each chunk of consecutive whole records.
// `worker` is 0 or 1: each worker's state is its own.
struct ChunkSteps {
  // Runs on both workers at once, so it touches only the state of
  // `worker`: given the first record's number and the records' bytes, which
  // it may change (fixups are applied in place).
  std::function<void(unsigned worker, std::uint64_t first_record, std::span<std::byte> bytes)> prepare;
  // Runs one at a time, in chunk order, right after the same worker's
  // prepare of the chunk; the chunk's bytes are unchanged since.
  std::function<void(unsigned worker, std::uint64_t first_record, std::span<std::byte> bytes)> consume;
};

// Reads every record of the MFT, chunk by chunk, consumed in order. Stops
// with "CANCELLED" once `control` is cancelled (checked between chunks) and
// "READ_FAILED ..." when the source fails. What a step throws is thrown
// from here once both workers have stopped.
MaybeError read_mft(VolumeSource& source, const MftLayout& layout, ScanControl& control, const ChunkSteps& steps);

}  // namespace quillmoor::ntfs
