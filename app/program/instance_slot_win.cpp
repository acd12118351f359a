// Windows: slot n is the named mutex Local\Quillmoor-<id>-<hash>-<n>, the
// hash over the profile folder's name, so copies with another profile (a
// different LOCALAPPDATA, the elevated copy's own) count their own slots.
// The system closes the mutex when the process ends.
#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "app/program/instance_slot.hpp"
#include "core/base/unique_handle_win.hpp"

namespace quillmoor {
namespace {

// FNV-1a over the folder's UTF-16 units, upper-cased as the file system
// compares names.
std::string folder_hash(const std::filesystem::path& folder) {
  std::wstring name = folder.wstring();
  if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  std::uint32_t hash = 2166136261u;
  for (wchar_t unit : name) {
    hash ^= static_cast<std::uint16_t>(unit);
    hash *= 16777619u;
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = DIGITS[hash & 0xF];
  return out;
}

}  // namespace

std::optional<InstanceSlot> take_instance_slot(const WebviewProfile& base, std::string_view identifier) {
  const std::string prefix = "Local\\Quillmoor-" + std::string(identifier) + "-" + folder_hash(base.data_dir) + "-";
  for (unsigned n = 1; n <= INSTANCE_SLOTS; ++n) {
    const std::string name = prefix + std::to_string(n);
    const std::wstring wide(name.begin(), name.end());  // ASCII: the identifier is the product's own
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, wide.c_str()));
    const DWORD error = GetLastError();
    // Already there: another copy holds this slot. Not made at all (a
    // squatter's object of another kind, or no rights): not ours either.
    if (!mutex.valid() || error == ERROR_ALREADY_EXISTS) continue;
    InstanceSlot slot{n, profile_for_slot(base, n), std::make_shared<UniqueHandle>(std::move(mutex))};
    std::error_code ec;
    std::filesystem::create_directories(slot.profile.data_dir, ec);
    return slot;
  }
  return std::nullopt;
}

}  // namespace quillmoor
