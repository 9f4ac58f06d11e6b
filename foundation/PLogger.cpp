/*
 * Turns typed values and printf-style notes into locked, flushed writes on one output stream. The
 * constructors differ in where that stream comes from: none, the caller's, or a file opened here
 * and kept in the private record. The insertion operators all go through write(), and addNote()
 * formats its text first and then hands it to the string operator, so notes take the same lock.
 */
#include "PLogger.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "PLoggerPrivate.h"

namespace {

constexpr int kNoteBufferSize = 4096;

}  // namespace

PLogger::PLogger() : d(std::make_unique<PLoggerPrivate>()) {}

PLogger::PLogger(std::ostream* stream) : d(std::make_unique<PLoggerPrivate>()) {
    d->stream = stream;
}

PLogger::PLogger(const std::string& fileName) : d(std::make_unique<PLoggerPrivate>()) {
    // std::ios::out alone truncates; a failed open leaves the stream's fail flag set.
    d->file = std::make_unique<std::ofstream>(fileName, std::ios::out | std::ios::binary);
    // The raw pointer stays valid because the same private record owns the file stream.
    d->stream = d->file.get();
    d->ownsStream = true;
}

// Destroying the private record closes the logger's own file.
PLogger::~PLogger() = default;

bool PLogger::isOpened() const {
    return d->stream != nullptr && !d->stream->fail();
}

// Defining the template here is enough, since the operators that instantiate it are in this file
// too.
template <typename T>
PLogger& PLogger::write(const T& value) {
    if (!isOpened()) {
        return *this;
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    *d->stream << value;
    d->stream->flush();
    // A failed write (a full device, say) must not close the logger for good.
    d->stream->clear();
    return *this;
}

PLogger& PLogger::operator<<(short value) {
    return write(value);
}
PLogger& PLogger::operator<<(unsigned short value) {
    return write(value);
}
PLogger& PLogger::operator<<(int value) {
    return write(value);
}
PLogger& PLogger::operator<<(unsigned int value) {
    return write(value);
}
PLogger& PLogger::operator<<(long value) {
    return write(value);
}
PLogger& PLogger::operator<<(unsigned long value) {
    return write(value);
}
PLogger& PLogger::operator<<(long long value) {
    return write(value);
}
PLogger& PLogger::operator<<(unsigned long long value) {
    return write(value);
}
PLogger& PLogger::operator<<(float value) {
    return write(static_cast<double>(value));
}
PLogger& PLogger::operator<<(double value) {
    return write(value);
}
PLogger& PLogger::operator<<(long double value) {
    return write(value);
}
PLogger& PLogger::operator<<(bool value) {
    return write(value);
}
PLogger& PLogger::operator<<(const std::string& value) {
    return write(value);
}

int PLogger::addNote(const char* format, ...) {
    if (!isOpened()) {
        return -1;
    }
    char buffer[kNoteBufferSize];
    va_list args;
    va_start(args, format);
    // The first vsnprintf leaves `args` indeterminate, so a second pass needs its own copy, taken
    // beforehand. Every return path from here on must end it with va_end.
    va_list retry;
    va_copy(retry, args);
    const int count = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (count < 0) {
        va_end(retry);
        return count;
    }
    // The count leaves out the terminating zero: 4095 characters still fit the 4096-byte buffer,
    // 4096 take the second pass.
    if (count < kNoteBufferSize) {
        va_end(retry);
        *this << std::string(buffer);
        return count;
    }
    // Too long for the stack buffer: format again into one that fits the whole note.
    std::vector<char> large(static_cast<std::size_t>(count) + 1);
    std::vsnprintf(large.data(), large.size(), format, retry);
    va_end(retry);
    *this << std::string(large.data());
    return count;
}
