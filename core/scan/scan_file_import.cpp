#include "core/scan/scan_file_import.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/child_order.hpp"
#include "core/scan/compressed_stream.hpp"
#include "core/scan/hard_link_set.hpp"

namespace quillmoor {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;
constexpr std::uint64_t LARGEST_SIZE = std::uint64_t{1} << 63;

// RapidJSON's input stream over a ByteSource, one chunk at a time. Ends the
// input early (Peek gives '\0', which the parser takes for the end) when the
// source fails, the scan is cancelled, a token runs past SCAN_FILE_MAX_TOKEN
// or the input past the byte budget; `stop_reason` then says why.
class ChunkStream {
 public:
  using Ch = char;

  ChunkStream(ByteSource& source, const ScanControl& control, std::uint64_t max_bytes)
      : source_(source), control_(control), max_bytes_(max_bytes), buffer_(CHUNK) {
    cur_ = end_ = buffer_.data();
  }

  // Passes over a UTF-8 byte-order mark at the start, which editors and
  // tools on Windows write. Called once, before anything is parsed.
  void skip_byte_order_mark() {
    std::size_t held = 0;
    while (held < 3) {
      auto got = read_some(buffer_.data() + held, buffer_.size() - held, held);
      if (!got || *got == 0) break;
      held += *got;
    }
    end_ = buffer_.data() + held;
    if (held >= 3 && std::string_view(buffer_.data(), 3) == "\xEF\xBB\xBF") {
      cur_ += 3;
      mark_ = 3;
    }
  }

  // Whether every byte of the input has been read: the parser also stops at
  // a NUL byte, and whatever follows one must not pass unseen.
  bool exhausted() { return cur_ == end_ && !refill(); }

  Ch Peek() {
    if (cur_ == end_ && !refill()) return '\0';
    return *cur_;
  }
  Ch Take() {
    if (cur_ == end_ && !refill()) return '\0';
    return *cur_++;
  }
  std::size_t Tell() const { return base_ + static_cast<std::size_t>(cur_ - buffer_.data()); }
  // Never called: the parser is not run in place.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  // Called at every parser event: a token has ended here.
  void mark() { mark_ = Tell(); }
  bool stopped() const { return stopped_; }
  // Whether the stop was the source's failure (its reason then says where).
  bool source_failed() const { return source_failed_; }
  // Where in the input the stop happened.
  std::uint64_t stop_offset() const { return stop_offset_; }
  bool cancelled() const { return cancelled_; }
  const std::string& stop_reason() const { return stop_reason_; }

 private:
  bool refill() {
    if (stopped_ || ended_) return false;
    if (control_.is_cancelled()) return stop("", true);
    if (Tell() - mark_ > SCAN_FILE_MAX_TOKEN) {
      return stop("a string, number or gap longer than " + std::to_string(SCAN_FILE_MAX_TOKEN) + " bytes", false);
    }
    base_ += static_cast<std::size_t>(end_ - buffer_.data());
    cur_ = end_ = buffer_.data();
    auto got = read_some(buffer_.data(), buffer_.size(), 0);
    if (!got || *got == 0) return false;
    end_ = buffer_.data() + *got;
    return true;
  }
  // Reads into `into`, `offset` bytes past buffer_[0]; nothing when the
  // read stopped the stream, 0 at the end.
  std::optional<std::size_t> read_some(char* into, std::size_t capacity, std::size_t offset) {
    auto got = source_.read(into, capacity);
    if (auto* err = std::get_if<CommandError>(&got)) {
      stop(err->text, false);
      source_failed_ = true;
      return std::nullopt;
    }
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) {
      ended_ = true;
      return 0;
    }
    if (base_ + offset + n > max_bytes_) {
      stop("the scan holds more than " + std::to_string(max_bytes_) +
               " bytes once decompressed, the most an import reads",
           false);
      stop_offset_ = max_bytes_;
      return std::nullopt;
    }
    return n;
  }
  bool stop(std::string reason, bool cancelled) {
    stopped_ = true;
    stop_offset_ = Tell();
    cancelled_ = cancelled;
    stop_reason_ = std::move(reason);
    return false;
  }

