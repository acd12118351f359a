// The parallel walker.
//
// Each folder is one job: open it (relative to an open ancestor), read its
// whole listing, count its files, then hand its sub-folders to the pool.
// Nobody waits for a sub-folder: the last sub-folder to finish completes its
// parent (sums, sorts) and so on upwards. That keeps the stack flat however
// deep the tree goes (a chain of 100,000 folders is no deeper on the stack
// than one folder).
//
// Descriptors: sub-folders waiting in the pool open relative to their
// parent's descriptor, so a folder keeps it until its last sub-folder has
// opened. Such kept descriptors are limited by a budget; the root always
// keeps its own. The first sub-folder is opened at once on the same thread
// from the descriptor still in hand, so a chain costs one openat per level.
// A folder that finds the budget used up does not hand its sub-folders to
// the pool at all: its thread walks that subtree itself, depth first,
// holding only the descriptor of the folder it is in and climbing back with
// "..", checked to lead to the very folder it came from. So descriptors in
// use stay within the budget plus a few per worker however deep or wide the
// tree is, and no folder needs a long reopening from far above. (Only when
// ".." leads elsewhere, because a folder was moved during the scan, is a
// folder reopened by name from the nearest ancestor holding a descriptor,
// at worst the root.) Once the budget has room again, a folder met on such a
// walk hands its sub-folders to the pool as usual. When the process runs out
// of descriptors anyway (others use them too), an open waits for some to
// come free before the folder is given up as unreadable.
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
// arenas are merged into the tree when the walk is over. The walk's
// HardLinkSet and its lists of unreadable and estimated folders are shared by all workers
// (both lock themselves) and read only after the last worker is done.
#include "core/scan/walker.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_group.h>

#include "core/base/drive_root.hpp"
#include "core/scan/child_order.hpp"
#include "core/scan/directory_listing.hpp"
#include "core/scan/process_limits.hpp"
#include "core/scan/work_pool.hpp"

namespace quillmoor {
namespace {

// A sub-folder that turned out to be a link or a mount point only when it was
// opened already has a stub in its parent's children array; the stub is
// given this name (by address: no real name points here) and left out when
// the parent is finished.
constexpr char LEFT_OUT[] = "";

bool is_left_out(const ScanNode& node) { return node.name().data() == LEFT_OUT; }

// How long an open waits in all for descriptors to come free before the
// folder counts as unreadable.
constexpr auto DESCRIPTOR_WAIT = std::chrono::seconds(5);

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

using SharedFolder = std::shared_ptr<listing::Folder>;

// Calls `attempt` until it gets past a shortage of descriptors, pausing a
// little longer each time; `give_back` runs before each pause. Gives up as
// unreadable after DESCRIPTOR_WAIT.
template <class Attempt, class GiveBack>
listing::Opened with_descriptors(Attempt&& attempt, GiveBack&& give_back) {
  auto pause = std::chrono::milliseconds(1);
  std::chrono::milliseconds waited{0};
  for (;;) {
    listing::Opened opened = attempt();
    if (opened.status != listing::OpenStatus::no_descriptors) return opened;
    give_back();
    if (waited >= DESCRIPTOR_WAIT) return {nullptr, listing::OpenStatus::unreadable};
    std::this_thread::sleep_for(pause);
    waited += pause;
    pause = std::min(pause * 2, std::chrono::milliseconds(64));
  }
}

class Walk {
 public:
  Walk(std::string_view root_path, ScanControl& control, const WalkOptions& options)
      : root_path_(root_path),
        control_(control),
        before_open_(options.before_open),
        counters_raised_(options.counters_raised),
        descriptor_budget_(
            std::max(1u, options.descriptor_budget != 0 ? options.descriptor_budget : walker_descriptor_budget())) {}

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
    // Files with several names are charged only now that every name is in
    // the tree, to the same name whatever order the workers met them in.
    LinkedFiles linked = hard_links_.settle(root);
    ScanTree tree(root, std::move(tree_arena));
    tree.set_linked_files(std::move(linked));
    tree.set_unreadable(std::move(unreadable_folders_));
    tree.set_disk_estimated(std::move(estimated_folders_));
    return tree;
  }

 private:
  // Runs a job and then, in the same loop, its first sub-folder, opened from
  // the descriptor still in hand: a chain of single sub-folders costs neither
  // stack nor task hand-offs nor reopening.
  void run_chain(FolderJob* job, SharedFolder parent_folder) {
    while (job != nullptr) job = process(job, parent_folder);
  }

