#pragma once
// Which URLs the page may hand to the system's default handler. Only whole,
// plain URLs of the granted forms pass: a form such as "https://*" matches
// its prefix (the scheme without regard to case) followed by at least one
// character; whitespace and control characters are refused outright, so no
// handler ever sees a second argument smuggled into the text.
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

bool is_openable_url(std::string_view url, const std::vector<std::string>& forms);

}  // namespace quillmoor
