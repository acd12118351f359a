// The parallel walker.
//
// Each folder is one job: open it (relative to an open ancestor), read its
// whole listing, count its files, then hand its sub-folders to the pool.
// Nobody waits for a sub-folder: the last sub-folder to finish completes its
// parent (sums, sorts) and so on upwards. That keeps the stack flat however
// deep the tree goes (a chain of 100,000 folders is no deeper on the stack
// than one folder).
//
// Descriptors: a folder keeps its descriptor only until its last sub-folder
// has opened itself, and only while the walk's descriptor budget allows;
// the root keeps its descriptor for the whole walk. The first sub-folder of
// a folder is opened at once on the same thread from the descriptor still in
// hand, so a chain costs one openat per level whatever the budget. Any other
// sub-folder whose parent could not keep its descriptor reopens step by step
// from the nearest ancestor that holds one (at worst the root): slower, but
// every folder is still reached, and the descriptors in use stay within the
// budget plus a few per worker however deep or wide the tree is. When the
// process runs out of descriptors anyway (others use them too), an open
// gives back what its thread holds and waits for some to come free before
// the folder is given up as unreadable.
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
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_group.h>

#include "core/scan/directory_listing.hpp"
#include "core/scan/process_limits.hpp"
#include "core/scan/work_pool.hpp"

namespace quillmoor {
namespace {

// A sub-folder that turned out to be a link or a mount point only when it was
// opened already has a stub in its parent's children array; the stub is
// given this name (by address: no real name points here) and left out when
// the parent is finished.
constexpr char kLeftOut[] = "";

bool is_left_out(const ScanNode& node) { return node.name().data() == kLeftOut; }

// How long an open waits in all for descriptors to come free before the
// folder counts as unreadable.
constexpr auto kDescriptorWait = std::chrono::seconds(5);

struct FolderJob {
  FolderJob* parent = nullptr;  // completed when this job completes; null at the root
  ScanNode* node = nullptr;     // the folder's node: a slot of the parent's array, or the root
  std::string key;              // the name to open it by (kept: descendants may reopen through it)
  // Sub-folders not yet complete, plus one for the job's own listing.
  std::atomic<std::uint32_t> pending{1};
  // The open folder, while sub-folders may still open relative to it.
  std::atomic<std::shared_ptr<listing::Folder>> folder;
  // Sub-folders that have not opened themselves yet (counted only while
  // `folder` is held).
  std::atomic<std::uint32_t> unopened{0};
  // Sub-folder stubs to leave out when this folder is finished.
  std::atomic<std::uint32_t> left_out{0};
};

class Walk {
 public:
  Walk(std::string_view root_path, ScanControl& control, const WalkOptions& options)
      : root_path_(root_path),
        control_(control),
        before_open_(options.before_open),
        descriptor_budget_(std::max(1u, options.descriptor_budget != 0 ? options.descriptor_budget
                                                                       : walker_descriptor_budget())) {}

  ScanTree run() {
    NodeArena tree_arena;
    ScanNode root = ScanNode::folder(tree_arena.copy_name(final_component(root_path_)));
    auto* job = new FolderJob;
    job->node = &root;
    work_pool().execute([&] {
      run_chain(job, nullptr);
      group_.wait();
    });
    for (auto& arena : arenas_) tree_arena.absorb(std::move(arena));
    return ScanTree(root, std::move(tree_arena));
  }

 private:
  // Runs a job and then, in the same loop, its first sub-folder, opened from
  // the descriptor still in hand: a chain of single sub-folders costs neither
  // stack nor task hand-offs nor reopening.
  void run_chain(FolderJob* job, std::shared_ptr<listing::Folder> parent_folder) {
    while (job != nullptr) job = process(job, parent_folder);
  }

  // Opens the job's folder once: from `parent_folder` when given, else from
  // the parent's kept descriptor, else step by step down from the nearest
  // ancestor that still holds one.
  listing::Opened open_once(FolderJob& job, const std::shared_ptr<listing::Folder>& parent_folder) {
    if (job.parent == nullptr) return listing::open_root(root_path_);
    if (parent_folder) return listing::open_child(*parent_folder, job.key);
    std::vector<const FolderJob*> path{&job};
    std::shared_ptr<listing::Folder> base;
    for (FolderJob* a = job.parent; a != nullptr; a = a->parent) {
      base = a->folder.load(std::memory_order_acquire);
      if (base) break;
      path.push_back(a);
    }
    // The root holds its descriptor for the whole walk, so a base is always
    // found; an ancestor that can no longer be opened leaves this folder out
    // of reach.
    if (!base) return {};
    listing::Opened current = listing::open_child(*base, path.back()->key);
    base.reset();
    for (auto it = path.rbegin() + 1; current.status == listing::OpenStatus::opened && it != path.rend(); ++it) {
      current = listing::open_child(*current.folder, (*it)->key);
    }
    if (current.status == listing::OpenStatus::skipped && path.size() > 1) {
      // An ancestor was mounted over: the folder itself is out of reach.
      current.status = listing::OpenStatus::unreadable;
    }
    return current;
  }

