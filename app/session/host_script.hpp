#pragma once
// The script each window host (app/linux, app/windows) injects into the page
// at document start (host_script.js, compiled in at build time).
#include <string_view>

namespace quillmoor {

std::string_view host_script();

}  // namespace quillmoor
