#include "core/scan/ntfs/mft_reader.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/sized_thread.hpp"
#include "core/scan/ntfs/mft_record.hpp"

namespace quillmoor::ntfs {
namespace {

// Large enough that a read costs little besides copying its bytes, small
// enough that a chunk is still in its core's cache when it is digested
// after the read, and that the workers' two cost nothing next to the tree.
constexpr std::size_t CHUNK_BYTES = std::size_t{256} << 10;
constexpr std::size_t WORKER_STACK = 256 * 1024;
// Chunk buffers start on the largest sector size's boundary: a volume
// opened for unbuffered reads then reads into them directly rather than
// through a bounce buffer and a copy.
constexpr std::align_val_t SECTOR_ALIGNED{4096};
// The most of an attribute list in clusters read to find the MFT's extents.
constexpr std::uint64_t MAX_ATTRIBUTE_LIST = 4 << 20;
// The most extension records of the MFT read: each holds a few hundred
// runs, and an MFT of even billions of records has far fewer.
constexpr std::size_t MAX_MFT_EXTENSIONS = 4096;

struct AlignedFree {
  void operator()(std::byte* bytes) const noexcept { ::operator delete[](bytes, SECTOR_ALIGNED); }
};
using ChunkBuffer = std::unique_ptr<std::byte[], AlignedFree>;

CommandError not_ntfs(const std::string& why) { return CommandError{std::string(error_code::NOT_NTFS) + " " + why}; }
CommandError read_failed(const std::string& why) {
  return CommandError{std::string(error_code::READ_FAILED) + " " + why};
}

// Reads one MFT record by number through the extents known so far (an
// extension record of the MFT lies in its first extents). Nothing when the
// extents do not cover it.
std::optional<MaybeError> read_record(VolumeSource& source, std::span<const ByteExtent> extents, std::uint64_t record,
                                      std::span<std::byte> out) {
  const std::uint64_t size = out.size();
  if (record > UINT64_MAX / size) return std::nullopt;
  std::uint64_t covered = 0;
  for (const ByteExtent& e : extents) covered += e.length;
  if (record * size > covered || size > covered - record * size) return std::nullopt;
  // The record may straddle two extents when clusters are smaller than it.
  std::uint64_t skip = record * size;
  std::vector<ByteExtent> part;
  std::uint64_t want = size;
  for (const ByteExtent& e : extents) {
    if (want == 0) break;
    if (skip >= e.length) {
      skip -= e.length;
      continue;
    }
    const std::uint64_t take = std::min(e.length - skip, want);
    part.push_back({e.offset + skip, take, e.sparse});
    want -= take;
    skip = 0;
  }
  return read_extents(source, part, out);
}

}  // namespace

std::vector<ByteExtent> byte_extents(std::vector<DataRun> runs, const Geometry& geometry, std::uint64_t length) {
  std::sort(runs.begin(), runs.end(), [](const DataRun& a, const DataRun& b) { return a.vcn < b.vcn; });
  std::vector<ByteExtent> out;
  const std::uint64_t cluster = geometry.bytes_per_cluster;
  std::uint64_t next_vcn = 0;
  std::uint64_t total = 0;
  for (const DataRun& run : runs) {
    if (total >= length) break;
    // A gap or an overlap: what follows cannot be placed.
    if (run.vcn != next_vcn) break;
    // decode_data_runs keeps a run with clusters inside the volume, but a
    // hole may claim any length: its bytes are not multiplied out past what
    // is still wanted.
    const std::uint64_t left = length - total;
    const std::uint64_t bytes = run.length > left / cluster ? left : run.length * cluster;
    out.push_back({run.sparse ? 0 : run.lcn * cluster, bytes, run.sparse});
    total += bytes;
    next_vcn = run.vcn + run.length;
  }
  return out;
}

MaybeError read_extents(VolumeSource& source, std::span<const ByteExtent> extents, std::span<std::byte> out) {
  std::size_t done = 0;
  for (const ByteExtent& e : extents) {
    if (done == out.size()) break;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(e.length, out.size() - done));
    std::span<std::byte> part = out.subspan(done, take);
    if (e.sparse) {
      std::memset(part.data(), 0, part.size());
    } else if (auto err = source.read_at(e.offset, part)) {
      return read_failed(err->text);
    }
    done += take;
  }
  if (done < out.size()) std::memset(out.data() + done, 0, out.size() - done);
  return std::nullopt;
}

