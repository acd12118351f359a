// The parallel walker.
//
// Each folder is one job: open it (relative to an open ancestor), read its
// whole listing, count its files, then hand its sub-folders to the pool.
// Nobody waits for a sub-folder: the last sub-folder to finish completes its
// parent (sums, sorts) and so on upwards. That keeps the stack flat however
// deep the tree goes (a chain of 10,000 folders is no deeper on the stack
// than one folder).
//
// Descriptors: a folder keeps its descriptor only until its last sub-folder
// has opened itself. Sub-folders waiting in the pool would still pin one
// descriptor per level of a deep tree, so beyond a budget a folder closes
// at once and its sub-folders reopen through the nearest ancestor that still
// holds one. Every CHECKPOINT_EVERY-th level always keeps its descriptor
// until its subtree is done, so such a reopen costs at most that many
// openat calls, and the descriptors in use stay near
// depth / CHECKPOINT_EVERY + budget however the tree is shaped.
//
// Threads and ownership: a job is created by its parent's task and owned by
// whichever task runs it; it is deleted by the task that completes it, which
// happens only after all of its sub-folders have completed, so a running job
// may always read its ancestors' `key` and `folder`. A folder's children
// array is written by the task that listed the folder (files, folder stubs)
// and afterwards each folder stub only by that sub-folder's own job; the
// parent reads the array again only after every sub-folder has completed
// (the acq_rel countdown on `pending` orders it). `folder` is an atomic
// shared pointer because a sub-folder may read it while another sub-folder
// drops it. Names and arrays go into the running thread's own arena; the
// arenas are merged into the tree when the walk is over.
#include "core/scan/walker.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_group.h>

#include "core/scan/directory_listing.hpp"
#include "core/scan/process_limits.hpp"
#include "core/scan/utf8.hpp"
#include "core/scan/work_pool.hpp"

namespace quillmoor {
namespace {

// Every this many levels a folder keeps its descriptor for its whole subtree.
constexpr std::uint32_t CHECKPOINT_EVERY = 64;

struct FolderJob {
  FolderJob* parent = nullptr;  // completed when this job completes; null at the root
  ScanNode* node = nullptr;     // the folder's node: a slot of the parent's array, or the root
  std::string key;              // the name to open it by (kept: descendants may reopen through it)
  std::uint32_t depth = 0;
  // Sub-folders not yet complete, plus one for the job's own listing.
  std::atomic<std::uint32_t> pending{1};
  // The open folder, while sub-folders may still open relative to it.
  std::atomic<std::shared_ptr<listing::Folder>> folder;
  // Sub-folders that have not opened themselves yet.
  std::atomic<std::uint32_t> unopened{0};
  bool checkpoint = false;  // keeps `folder` until the job completes
};

class Walk {
 public:
  Walk(std::string_view root_path, ScanControl& control)
      : root_path_(root_path), control_(control), descriptor_budget_(walker_descriptor_budget()) {}

  ScanTree run() {
    NodeArena tree_arena;
    ScanNode root = ScanNode::folder(tree_arena.copy_name(sanitize_utf8(final_component(root_path_))));
    auto* job = new FolderJob;
    job->node = &root;
    work_pool().execute([&] {
      run_chain(job);
      group_.wait();
    });
    for (auto& arena : arenas_) tree_arena.absorb(std::move(arena));
    return ScanTree(root, std::move(tree_arena));
  }

 private:
  // Runs a job and then, in the same loop, one of its sub-folders: a chain
  // of single sub-folders costs neither stack nor task hand-offs.
  void run_chain(FolderJob* job) {
    while (job != nullptr) job = process(job);
  }

  // Opens the job's folder: relative to the parent when it still holds its
  // descriptor, else step by step down from the nearest ancestor that does.
  listing::FolderPtr open_folder(FolderJob& job) {
    if (job.parent == nullptr) return listing::open_root(root_path_);
    std::vector<const FolderJob*> path{&job};
    std::shared_ptr<listing::Folder> base;
    for (FolderJob* a = job.parent; a != nullptr; a = a->parent) {
      base = a->folder.load(std::memory_order_acquire);
      if (base) break;
      path.push_back(a);
    }
    if (!base) return nullptr;  // cannot happen: the root is a checkpoint
    listing::FolderPtr current = listing::open_child(*base, path.back()->key);
    for (auto it = path.rbegin() + 1; current != nullptr && it != path.rend(); ++it) {
      current = listing::open_child(*current, (*it)->key);
    }
    return current;
  }

