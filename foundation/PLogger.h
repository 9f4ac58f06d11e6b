#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "Export.h"

class PLoggerPrivate;

// Writes values and printf-style notes to one narrow stream, adding nothing of its own (no time
// stamp, separator or line end). Each write holds the logger's mutex across insertion and flush,
// so values written from several threads never mix inside one value; a chain `a << b` locks once
// per value. After every write the stream's state is reset to good, so a logger that was open
// stays open after a failed write. Writes to a logger that is not open are ignored.
class VELMORA_EXPORT PLogger {
  public:
    // Never open.
    PLogger();
    // Writes to the caller's stream, which must outlive the logger; null gives a logger that is
    // never open.
    explicit PLogger(std::ostream* stream);
    // Opens `fileName` for writing with truncation. When that fails the logger is not open and
    // never becomes open; construction itself does not fail.
    explicit PLogger(const std::string& fileName);
    // Closes the logger's own file; a caller's stream is left untouched.
    ~PLogger();

    PLogger(const PLogger&) = delete;
    PLogger& operator=(const PLogger&) = delete;

    // There is a stream and it has neither its fail nor its bad flag set.
    bool isOpened() const;

    PLogger& operator<<(short value);
    PLogger& operator<<(unsigned short value);
    PLogger& operator<<(int value);
    PLogger& operator<<(unsigned int value);
    PLogger& operator<<(long value);
    PLogger& operator<<(unsigned long value);
    PLogger& operator<<(long long value);
    PLogger& operator<<(unsigned long long value);
    // Widened to double first.
    PLogger& operator<<(float value);
    PLogger& operator<<(double value);
    PLogger& operator<<(long double value);
    // "1" or "0" unless the caller set std::boolalpha on the stream.
    PLogger& operator<<(bool value);
    // All bytes, embedded zero bytes included.
    PLogger& operator<<(const std::string& value);

    // Formats like printf and writes the text up to its first zero byte as one string. A note of
    // any length is written whole. Returns the number of characters formatted, -1 when the logger
    // is not open (the arguments are then not formatted), or the formatter's negative answer
    // when formatting fails (nothing is written then).
    int addNote(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

  private:
    template <typename T>
    PLogger& write(const T& value);

    std::unique_ptr<PLoggerPrivate> d;
};