  ByteSource& source_;
  const ScanControl& control_;
  std::uint64_t max_bytes_;
  std::vector<char> buffer_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t base_ = 0;  // offset of buffer_[0] in the input
  std::size_t mark_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  bool cancelled_ = false;
  bool source_failed_ = false;
  std::uint64_t stop_offset_ = 0;
  std::string stop_reason_;
};

enum class Field : unsigned char { name, asize, dsize, dev, ino, nlink, hlnkc, read_error, excluded, notreg, other };

Field field_of(std::string_view key) {
  static constexpr std::pair<std::string_view, Field> FIELDS[] = {
      {"name", Field::name},         {"asize", Field::asize},
      {"dsize", Field::dsize},       {"dev", Field::dev},
      {"ino", Field::ino},           {"nlink", Field::nlink},
      {"hlnkc", Field::hlnkc},       {"read_error", Field::read_error},
      {"excluded", Field::excluded}, {"notreg", Field::notreg}};
  for (const auto& [text, field] : FIELDS) {
    if (text == key) return field;
  }
  return Field::other;
}

bool is_number_field(Field f) {
  return f == Field::asize || f == Field::dsize || f == Field::dev || f == Field::ino || f == Field::nlink;
}

// One info object as read so far.
struct Entry {
  bool is_folder = false;
  bool has_name = false;
  std::string name;
  std::uint64_t asize = 0;
  std::uint64_t dsize = 0;
  std::uint64_t dev = 0;
  bool has_dev = false;
  std::uint64_t ino = 0;
  bool has_ino = false;
  std::uint64_t nlink = 1;
  bool hlnkc = false;
  bool read_error = false;
  bool excluded = false;
};

