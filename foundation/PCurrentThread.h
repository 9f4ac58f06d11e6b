#pragma once

#include <cstdint>

#include "Export.h"

// Sleeping the calling thread with one nanosleep call. A signal may end the sleep early and a
// negative count returns at once; neither is reported.
class VELMORA_EXPORT PCurrentThread {
  public:
    static void sleep(std::int32_t milliseconds);
    static void mSleep(std::int32_t microseconds);
    static void nSleep(std::int32_t nanoseconds);
};
