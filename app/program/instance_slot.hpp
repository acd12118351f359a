#pragma once
// Which running copy this is. Each copy of the desktop program takes the
// first free slot of eight and keeps it until it ends; slot 1 uses the
// user's webview profile, slot n > 1 a folder of its own (`Instance-n`
// below it), so a second window never shares, and never clears, the browser
// files of the first. Slots are named mutexes on Windows
// (instance_slot_win.cpp) and locked files on Linux
// (instance_slot_linux.cpp); the system frees them when the process ends,
// however it ends.
//
// Threads: taken once on the main thread at start-up; the slot is never
// touched again.
#include <memory>
#include <optional>
#include <string_view>

#include "app/session/webview_profile.hpp"

namespace quillmoor {

inline constexpr unsigned INSTANCE_SLOTS = 8;

struct InstanceSlot {
  unsigned number = 0;     // 1..INSTANCE_SLOTS
  WebviewProfile profile;  // this copy's folders, created
  // The held mutex or lock; released when the last copy of it goes.
  std::shared_ptr<const void> hold;
};

// The folders of slot `number` for the user's `base` profile.
WebviewProfile profile_for_slot(const WebviewProfile& base, unsigned number);

// Takes the first free slot for `base` (named for `identifier` and the
// profile's folder). nullopt when all are taken or none can be made: the
// copy then runs on `base` and must clear nothing.
std::optional<InstanceSlot> take_instance_slot(const WebviewProfile& base, std::string_view identifier);

// Start-up's profile step: takes a slot, points `profile` at its folders and
// clears their caches, and only theirs, while holding it. Without a profile
// or a slot nothing is cleared and `profile` stays. Keep the slot for the
// life of the process.
std::optional<InstanceSlot> settle_profile(std::optional<WebviewProfile>& profile, std::string_view identifier);

}  // namespace quillmoor