// The SAX handler: a state machine over the format, building the tree as
// folders close. Every event returns false on the first fault, with
// `error` set.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(ChunkStream& stream, ScanControl& control, std::uint64_t max_entries)
      : stream_(stream),
        control_(control),
        max_entries_(max_entries),
        max_name_bytes_(max_entries > UINT64_MAX / SCAN_FILE_NAME_BYTES_PER_ENTRY
                            ? UINT64_MAX
                            : max_entries * SCAN_FILE_NAME_BYTES_PER_ENTRY) {}

  bool Null() { return scalar(Scalar::null, 0); }
  bool Bool(bool b) { return scalar(b ? Scalar::yes : Scalar::no, 0); }
  bool Int(int i) {
    return i < 0 ? scalar(Scalar::bad_number, 0) : scalar(Scalar::number, static_cast<std::uint64_t>(i));
  }
  bool Uint(unsigned u) { return scalar(Scalar::number, u); }
  bool Int64(std::int64_t i) {
    return i < 0 ? scalar(Scalar::bad_number, 0) : scalar(Scalar::number, static_cast<std::uint64_t>(i));
  }
  bool Uint64(std::uint64_t u) { return u > LARGEST_SIZE ? scalar(Scalar::bad_number, 0) : scalar(Scalar::number, u); }
  bool Double(double) { return scalar(Scalar::bad_number, 0); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    string_ = std::string_view(text, length);
    return scalar(Scalar::string, 0);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    stream_.mark();
    if (skip_ > 0) return true;
    assert(state_ == State::info);
    field_ = field_of(std::string_view(text, length));
    state_ = State::info_value;
    return true;
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(true); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(false); }

  bool finished() const { return state_ == State::done; }
  const std::string& error() const { return error_; }
  std::size_t error_offset() const { return error_offset_; }
  ImportedScan take_result() {
    ImportedScan result;
    result.root_path = NativePath(std::string(root_.name()));
    LinkedFiles linked = links_.settle(root_);
    result.tree = ScanTree(root_, std::move(arena_));
    result.tree.set_linked_files(std::move(linked));
    // Kept in the tree too, so an export of this result marks them again.
    result.tree.set_unreadable(std::move(unreadable_names_));
    result.files = files_;
    result.dirs = dirs_;
    result.unreadable = unreadable_;
    return result;
  }

 private:
  enum class State : unsigned char {
    top,          // before the outer '['
    major,        // expecting the major version
    minor,        // expecting the minor version
    metadata,     // expecting the metadata object
    root,         // expecting the root folder's '['
    folder_info,  // right after a folder's '[': expecting its info object
    in_folder,    // expecting an entry or the folder's ']'
    info,         // inside an info object: expecting a key or '}'
    info_value,   // expecting the value of `field_`
    after_root,   // past the root folder: anything until the outer ']'
    done,
  };
  enum class Scalar : unsigned char { null, yes, no, number, bad_number, string };

  struct Frame {
    std::size_t first = 0;  // its children's place in pending_
    std::string_view name;  // in the arena
    std::uint64_t dev = 0;
    // A big folder's entries, once they outgrow pending_: an array of its
    // own in the arena, grown in place, that becomes its children array, so
    // a folder of a million entries is never held twice.
    std::span<ScanNode> own;
    std::size_t own_count = 0;
  };

  // Entries a folder keeps in pending_ before it moves into an array of its own.
  static constexpr std::size_t PENDING_ENTRIES = 4096;

  void push_entry(const ScanNode& node) {
    Frame& frame = frames_.back();
    if (frame.own.empty()) {
      pending_.push_back(node);
      if (pending_.size() - frame.first < PENDING_ENTRIES) return;
      frame.own = arena_.new_own_children(2 * PENDING_ENTRIES);
      frame.own_count = pending_.size() - frame.first;
      std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(frame.first), pending_.end(), frame.own.begin());
      pending_.resize(frame.first);
      return;
    }
    if (frame.own_count == frame.own.size()) frame.own = arena_.resize_own_children(frame.own, 2 * frame.own.size());
    frame.own[frame.own_count++] = node;
  }

  bool fail(std::string reason) {
    error_ = std::move(reason);
    error_offset_ = stream_.Tell();
    return false;
  }

  bool scalar(Scalar kind, std::uint64_t value) {
    stream_.mark();
    if (skip_ > 0) return true;
    switch (state_) {
      case State::major:
        if (kind != Scalar::number) return fail("the first element is not the format's major version");
        if (value != 1) return fail("major version " + std::to_string(value) + " is not supported (only 1 is)");
        state_ = State::minor;
        return true;
      case State::minor:
        if (kind != Scalar::number) return fail("the second element is not the format's minor version");
        if (value > 2) return fail("minor version " + std::to_string(value) + " is not supported (0 to 2 are)");
        state_ = State::metadata;
        return true;
      case State::metadata:
        return fail("the metadata is not an object");
      case State::root:
        return fail("the root folder is not an array");
      case State::folder_info:
        return fail("a folder's first element is not its info object");
      case State::in_folder:
        return fail("a folder entry is neither an object nor an array");
      case State::info_value:
        state_ = State::info;
        return field_value(kind, value);
      case State::after_root:
        return true;
      default:
        return fail("the file is not a JSON array");
    }
  }

  bool field_value(Scalar kind, std::uint64_t value) {
    if (field_ == Field::name) {
      if (kind != Scalar::string) return fail("a name is not a string");
      if (string_.size() > SCAN_FILE_MAX_NAME) {
        return fail("a name is longer than " + std::to_string(SCAN_FILE_MAX_NAME) + " bytes");
      }
      entry_.name.assign(string_);
      entry_.has_name = true;
      return true;
    }
    if (is_number_field(field_)) {
      if (kind == Scalar::null) return true;
      if (kind != Scalar::number) return fail("a size or identifier is not a whole number from 0 to 2^63");
      switch (field_) {
        case Field::asize:
          entry_.asize = value;
          break;
        case Field::dsize:
          entry_.dsize = value;
          break;
        case Field::dev:
          entry_.dev = value;
          entry_.has_dev = true;
          break;
        case Field::ino:
          entry_.ino = value;
          entry_.has_ino = true;
          break;
        default:
          entry_.nlink = value;
          break;
      }
      return true;
    }
    const bool set = kind == Scalar::yes || kind == Scalar::string;  // "excluded" holds a reason
    switch (field_) {
      case Field::hlnkc:
        entry_.hlnkc = set;
        break;
      case Field::read_error:
        entry_.read_error = set;
        break;
      case Field::excluded:
        entry_.excluded = set;
        break;
      default:
        break;  // notreg and unknown keys change nothing here
    }
    return true;
  }

  bool open(bool object) {
    stream_.mark();
    if (skip_ > 0) return skip_deeper();
    switch (state_) {
      case State::top:
        if (object) return fail("the file is not a JSON array");
        state_ = State::major;
        return true;
      case State::metadata:
        if (!object) return fail("the metadata is not an object");
        resume_ = State::root;
        return skip_deeper();
      case State::root:
        if (object) return fail("the root folder is not an array");
        frames_.push_back(Frame{pending_.size(), {}, 0, {}, 0});
        state_ = State::folder_info;
        return true;
      case State::in_folder:
        if (object) return start_info(false);
        if (frames_.size() >= SCAN_FILE_MAX_DEPTH) {
          return fail("folders are nested deeper than " + std::to_string(SCAN_FILE_MAX_DEPTH) + " levels");
        }
        frames_.push_back(Frame{pending_.size(), {}, frames_.back().dev, {}, 0});
        state_ = State::folder_info;
        return true;
      case State::folder_info:
        if (!object) return fail("a folder's first element is not its info object");
        return start_info(true);
      case State::info_value:
        if (field_ == Field::name) return fail("a name is not a string");
        if (is_number_field(field_)) return fail("a size or identifier is not a whole number from 0 to 2^63");
        resume_ = State::info;
        return skip_deeper();
      case State::after_root:
        resume_ = State::after_root;
        return skip_deeper();
      default:
        return fail("a version number is not a number");
    }
  }

  bool skip_deeper() {
    if (++skip_ > SCAN_FILE_MAX_DEPTH) {
      return fail("values are nested deeper than " + std::to_string(SCAN_FILE_MAX_DEPTH) + " levels");
    }
    return true;
  }

  bool start_info(bool folder) {
    if (++entries_ > max_entries_) {
      return fail("the scan holds more than " + std::to_string(max_entries_) + " entries, the most an import reads");
    }
    entry_ = Entry{};
    entry_.is_folder = folder;
    state_ = State::info;
    return true;
  }

  bool close([[maybe_unused]] bool object) {
    stream_.mark();
    if (skip_ > 0) {
      if (--skip_ == 0) state_ = resume_;
      return true;
    }
    switch (state_) {
      case State::info:
        assert(object);
        return end_info();
      case State::in_folder:
        assert(!object);
        return end_folder();
      case State::folder_info:
        return fail("a folder has no info object");
      case State::root:
        return fail("the root folder is missing");
      case State::after_root:
        state_ = State::done;
        return true;
      default:
        return fail("the file ends before its root folder");
    }
  }

  bool end_info() {
    const bool is_root = entry_.is_folder && root_name_pending();
    if (!entry_.has_name) return fail("an entry has no name");
    if (auto problem = name_problem(entry_.name, is_root)) return fail(problem);
    if constexpr (NATIVE_FORM == NativeForm::wtf8) {
      // Windows names are UTF-16: bytes that are no text cannot name anything there.
      if (!is_valid_utf8(entry_.name)) entry_.name = sanitize_utf8(entry_.name);
      // A backslash is an ordinary character in a name from a Linux or
      // macOS machine but the separator here: the full-width one keeps the
      // name one component that still reads the same.
      if (!is_root) replace_backslashes(entry_.name);
    }
    state_ = State::in_folder;
    if (!entry_.excluded || is_root) {
      // Long names cost memory that the entries' count does not show.
      name_bytes_ += entry_.name.size();
      if (name_bytes_ > max_name_bytes_) {
        return fail("the names take more than " + std::to_string(max_name_bytes_) + " bytes (" +
                    std::to_string(SCAN_FILE_NAME_BYTES_PER_ENTRY) + " for each entry an import reads)");
      }
    }
    if (entry_.is_folder) {
      Frame& frame = frames_.back();
      if (entry_.excluded && !is_root) {
        // Skip the rest of this folder's array; the parent goes on after it.
        frames_.pop_back();
        skip_ = 1;
        resume_ = State::in_folder;
        return true;
      }
      frame.name = arena_.copy_name(entry_.name);
      if (entry_.has_dev) frame.dev = entry_.dev;
      if (entry_.read_error) {
        control_.unreadable.fetch_add(1, std::memory_order_relaxed);
        ++unreadable_;
        unreadable_names_.push_back(frame.name.data());
      } else {
        control_.dirs.fetch_add(1, std::memory_order_relaxed);
        ++dirs_;
      }
      return true;
    }
    if (entry_.excluded) return true;
    const std::string_view name = arena_.copy_name(entry_.name);
    std::uint64_t disk = entry_.dsize;
    if ((entry_.hlnkc || entry_.nlink > 1) && entry_.has_ino) {
      // One name of a file with several: the file is charged once the whole
      // tree is read, to its first name in path order, as a scan does.
      const std::uint64_t dev = entry_.has_dev ? entry_.dev : frames_.back().dev;
      links_.add(name.data(), LinkedFile{dev, entry_.ino, entry_.nlink, entry_.dsize});
      disk = 0;
    }
    push_entry(ScanNode::file(name, entry_.asize, disk));
    control_.files.fetch_add(1, std::memory_order_relaxed);
    control_.add_bytes(entry_.asize);
    ++files_;
    return true;
  }

  bool root_name_pending() const { return frames_.size() == 1 && frames_.front().name.data() == nullptr; }

  static void replace_backslashes(std::string& name) {
    for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 3)) {
      name.replace(at, 1, "\xEF\xBC\xBC");  // U+FF3C FULLWIDTH REVERSE SOLIDUS
    }
  }

  // A name for an error text: readable, control characters shown as \xNN
  // (a hostile name must not steer the terminal the message goes to), and
  // cut short so a long one does not drown the message.
  static std::string quoted(std::string_view name) {
    constexpr std::size_t SHOWN = 80;
    std::string text = "\"";
    for (char c : to_display(name.substr(0, SHOWN))) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) {
        static constexpr char HEX[] = "0123456789abcdef";
        text += {'\\', 'x', HEX[byte >> 4], HEX[byte & 15]};
      } else {
        text += c;
      }
    }
    return text + (name.size() > SHOWN ? "\"..." : "\"");
  }

  static const char* name_problem(std::string_view name, bool is_root) {
    if (name.empty()) return "a name is empty";
    if (name.find('\0') != std::string_view::npos) return "a name holds a NUL character";
    if (is_root) return nullptr;
    if (name == "." || name == "..") return "a name is \".\" or \"..\"";
    if (name.find('/') != std::string_view::npos) return "a name holds '/' (a name is one path component)";
    return nullptr;
  }

  bool end_folder() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::span<ScanNode> entries = frame.own.empty()
                                            ? std::span<ScanNode>(pending_.data() + frame.first, pending_.size() - frame.first)
                                            : frame.own.first(frame.own_count);
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    for (const ScanNode& n : entries) {
      size = saturating_add(size, n.size());
      disk = saturating_add(disk, n.disk_size());
    }
    // Two entries of one name: a path could reach only one of them.
    std::sort(entries.begin(), entries.end(), [](const ScanNode& a, const ScanNode& b) { return a.name() < b.name(); });
    const auto twin = std::adjacent_find(entries.begin(), entries.end(),
                                         [](const ScanNode& a, const ScanNode& b) { return a.name() == b.name(); });
    if (twin != entries.end()) return fail("two entries in one folder are named " + quoted(twin->name()));
    // Largest first, as the walker leaves every folder.
    std::sort(entries.begin(), entries.end(), larger_first);
    ScanNode folder = ScanNode::folder(frame.name);
    if (!frame.own.empty()) {
      // Gives the pages past the last entry back to the system.
      folder.set_children(arena_.resize_own_children(frame.own, frame.own_count));
    } else if (!entries.empty()) {
      std::span<ScanNode> array = arena_.new_children(entries.size());
      std::copy(entries.begin(), entries.end(), array.begin());
      folder.set_children(array);
    }
    folder.set_size(size);
    folder.set_disk_size(disk);
    pending_.resize(frame.first);
    if (frames_.empty()) {
      root_ = folder;
      state_ = State::after_root;
    } else {
      push_entry(folder);
    }
    return true;
  }

  ChunkStream& stream_;
  ScanControl& control_;
  std::uint64_t max_entries_;
  std::uint64_t entries_ = 0;  // info objects read, excluded ones included
  std::uint64_t max_name_bytes_;
  std::uint64_t name_bytes_ = 0;  // of the names kept in the arena
  State state_ = State::top;
  State resume_ = State::top;  // where a skipped value leaves off
  std::size_t skip_ = 0;       // depth inside a value being skipped
  Field field_ = Field::other;
  std::string_view string_;
  Entry entry_;
  std::vector<Frame> frames_;
  // Entries of every open folder, innermost last, until their folder closes
  // and they move into its children array.
  std::vector<ScanNode> pending_;
  HardLinkSet links_;
  NodeArena arena_;
  ScanNode root_;
  std::uint64_t files_ = 0;
  std::uint64_t dirs_ = 0;
  std::uint64_t unreadable_ = 0;
  std::vector<const char*> unreadable_names_;  // by the address of the folder's name, as the tree keys them
  std::string error_;
  std::size_t error_offset_ = 0;
};