Fallible<MftLayout> locate_mft(VolumeSource& source, const ScanOptions& options) {
  MftLayout layout;
  std::vector<std::byte> sector(512);
  if (source.size() < sector.size()) return not_ntfs("the volume is smaller than a boot sector");
  if (auto err = source.read_at(0, sector)) return read_failed(err->text);
  auto geometry = parse_boot_sector(sector, source.size());
  if (auto* err = std::get_if<CommandError>(&geometry)) return not_ntfs(err->text);
  layout.geometry = std::get<Geometry>(geometry);
  const Geometry& g = layout.geometry;

  std::vector<std::byte> record(g.bytes_per_record);
  const std::uint64_t mft_offset = g.mft_cluster * g.bytes_per_cluster;
  if (mft_offset > source.size() || record.size() > source.size() - mft_offset) {
    return not_ntfs("the MFT starts past the end of the volume");
  }
  if (auto err = source.read_at(mft_offset, record)) return read_failed(err->text);
  if (!apply_fixups(record, g.bytes_per_sector)) return not_ntfs("the MFT's own record is damaged");
  RecordDigest digest;
  if (digest_record(record, digest) != DigestStatus::ok || !digest.in_use || digest.base.record != 0 ||
      digest.base.sequence != 0) {
    return not_ntfs("the MFT's own record is damaged");
  }
  const std::uint16_t mft_sequence = digest.sequence;

  std::vector<DataRun> runs;
  std::optional<std::uint64_t> data_size;
  auto add_extents = [&](std::span<const std::byte> rec) -> MaybeError {
    for (const DataExtent& extent : unnamed_data_extents(rec)) {
      if (extent.lowest_vcn == 0) data_size = extent.data_size;
      if (auto err = decode_data_runs(extent.pairs, extent.lowest_vcn, g.total_clusters, options.max_mft_runs, runs)) {
        return not_ntfs("the MFT's runs: " + err->text);
      }
    }
    return std::nullopt;
  };
  if (auto err = add_extents(record)) return *err;
  if (!data_size) return not_ntfs("the MFT's own record has no data");

  // A fragmented MFT keeps the runs that do not fit in its own record in
  // extension records its attribute list names; those lie in the first
  // runs, which are known by now. Each is read once, so a list that names
  // a record twice, or record 0 itself, goes nowhere.
  std::vector<std::byte> kept_list;
  std::span<const std::byte> list = resident_attribute_list(record);
  if (list.empty()) {
    if (auto outside = non_resident_attribute_list(record)) {
      // A list in clusters (as ntfs-3g keeps the MFT's): bounded, since an
      // entry takes at least 32 bytes and the MFT has at most max_mft_runs
      // extents worth naming.
      std::vector<DataRun> list_runs;
      const std::uint64_t length = std::min<std::uint64_t>(outside->data_size, MAX_ATTRIBUTE_LIST);
      if (!decode_data_runs(outside->pairs, 0, g.total_clusters, options.max_mft_runs, list_runs)) {
        const std::vector<ByteExtent> where = byte_extents(std::move(list_runs), g, length);
        std::uint64_t covered = 0;
        for (const ByteExtent& e : where) covered += e.length;
        kept_list.resize(static_cast<std::size_t>(covered));
        if (auto err = read_extents(source, where, kept_list)) return *err;
        list = kept_list;
      }
    }
  }
  const std::vector<FileReference> named = data_extent_records(list);
  std::unordered_set<std::uint64_t> seen{MFT_RECORD};
  std::vector<ByteExtent> known;
  std::size_t known_runs = 0;
  std::vector<std::byte> extension(g.bytes_per_record);
  for (const FileReference& ref : named) {
    // Each record once (a list may name one again, or record 0 itself),
    // and no more of them than a real MFT could need.
    if (seen.size() > MAX_MFT_EXTENSIONS) break;
    if (!seen.insert(ref.record).second) continue;
    if (known.empty() || runs.size() != known_runs) {
      known = byte_extents(runs, g, *data_size);
      known_runs = runs.size();
    }
    auto read = read_record(source, known, ref.record, extension);
    if (!read) continue;
    if (*read) return **read;
    if (!apply_fixups(extension, g.bytes_per_sector)) continue;
    if (digest_record(extension, digest) != DigestStatus::ok || !digest.in_use || digest.base.record != MFT_RECORD ||
        digest.base.sequence != mft_sequence || digest.sequence != ref.sequence) {
      continue;
    }
    if (auto err = add_extents(extension)) return *err;
  }

  // The MFT cannot be larger than the volume that holds it, whatever its
  // header or its runs say.
  const std::uint64_t length = std::min(*data_size, source.size());
  layout.extents = byte_extents(std::move(runs), g, length);
  std::uint64_t covered = 0;
  for (const ByteExtent& e : layout.extents) covered += e.length;
  layout.records = std::min(covered / g.bytes_per_record, options.max_records);
  if (layout.records <= ROOT_RECORD) return not_ntfs("the MFT is too short to hold the root folder");
  return layout;
}

