/*
 * Adds decompression to a byte source and compression to a byte sink by wrapping each in another
 * object with the same interface. On the way in, decompressing() peeks at the first bytes, picks a
 * decoder by them and hands it the peeked source, which replays those bytes before the rest. On
 * the way out, compressing() picks by kind, and finish() must follow the last write, since the
 * encoders hold data back until then. Each wrapper owns the stream beneath it, and errors from
 * below pass up unchanged.
 */
#include "core/scan/compressed_stream.hpp"

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;
// The smallest window the zstd format has (1 KiB).
constexpr int ZSTD_WINDOW_LOG_MIN = 10;
// `zstd --long=31`: the largest window the format's reference decoder writes.
constexpr int ZSTD_WINDOW_LOG_MAX_ACCEPTED = 31;

// The first bytes of `raw`, read ahead to look for a magic number, then
// handed out again before the rest.
class PeekedSource : public ByteSource {
 public:
  explicit PeekedSource(std::unique_ptr<ByteSource> raw) : raw_(std::move(raw)) {}

  // Reads until `count` bytes are held or the source ends.
  MaybeError peek(std::size_t count) {
    // The raw source may return less than asked, so this repeats until enough is held. A source
    // that ends sooner is no error: held() is then just shorter than `count`.
    while (held_.size() < count) {
      char buffer[16];
      auto got = raw_->read(buffer, std::min(sizeof buffer, count - held_.size()));
      if (auto* err = std::get_if<CommandError>(&got)) return std::move(*err);
      if (std::get<std::size_t>(got) == 0) break;
      held_.append(buffer, std::get<std::size_t>(got));
    }
    return std::nullopt;
  }
  std::string_view held() const { return held_; }

  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    // Held bytes go out alone, even when `capacity` has room for more, so a caller can get a short
    // read here. Only when all of them are handed out does reading pass to `raw_`.
    if (offset_ < held_.size()) {
      const std::size_t n = std::min(capacity, held_.size() - offset_);
      std::memcpy(buffer, held_.data() + offset_, n);
      offset_ += n;
      return n;
    }
    return raw_->read(buffer, capacity);
  }

 private:
  std::unique_ptr<ByteSource> raw_;
  std::string held_;
  std::size_t offset_ = 0;
};

// A source whose first read fails (the peek at its magic number did).
class FailedSource : public ByteSource {
 public:
  explicit FailedSource(CommandError error) : error_(std::move(error)) {}
  // The error is copied out, not moved, so a repeated read fails with the same text.
  Fallible<std::size_t> read(char*, std::size_t) override { return error_; }

 private:
  CommandError error_;
};

// For example, "the gzip data ends early" with offset 120 gives "the gzip data ends early at
// compressed byte 120".
std::string at_compressed(std::string reason, std::uint64_t offset) {
  return std::move(reason) + " at compressed byte " + std::to_string(offset);
}

