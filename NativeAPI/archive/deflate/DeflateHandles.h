#pragma once

// Move-only owners of libdeflate's compressor and decompressor. Both are plain heap objects with
// no state worth reporting at the end, so the destructors free them quietly. Memory comes from
// libdeflate's default allocator: the process-wide allocator hook would change every other
// user of the library in the host process too, so it is never set.

#include <libdeflate.h>

#include <utility>

// The engine's level for a requested zlib-style level. The default (-1) is 6, and 1 to 9 map to
// themselves: libdeflate's levels 1-9 are tuned to match zlib's speed/ratio steps, and its
// slower 10-12 are only reachable by asking for them directly. 0 (stored) stays 0: stored
// entries bypass the engine. Any other value throws std::invalid_argument.
int libdeflateLevel(int zlibLevel);

class DeflateCompressor {
  public:
    DeflateCompressor() = default;
    // A compressor for libdeflate level 1 to 12; std::invalid_argument for any other level,
    // std::bad_alloc when libdeflate cannot allocate one.
    explicit DeflateCompressor(int level);
    DeflateCompressor(const DeflateCompressor&) = delete;
    DeflateCompressor& operator=(const DeflateCompressor&) = delete;
    DeflateCompressor(DeflateCompressor&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), level_(other.level_) {}
    DeflateCompressor& operator=(DeflateCompressor&& other) noexcept;
    ~DeflateCompressor();

    bool valid() const { return handle_ != nullptr; }
    libdeflate_compressor* get() const { return handle_; }
    int level() const { return level_; }

  private:
    libdeflate_compressor* handle_ = nullptr;
    int level_ = 0;
};

class DeflateDecompressor {
  public:
    // Allocates the decompressor; std::bad_alloc when libdeflate cannot.
    DeflateDecompressor();
    DeflateDecompressor(const DeflateDecompressor&) = delete;
    DeflateDecompressor& operator=(const DeflateDecompressor&) = delete;
    DeflateDecompressor(DeflateDecompressor&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    DeflateDecompressor& operator=(DeflateDecompressor&& other) noexcept;
    ~DeflateDecompressor();

    // False only for an owner that was moved from.
    bool valid() const { return handle_ != nullptr; }
    libdeflate_decompressor* get() const { return handle_; }

  private:
    libdeflate_decompressor* handle_ = nullptr;
};
