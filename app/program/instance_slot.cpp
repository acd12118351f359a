/*
 * Derives a slot's folders and redirects the caller's profile to them once the slot is held.
 */
#include "app/program/instance_slot.hpp"

#include <string>

#include "app/program/webview_caches.hpp"

namespace quillmoor {

WebviewProfile profile_for_slot(const WebviewProfile& base, unsigned number) {
  // 0 counts as slot 1.
  if (number <= 1) return base;
  const std::string folder = "Instance-" + std::to_string(number);
  return WebviewProfile{base.data_dir / folder, base.cache_dir / folder};
}

std::optional<InstanceSlot> settle_profile(std::optional<WebviewProfile>& profile, std::string_view identifier) {
  if (!profile) return std::nullopt;
  auto slot = take_instance_slot(*profile, identifier);
  if (!slot) return std::nullopt;
  profile = slot->profile;
  // Only after the switch: earlier, slot 2 would clear slot 1's caches.
  clear_webview_caches(profile);
  return slot;
}

}  // namespace quillmoor