class GzipSource : public ByteSource {
 public:
  explicit GzipSource(std::unique_ptr<ByteSource> raw) : raw_(std::move(raw)), in_(CHUNK) {
    // 15 + 32: any window size, gzip or zlib header detected.
    ok_ = inflateInit2(&z_, 15 + 32) == Z_OK;
  }
  // The zlib state belongs to this one object and must be ended once, so copying is ruled out.
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;
  ~GzipSource() override {
    if (ok_) inflateEnd(&z_);
  }

  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (!ok_) return CommandError{"the gzip decompressor could not start"};
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    // Capped at CHUNK so that the size fits zlib's uInt. The same expression is used again below
    // to tell how much was produced: with a capacity of 1 MiB the cap is 65536, and 60000 left
    // over means 5536 bytes came out.
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, CHUNK));
    while (z_.avail_out != 0) {
      if (z_.avail_in == 0 && !raw_ended_) {
        auto got = raw_->read(reinterpret_cast<char*>(in_.data()), in_.size());
        if (auto* err = std::get_if<CommandError>(&got)) return std::move(*err);
        z_.next_in = in_.data();
        z_.avail_in = static_cast<uInt>(std::get<std::size_t>(got));
        // A read of zero bytes marks the end of the raw source, which is not read again after
        // that.
        raw_ended_ = z_.avail_in == 0;
        fed_ += z_.avail_in;
      }
      if (z_.avail_in == 0 && raw_ended_) {
        // Input may run out only between members; inside one, the trailer or some data is still
        // owed.
        if (!member_ended_) return CommandError{at_compressed("the gzip data ends early", fed_)};
        break;
      }
      if (member_ended_) {
        // Tools that write to tapes and fixed-size blocks pad a gzip file
        // with zeros; anything after the zeros is not gzip's.
        if (padded_ || *z_.next_in == 0) {
          // Remembered across refills and calls, because the padding can be longer than one input
          // buffer. Once it is set, no further member is accepted.
          padded_ = true;
          while (z_.avail_in != 0 && *z_.next_in == 0) {
            ++z_.next_in;
            --z_.avail_in;
          }
          if (z_.avail_in != 0)
            return CommandError{at_compressed("bytes follow the gzip data's zero padding", offset())};
          continue;
        }
        // Another gzip member follows (files joined with cat).
        inflateReset(&z_);
        // inflateReset leaves next_in and avail_in alone, so the new member starts at the byte
        // after the last one. Bytes that are no valid header make inflate fail below as corrupt
        // data.
        member_ended_ = false;
      }
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        // The end is only noted here. What follows is judged on the next pass, or on the next read
        // if this call already produced output.
        member_ended_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return CommandError{at_compressed(
            std::string("the gzip data is corrupt") + (z_.msg ? std::string(" (") + z_.msg + ")" : ""), offset())};
      }
      if (z_.avail_out != static_cast<uInt>(std::min<std::size_t>(capacity, CHUNK))) break;  // hand out what came
    }
    return std::min<std::size_t>(capacity, CHUNK) - z_.avail_out;
  }

 private:
  // Where the decompressor has read up to in the compressed input.
  std::uint64_t offset() const { return fed_ - z_.avail_in; }

  std::unique_ptr<ByteSource> raw_;
  std::vector<Bytef> in_;
  z_stream z_{};
  std::uint64_t fed_ = 0;  // compressed bytes read from raw_
  bool ok_ = false;
  bool raw_ended_ = false;
  bool member_ended_ = false;
  bool padded_ = false;
};

