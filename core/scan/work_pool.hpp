#pragma once
// The process-wide work-stealing pool the walker runs on: oneTBB with one
// worker per logical processor and 2 MiB worker stacks, created on first use
// and shared by every scan (an old scan winding down and a new one may use it
// at the same time).
#include <tbb/task_arena.h>

namespace quillmoor {

tbb::task_arena& work_pool();

}  // namespace quillmoor
