// get_view benchmark: builds an in-memory scan tree of about 1,000,000
// entries shaped like a real disk (a few large folders, many small files,
// sizes spread over orders of magnitude, every folder sorted largest first),
// then times `get_view` of the root at depth 6, building the view and
// writing its JSON text, as the page asks for after every scan.
//
//   views_bench [ENTRIES] [RUNS]
//
// Prints the tree's shape, then the median and worst time of RUNS calls, for
// the disk-shaped tree and for the worst case of one flat folder holding
// every entry (all of them folded into the merged entry but still summed).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "commands/wire_protocol.hpp"
#include "core/scan/app_state.hpp"
#include "core/views/view_builder.hpp"

namespace {

using quillmoor::NodeArena;
using quillmoor::ScanNode;

class Generator {
 public:
  explicit Generator(std::uint64_t budget) : left_(budget) {}

  ScanNode folder(NodeArena& arena, int depth) {
    ScanNode node = ScanNode::folder(arena.copy_name("dir" + std::to_string(next() % 100000)));
    // Folders near the top hold more sub-folders; every folder holds files.
    const std::size_t sub_folders = depth == 0  ? 24
                                    : depth < 4 ? 2 + next() % 9
                                                : (next() % 4 == 0 ? 1 + next() % 3 : 0);
    const std::size_t files = 3 + next() % 40;
    std::vector<ScanNode> kids;
    for (std::size_t i = 0; i < files && left_ > 0; ++i, --left_) {
      // Log-uniform sizes from 1 byte to about 1 GB.
      const std::uint64_t size = std::uint64_t{1} << (next() % 30);
      kids.push_back(ScanNode::file(arena.copy_name("file" + std::to_string(i) + ".dat"), size + next() % size));
    }
    for (std::size_t i = 0; i < sub_folders && left_ > 0; ++i) {
      --left_;
      kids.push_back(folder(arena, depth + 1));
    }
    // The root keeps spawning folders until the budget is spent.
    while (depth == 0 && left_ > 0) {
      --left_;
      kids.push_back(folder(arena, 1));
    }
    std::sort(kids.begin(), kids.end(), [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
    std::uint64_t total = 0;
    for (const auto& k : kids) total += k.size();
    auto array = arena.new_children(kids.size());
    std::copy(kids.begin(), kids.end(), array.begin());
    if (!array.empty()) node.set_children(array);
    node.set_size(total);
    entries_ += kids.size();
    return node;
  }

  std::uint64_t entries() const { return entries_ + 1; }

 private:
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ >> 33;
  }
  std::uint64_t state_ = 42;
  std::uint64_t left_;
  std::uint64_t entries_ = 0;
};

}  // namespace

namespace {

struct Figures {
  double median_ms = 0;
  double worst_ms = 0;
  std::size_t entries = 0;
  std::size_t bytes = 0;
};

Figures measure(quillmoor::AppState& state, const std::string& root_path, int runs) {
  std::vector<double> ms;
  Figures f;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The whole answer as the page gets it: the copy and its JSON.
    auto view = quillmoor::get_view(state, quillmoor::NativePath(root_path), 6);
    const std::string text = quillmoor::to_json(std::get<quillmoor::ViewNode>(view)).dump();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    f.bytes = text.size();
    f.entries = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
  }
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ms.size() / 2];
  f.worst_ms = ms.back();
  return f;
}

void store(quillmoor::AppState& state, const std::string& root_path, ScanNode root, NodeArena arena) {
  quillmoor::ScanTree tree(root, std::move(arena));
  tree.rename_root(root_path);
  state.store_result(quillmoor::ScanResult{quillmoor::NativePath(root_path), std::move(tree)});
}

void print(const char* shape, std::uint64_t entries, const Figures& f, int runs) {
  std::printf(
      "%s tree of %llu entries: view of %zu entries, %zu bytes of JSON; get_view + JSON text median %.3f ms, worst "
      "%.3f ms over %d runs\n",
      shape, static_cast<unsigned long long>(entries), f.entries, f.bytes, f.median_ms, f.worst_ms, runs);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t wanted = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const std::string root_path = "/bench";
  quillmoor::AppState state;

  NodeArena arena;
  Generator gen(wanted - 1);
  ScanNode root = gen.folder(arena, 0);
  store(state, root_path, root, std::move(arena));
  const Figures disk = measure(state, root_path, runs);
  print("disk-shaped", gen.entries(), disk, runs);

  NodeArena flat_arena;
  auto files = flat_arena.new_children(wanted - 1);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i + 1 < wanted; ++i) {
    files[i] = ScanNode::file("f", wanted - i);  // sorted, largest first
    total += wanted - i;
  }
  ScanNode flat = ScanNode::folder("bench");
  flat.set_children(files);
  flat.set_size(total);
  store(state, root_path, flat, std::move(flat_arena));
  const Figures one_folder = measure(state, root_path, runs);
  print("flat", wanted, one_folder, runs);

  return disk.median_ms < 5.0 && one_folder.median_ms < 5.0 ? 0 : 1;
}