class ZstdSource : public ByteSource {
 public:
  ZstdSource(std::unique_ptr<ByteSource> raw, int window_log_max)
      : raw_(std::move(raw)), in_(ZSTD_DStreamInSize()), window_log_max_(window_log_max) {
    // The decoder's own default limit is lower than the largest window accepted here, so it is set
    // explicitly. If the setting is refused the context is dropped, and every read then reports
    // that it could not start.
    if (ctx_ != nullptr && ZSTD_isError(ZSTD_DCtx_setParameter(ctx_, ZSTD_d_windowLogMax, window_log_max))) {
      ZSTD_freeDCtx(ctx_);
      ctx_ = nullptr;
    }
  }
  ZstdSource(const ZstdSource&) = delete;
  ZstdSource& operator=(const ZstdSource&) = delete;
  ~ZstdSource() override { ZSTD_freeDCtx(ctx_); }

  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (ctx_ == nullptr) return CommandError{"the zstd decompressor could not start"};
    ZSTD_outBuffer out{buffer, capacity, 0};
    // One call may only take in header bytes and yield nothing. Returning 0 then would look like
    // the end of the data, so the loop goes on until there is output, a clean end or an error.
    while (out.pos == 0) {
      if (input_.pos == input_.size && !raw_ended_) {
        // The used-up buffer is added before it is replaced, which keeps `fed_ + input_.pos` an
        // absolute position in the compressed data.
        fed_ += input_.size;
        auto got = raw_->read(in_.data(), in_.size());
        if (auto* err = std::get_if<CommandError>(&got)) return std::move(*err);
        input_ = ZSTD_inBuffer{in_.data(), std::get<std::size_t>(got), 0};
        raw_ended_ = input_.size == 0;
      }
      if (input_.pos == input_.size && raw_ended_ && frame_ended_) break;  // a clean end
      const std::size_t consumed = input_.pos;
      const std::size_t hint = ZSTD_decompressStream(ctx_, &out, &input_);
      if (ZSTD_isError(hint)) {
        if (ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge) {
          // The shift turns the window into MiB: a log of 27 gives 2^27 >> 20 = 128.
          return CommandError{at_compressed("the zstd data needs a window larger than " +
                                                std::to_string((std::uint64_t{1} << window_log_max_) >> 20) +
                                                " MiB, more than the limit on decompressed bytes allows",
                                            fed_ + input_.pos)};
        }
        return CommandError{at_compressed(std::string("the zstd data is corrupt (") + ZSTD_getErrorName(hint) + ")",
                                          fed_ + input_.pos)};
      }
      // Zero means the frame is fully decoded and flushed. After the raw end the decoder may still
      // hold output, so it is called with empty input until this turns true or it stops making
      // progress.
      frame_ended_ = hint == 0;
      // Nothing more will come in, and the decoder is stuck mid-frame.
      if (raw_ended_ && input_.pos == consumed && out.pos == 0) {
        return CommandError{at_compressed("the zstd data ends early", fed_ + input_.pos)};
      }
    }
    return out.pos;
  }

 private:
  std::unique_ptr<ByteSource> raw_;
  std::vector<char> in_;
  ZSTD_DCtx* ctx_ = ZSTD_createDCtx();
  ZSTD_inBuffer input_{nullptr, 0, 0};
  std::uint64_t fed_ = 0;  // compressed bytes read before input_'s
  int window_log_max_;
  bool raw_ended_ = false;
  // Starts true so that a source ending before any frame has begun is a clean end.
  bool frame_ended_ = true;
};

class GzipSink : public ByteSink {
 public:
  explicit GzipSink(std::unique_ptr<ByteSink> raw) : raw_(std::move(raw)), out_(CHUNK) {
    // 15 + 16: a gzip header and trailer around the deflate data.
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;
  // Frees the state without flushing: a sink destroyed before finish() leaves the stream without
  // its end.
  ~GzipSink() override {
    if (ok_) deflateEnd(&z_);
  }
  MaybeError write(std::string_view bytes) override { return pump(bytes, Z_NO_FLUSH); }
  MaybeError finish() override {
    // The trailer has to reach `raw_` before `raw_` itself is finished; if compression fails,
    // `raw_` is left unfinished.
    if (auto err = pump({}, Z_FINISH)) return err;
    return raw_->finish();
  }

 private:
  MaybeError pump(std::string_view bytes, int flush) {
    if (!ok_) return CommandError{"the gzip compressor could not start"};
    // zlib declares next_in as non-const but only reads from it, so the cast does not expose the
    // caller's bytes to change.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      const int status = deflate(&z_, flush);
      const std::size_t made = out_.size() - z_.avail_out;
      if (made != 0) {
        if (auto err = raw_->write({reinterpret_cast<const char*>(out_.data()), made})) return err;
      }
      if (status == Z_STREAM_END) return std::nullopt;
      // Z_BUF_ERROR only says that no progress was possible, as with an empty write or when an
      // earlier pass had already emptied the compressor.
      if (status != Z_OK && status != Z_BUF_ERROR) return CommandError{"gzip compression failed"};
      // A completely filled output buffer may mean more is waiting, so another pass is made. With
      // Z_FINISH this exit is never taken; the loop runs until Z_STREAM_END.
      if (flush == Z_NO_FLUSH && z_.avail_in == 0 && z_.avail_out != 0) return std::nullopt;
    }
  }

  std::unique_ptr<ByteSink> raw_;
  std::vector<Bytef> out_;
  z_stream z_{};
  bool ok_ = false;
};

