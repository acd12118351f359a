/*
 * Keeps one process-wide, non-owning window pointer; the latest store replaces the previous one.
 */
#include "core/desktop/owner_window.hpp"

#include <atomic>

namespace quillmoor {
namespace {

std::atomic<void*> current_owner{nullptr};

}  // namespace

// Release pairs with the acquire load below, so a reader seeing this pointer also sees earlier
// writes.
void set_owner_window(void* window) { current_owner.store(window, std::memory_order_release); }

void* owner_window() { return current_owner.load(std::memory_order_acquire); }

}  // namespace quillmoor
