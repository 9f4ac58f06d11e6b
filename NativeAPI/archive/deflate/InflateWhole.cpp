/*
 * Runs one libdeflate call over a whole stream and sorts its result into three outcomes by
 * comparing with the declared size.
 */
#include "InflateWhole.h"

InflateOutcome inflateWhole(DeflateDecompressor& decompressor, const void* in, std::size_t inSize,
                            void* out, std::size_t declaredSize, std::size_t* consumed) {
    std::size_t actual = 0;
    std::size_t taken = 0;
    switch (libdeflate_deflate_decompress_ex(decompressor.get(), in, inSize, out, declaredSize,
                                             &taken, &actual)) {
        case LIBDEFLATE_SUCCESS:
            if (consumed != nullptr) {
                *consumed = taken;
            }
            // Because `actual` is requested, libdeflate reports a stream shorter than declaredSize
            // as success, so only this comparison catches it.
            return actual == declaredSize ? InflateOutcome::Ok : InflateOutcome::SizeMismatch;
        case LIBDEFLATE_SHORT_OUTPUT:
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return InflateOutcome::SizeMismatch;
        case LIBDEFLATE_BAD_DATA:
            break;
    }
    return InflateOutcome::BadData;
}
