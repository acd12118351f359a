/*
 * Replaces the program's global new and delete to measure how far memory use climbs above a chosen
 * moment. The operators pass through take and give, which keep a running total of requested bytes
 * and its highest value in shared atomics. Call mark_allocations first, then run the work, then
 * read peak_allocation_since_mark. Memory got straight from malloc or realloc, as NameBucket's
 * arrays are, is not counted.
 */
#include "core/scan/ntfs/tests/allocation_budget.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front, so delete knows what it frees
// without the sized forms. 16 bytes keep the caller's block aligned as
// malloc's is.
constexpr std::size_t HEADER = 16;

std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};
std::atomic<std::int64_t> level_at_mark{0};

void* take(std::size_t size) noexcept {
  // Without this the sum below would wrap and malloc would return a block far too small.
  if (size > SIZE_MAX - HEADER) return nullptr;
  void* block = std::malloc(size + HEADER);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  const std::int64_t now =
      held.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) + static_cast<std::int64_t>(size);
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has recorded a higher
  // peak: with now 300, a peak raised to 350 stays.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
  return static_cast<char*>(block) + HEADER;
}

void give(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - HEADER;
  held.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(block)), std::memory_order_relaxed);
  std::free(block);
}

void* take_or_throw(std::size_t size) {
  void* pointer = take(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

namespace quillmoor::ntfs::testing {

void mark_allocations() {
  const std::int64_t now = held.load(std::memory_order_relaxed);
  level_at_mark.store(now, std::memory_order_relaxed);
  peak.store(now, std::memory_order_relaxed);
}

std::size_t peak_allocation_since_mark() {
  // Later frees do not lower the result: 1000 bytes held at the mark, 1500 at the highest and 1000
  // now gives 500.
  const std::int64_t above = peak.load(std::memory_order_relaxed) - level_at_mark.load(std::memory_order_relaxed);
  return above > 0 ? static_cast<std::size_t>(above) : 0;
}

}  // namespace quillmoor::ntfs::testing

// These forms must stay replaced together, since give reads the header that only take writes.
void* operator new(std::size_t size) { return take_or_throw(size); }
void* operator new[](std::size_t size) { return take_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void operator delete(void* pointer) noexcept { give(pointer); }
void operator delete[](void* pointer) noexcept { give(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { give(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { give(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { give(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { give(pointer); }
