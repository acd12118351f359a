/*
 * Turns a tree into JSON text in one depth-first pass. export_scan_file walks the folders, info
 * writes the object for one node, and both append to a Writer, which hands its buffer to the sink
 * once it reaches FLUSH_AT. Only a flush can report an error, and the first one ends the export,
 * leaving the sink with a truncated document.
 */
#include "core/scan/scan_file_export.hpp"

#include <charconv>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

constexpr std::size_t FLUSH_AT = 64 * 1024;

class Writer {
 public:
  // The spare 1,024 bytes let an ordinary entry overshoot FLUSH_AT without the buffer growing; a
  // longer one only costs a reallocation.
  explicit Writer(ByteSink& sink) : sink_(sink) { buffer_.reserve(FLUSH_AT + 1024); }

  void raw(std::string_view text) { buffer_.append(text); }
  void number(std::uint64_t value) {
    // Both integer types need at most 20 characters, sign included, so the conversion cannot fail
    // and its error code goes unread.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
  }
  void signed_number(std::int64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
  }
  // A JSON string of `bytes` exactly as they are: no UTF-8 check, so a name
  // that is not text survives the round trip.
  void string(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    buffer_.push_back('"');
    for (char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        buffer_.push_back('\\');
        buffer_.push_back(c);
      } else if (u < 0x20 || u == 0x7f) {
        buffer_.append("\\u00");
        buffer_.push_back(HEX[u >> 4]);
        buffer_.push_back(HEX[u & 0xf]);
      } else {
        buffer_.push_back(c);
      }
    }
    buffer_.push_back('"');
  }
  MaybeError maybe_flush() { return buffer_.size() >= FLUSH_AT ? flush() : std::nullopt; }
  MaybeError flush() {
    if (buffer_.empty()) return std::nullopt;
    auto err = sink_.write(buffer_);
    // Cleared even when the write failed: those bytes are gone, so the caller must stop at the
    // first error.
    buffer_.clear();
    return err;
  }

 private:
  ByteSink& sink_;
  std::string buffer_;
};

void info(Writer& out, const ScanTree& tree, const ScanNode& node, std::string_view name) {
  out.raw("{\"name\":");
  out.string(name);
  if (node.is_dir()) {
    if (tree.is_unreadable(node)) out.raw(",\"read_error\":true");
  } else if (const LinkedFile* link = tree.linked_file(node)) {
    out.raw(",\"asize\":");
    out.number(node.size());
    out.raw(",\"dsize\":");
    // Not node.disk_size(): a file with several names is charged to one of them, so the others may
    // hold 0 there.
    out.number(link->disk_size);
    out.raw(",\"dev\":");
    out.number(link->dev);
    out.raw(",\"ino\":");
    out.number(link->ino);
    if (link->nlink > 1) {
      out.raw(",\"nlink\":");
      out.number(link->nlink);
    }
    out.raw(",\"hlnkc\":true");
  } else {
    out.raw(",\"asize\":");
    out.number(node.size());
    out.raw(",\"dsize\":");
    out.number(node.disk_size());
  }
  out.raw("}");
}

}  // namespace

MaybeError export_scan_file(const ScanTree& tree, std::string_view root_path, const ScanFileMetadata& metadata,
                            ByteSink& sink) {
  Writer out(sink);
  out.raw("[1,2,{\"progname\":");
  out.string(metadata.program);
  out.raw(",\"progver\":");
  out.string(metadata.version);
  out.raw(",\"timestamp\":");
  out.signed_number(metadata.timestamp);
  out.raw("},\n[");
  const ScanNode& root = tree.root();
  info(out, tree, root, root_path);

  // An explicit stack of open folders and the next child of each: trees
  // thousands of levels deep never touch the thread's stack.
  struct Open {
    std::span<const ScanNode> children;
    std::size_t next = 0;
  };
  std::vector<Open> open;
  open.push_back({root.children()});
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.children.size()) {
      out.raw("]");
      open.pop_back();
      continue;
    }
    const ScanNode& child = top.children[top.next++];
    out.raw(",\n");
    if (child.is_dir()) {
      out.raw("[");
      info(out, tree, child, child.name());
      // May reallocate `open` and leave `top` dangling; `child` lies in the tree's own array and
      // stays valid.
      open.push_back({child.children()});
    } else {
      info(out, tree, child, child.name());
    }
    if (auto err = out.maybe_flush()) return err;
  }
  // The loop has already closed the root folder's array; this bracket ends the outer one.
  out.raw("]\n");
  return out.flush();
}

}  // namespace quillmoor
