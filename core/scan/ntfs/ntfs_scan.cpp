// The whole read of a volume: where its MFT lies, every record digested,
// the tree built from the digests.
//
// Threads: read_mft's two workers (the caller's thread and its helper) run
// `prepare` at once, each on its own chunk and its own Prepared (the
// chunk's digests); `consume`, which alone touches the builder and the
// upcase record, runs in chunk order on one worker at a time. ScanControl's
// counters are atomics read by the progress thread.
#include "core/scan/ntfs/ntfs_scan.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error_codes.hpp"
#include "core/scan/ntfs/mft_reader.hpp"
#include "core/scan/ntfs/mft_record.hpp"
#include "core/scan/ntfs/tree_builder.hpp"
#include "core/scan/ntfs/upcase_table.hpp"

namespace quillmoor::ntfs {
namespace {

constexpr std::uint64_t UPCASE_RECORD = 10;

// The volume's upper-case table, read through record 10's runs. Nothing
// when any of it cannot be trusted: names are then matched exactly.
std::optional<UpcaseTable> read_upcase(VolumeSource& source, const Geometry& geometry,
                                       std::span<const std::byte> record) {
  if (record.empty()) return std::nullopt;
  std::vector<DataRun> runs;
  std::uint64_t size = 0;
  for (const DataExtent& extent : unnamed_data_extents(record)) {
    if (extent.lowest_vcn == 0) size = extent.data_size;
    if (decode_data_runs(extent.pairs, extent.lowest_vcn, geometry.total_clusters, 64, runs)) return std::nullopt;
  }
  if (size < UpcaseTable::BYTES) return std::nullopt;
  const std::vector<ByteExtent> extents = byte_extents(std::move(runs), geometry, UpcaseTable::BYTES);
  std::vector<std::byte> bytes(UpcaseTable::BYTES);
  std::uint64_t covered = 0;
  for (const ByteExtent& e : extents) covered += e.length;
  if (covered < bytes.size() || read_extents(source, extents, bytes)) return std::nullopt;
  return UpcaseTable::from_bytes(bytes);
}

Fallible<VolumeScan> scan(VolumeSource& source, ScanControl& control, const ScanOptions& options) {
  auto located = locate_mft(source, options);
  if (auto* err = std::get_if<CommandError>(&located)) return std::move(*err);
  const MftLayout& layout = std::get<MftLayout>(located);
  const Geometry& geometry = layout.geometry;
  if (control.is_cancelled()) return CommandError{error_code::CANCELLED};

  TreeBuilder builder(layout.records, geometry.serial);
  std::vector<std::byte> upcase_record;
  const std::size_t record_bytes = geometry.bytes_per_record;

  // A chunk's records as prepared by one worker, for the builder to take
  // in turn. The digests' names point into the chunk's bytes, which stay
  // put until the chunk is consumed.
  enum class Kind : std::uint8_t { unwritten, bad, plain, with_list };
  struct Prepared {
    std::vector<RecordDigest> digests;  // reused, so their vectors are too
    std::vector<Kind> kinds;
  };
  Prepared prepared[2];

  auto prepare = [&](unsigned worker, std::uint64_t, std::span<std::byte> bytes) {
    Prepared& p = prepared[worker];
    const std::size_t count = bytes.size() / record_bytes;
    if (p.digests.size() < count) p.digests.resize(count);
    p.kinds.assign(count, Kind::unwritten);
    for (std::size_t i = 0; i < count; ++i) {
      const std::span<std::byte> record = bytes.subspan(i * record_bytes, record_bytes);
      // Never written since the MFT grew: not a damaged record.
      if (record[0] == std::byte{0} && record[1] == std::byte{0} && record[2] == std::byte{0} &&
          record[3] == std::byte{0}) {
        continue;
      }
      RecordDigest& digest = p.digests[i];
      if (!apply_fixups(record, geometry.bytes_per_sector) || digest_record(record, digest) != DigestStatus::ok) {
        p.kinds[i] = Kind::bad;
        continue;
      }
      // Only a file's extension records can change what it shows; a
      // folder's node needs no record of it.
      const bool list = digest.in_use && !digest.directory && digest.base.record == 0 &&
                        (!resident_attribute_list(record).empty() || non_resident_attribute_list(record));
      p.kinds[i] = list ? Kind::with_list : Kind::plain;
    }
  };

  auto consume = [&](unsigned worker, std::uint64_t first, std::span<std::byte> bytes) {
    const Prepared& p = prepared[worker];
    const std::size_t count = bytes.size() / record_bytes;
    std::uint64_t files = 0;
    std::uint64_t dirs = 0;
    std::uint64_t data = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Kind kind = p.kinds[i];
      if (kind == Kind::unwritten) continue;
      if (kind == Kind::bad) {
        builder.add_bad();
        continue;
      }
      const RecordDigest& digest = p.digests[i];
      const std::uint64_t number = first + i;
      if (number == UPCASE_RECORD) {
        const std::span<std::byte> record = bytes.subspan(i * record_bytes, record_bytes);
        upcase_record.assign(record.begin(), record.end());
      }
      builder.add(number, digest, kind == Kind::with_list);
      if (digest.in_use && digest.base.record == 0 && number >= FIRST_USER_RECORD) {
        if (digest.directory) {
          dirs += digest.names.size();
        } else {
          files += digest.names.size();
          if (digest.has_data) data = saturating_add(data, digest.data.size);
        }
      }
    }
    builder.count_read(count);
    builder.read_through(first + count);
    control.files.fetch_add(files, std::memory_order_relaxed);
    control.dirs.fetch_add(dirs, std::memory_order_relaxed);
    control.add_bytes(data);
  };
  if (auto err = read_mft(source, layout, control, ChunkSteps{prepare, consume})) return std::move(*err);

  std::optional<UpcaseTable> upcase;
  bool upcase_read = false;
  auto table = [&]() -> const UpcaseTable* {
    if (!upcase_read) {
      upcase_read = true;
      upcase = read_upcase(source, geometry, upcase_record);
    }
    return upcase ? &*upcase : nullptr;
  };
  auto built = builder.finish(options.root, table);
  if (auto* result = std::get_if<VolumeScan>(&built)) {
    // From here the counters tell what the tree holds, as after a walk.
    control.files.store(result->files, std::memory_order_relaxed);
    control.dirs.store(result->dirs, std::memory_order_relaxed);
    control.bytes.store(result->tree.root().size(), std::memory_order_relaxed);
  }
  return built;
}

}  // namespace

Fallible<VolumeScan> scan_volume(VolumeSource& source, ScanControl& control, const ScanOptions& options) {
  // Nothing thrown inside leaves: a volume that asks for more memory than
  // there is fails like any other, and what was built is freed on the way.
  try {
    return scan(source, control, options);
  } catch (const std::bad_alloc&) {
    return CommandError{error_code::OUT_OF_MEMORY};
  } catch (const std::exception& e) {
    return CommandError{std::string(error_code::READ_FAILED) + " " + e.what()};
  }
}

}  // namespace quillmoor::ntfs
