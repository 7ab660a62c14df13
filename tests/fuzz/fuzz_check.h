#pragma once
// A broken invariant in a fuzz target: the condition and its line on stderr,
// then an abort, which libFuzzer (and the replay) reports as a crash.
#include <cstdio>
#include <cstdlib>

#define KIVORA_FUZZ_FAIL_IF(condition)                                                               \
  do {                                                                                               \
    if (condition) {                                                                                 \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);        \
      std::abort();                                                                                  \
    }                                                                                                \
  } while (false)
