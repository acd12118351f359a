/*
 * Discards a fatal message on Linux: nothing is shown or logged.
 */
#include "app/session/fatal_message.hpp"

namespace quillmoor {

void show_fatal_message(const std::string&) noexcept {}

}  // namespace quillmoor