CommandError bad_file(const std::string& reason, std::uint64_t offset) {
  return CommandError{std::string(error_code::BAD_SCAN_FILE) + " " + reason + " at byte " + std::to_string(offset)};
}

Fallible<ImportedScan> parse(ByteSource& source, ScanControl& control, const ImportBudget& budget) {
  ChunkStream stream(source, control, budget.max_decompressed_bytes);
  TreeBuilder builder(stream, control, budget.max_entries);
  stream.skip_byte_order_mark();
  rapidjson::Reader reader;
  // Iterative: nesting costs heap, never the thread's stack. No UTF-8
  // validation: names are the bytes the other system used.
  const rapidjson::ParseResult parsed = reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder);
  const bool rest = !parsed.IsError() && builder.error().empty() && !stream.exhausted();
  if (stream.cancelled()) return CommandError{error_code::CANCELLED};
  if (!builder.error().empty()) return bad_file(builder.error(), builder.error_offset());
  if (stream.source_failed() && stream.stop_reason().find(" at compressed byte ") != std::string::npos) {
    // A decompressor's failure: where in the compressed file says more.
    return CommandError{std::string(error_code::BAD_SCAN_FILE) + " " + stream.stop_reason()};
  }
  if (stream.stopped()) return bad_file(stream.stop_reason(), stream.stop_offset());
  if (parsed.IsError()) {
    if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty) {
      // The parser also takes a NUL byte for the end (a file of zeros, say).
      if (!stream.exhausted()) return bad_file("a NUL byte where the JSON should be", stream.Tell());
      if (stream.stopped()) return bad_file(stream.stop_reason(), stream.stop_offset());
      return bad_file("the file is empty", 0);
    }
    std::string reason = rapidjson::GetParseError_En(parsed.Code());
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return bad_file("invalid JSON (" + reason + ")", parsed.Offset());
  }
  if (!builder.finished()) return bad_file("the file ends early", stream.Tell());
  if (rest) return bad_file("bytes follow the end of the JSON document", stream.Tell());
  return builder.take_result();
}

