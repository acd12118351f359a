#include "core/desktop/item_walk_win.hpp"

#include "core/base/error_codes.hpp"
#include "core/desktop/hresult_error.hpp"
#include "core/desktop/windows_names.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {
namespace {

constexpr DWORD NAME_SURROGATE_BIT = 0x20000000;

// What a name on the way says about the walk: the shell that acts after it
// takes a plain path, which reaches some names as other items or devices.
std::optional<CommandError> name_refusal(NameReach reach) {
  switch (reach) {
    case NameReach::plain:
      return std::nullopt;
    case NameReach::extended_only:
      return CommandError{error_code::NAME_UNREACHABLE};
    case NameReach::not_a_name:
      break;
  }
  return CommandError{error_code::INVALID_PATH};
}

bool is_surrogate(const OpenedComponent& c) {
  return (c.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (c.reparse_tag & NAME_SURROGATE_BIT) != 0;
}

bool is_folder(const OpenedComponent& c) { return (c.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

CommandError open_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return CommandError{error_code::NOT_FOUND};
    // A name used as a folder that is a file now.
    case ERROR_DIRECTORY:
      return CommandError{error_code::CHANGED};
    default:
      return error_from_hresult(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(error)));
  }
}

}  // namespace

DWORD open_component(const std::wstring& path, bool follow, bool hold, OpenedComponent& out) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (hold ? 0 : FILE_SHARE_DELETE);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // An open for attributes alone takes no part in sharing checks, so its
  // share mode would deny nothing: a held folder is opened for listing, which
  // does. The item itself needs attributes only (no right on it at all).
  const DWORD access = hold ? FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES : FILE_READ_ATTRIBUTES;
  auto handle =
      std::make_unique<win::Handle>(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle->valid()) return GetLastError();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(handle->get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    out.attributes = tag.FileAttributes;
    out.reparse_tag = tag.ReparseTag;
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle->get(), &info)) return GetLastError();
    out.attributes = info.dwFileAttributes;
    // Without the tag every reparse point counts as a link: refusing a
    // placeholder folder is better than following a junction.
    out.reparse_tag = NAME_SURROGATE_BIT;
  }
  out.handle = std::move(handle);
  return ERROR_SUCCESS;
}

std::optional<CommandError> hold_way(const std::string& start, std::span<const std::string> names, ItemKind kind,
                                     const ComponentOpener& open, WayHold& held) {
  // The starting folder's own names count as much as those below it: the
  // shell is given the whole path.
  const std::optional<NameReach> start_reach = windows_path_reach(start);
  if (!start_reach) return CommandError{error_code::INVALID_PATH};
  std::optional<CommandError> refused = name_refusal(*start_reach);
  for (const std::string& name : names) {
    const NameReach reach = windows_name_reach(name);
    if (reach == NameReach::not_a_name) return CommandError{error_code::INVALID_PATH};
    if (!refused) refused = name_refusal(reach);
  }
  if (refused) return refused;
  std::string path = start;
  for (std::size_t i = 0; i <= names.size(); ++i) {
    if (i > 0) path = join_path(path, names[i - 1], PathRules::windows);
    std::optional<std::string> extended = extended_length_form(path);
    if (!extended) return CommandError{error_code::INVALID_PATH};
    const std::wstring wide = win::wide(*extended);
    if (wide.empty()) return CommandError{error_code::INVALID_PATH};
    const bool item = i == names.size();
    OpenedComponent opened;
    // The starting folder is opened as the scan opened it; below it nothing
    // is followed.
    if (const DWORD error = open(wide, i == 0, !item, opened); error != ERROR_SUCCESS) return open_error(error);
    if (!item) {
      if (!is_folder(opened) || is_surrogate(opened)) return CommandError{error_code::CHANGED};
      held.push_back(std::move(opened));
      continue;
    }
    const bool changed = (kind == ItemKind::folder && (!is_folder(opened) || is_surrogate(opened))) ||
                         (kind == ItemKind::file && (is_folder(opened) || is_surrogate(opened)));
    if (changed) return CommandError{error_code::CHANGED};
  }
  return std::nullopt;
}

}  // namespace quillmoor
