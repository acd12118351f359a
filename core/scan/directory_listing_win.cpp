// Windows listing: the folder is opened once (list rights only, shared with
// everyone) and read in large batches with GetFileInformationByHandleEx
// (FileIdBothDirectoryInfo), every path in the extended-length form, so
// neither the classic 260-character limit nor the system's clean-up of
// names ("d." read as "d", "CON" as a device) gets in the way. That record
// is the one the finds use but also carries each file's allocation size
// (FindFirstFileExW leaves it out), so no file is opened and no per-file
// call is made: a cloud placeholder is never recalled by the scan. File
// systems without that record are listed with the finds instead, their
// lengths standing in for the disk space. It carries no link
// count, so a file with several names counts its disk space under each. A
// folder is just its path; the handle is closed before the listing is
// handed back, so no handle stays open while sub-folders are walked.
//
// Threads: a Folder is created by one task and afterwards only read, by its
// sub-folders' tasks as they build their own paths. read_listing runs on one
// thread and fills that thread's arena; its batch buffer is per thread.
#include "core/scan/directory_listing_win.hpp"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "core/base/unique_handle_win.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/children_builder.hpp"
#include "core/scan/directory_listing.hpp"

namespace quillmoor::listing {

struct Folder {
  std::wstring path;  // as given (the root) or joined from the parent's
  // The root is the folder the user chose: a link there is followed. Below
  // it, whatever sits at a listed folder's name when it is opened (a link
  // swapped in since) is never followed.
  bool is_root = false;
};

void FolderCloser::operator()(Folder* folder) const noexcept { delete folder; }

namespace {

constexpr DWORD NAME_SURROGATE_BIT = 0x20000000;
// The cloud files' tags differ only in the bits 12-15 (IO_REPARSE_TAG_CLOUD_1
// to _F); none is a name surrogate, so a cloud folder is entered.
constexpr DWORD CLOUD_TAG_MASK = 0xFFFF0FFF;
constexpr DWORD CLOUD_TAG = 0x9000001A;
// Not in every SDK's headers.
constexpr DWORD RECALL_ON_OPEN = 0x00040000;         // FILE_ATTRIBUTE_RECALL_ON_OPEN
constexpr DWORD RECALL_ON_DATA_ACCESS = 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
constexpr DWORD DATA_ELSEWHERE = RECALL_ON_OPEN | RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_OFFLINE;
constexpr std::wstring_view EXTENDED_PREFIX = L"\\\\?\\";

struct FindCloser {
  void operator()(HANDLE find) const noexcept {
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// The listing's batch buffer, per thread and reused across folders.
thread_local std::vector<std::uint64_t> batch_buffer;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Native paths are WTF-8: a lone surrogate goes back as the unit it was.
std::wstring widen(std::string_view native) {
  std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

// Every component of `rest` is a real name: not empty, ".", or "..".
bool components_normal(std::wstring_view rest) {
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find(L'\\', start);
    if (end == std::wstring_view::npos) end = rest.size();
    const std::wstring_view part = rest.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

void append_entry(const EntryRecord& entry, NodeArena& arena, ChildrenBuilder& staged, Listing& out) {
  const std::wstring_view name = entry.name;
  if (name.empty() || name == L"." || name == L"..") return;
  if (is_name_surrogate(entry.attributes, entry.reparse_tag)) return;

  std::u16string_view units(reinterpret_cast<const char16_t*>(name.data()), name.size());
  // The tree keeps the name's own spelling (WTF-8: an unpaired surrogate is
  // kept, not replaced), so two names never collapse into one.
  const std::string_view kept = arena.copy_name(utf16_to_wtf8(units));
  if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    staged.push_back(ScanNode::file(kept, entry.size, entry.allocated));
    if (is_placeholder(entry.attributes, entry.reparse_tag)) ++out.placeholders;
    ++out.files;
    out.bytes = saturating_add(out.bytes, entry.size);
    return;
  }
  // The key is the raw UTF-16 name, so even a name with unpaired surrogates
  // can be opened again.
  out.folders.push_back(SubFolder{static_cast<std::uint32_t>(staged.size()),
                                  static_cast<std::uint32_t>(out.keys.size()),
                                  static_cast<std::uint32_t>(name.size() * sizeof(wchar_t))});
  out.keys.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
  staged.push_back(ScanNode::folder(kept));
}

bool is_placeholder(DWORD attributes, DWORD reparse_tag) {
  if ((attributes & DATA_ELSEWHERE) != 0) return true;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (reparse_tag & CLOUD_TAG_MASK) == CLOUD_TAG;
}

bool is_name_surrogate(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (reparse_tag & NAME_SURROGATE_BIT) != 0;
}

bool is_absolute_normalised(std::wstring_view path) {
  if (path.find(L'/') != std::wstring_view::npos) return false;
  if (path.size() >= 3 && is_letter(path[0]) && path[1] == L':' && path[2] == L'\\') {
    std::wstring_view rest = path.substr(3);
    if (!rest.empty() && rest.back() == L'\\') rest.remove_suffix(1);
    return components_normal(rest);
  }
  if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.') {
    std::wstring_view rest = path.substr(2);
    if (!rest.empty() && rest.back() == L'\\') rest.remove_suffix(1);
    // Server and share at least.
    return rest.find(L'\\') != std::wstring_view::npos && components_normal(rest);
  }
  return false;
}

std::wstring extended_form(std::wstring_view path) {
  if (path.starts_with(EXTENDED_PREFIX) || !is_absolute_normalised(path)) return std::wstring(path);
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(path.substr(2));
  return std::wstring(EXTENDED_PREFIX) + std::wstring(path);
}

std::wstring search_pattern(std::wstring_view folder) {
  std::wstring pattern(folder);
  if (!pattern.empty() && !is_separator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  if (folder.starts_with(EXTENDED_PREFIX) || !is_absolute_normalised(folder)) return pattern;
  return extended_form(pattern);
}

std::wstring listing_path(std::wstring_view folder) {
  std::wstring path = search_pattern(folder);
  path.pop_back();  // the '*'
  // A drive's root keeps its separator ("C:\\", "\\\\?\\C:\\"): without it
  // "C:" would name the drive's current folder.
  while (path.size() > 1 && is_separator(path.back()) && path[path.size() - 2] != L':') path.pop_back();
  return path;
}

std::wstring root_path(std::wstring path) {
  if (path.size() == 2 && is_letter(path[0]) && path[1] == L':') path += L'\\';
  if (path.empty() || path.starts_with(EXTENDED_PREFIX) || is_absolute_normalised(path)) return path;
  // The system's reading of what the user gave; the names below it are then
  // the file system's own and are never read that way again.
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  return full;
}

// Nothing is opened here: the listing itself finds out whether the folder can
// be read. Volume mount points are name surrogates and never reach
// open_child.
Opened open_root(std::string_view path_utf8) {
  FolderPtr folder(new Folder);
  folder->path = root_path(widen(path_utf8));
  folder->is_root = true;
  return {std::move(folder), OpenStatus::opened};
}

Opened open_child(const Folder& parent, std::string_view key) {
  FolderPtr folder(new Folder);
  folder->path = parent.path;
  if (!folder->path.empty() && !is_separator(folder->path.back())) folder->path += L'\\';
  // The key's bytes sit in a char buffer with no alignment promise: copy
  // them rather than read them in place as wide characters.
  const std::size_t start = folder->path.size();
  folder->path.resize(start + key.size() / sizeof(wchar_t));
  std::memcpy(folder->path.data() + start, key.data(), key.size() / sizeof(wchar_t) * sizeof(wchar_t));
  return {std::move(folder), OpenStatus::opened};
}

// A path names the folder; there is nothing else to recognise it by.
FolderId id_of(const Folder&) { return {}; }

Opened open_parent(const Folder& folder, const FolderId&) {
  // Drop the last component but keep the separator before it, so a drive
  // root stays "C:\" rather than becoming "C:".
  std::size_t cut = folder.path.size();
  while (cut > 0 && is_separator(folder.path[cut - 1])) --cut;
  while (cut > 0 && !is_separator(folder.path[cut - 1])) --cut;
  if (cut == 0) return {nullptr, OpenStatus::unreadable};
  FolderPtr parent(new Folder);
  parent->path = folder.path.substr(0, cut);
  return {std::move(parent), OpenStatus::opened};
}

DWORD read_batch(HANDLE folder, void* buffer, DWORD size) {
  return ::GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer, size) ? ERROR_SUCCESS
                                                                                       : ::GetLastError();
}

namespace {

UniqueHandle open_for_listing(const std::wstring& path, bool follow) {
  return UniqueHandle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
}

// Opens the folder itself, never what a reparse point stands for, so a
// placeholder is not recalled by the open. Only the root, when it is a link
// or a junction, is opened again through it: the user chose that name.
UniqueHandle open_folder(const Folder& folder, const std::wstring& path) {
  UniqueHandle handle = open_for_listing(path, false);
  if (!handle.valid()) return handle;
  FILE_ATTRIBUTE_TAG_INFO info{};
  // Without the answer (an older file system) the folder is listed as
  // opened: the listing itself refuses a file.
  if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) return handle;
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !folder.is_root) return {};
  if (!is_name_surrogate(info.FileAttributes, info.ReparseTag)) return handle;
  // A link below the root was swapped in after its parent was listed.
  if (!folder.is_root) return {};
  return open_for_listing(path, true);
}

// The errors of a file system that has no FileIdBothDirectoryInfo (or no
// such query at all), as against a folder that cannot be read.
bool record_unsupported(DWORD err) {
  return err == ERROR_INVALID_PARAMETER || err == ERROR_INVALID_LEVEL || err == ERROR_NOT_SUPPORTED ||
         err == ERROR_INVALID_FUNCTION;
}

// Lists the folder with the finds into the same entries. Their record has
// no allocation: a file's length is the best estimate of its disk space,
// except for one whose data is elsewhere, which takes none here.
template <typename Raise>
ListStatus list_with_finds(const Folder& folder, NodeArena& arena, ChildrenBuilder& staged, Listing& out,
                           Raise& raise) {
  out.disk_estimated = true;
  WIN32_FIND_DATAW data;
  const FindHandle find(::FindFirstFileExW(search_pattern(folder.path).c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  // No entry at all, not even "." (a drive's root): an empty listing.
  if (find.get() == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? ListStatus::complete : ListStatus::unreadable;
  }
  for (std::size_t seen = 1;; ++seen) {
    EntryRecord entry;
    entry.name = std::wstring_view(data.cFileName, ::wcsnlen(data.cFileName, MAX_PATH));
    entry.attributes = data.dwFileAttributes;
    entry.reparse_tag = data.dwReserved0;
    entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.allocated = (entry.attributes & DATA_ELSEWHERE) != 0 ? 0 : entry.size;
    append_entry(entry, arena, staged, out);
    if (seen % COUNTER_BATCH == 0) raise();
    if (!::FindNextFileW(find.get(), &data)) {
      return ::GetLastError() == ERROR_NO_MORE_FILES ? ListStatus::complete : ListStatus::partial;
    }
  }
}

}  // namespace

ListStatus read_listing(Folder& folder, NodeArena& arena, Listing& out) {
  return read_listing_with(folder, arena, out, read_batch);
}

ListStatus read_listing_with(Folder& folder, NodeArena& arena, Listing& out, const BatchReader& reader) {
  out.clear();
  if (folder.path.empty()) return ListStatus::unreadable;
  const UniqueHandle handle = open_folder(folder, listing_path(folder.path));
  if (!handle.valid()) return ListStatus::unreadable;
  ChildrenBuilder staged(arena);
  std::uint64_t raised_files = 0;
  std::uint64_t raised_bytes = 0;
  // Raises the live counters by what was found since the last raise: one
  // addition per batch of entries, so a folder of a million files moves them
  // all along.
  auto raise = [&] {
    if (out.counters == nullptr || (out.files == raised_files && out.bytes == raised_bytes)) return;
    out.counters->files.fetch_add(out.files - raised_files, std::memory_order_relaxed);
    out.counters->add_bytes(out.bytes - raised_bytes);
    raised_files = out.files;
    raised_bytes = out.bytes;
    if (out.counters_raised) out.counters_raised();
  };
  // Records are 8-byte aligned within the buffer; 64 KiB holds about a
  // thousand entries per call, the batch size the large-fetch finds use.
  std::vector<std::uint64_t>& buffer = batch_buffer;
  buffer.resize(64 * 1024 / sizeof(std::uint64_t));
  std::size_t seen = 0;
  bool complete = true;
  for (bool first = true;; first = false) {
    if (const DWORD err =
            reader(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
      // ERROR_NO_MORE_FILES is the normal end (at once for an empty drive
      // root). A file system without the record refuses it at once: the
      // finds list the folder instead. Failing at once otherwise is no
      // listing at all (the path was a file, which the open lets through);
      // failing later ends the listing part-way and the entries read so
      // far stand.
      if (first && record_unsupported(err)) {
        const ListStatus found = list_with_finds(folder, arena, staged, out, raise);
        if (found == ListStatus::unreadable) {
          out.clear();
          return found;
        }
        complete = found == ListStatus::complete;
        break;
      }
      if (first && err != ERROR_NO_MORE_FILES) return ListStatus::unreadable;
      complete = err == ERROR_NO_MORE_FILES;
      break;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (std::size_t at = 0;;) {
      FILE_ID_BOTH_DIR_INFO info;
      // Copied out field by field: the name runs past the struct's end.
      std::memcpy(&info, bytes + at, offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
      EntryRecord entry;
      entry.name =
          std::wstring_view(reinterpret_cast<const wchar_t*>(bytes + at + offsetof(FILE_ID_BOTH_DIR_INFO, FileName)),
                            info.FileNameLength / sizeof(wchar_t));
      entry.attributes = info.FileAttributes;
      // For a reparse point the system puts its tag where extended
      // attributes' size would be.
      entry.reparse_tag = info.EaSize;
      entry.size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
      entry.allocated = static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
      append_entry(entry, arena, staged, out);
      if (++seen % COUNTER_BATCH == 0) raise();
      if (info.NextEntryOffset == 0) break;
      at += info.NextEntryOffset;
    }
  }
  raise();
  out.counted = out.counters != nullptr;
  out.nodes = staged.finish(staged.size());
  return complete ? ListStatus::complete : ListStatus::partial;
}

}  // namespace quillmoor::listing