// Nothing thrown inside an import leaves it: a file that asks for more
// memory than there is fails like any other bad file, and what was built
// so far is freed on the way out.
template <typename Read>
Fallible<ImportedScan> guarded(Read read) noexcept {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return CommandError{std::string(error_code::BAD_SCAN_FILE) + " not enough memory to hold the scan"};
  } catch (const std::exception& e) {
    return CommandError{std::string(error_code::BAD_SCAN_FILE) + " the import failed (" + e.what() + ")"};
  }
}

}  // namespace

Fallible<ImportedScan> import_scan_file(ByteSource& source, ScanControl& control, const ImportBudget& budget) {
  return guarded([&] { return parse(source, control, budget); });
}

Fallible<ImportedScan> import_raw_scan_file(std::unique_ptr<ByteSource> raw, ScanControl& control,
                                            const ImportBudget& budget) {
  return guarded([&]() -> Fallible<ImportedScan> {
    std::unique_ptr<ByteSource> source = decompressing(std::move(raw), budget.max_decompressed_bytes);
    return parse(*source, control, budget);
  });
}

Fallible<ImportedScan> import_scan_file(const NativePath& path, ScanControl& control, const ImportBudget& budget) {
  return guarded([&]() -> Fallible<ImportedScan> {
    auto opened = open_file_source(path);
    if (auto* err = std::get_if<CommandError>(&opened)) return std::move(*err);
    return import_raw_scan_file(std::move(std::get<std::unique_ptr<ByteSource>>(opened)), control, budget);
  });
}

}  // namespace quillmoor
