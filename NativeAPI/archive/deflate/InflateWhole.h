#pragma once

// Inflating a small entry in one call, straight into a buffer of the size its header declares.

#include <cstddef>

#include "DeflateHandles.h"

enum class InflateOutcome {
    Ok,
    BadData,       // the data is no valid DEFLATE stream
    SizeMismatch,  // it is, but inflates to more or fewer bytes than declared
};

// Inflates the raw DEFLATE stream `in[0, inSize)` into `out[0, declaredSize)`. Bytes after the
// end of the stream are left alone; on Ok, `consumed` (when not null) tells where the stream
// ended. On any outcome but Ok the content of `out` is unspecified.
InflateOutcome inflateWhole(DeflateDecompressor& decompressor, const void* in, std::size_t inSize,
                            void* out, std::size_t declaredSize, std::size_t* consumed = nullptr);
