#pragma once
// A fatal start-up failure shown where the user will see it. The text also
// goes to the error stream, but a program of the graphical subsystem on
// Windows has none that anyone sees, so there it also appears in a message
// box, and the process waits for it to be dismissed. Elsewhere the error
// stream (a terminal or the session's log) is enough. Each native host
// implements it (app/linux, app/windows).
#include <string>

namespace quillmoor {

void show_fatal_message(const std::string& text) noexcept;

}  // namespace quillmoor
