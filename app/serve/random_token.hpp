#pragma once
// A fresh secret for one run of the browser host: 128 random bits as 32
// lower-case hex digits, from the system's random source.
#include <string>

namespace quillmoor {

std::string random_token();

}  // namespace quillmoor
