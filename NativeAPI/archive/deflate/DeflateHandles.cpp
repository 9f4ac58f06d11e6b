/*
 * Ties the lifetime of each libdeflate handle to one owner and checks levels before they reach the
 * library. A constructor either yields a usable handle or throws, and a move leaves the source
 * with null, which the libdeflate free functions ignore.
 */
#include "DeflateHandles.h"

#include <new>
#include <stdexcept>

int libdeflateLevel(int zlibLevel) {
    if (zlibLevel == -1) {
        return 6;
    }
    if (zlibLevel < 0 || zlibLevel > 9) {
        throw std::invalid_argument("compression level out of range");
    }
    return zlibLevel;
}

DeflateCompressor::DeflateCompressor(int level) : level_(level) {
    if (level < 1 || level > 12) {
        throw std::invalid_argument("libdeflate level out of range");
    }
    handle_ = libdeflate_alloc_compressor(level);
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
}

// The old handle is freed before the new one is taken, so without the self-check an object
// assigned to itself would keep a freed handle.
DeflateCompressor& DeflateCompressor::operator=(DeflateCompressor&& other) noexcept {
    if (this != &other) {
        libdeflate_free_compressor(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        level_ = other.level_;
    }
    return *this;
}

DeflateCompressor::~DeflateCompressor() {
    libdeflate_free_compressor(handle_);
}

DeflateDecompressor::DeflateDecompressor() : handle_(libdeflate_alloc_decompressor()) {
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
}

DeflateDecompressor& DeflateDecompressor::operator=(DeflateDecompressor&& other) noexcept {
    if (this != &other) {
        libdeflate_free_decompressor(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DeflateDecompressor::~DeflateDecompressor() {
    libdeflate_free_decompressor(handle_);
}
