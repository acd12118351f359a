#pragma once
// Process-wide limits a scan benefits from, set once at start-up.

namespace quillmoor {

// Raises the soft limit on open descriptors to the hard limit. The walker
// holds a folder's descriptor while any of its sub-folders still waits to be
// opened, so a very wide and deep tree can need more than the usual 1,024.
// Failures are ignored: the walk then simply has fewer to work with.
void raise_descriptor_limit() noexcept;

// How many folder handles the walker may keep open for pending sub-folders:
// a share of the current descriptor limit, so the rest of the program (and a
// second scan winding down) always has descriptors left.
unsigned walker_descriptor_budget() noexcept;

}  // namespace quillmoor
