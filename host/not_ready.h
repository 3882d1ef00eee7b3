// Host operations that are not built yet fail loudly instead of answering wrongly.
#pragma once

#include <cstdio>
#include <cstdlib>

#define HOST_NOT_READY(name)                                                  \
  do {                                                                        \
    std::fprintf(stderr, "host stand-in: %s is not implemented yet\n", name); \
    std::abort();                                                             \
  } while (0)
