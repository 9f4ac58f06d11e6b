#pragma once

// Internal to PCurrentThread; a seam for its tests.

#include <cstdint>
#include <ctime>

// Splits `count` units, of which `unitsPerSecond` make a second (1000, 1 000 000 or
// 1 000 000 000), into seconds and nanoseconds. Division truncates toward zero and the remainder
// keeps the sign of `count`, so a negative count gives an interval nanosleep refuses.
timespec splitInterval(std::int32_t count, std::int32_t unitsPerSecond);
