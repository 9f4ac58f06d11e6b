/*
 * Fills the buffer in one call on Android, elsewhere piece by piece until nothing is left.
 */
#include "crypto/Random.h"

#include <cerrno>
#include <cstdlib>

#if !defined(__ANDROID__)
#include <sys/random.h>
#endif

bool randomBytes(unsigned char* out, std::size_t size) {
#if defined(__ANDROID__)
    arc4random_buf(out, size);
    return true;
#else
    while (size > 0) {
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // After 300 of 1000 bytes, the next call asks for 700.
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
#endif
}
