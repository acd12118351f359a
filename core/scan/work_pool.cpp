#include "core/scan/work_pool.hpp"

#include <tbb/global_control.h>
#include <tbb/info.h>

namespace quillmoor {

tbb::task_arena& work_pool() {
  // The stack-size control must outlive every worker, so it lives as long as
  // the process, like the pool itself.
  static tbb::global_control stack_size(tbb::global_control::thread_stack_size, 2u << 20);
  static tbb::task_arena arena(tbb::info::default_concurrency());
  return arena;
}

}  // namespace quillmoor
