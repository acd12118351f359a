#pragma once
// Byte streams for scan files: a source read in chunks and a sink written in
// chunks, so a file of any size passes through a fixed amount of memory.
// Files, standard output and the (de)compressors all take these shapes.
//
// Not thread-safe: a stream belongs to the one thread reading or writing it.
#include <cstddef>
#include <memory>
#include <string_view>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"

namespace quillmoor {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end. A failure's text is
  // a reason without a code (the reader adds the position and code).
  virtual Fallible<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual MaybeError write(std::string_view bytes) = 0;
  // Writes out whatever is held back; nothing may be written afterwards.
  virtual MaybeError finish() = 0;
};

// The regular file at `path` (native) for reading. "NOT_FOUND" or
// "ACCESS_DENIED" when it cannot be opened; anything else there (a folder, a
// pipe, a device, a socket) is "NOT_A_FILE", and opening it never waits for
// a writer or a device. One per platform: file_stream_linux.cpp,
// file_stream_win.cpp.
Fallible<std::unique_ptr<ByteSource>> open_file_source(const NativePath& path);
// Standard input, read but never closed here.
std::unique_ptr<ByteSource> stdin_source();
// A new file at `path` for writing. An existing item is never overwritten:
// the user's files are only ever moved to the Trash, never replaced.
Fallible<std::unique_ptr<ByteSink>> create_file_sink(const NativePath& path);
std::unique_ptr<ByteSink> stdout_sink();
// Whether `path` names a regular file (following links).
bool is_regular_file(const NativePath& path);

}  // namespace quillmoor