MaybeError read_mft(VolumeSource& source, const MftLayout& layout, ScanControl& control, const ChunkSteps& steps) {
  const std::uint64_t record_bytes = layout.geometry.bytes_per_record;
  const std::uint64_t per_chunk = std::max<std::uint64_t>(1, CHUNK_BYTES / record_bytes);
  const std::uint64_t chunks = (layout.records + per_chunk - 1) / per_chunk;

  // The stretch of extents for chunk `k`, read into the start of `buffer`
  // (made on first use, room for a whole chunk), which `bytes` then views.
  auto fill = [&](std::uint64_t k, ChunkBuffer& buffer, std::span<std::byte>& bytes) -> MaybeError {
    const std::uint64_t first = k * per_chunk;
    const std::uint64_t count = std::min(per_chunk, layout.records - first);
    if (!buffer) {
      buffer.reset(new (SECTOR_ALIGNED) std::byte[static_cast<std::size_t>(per_chunk * record_bytes)]);
    }
    bytes = {buffer.get(), static_cast<std::size_t>(count * record_bytes)};
    std::uint64_t skip = first * record_bytes;
    std::vector<ByteExtent> part;
    std::uint64_t want = bytes.size();
    for (const ByteExtent& e : layout.extents) {
      if (want == 0) break;
      if (skip >= e.length) {
        skip -= e.length;
        continue;
      }
      const std::uint64_t take = std::min(e.length - skip, want);
      part.push_back({e.sparse ? 0 : e.offset + skip, take, e.sparse});
      want -= take;
      skip = 0;
    }
    return read_extents(source, part, bytes);
  };

  // Shared by the workers, under `lock`.
  std::mutex lock;
  std::condition_variable turn_changed;
  std::uint64_t turn = 0;  // the chunk to consume next
  bool stop = false;       // an error, a cancel or a throw: both workers end
  MaybeError result;
  std::exception_ptr thrown;

  auto halt = [&](MaybeError err, std::exception_ptr caught) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (!stop) {
        result = std::move(err);
        thrown = std::move(caught);
        stop = true;
      }
    }
    turn_changed.notify_all();
  };
  // Worker `worker` takes chunks worker, worker + stride, ... Its buffer is
  // its own; a chunk's bytes stay in it from prepare to consume.
  auto work = [&](unsigned worker, std::uint64_t stride) {
    ChunkBuffer buffer;
    std::span<std::byte> bytes;
    for (std::uint64_t k = worker; k < chunks; k += stride) {
      MaybeError err;
      try {
        if (control.is_cancelled()) {
          err = CommandError{error_code::CANCELLED};
        } else if (!(err = fill(k, buffer, bytes))) {
          steps.prepare(worker, k * per_chunk, bytes);
        }
      } catch (...) {
        halt(std::nullopt, std::current_exception());
        return;
      }
      {
        std::unique_lock<std::mutex> hold(lock);
        turn_changed.wait(hold, [&] { return stop || turn == k; });
        if (stop) return;
      }
      // An error counts only in its turn: every chunk before it has been
      // consumed, as when reading alone.
      if (err) {
        halt(std::move(err), nullptr);
        return;
      }
      try {
        steps.consume(worker, k * per_chunk, bytes);
      } catch (...) {
        halt(std::nullopt, std::current_exception());
        return;
      }
      {
        const std::lock_guard<std::mutex> hold(lock);
        ++turn;
      }
      turn_changed.notify_all();
    }
  };

  {
    SizedThread helper(WORKER_STACK, [&] { work(1, 2); });
    // No thread to be had: the caller's takes every chunk.
    work(0, helper.started() ? 2 : 1);
  }
  if (thrown) std::rethrow_exception(thrown);
  if (!result && control.is_cancelled()) result = CommandError{error_code::CANCELLED};
  return result;
}

}  // namespace quillmoor::ntfs
