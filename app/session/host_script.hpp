#pragma once
// The script the window host injects into the page at document start
// (host_script.js, compiled in at build time).
#include <string_view>

namespace quillmoor {

std::string_view host_script();

}  // namespace quillmoor
