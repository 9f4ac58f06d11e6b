#include "InflateStream.h"

#include <isa-l/igzip_lib.h>

namespace {

// The raw stream with the gzip CRC-32 of the output kept in state->crc; the _VER variant would
// also read a gzip trailer behind the stream, which a ZIP entry does not have.
constexpr std::uint32_t kRawWithCrc = ISAL_GZIP_NO_HDR;

void begin(inflate_state& state) {
    isal_inflate_init(&state);
    state.crc_flag = kRawWithCrc;
    state.hist_bits = 0;  // the whole 32 KiB window a stream may refer back to
}

}  // namespace

InflateStream::InflateStream() : state_(std::make_unique<inflate_state>()) {
    begin(*state_);
}

InflateStream::~InflateStream() = default;

void InflateStream::reset() {
    begin(*state_);
    step_ = InflateStep::Going;
    behind_ = 0;
}

void InflateStream::feed(const unsigned char* data, std::size_t length) {
    state_->next_in = const_cast<unsigned char*>(data);
    state_->avail_in = static_cast<std::uint32_t>(length);
}

std::size_t InflateStream::pending() const {
    return step_ == InflateStep::Ended ? behind_ : state_->avail_in;
}

InflateStep InflateStream::inflate(unsigned char* out, std::size_t capacity,
                                   std::size_t& produced) {
    produced = 0;
    if (step_ != InflateStep::Going) {
        return step_;
    }
    state_->next_out = out;
    state_->avail_out = static_cast<std::uint32_t>(capacity);
    const int result = isal_inflate(state_.get());
    if (result < 0 || result == ISAL_NEED_DICT) {
        step_ = InflateStep::Bad;
        return step_;
    }
    produced = capacity - state_->avail_out;
    if (state_->block_state == ISAL_BLOCK_FINISH) {
        step_ = InflateStep::Ended;
        // igzip loads input into its bit buffer ahead of decoding it. The whole bytes it still
        // holds lie behind the end too; the bits left over are the unused rest of the stream's
        // last byte.
        const int held = state_->read_in_length > 0 ? state_->read_in_length : 0;
        behind_ = state_->avail_in + static_cast<std::size_t>(held) / 8;
    }
    return step_;
}

std::uint32_t InflateStream::crc32() const {
    return state_->crc;
}
