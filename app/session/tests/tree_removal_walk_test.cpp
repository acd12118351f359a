// The removal walk on a file system of the test's making, where links of
// every kind can be planted (Wine cannot make junctions).
#include "app/session/tree_removal_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

// Converts character by character, which is enough for the ASCII names used here whether native
// strings are narrow or wide; FakeFileSystem::text goes back the same way.
NativeString n(const std::string& text) { return NativeString(text.begin(), text.end()); }
const NativeString SEP(1, std::filesystem::path::preferred_separator);

// Paths to kinds; a folder's entries are the paths one separator below it.
// Listing a link lists its target, as the system would if it were followed.
class FakeFileSystem final : public RemovalFileSystem {
 public:
  std::map<NativeString, EntryKind> items;
  // Consulted only by list(). A link's own kind stays in items, so the walk can tell it from a
  // folder without following it.
  std::map<NativeString, NativeString> link_targets;
  std::set<NativeString> stuck;  // removal refused (held open)
  // Listings and removals in the order they were asked for, refused ones included. kind_of leaves
  // no trace here.
  std::vector<std::string> calls;

  std::optional<EntryKind> kind_of(const NativeString& path, bool& missing) override {
    auto it = items.find(path);
    missing = it == items.end();
    if (missing) return std::nullopt;
    return it->second;
  }
  std::optional<std::vector<RemovalEntry>> list(const NativeString& path) override {
    calls.push_back("list " + text(path));
    auto link = link_targets.find(path);
    const NativeString folder = link == link_targets.end() ? path : link->second;
    std::vector<RemovalEntry> out;
    for (const auto& [p, kind] : items) {
      // With folder "cache", "cache/sub" passes, "cache/sub/deep.txt" fails on its second
      // separator, and "cachex/a" fails because no separator follows the prefix. The size test
      // comes first so that substr stays in range and an entry name is never empty.
      if (p.size() > folder.size() + 1 && p.compare(0, folder.size(), folder) == 0 &&
          p.substr(folder.size(), 1) == SEP && p.find(SEP, folder.size() + 1) == NativeString::npos) {
        out.push_back({p.substr(folder.size() + 1), kind});
      }
    }
    return out;
  }
  bool remove_file(const NativeString& path) override {
    calls.push_back("remove_file " + text(path));
    return erase_if(path, [](EntryKind k) { return k == EntryKind::file || k == EntryKind::file_link; });
  }
  bool remove_directory(const NativeString& path) override {
    calls.push_back("remove_directory " + text(path));
    for (const auto& [p, kind] : items) {
      // Only a real folder has to be empty. A directory link goes whatever its target holds, and
      // anything left at any depth below a folder keeps that folder in place.
      if (items.at(path) == EntryKind::directory && p.size() > path.size() && p.compare(0, path.size(), path) == 0 &&
          p.substr(path.size(), 1) == SEP) {
        return false;  // not empty
      }
    }
    return erase_if(path, [](EntryKind k) { return k == EntryKind::directory || k == EntryKind::directory_link; });
  }

  static std::string text(const NativeString& path) { return std::string(path.begin(), path.end()); }

 private:
  // Fails when the entry is absent, stuck or of a kind the calling operation does not handle, so
  // using remove_file on a junction is refused and the walk must choose the right call for each
  // kind.
  template <class Fits>
  bool erase_if(const NativeString& path, Fits fits) {
    auto it = items.find(path);
    if (it == items.end() || !fits(it->second) || stuck.count(path) != 0) return false;
    items.erase(it);
    return true;
  }
};

// Joins up to three parts with the platform's separator and skips empty ones, so expected paths
// and call texts match on every system.
std::string p(const std::string& a, const std::string& b = "", const std::string& c = "") {
  std::string out = a;
  for (const std::string& part : {b, c}) {
    if (!part.empty()) out += FakeFileSystem::text(SEP) + part;
  }
  return out;
}

// cache/ holds a file, a folder, a junction and a symbolic link to a file,
// both pointing at precious things outside.
FakeFileSystem planted() {
  FakeFileSystem fs;
  fs.items = {
      {n(p("cache")), EntryKind::directory},
      {n(p("cache", "a.txt")), EntryKind::file},
      {n(p("cache", "sub")), EntryKind::directory},
      {n(p("cache", "sub", "deep.txt")), EntryKind::file},
      {n(p("cache", "junction")), EntryKind::directory_link},
      {n(p("cache", "filelink")), EntryKind::file_link},
      {n(p("precious")), EntryKind::directory},
      {n(p("precious", "keep.txt")), EntryKind::file},
  };
  // The file link needs no target here, since targets matter only when something is listed.
  fs.link_targets = {{n(p("cache", "junction")), n(p("precious"))}};
  return fs;
}

TEST(TreeRemovalWalk, RemovesLinksThemselvesAndNeverEntersThem) {
  FakeFileSystem fs = planted();
  EXPECT_TRUE(remove_tree_with(fs, n(p("cache"))));
  // Of the eight planted entries, the six at or below cache are gone; precious and its keep.txt
  // remain.
  EXPECT_EQ(fs.items.size(), 2u);
  EXPECT_TRUE(fs.items.count(n(p("precious", "keep.txt"))));
  // The call log is what catches a followed junction. Listing it would offer keep.txt as
  // cache/junction/keep.txt, a path not in items, so its removal would merely fail and the
  // precious file would survive anyway.
  for (const std::string& call : fs.calls) EXPECT_NE(call, "list " + p("cache", "junction"));
  EXPECT_NE(std::find(fs.calls.begin(), fs.calls.end(), "remove_directory " + p("cache", "junction")), fs.calls.end());
  EXPECT_NE(std::find(fs.calls.begin(), fs.calls.end(), "remove_file " + p("cache", "filelink")), fs.calls.end());
  // The root must come last, because the fake refuses to remove a folder that still has entries.
  EXPECT_EQ(fs.calls.back(), "remove_directory " + p("cache"));
}

TEST(TreeRemovalWalk, ALinkGivenAsTheTreeIsRemovedAsItself) {
  FakeFileSystem fs = planted();
  EXPECT_TRUE(remove_tree_with(fs, n(p("cache", "junction"))));
  // Comparing the whole log also proves that the junction was not listed first.
  EXPECT_EQ(fs.calls, std::vector<std::string>{"remove_directory " + p("cache", "junction")});
  EXPECT_TRUE(fs.items.count(n(p("precious", "keep.txt"))));
}

TEST(TreeRemovalWalk, WhatCannotGoStaysAndTheRestIsStillRemoved) {
  FakeFileSystem fs = planted();
  fs.stuck.insert(n(p("cache", "a.txt")));
  // The stuck file's own failure is not passed up by the walk. The result is false because cache,
  // still holding a.txt, cannot be removed at the end.
  EXPECT_FALSE(remove_tree_with(fs, n(p("cache"))));
  EXPECT_TRUE(fs.items.count(n(p("cache", "a.txt"))));
  EXPECT_FALSE(fs.items.count(n(p("cache", "sub"))));
  EXPECT_FALSE(fs.items.count(n(p("cache", "junction"))));
  EXPECT_TRUE(fs.items.count(n(p("precious", "keep.txt"))));
}

TEST(TreeRemovalWalk, AMissingTreeIsAlreadyRemoved) {
  FakeFileSystem fs = planted();
  // kind_of reports the path as missing, and the walk returns that as success before it lists or
  // removes anything.
  EXPECT_TRUE(remove_tree_with(fs, n(p("elsewhere"))));
  EXPECT_TRUE(fs.calls.empty());
}

}  // namespace
}  // namespace quillmoor
