#include "core/scan/process_limits.hpp"

namespace quillmoor {

// Find handles are closed before a folder's sub-folders are walked, so
// Windows needs no raised limit.
void raise_descriptor_limit() noexcept {}

}  // namespace quillmoor