  // Opens the job's folder by name: from `parent_folder` when given, else
  // from the parent's kept descriptor, else step by step down from the
  // nearest ancestor that still holds one.
  listing::Opened open_by_name(const FolderJob& job, const SharedFolder& parent_folder) {
    if (job.parent == nullptr) return listing::open_root(root_path_);
    if (parent_folder) return listing::open_child(*parent_folder, job.key);
    std::vector<const FolderJob*> path{&job};
    SharedFolder base;
    for (const FolderJob* a = job.parent; a != nullptr; a = a->parent) {
      base = a->folder.load(std::memory_order_acquire);
      if (base) break;
      path.push_back(a);
    }
    // The root holds its descriptor for the whole walk, so a base is always
    // found.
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

  // Opens a job's folder for the pool: `parent_folder` is given back before
  // each wait for descriptors, so threads waiting here never hold
  // descriptors the others need.
  listing::Opened open_folder(const FolderJob& job, SharedFolder parent_folder) {
    if (job.parent != nullptr && before_open_) before_open_(job.key);
    return with_descriptors([&] { return open_by_name(job, parent_folder); }, [&] { parent_folder.reset(); });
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

  // After an open that did not give a folder: a stub for a link or mount
  // point is left out, anything else is an unreadable folder.
  void not_opened(FolderJob* job, listing::OpenStatus status) {
    if (status == listing::OpenStatus::skipped && job->parent != nullptr) {
      job->node->set_name(std::string_view(LEFT_OUT, 0));
      job->parent->left_out.fetch_add(1, std::memory_order_relaxed);
    } else {
      mark_unreadable(*job->node);
    }
    complete(job);
  }

  // Counts a folder that could not be (wholly) read and marks it so in the
  // tree, so an export says so too.
  void mark_unreadable(const ScanNode& folder) {
    control_.unreadable.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> hold(unreadable_lock_);
    unreadable_folders_.push_back(folder.name().data());
  }

  // Counts a folder listed without its files' allocations and marks it so in
  // the tree, so its figures can be told apart.
  void mark_disk_estimated(const ScanNode& folder) {
    control_.disk_estimated.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> hold(unreadable_lock_);
    estimated_folders_.push_back(folder.name().data());
  }

  // The pool's way through a folder.
  FolderJob* process(FolderJob* job, SharedFolder& parent_folder) {
    const bool cancelled = control_.is_cancelled();
    listing::Opened opened;
    if (!cancelled) opened = open_folder(*job, std::move(parent_folder));
    parent_folder.reset();
    if (job->parent != nullptr) sub_folder_opened(*job->parent);
    if (cancelled) {
      complete(job);  // left empty, and not for want of rights: not counted
      return nullptr;
    }
    if (opened.status != listing::OpenStatus::opened) {
      not_opened(job, opened.status);
      return nullptr;
    }
    std::vector<FolderJob*>& subs = sub_jobs_.local();
    if (!list_folder(*job, *opened.folder, subs) || subs.empty()) {
      complete(job);
      return nullptr;
    }
    if (!keep_for_sub_folders(*job)) {
      walk_alone(job, std::move(opened.folder), std::vector<FolderJob*>(subs.begin(), subs.end()));
      return nullptr;
    }
    SharedFolder folder(std::move(opened.folder));
    job->unopened.store(static_cast<std::uint32_t>(subs.size()), std::memory_order_relaxed);
    job->folder.store(folder, std::memory_order_release);
    FolderJob* next = subs.front();
    for (std::size_t i = 1; i < subs.size(); ++i) {
      FolderJob* child = subs[i];
      group_.run([this, child] { run_chain(child, nullptr); });
    }
    complete(job);                      // the job's own share; sub-folders hold the rest
    parent_folder = std::move(folder);  // the first sub-folder opens from it
    return next;
  }

  // Whether a folder with sub-folders may keep its descriptor for them:
  // always the root, any other while the budget has room.
  bool keep_for_sub_folders(const FolderJob& job) {
    if (held_descriptors_.fetch_add(1, std::memory_order_relaxed) < descriptor_budget_ || job.parent == nullptr) {
      return true;
    }
    held_descriptors_.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }

  // One folder on a thread's own depth-first walk: its sub-folders still to
  // visit, and its identity to recognise it when climbing back.
  struct Frame {
    FolderJob* job;
    std::vector<FolderJob*> subs;
    std::size_t next = 0;
    listing::FolderId id;
  };

  // Walks the subtree of `top` (open as `folder`, listed, its sub-folder
  // jobs in `subs`) on this thread, holding one descriptor at a time.
  void walk_alone(FolderJob* top, listing::FolderPtr folder, std::vector<FolderJob*> subs) {
    std::vector<Frame> stack;
    stack.push_back(Frame{top, std::move(subs), 0, listing::id_of(*folder)});
    listing::FolderPtr here = std::move(folder);  // the folder of stack.back(), or null
    while (!stack.empty()) {
      if (stack.back().next == stack.back().subs.size()) {
        FolderJob* done = stack.back().job;
        stack.pop_back();
        complete(done);  // its own share; a sub-folder handed to the pool may finish it later
        if (stack.empty()) break;
        if (control_.is_cancelled()) {
          here.reset();  // the rest is only marked done: nothing to open for that
        } else {
          here = climb(std::move(here), stack.back());
        }
        continue;
      }
      FolderJob* child = stack.back().subs[stack.back().next++];
      if (control_.is_cancelled()) {
        complete(child);
        continue;
      }
      if (before_open_) before_open_(child->key);
      listing::Opened opened = here ? with_descriptors([&] { return listing::open_child(*here, child->key); }, [] {})
                                    : with_descriptors([&] { return open_by_name(*child, nullptr); }, [] {});
      if (opened.status != listing::OpenStatus::opened) {
        not_opened(child, opened.status);
        continue;
      }
      std::vector<FolderJob*>& grand = sub_jobs_.local();
      if (!list_folder(*child, *opened.folder, grand) || grand.empty()) {
        complete(child);
        continue;
      }
      if (keep_for_sub_folders(*child)) {
        // The budget has room again: this folder's sub-folders go to the pool.
        child->unopened.store(static_cast<std::uint32_t>(grand.size()), std::memory_order_relaxed);
        child->folder.store(SharedFolder(std::move(opened.folder)), std::memory_order_release);
        for (FolderJob* g : grand) group_.run([this, g] { run_chain(g, nullptr); });
        complete(child);
        continue;
      }
      const listing::FolderId id = listing::id_of(*opened.folder);
      stack.push_back(Frame{child, std::vector<FolderJob*>(grand.begin(), grand.end()), 0, id});
      here = std::move(opened.folder);
    }
  }

  // Back up from `from` to the folder of `frame`: by "..", which must lead to
  // that very folder, else by name from above. Null when neither works (its
  // remaining sub-folders then each try by name).
  listing::FolderPtr climb(listing::FolderPtr from, const Frame& frame) {
    listing::Opened up;
    if (from) up = with_descriptors([&] { return listing::open_parent(*from, frame.id); }, [] {});
    from.reset();
    if (up.status != listing::OpenStatus::opened) {
      up = with_descriptors([&] { return open_by_name(*frame.job, nullptr); }, [] {});
    }
    return std::move(up.folder);
  }

  // Lists the open `folder` of `job` and fills its children array: files
  // complete, sub-folders as stubs whose jobs go into `subs` (cleared first)
  // in listing order. False when the folder could not be listed.
  bool list_folder(FolderJob& job, listing::Folder& folder, std::vector<FolderJob*>& subs) {
    subs.clear();
    listing::Listing& entries = listings_.local();
    entries.counters = &control_;
    entries.hard_links = &hard_links_;
    if (counters_raised_ && !entries.counters_raised) entries.counters_raised = counters_raised_;
    const listing::ListStatus listed = listing::read_listing(folder, arenas_.local(), entries);
    if (listed != listing::ListStatus::complete) mark_unreadable(*job.node);
    if (listed == listing::ListStatus::unreadable) return false;
    if (entries.disk_estimated) mark_disk_estimated(*job.node);
    if (entries.placeholders != 0) control_.placeholders.fetch_add(entries.placeholders, std::memory_order_relaxed);
    control_.dirs.fetch_add(1, std::memory_order_relaxed);

    for (const listing::SubFolder& sub : entries.folders) {
      auto* child = new FolderJob;
      child->parent = &job;
      child->node = &entries.nodes[sub.index];
      child->key.assign(entries.key(sub));
      subs.push_back(child);
    }
    // Raised once per folder rather than once per file: the progress thread
    // samples every 90 ms, and one atomic pair per folder is far cheaper. A
    // listing that raised them itself, batch by batch, has done it already.
    if (entries.files != 0 && !entries.counted) {
      control_.files.fetch_add(entries.files, std::memory_order_relaxed);
      control_.add_bytes(entries.bytes);
    }
    job.node->set_children(entries.nodes);
    job.pending.store(static_cast<std::uint32_t>(subs.size()) + 1, std::memory_order_relaxed);
    return true;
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
      folder.set_children(children);
    }
    std::uint64_t total = 0;
    std::uint64_t disk_total = 0;
    for (const auto& c : children) {
      total = saturating_add(total, c.size());
      disk_total = saturating_add(disk_total, c.disk_size());
    }
    folder.set_size(total);
    folder.set_disk_size(disk_total);
    if (children.size() > 1) {
      std::sort(children.begin(), children.end(), larger_first);
    }
  }

  std::string root_path_;
  ScanControl& control_;
  std::function<void(std::string_view)> before_open_;
  std::function<void()> counters_raised_;
  const std::uint32_t descriptor_budget_;
  // Descriptors kept in jobs' `folder` (the root's included).
  std::atomic<std::uint32_t> held_descriptors_{0};
  HardLinkSet hard_links_;
  std::mutex unreadable_lock_;
  std::vector<const char*> unreadable_folders_;  // by name address (ScanTree)
  std::vector<const char*> estimated_folders_;   // the same, under the same lock
  tbb::task_group group_;
  tbb::enumerable_thread_specific<NodeArena> arenas_;
  tbb::enumerable_thread_specific<listing::Listing> listings_;
  tbb::enumerable_thread_specific<std::vector<FolderJob*>> sub_jobs_;
};

bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

}  // namespace

std::string scan_root(std::string_view path) {
#ifdef _WIN32
  return with_windows_drive_root(path);
#else
  return std::string(path);
#endif
}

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
