#include "core/scan/process_limits.hpp"

namespace quillmoor {

// Find handles are closed before a folder's sub-folders are walked, so
// Windows needs no raised limit.
void raise_descriptor_limit() noexcept {}

// A Windows folder is only its path; nothing stays open between listings.
unsigned walker_descriptor_budget() noexcept { return 1u << 20; }

}  // namespace quillmoor
