#pragma once
// Whether the system's font configuration has a font family, asked the way
// the webview asks it: by the family's name, nothing substituted.
#include <string>

namespace quillmoor {

bool font_family_installed(const std::string& family);

}  // namespace quillmoor
