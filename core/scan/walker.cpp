// The parallel walker.
//
// Each folder is one job: open it (relative to its parent's open folder),
// read its whole listing, count its files, then hand its sub-folders to the
// pool. Nobody waits for a sub-folder: the last sub-folder to finish completes
// its parent (sums, sorts) and so on upwards. That keeps the stack flat
// however deep the tree goes (a chain of 10,000 folders is no deeper on the
// stack than one folder), and lets a parent's descriptor close as soon as its
// last sub-folder has opened itself, so open descriptors do not grow with
// depth.
//
// Threads and ownership: a job is created by its parent's task and owned by
// whichever task runs it; it is deleted by the task that completes it. A
// folder's children array is written by the task that listed the folder
// (files, folder stubs) and afterwards each folder stub only by that
// sub-folder's own job; the parent reads the array again only after every
// sub-folder has completed (the acq_rel countdown on `pending` orders it).
// Names and arrays go into the running thread's own arena; the arenas are
// merged into the tree when the walk is over.
#include "core/scan/walker.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_group.h>

#include "core/scan/directory_listing.hpp"
#include "core/scan/utf8.hpp"
#include "core/scan/work_pool.hpp"

namespace quillmoor {
namespace {

struct FolderJob {
  FolderJob* parent = nullptr;  // completed when this job completes; null at the root
  ScanNode* node = nullptr;     // the folder's node: a slot of the parent's array, or the root
  std::shared_ptr<listing::Folder> parent_folder;  // held only until this folder is open
  std::string key;                                  // the name to open it by
  // Sub-folders not yet complete, plus one for the job's own listing.
  std::atomic<std::uint32_t> pending{1};
};

class Walk {
 public:
  Walk(std::string_view root_path, ScanControl& control) : root_path_(root_path), control_(control) {}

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

  FolderJob* process(FolderJob* job) {
    if (control_.is_cancelled()) {
      job->parent_folder.reset();
      complete(job);
      return nullptr;
    }
    listing::FolderPtr folder = job->parent == nullptr ? listing::open_root(root_path_)
                                                       : listing::open_child(*job->parent_folder, job->key);
    job->parent_folder.reset();
    job->key = std::string();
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

    std::shared_ptr<listing::Folder> shared;
    if (sub_folders != 0) shared.reset(folder.release(), listing::FolderCloser{});
    folder.reset();  // no sub-folders: the descriptor closes here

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
      child->parent_folder = shared;
      child->key.assign(entries.key(e));
      if (next == nullptr) {
        next = child;
      } else {
        group_.run([this, child] { run_chain(child); });
      }
    }
    shared.reset();
    complete(job);  // the job's own share; sub-folders hold the rest
    return next;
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
