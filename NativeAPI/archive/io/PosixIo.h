#pragma once

// Reads and writes that finish what they start: each retries after a signal (EINTR) and after a
// short transfer, so callers see a whole transfer, the end of the file, or a failure.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Reads until `length` bytes arrived or the file ended: fewer bytes mean its end. -1 with errno
// set on a failure.
ssize_t readFully(int fd, unsigned char* out, std::size_t length);
// The same at `offset`, leaving the file position alone; an offset beyond what the platform's
// file offset holds fails with EOVERFLOW.
ssize_t readFullyAt(int fd, unsigned char* out, std::size_t length, std::uint64_t offset);
// Exactly `length` bytes at `offset`: false on a failure and at the end of the file (errno EIO).
bool readExactlyAt(int fd, unsigned char* out, std::size_t length, std::uint64_t offset);

// Writes all `length` bytes; false with errno set when a write fails (a write of nothing counts
// as EIO).
bool writeAll(int fd, const unsigned char* data, std::size_t length);
bool writeAllAt(int fd, const unsigned char* data, std::size_t length, std::uint64_t offset);