  // A sub-folder of `parent` has opened (or given up): the last one lets the
  // parent's descriptor go, unless the parent is a checkpoint.
  void sub_folder_opened(FolderJob& parent) {
    if (parent.unopened.fetch_sub(1, std::memory_order_acq_rel) != 1 || parent.checkpoint) return;
    if (parent.folder.exchange(nullptr, std::memory_order_acq_rel)) {
      open_descriptors_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  FolderJob* process(FolderJob* job) {
    listing::FolderPtr folder;
    if (!control_.is_cancelled()) folder = open_folder(*job);
    if (job->parent != nullptr && job->parent->unopened.load(std::memory_order_relaxed) != 0) {
      sub_folder_opened(*job->parent);
    }
    listing::Listing& entries = listings_.local();
    if (folder == nullptr || !listing::read_listing(*folder, entries)) {
      complete(job);
      return nullptr;
    }
    control_.dirs.fetch_add(1, std::memory_order_relaxed);

    NodeArena& arena = arenas_.local();
    std::span<ScanNode> children = arena.new_children(entries.entries.size());
    std::uint32_t sub_folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& e : entries.entries) {
      if (e.is_dir) {
        ++sub_folders;
      } else {
        ++files;
        bytes += e.size;
      }
    }
    // Raised once per folder rather than once per file: the progress thread
    // samples every 90 ms, and one atomic pair per folder is far cheaper.
    if (files != 0) {
      control_.files.fetch_add(files, std::memory_order_relaxed);
      control_.bytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    job->node->set_children(children);
    job->pending.store(sub_folders + 1, std::memory_order_relaxed);

    if (sub_folders != 0) keep_for_sub_folders(*job, std::move(folder), sub_folders);
    folder.reset();  // not kept: the descriptor closes here

    FolderJob* next = nullptr;
    for (std::size_t i = 0; i < entries.entries.size(); ++i) {
      const auto& e = entries.entries[i];
      std::string_view name = arena.copy_name(entries.name(e));
      if (!e.is_dir) {
        children[i] = ScanNode::file(name, e.size);
        continue;
      }
      children[i] = ScanNode::folder(name);
      auto* child = new FolderJob;
      child->parent = job;
      child->node = &children[i];
      child->depth = job->depth + 1;
      child->key.assign(entries.key(e));
      if (next == nullptr) {
        next = child;
      } else {
        group_.run([this, child] { run_chain(child); });
      }
    }
    complete(job);  // the job's own share; sub-folders hold the rest
    return next;
  }

  // Decides whether `job` keeps its descriptor for its sub-folders. Set up
  // before any sub-folder job exists.
  void keep_for_sub_folders(FolderJob& job, listing::FolderPtr folder, std::uint32_t sub_folders) {
    job.checkpoint = job.depth % CHECKPOINT_EVERY == 0;
    if (!job.checkpoint) {
      if (open_descriptors_.fetch_add(1, std::memory_order_relaxed) >= descriptor_budget_) {
        open_descriptors_.fetch_sub(1, std::memory_order_relaxed);
        return;  // over budget: the sub-folders reopen through an ancestor
      }
    }
    job.unopened.store(sub_folders, std::memory_order_relaxed);
    job.folder.store(std::shared_ptr<listing::Folder>(folder.release(), listing::FolderCloser{}),
                     std::memory_order_release);
  }

  // Drops one share of `job`; the last share finishes the folder (size,
  // order) and passes one share up to its parent, iteratively.
  static void complete(FolderJob* job) {
    while (job != nullptr && job->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      finish_folder(*job->node);
      FolderJob* parent = job->parent;
      delete job;
      job = parent;
    }
  }

  static void finish_folder(ScanNode& folder) {
    std::span<ScanNode> children = folder.children();
    std::uint64_t total = 0;
    for (const auto& c : children) total += c.size();
    folder.set_size(total);
    if (children.size() > 1) {
      std::sort(children.begin(), children.end(),
                [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
    }
  }

  std::string root_path_;
  ScanControl& control_;
  const std::uint32_t descriptor_budget_;
  std::atomic<std::uint32_t> open_descriptors_{0};
  tbb::task_group group_;
  tbb::enumerable_thread_specific<NodeArena> arenas_;
  tbb::enumerable_thread_specific<listing::Listing> listings_;
};

bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

}  // namespace

std::string_view final_component(std::string_view path) {
  std::string_view rest = path;
#ifdef _WIN32
  // A drive prefix ("C:") is never a final component.
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
#endif
  while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
  std::size_t cut = rest.size();
  while (cut > 0 && !is_separator(rest[cut - 1])) --cut;
  std::string_view last = rest.substr(cut);
  if (last.empty() || last == "." || last == "..") return path;
  return last;
}

ScanTree walk_directory(std::string_view path, ScanControl& control) {
  Walk walk(path, control);
  return walk.run();
}

}  // namespace quillmoor