  // Opens the job's folder, waiting for descriptors when the process has run
  // out of them. `parent_folder` is given back before each wait, so threads
  // waiting here never hold descriptors the others need.
  listing::Opened open_folder(FolderJob& job, std::shared_ptr<listing::Folder> parent_folder) {
    if (job.parent != nullptr && before_open_) before_open_(job.key);
    auto pause = std::chrono::milliseconds(1);
    std::chrono::milliseconds waited{0};
    for (;;) {
      listing::Opened opened = open_once(job, parent_folder);
      if (opened.status != listing::OpenStatus::no_descriptors) return opened;
      parent_folder.reset();
      if (waited >= kDescriptorWait) return {nullptr, listing::OpenStatus::unreadable};
      std::this_thread::sleep_for(pause);
      waited += pause;
      pause = std::min(pause * 2, std::chrono::milliseconds(64));
    }
  }

  // A sub-folder of `parent` has opened (or given up): the last one lets the
  // parent's descriptor go, unless the parent is the root.
  void sub_folder_opened(FolderJob& parent) {
    if (parent.unopened.load(std::memory_order_relaxed) == 0) return;  // nothing kept for it
    if (parent.unopened.fetch_sub(1, std::memory_order_acq_rel) != 1 || parent.parent == nullptr) return;
    if (parent.folder.exchange(nullptr, std::memory_order_acq_rel)) {
      held_descriptors_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  FolderJob* process(FolderJob* job, std::shared_ptr<listing::Folder>& parent_folder) {
    const bool cancelled = control_.is_cancelled();
    listing::Opened opened;
    if (!cancelled) opened = open_folder(*job, std::move(parent_folder));
    parent_folder.reset();
    if (job->parent != nullptr) sub_folder_opened(*job->parent);
    if (cancelled) {
      complete(job);  // left empty, and not for want of rights: not counted
      return nullptr;
    }
    if (opened.status == listing::OpenStatus::skipped) {
      job->node->set_name(std::string_view(kLeftOut, 0));
      job->parent->left_out.fetch_add(1, std::memory_order_relaxed);
      complete(job);
      return nullptr;
    }
    listing::Listing& entries = listings_.local();
    const listing::ListStatus listed = opened.status == listing::OpenStatus::opened
                                           ? listing::read_listing(*opened.folder, entries)
                                           : listing::ListStatus::unreadable;
    if (listed != listing::ListStatus::complete) control_.unreadable.fetch_add(1, std::memory_order_relaxed);
    if (listed == listing::ListStatus::unreadable) {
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
        bytes = saturating_add(bytes, e.size);
      }
    }
    // Raised once per folder rather than once per file: the progress thread
    // samples every 90 ms, and one atomic pair per folder is far cheaper.
    if (files != 0) {
      control_.files.fetch_add(files, std::memory_order_relaxed);
      control_.add_bytes(bytes);
    }
    job->node->set_children(children);
    job->pending.store(sub_folders + 1, std::memory_order_relaxed);

    std::shared_ptr<listing::Folder> folder;
    if (sub_folders != 0) {
      folder = std::shared_ptr<listing::Folder>(opened.folder.release(), listing::FolderCloser{});
      keep_for_sub_folders(*job, folder, sub_folders);
    }
    opened.folder.reset();  // no sub-folders: the descriptor closes here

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
      child->key.assign(entries.key(e));
      if (next == nullptr) {
        next = child;
      } else {
        group_.run([this, child] { run_chain(child, nullptr); });
      }
    }
    complete(job);  // the job's own share; sub-folders hold the rest
    parent_folder = std::move(folder);  // the first sub-folder opens from it
    return next;
  }

  // Decides whether `job` keeps its descriptor for its sub-folders: always
  // for the root, otherwise while the budget allows. Set up before any
  // sub-folder job exists.
  void keep_for_sub_folders(FolderJob& job, const std::shared_ptr<listing::Folder>& folder,
                            std::uint32_t sub_folders) {
    if (held_descriptors_.fetch_add(1, std::memory_order_relaxed) >= descriptor_budget_ && job.parent != nullptr) {
      held_descriptors_.fetch_sub(1, std::memory_order_relaxed);
      return;  // over budget: the sub-folders reopen through an ancestor
    }
    job.unopened.store(sub_folders, std::memory_order_relaxed);
    job.folder.store(folder, std::memory_order_release);
  }

  // Drops one share of `job`; the last share finishes the folder (size,
  // order) and passes one share up to its parent, iteratively.
  static void complete(FolderJob* job) {
    while (job != nullptr && job->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      finish_folder(*job);
      FolderJob* parent = job->parent;
      delete job;
      job = parent;
    }
  }

  static void finish_folder(FolderJob& job) {
    ScanNode& folder = *job.node;
    std::span<ScanNode> children = folder.children();
    if (job.left_out.load(std::memory_order_relaxed) != 0) {
      auto kept = std::remove_if(children.begin(), children.end(), is_left_out);
      children = children.first(static_cast<std::size_t>(kept - children.begin()));
      folder.set_children(children.empty() ? std::span<ScanNode>() : children);
    }
    std::uint64_t total = 0;
    for (const auto& c : children) total = saturating_add(total, c.size());
    folder.set_size(total);
    if (children.size() > 1) {
      std::sort(children.begin(), children.end(),
                [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
    }
  }

  std::string root_path_;
  ScanControl& control_;
  std::function<void(std::string_view)> before_open_;
  const std::uint32_t descriptor_budget_;
  // Descriptors kept in jobs' `folder` (the root's included).
  std::atomic<std::uint32_t> held_descriptors_{0};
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

ScanTree walk_directory(std::string_view path, ScanControl& control, const WalkOptions& options) {
  Walk walk(path, control, options);
  return walk.run();
}

}  // namespace quillmoor
