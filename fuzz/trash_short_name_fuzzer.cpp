// The name an item takes in the Trash when its own is too long for the
// Trash's records. Names are whatever bytes a file system allows, so the
// input is the name; two attempt numbers and the limit come from its first
// bytes.
//
// Properties, for the limits and attempts the Trash code uses: the result
// fits the limit, is never empty, never "." or "..", holds no '/' or NUL,
// is valid UTF-8 wherever the name was, and two attempts never give one
// name (each attempt claims its own slot).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/utf8.hpp"
#include "core/desktop/trash_short_name_linux.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

// The range the Trash asks for: the record's name limit less GIO's
// suffixes (never below 16 bytes), and up to 10000 attempts.
constexpr std::size_t SHORTEST_LIMIT = 16;
constexpr std::size_t LONGEST_LIMIT = 4096;
constexpr unsigned MOST_ATTEMPTS = 10000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(SHORTEST_LIMIT, LONGEST_LIMIT);
  const unsigned first = input.ConsumeIntegralInRange<unsigned>(1, MOST_ATTEMPTS);
  const unsigned second = input.ConsumeIntegralInRange<unsigned>(1, MOST_ATTEMPTS);
  const std::string name = input.ConsumeRemainingBytesAsString();
  // A name in a folder holds neither '/' nor NUL.
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return 0;

  const std::string a = quillmoor::shortened_trash_name(name, limit, first);
  const std::string b = quillmoor::shortened_trash_name(name, limit, second);
  for (const std::string* result : {&a, &b}) {
    FUZZ_CHECK(!result->empty());
    FUZZ_CHECK(result->size() <= limit);
    FUZZ_CHECK(*result != "." && *result != "..");
    FUZZ_CHECK(result->find('/') == std::string::npos && result->find('\0') == std::string::npos);
    if (quillmoor::is_valid_utf8(name)) FUZZ_CHECK(quillmoor::is_valid_utf8(*result));
  }
  if (first != second) FUZZ_CHECK(a != b);
  return 0;
}