class ZstdSink : public ByteSink {
 public:
  explicit ZstdSink(std::unique_ptr<ByteSink> raw) : raw_(std::move(raw)), out_(ZSTD_CStreamOutSize()) {}
  ZstdSink(const ZstdSink&) = delete;
  ZstdSink& operator=(const ZstdSink&) = delete;
  ~ZstdSink() override { ZSTD_freeCCtx(ctx_); }
  MaybeError write(std::string_view bytes) override { return pump(bytes, ZSTD_e_continue); }
  MaybeError finish() override {
    if (auto err = pump({}, ZSTD_e_end)) return err;
    return raw_->finish();
  }

 private:
  MaybeError pump(std::string_view bytes, ZSTD_EndDirective mode) {
    if (ctx_ == nullptr) return CommandError{"the zstd compressor could not start"};
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      const std::size_t left = ZSTD_compressStream2(ctx_, &out, &in, mode);
      if (ZSTD_isError(left))
        return CommandError{std::string("zstd compression failed (") + ZSTD_getErrorName(left) + ")"};
      if (out.pos != 0) {
        if (auto err = raw_->write({out_.data(), out.pos})) return err;
      }
      // While continuing, it is enough that all input was taken in, as the encoder may keep output
      // for later. When ending, `left` is what remains to be flushed and must reach zero.
      const bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
      if (done) return std::nullopt;
    }
  }

  std::unique_ptr<ByteSink> raw_;
  std::vector<char> out_;
  ZSTD_CCtx* ctx_ = ZSTD_createCCtx();
};

bool ends_with(std::string_view text, std::string_view tail) {
  // The length test comes first because the subtraction would wrap around for a text shorter than
  // the tail.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

Compression compression_for(std::string_view file_name) {
  // The match is case-sensitive and looks at the last extension only: "a.gz.zst" is zstd, and
  // "a.GZ" is none.
  if (ends_with(file_name, ".gz")) return Compression::gzip;
  if (ends_with(file_name, ".zst")) return Compression::zstd;
  return Compression::none;
}

int zstd_window_log_max(std::uint64_t max_decompressed_bytes) {
  // A window larger than all the data it decodes is never needed, but
  // compressors size windows in powers of two: the decompressed-byte limit,
  // rounded up so, also bounds the memory a window may take.
  int log = ZSTD_WINDOW_LOG_MIN;
  while (log < ZSTD_WINDOW_LOG_MAX_ACCEPTED && (std::uint64_t{1} << log) < max_decompressed_bytes) ++log;
  // A limit of 1500 gives 11, since 1024 is too small and 2048 is enough. Limits up to 1024, zero
  // included, give 10, and anything above 2^30 gives 31.
  return log;
}

std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> raw, std::uint64_t max_decompressed_bytes) {
  auto peeked = std::make_unique<PeekedSource>(std::move(raw));
  // Four bytes cover the longest magic number tested below. This function has no error result of
  // its own, so a failed peek is passed on as a source that reports it when read.
  if (auto err = peeked->peek(4)) return std::make_unique<FailedSource>(std::move(*err));
  const std::string_view magic = peeked->held();
  if (magic.starts_with("\x1f\x8b")) return std::make_unique<GzipSource>(std::move(peeked));
  // A zstd frame, or a skippable frame (parallel compressors start with one
  // holding their index) that the decoder passes over.
  const bool skippable =
      magic.size() == 4 && (static_cast<unsigned char>(magic[0]) & 0xf0) == 0x50 && magic.substr(1) == "\x2a\x4d\x18";
  // The mask accepts any first byte from 0x50 to 0x5f, the range set aside for skippable frames.
  if (magic.starts_with("\x28\xb5\x2f\xfd") || skippable) {
    return std::make_unique<ZstdSource>(std::move(peeked), zstd_window_log_max(max_decompressed_bytes));
  }
  // No magic number matched, or the input was too short for one: the bytes pass through unchanged,
  // peeked ones first.
  return peeked;
}

std::unique_ptr<ByteSink> compressing(std::unique_ptr<ByteSink> raw, Compression kind) {
  switch (kind) {
    case Compression::gzip:
      return std::make_unique<GzipSink>(std::move(raw));
    case Compression::zstd:
      return std::make_unique<ZstdSink>(std::move(raw));
    case Compression::none:
      break;
  }
  return raw;
}

}  // namespace quillmoor
