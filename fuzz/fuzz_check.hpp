#pragma once
// A property a fuzz target asserts. A broken one prints what failed and
// aborts, which libFuzzer reports as a crash and saves the input for; unlike
// assert() it stays on in optimised builds.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)
