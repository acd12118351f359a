#pragma once
// The most memory the process held through operator new since a mark, for
// tests that a hostile volume cannot make a scan take more than its budget.
// Linking this file into a test program replaces the global (unaligned)
// operator new and delete with counting ones; aligned forms keep their own.
//
// Threads: the counters are atomics; any thread may allocate while a test
// reads them.
#include <cstddef>

namespace quillmoor::ntfs::testing {

// Starts a new measure from what is held now.
void mark_allocations();
// The most bytes held at once since the mark, above what was held at it.
std::size_t peak_allocation_since_mark();

}  // namespace quillmoor::ntfs::testing
