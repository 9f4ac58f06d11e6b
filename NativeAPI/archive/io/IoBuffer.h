#pragma once

#include <memory>
#include <new>

#include "BufferSize.h"

// One streaming buffer of kArchiveBufferSize bytes, allocated at its first use, so that a call
// which never needs it pays nothing.
class IoBuffer {
  public:
    // Throws std::bad_alloc when the memory cannot be had.
    unsigned char* get() {
        if (!data_) {
            data_.reset(new unsigned char[kArchiveBufferSize]);
        }
        return data_.get();
    }
    // Null when the memory cannot be had, for callers that report failure as a value.
    unsigned char* tryGet() noexcept {
        if (!data_) {
            data_.reset(new (std::nothrow) unsigned char[kArchiveBufferSize]);
        }
        return data_.get();
    }

  private:
    std::unique_ptr<unsigned char[]> data_;
};
