#pragma once
// A new file that appears under its name only once it is complete, so a
// failed write (a full disk, a cancelled export, a crash of the writer)
// never leaves a partial file where a good one was expected, and never
// stands in the way of a retry under the same name.
//
// The bytes go to a temporary name beside the target (same folder, so the
// last step is a rename within one file system), created new and readable
// by its owner only; `finish` moves it to the target name without ever
// replacing an item there. A sink destroyed before a successful `finish`,
// or whose `finish` fails, removes its temporary file. One per platform:
// new_file_sink_linux.cpp, new_file_sink_win.cpp.
//
// Not thread-safe: a sink belongs to the thread writing it.
#include <memory>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"
#include "core/scan/byte_stream.hpp"

namespace quillmoor {

// Fails at once, with nothing created, when `path` is taken
// ("ALREADY_EXISTS: ..."), its folder is missing ("NOT_FOUND"), not
// writable ("ACCESS_DENIED") or on a read-only file system ("READ_ONLY").
// `finish` fails with "ALREADY_EXISTS: ..." when an item took the name
// meanwhile; that item is left as it is.
Fallible<std::unique_ptr<ByteSink>> create_new_file_sink(const NativePath& path);

}  // namespace quillmoor
