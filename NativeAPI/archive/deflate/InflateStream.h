#pragma once

// Owner of a raw zlib inflate stream (no zlib header), for entries too large to inflate in one
// call.

#include <zlib.h>

class InflateStream {
  public:
    InflateStream();  // throws std::bad_alloc when zlib cannot set the stream up
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream();

    z_stream& get() { return stream_; }
    void reset();

  private:
    z_stream stream_{};
};
