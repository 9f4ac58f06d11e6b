#pragma once

#include <cstddef>

// Fills `out` from the system's random source: getrandom(2) on Linux (looping on EINTR and on
// the short reads a large request gets), arc4random_buf on Android, whose C library has no
// getrandom before API 28. False with errno set on failure; the bytes are then unspecified.
// Never blocks once the system's pool has been seeded at boot.
[[nodiscard]] bool randomBytes(unsigned char* out, std::size_t size);
