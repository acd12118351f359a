#pragma once
// The one rule for a bare Windows drive, kept where both the scan and the
// views reach it. To Windows "C:" is that drive's current folder, and names
// joined to it ("C:Name") are relative to that folder: a path entering as "C:"
// would make later paths name other items than the ones meant. Plain code on
// every platform, so the rule is tested everywhere.
#include <string>
#include <string_view>

namespace quillmoor {

// `path` with a bare drive ("C:", any ASCII letter) written as that drive's
// root ("C:\"); any other path unchanged.
std::string with_windows_drive_root(std::string_view path);

}  // namespace quillmoor
