#include "InflateStream.h"

#include <new>

InflateStream::InflateStream() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
    }
}

InflateStream::~InflateStream() {
    inflateEnd(&stream_);
}

void InflateStream::reset() {
    inflateReset(&stream_);
}
