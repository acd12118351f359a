// Windows listing: FindFirstFileExW / FindNextFileW over "<folder>\*", with
// the extended-length form for paths past the classic 260-character limit.
// A folder is just its path; every entry's type, reparse tag and length come
// from the enumeration record, so no file is opened and no per-file call is
// made. The find handle is closed before the listing is handed back, so no
// handle stays open while sub-folders are walked.
//
// Threads: a Folder is created by one task and afterwards only read, by its
// sub-folders' tasks as they build their own paths.
#include "core/scan/directory_listing.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "core/base/utf8.hpp"

namespace quillmoor::listing {

struct Folder {
  std::wstring path;  // as given (the root) or joined from the parent's
};

void FolderCloser::operator()(Folder* folder) const noexcept { delete folder; }

namespace {

constexpr DWORD NAME_SURROGATE_BIT = 0x20000000;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Native paths are WTF-8: a lone surrogate goes back as the unit it was.
std::wstring widen(std::string_view native) {
  std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

// The path joined with "*", in the extended-length form when it is long.
// That form turns off the system's path clean-up, so separators are
// normalised to backslashes first.
std::wstring search_pattern(const std::wstring& folder) {
  std::wstring pattern = folder;
  if (!pattern.empty() && !is_separator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  if (pattern.size() < MAX_PATH - 12 || pattern.rfind(L"\\\\?\\", 0) == 0) return pattern;
  for (auto& c : pattern)
    if (c == L'/') c = L'\\';
  if (pattern.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + pattern.substr(2);
  return L"\\\\?\\" + pattern;
}

void add_entry(const WIN32_FIND_DATAW& data, Listing& out) {
  const wchar_t* name = data.cFileName;
  if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) return;
  const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Symbolic links, junctions and volume mount points are name surrogates:
  // neither followed nor counted, which also rules out cycles.
  if (reparse && (data.dwReserved0 & NAME_SURROGATE_BIT) != 0) return;

  std::u16string_view units(reinterpret_cast<const char16_t*>(name), std::char_traits<wchar_t>::length(name));
  Entry e;
  e.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  e.size = e.is_dir ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // The tree keeps the name's own spelling (WTF-8: an unpaired surrogate is
  // kept, not replaced), so two names never collapse into one.
  e.name_offset = static_cast<std::uint32_t>(out.text.size());
  out.text += utf16_to_wtf8(units);
  e.name_length = static_cast<std::uint32_t>(out.text.size() - e.name_offset);
  // The key is the raw UTF-16 name, so even a name with unpaired surrogates
  // can be opened again.
  e.key_offset = static_cast<std::uint32_t>(out.text.size());
  out.text.append(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
  e.key_length = static_cast<std::uint32_t>(units.size() * sizeof(char16_t));
  out.entries.push_back(e);
}

}  // namespace

// Nothing is opened here: the listing itself finds out whether the folder can
// be read. Volume mount points are name surrogates and never reach
// open_child.
Opened open_root(std::string_view path_utf8) {
  FolderPtr folder(new Folder);
  folder->path = widen(path_utf8);
  return {std::move(folder), OpenStatus::opened};
}

Opened open_child(const Folder& parent, std::string_view key) {
  FolderPtr folder(new Folder);
  folder->path = parent.path;
  if (!folder->path.empty() && !is_separator(folder->path.back())) folder->path += L'\\';
  folder->path.append(reinterpret_cast<const wchar_t*>(key.data()), key.size() / sizeof(wchar_t));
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

ListStatus read_listing(Folder& folder, Listing& out) {
  out.clear();
  if (folder.path.empty()) return ListStatus::unreadable;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(search_pattern(folder.path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // No entries at all (an empty drive root) is a listing, not a failure.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? ListStatus::complete : ListStatus::unreadable;
  }
  do {
    add_entry(data, out);
  } while (::FindNextFileW(find, &data));
  // ERROR_NO_MORE_FILES is the normal end; any other error ends the listing
  // part-way and the entries read so far stand.
  const bool ended = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  return ended ? ListStatus::complete : ListStatus::partial;
}

}  // namespace quillmoor::listing
