#include "EntryData.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "EntryDecryption.h"
#include "EntryEncryption.h"
#include "deflate/InflateWhole.h"
#include "io/BufferSize.h"
#include "io/PosixIo.h"

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// Compressed bytes behind the end of the DEFLATE stream, within the declared compressed size.
// The readers in use stop at the stream's end and never look at them, and the archives read
// that way keep that; entries whose sizes come from the 64-bit block have always been refused
// for them.
enum class BytesAfterStream { Ignored, Refused };

// The compressed bytes, pread in pieces of the buffer size.
class Window final : public EntrySource {
  public:
    Window(const DataWindow& window, EntryBuffers& buffers) : window_(window), buffers_(buffers) {}

    bool next(const unsigned char*& data, std::size_t& length) override {
        if (done_ == window_.length) {
            return false;
        }
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(window_.length - done_, kArchiveBufferSize));
        unsigned char* const piece = buffers_.input();
        if (!readInto(piece, want)) {
            return false;
        }
        data = piece;
        length = want;
        return true;
    }

    bool readInto(unsigned char* out, std::size_t length) override {
        if (length > window_.length - done_) {
            return fail(EntryFault::ReadFailed, EIO);
        }
        if (length != 0 &&
            !readExactlyAt(window_.descriptor, out, length, window_.offset + done_)) {
            return fail(EntryFault::ReadFailed, errno);
        }
        done_ += length;
        return true;
    }

  private:
    DataWindow window_;
    EntryBuffers& buffers_;
    std::uint64_t done_ = 0;
};

// A small deflated entry: its compressed bytes taken at once and inflated by libdeflate in one
// call into a buffer of the declared size. zlib's per-call cost and slower inflate are most of
// the time an entry of a few KiB takes.
class WholeInflate final : public EntrySource {
  public:
    // `compressed` is the size of the deflated bytes, which an encrypted entry's record counts
    // with what its encryption adds.
    WholeInflate(std::unique_ptr<EntrySource> below, std::uint64_t compressed,
                 const EntryRecord& record, BytesAfterStream after, EntryBuffers& buffers)
        : below_(std::move(below)),
          compressed_(static_cast<std::size_t>(compressed)),
          size_(static_cast<std::size_t>(record.uncompressedSize)),
          after_(after),
          buffers_(buffers) {}

    bool next(const unsigned char*& data, std::size_t& length) override {
        if (!inflated_) {
            inflated_ = true;
            if (!inflate()) {
                return false;
            }
        }
        if (handed_ == size_) {
            return false;
        }
        // The same pieces as a streamed entry's: one write of several MiB was measured twice as
        // slow as these.
        data = buffers_.wholeOutput().data() + handed_;
        length = std::min(size_ - handed_, kArchiveBufferSize);
        handed_ += length;
        return true;
    }

    bool complete() override { return below_->complete() || failLike(*below_); }

  private:
    bool inflate() {
        std::vector<unsigned char>& input = buffers_.wholeInput();
        std::vector<unsigned char>& output = buffers_.wholeOutput();
        if (input.size() < compressed_) {
            input.resize(compressed_);
        }
        if (output.size() < size_) {
            output.resize(size_);
        }
        unsigned char none = 0;
        unsigned char* const in = compressed_ != 0 ? input.data() : &none;
        if (!below_->readInto(in, compressed_)) {
            return failLike(*below_);
        }
        std::size_t taken = 0;
        switch (inflateWhole(buffers_.decompressor(), in, compressed_,
                             size_ != 0 ? output.data() : &none, size_, &taken)) {
            case InflateOutcome::Ok:
                break;
            case InflateOutcome::SizeMismatch:
                return fail(EntryFault::Mismatch);
            case InflateOutcome::BadData:
                return fail(EntryFault::BadStream);
        }
        if (after_ == BytesAfterStream::Refused && taken != compressed_) {
            return fail(EntryFault::BadStream);
        }
        return true;
    }

    std::unique_ptr<EntrySource> below_;
    std::size_t compressed_;
    std::size_t size_;
    BytesAfterStream after_;
    EntryBuffers& buffers_;
    bool inflated_ = false;
    std::size_t handed_ = 0;
};

// A deflated entry too large to hold: inflated piece by piece by igzip, which computes the
// output's CRC-32 as it goes.
class StreamInflate final : public EntrySource {
  public:
    StreamInflate(std::unique_ptr<EntrySource> below, BytesAfterStream after, EntryBuffers& buffers)
        : below_(std::move(below)), after_(after), buffers_(buffers), stream_(buffers.inflater()) {
        stream_.reset();
    }

    bool next(const unsigned char*& data, std::size_t& length) override {
        unsigned char* const output = buffers_.output();
        while (!ended_) {
            // A call that filled the output may hold more of it, the stream's end included,
            // with every input byte already taken: only a call that left room wants input.
            if (wantsInput_ && stream_.pending() == 0) {
                const unsigned char* piece = nullptr;
                std::size_t pieceLength = 0;
                if (!below_->next(piece, pieceLength)) {
                    // The compressed bytes ran out before the stream's end: a cut stream, as
                    // libdeflate finds it for an entry inflated whole.
                    return below_->fault() != EntryFault::None ? failLike(*below_)
                                                               : fail(EntryFault::BadStream);
                }
                stream_.feed(piece, pieceLength);
            }
            const std::size_t before = stream_.pending();
            std::size_t produced = 0;
            switch (stream_.inflate(output, kArchiveBufferSize, produced)) {
                case InflateStep::Bad:
                    return fail(EntryFault::BadStream);
                case InflateStep::Ended:
                    ended_ = true;
                    if (after_ == BytesAfterStream::Refused && !nothingBehindStream()) {
                        return false;
                    }
                    break;
                case InflateStep::Going:
                    wantsInput_ = produced < kArchiveBufferSize;
                    if (wantsInput_ && produced == 0 && stream_.pending() != 0 &&
                        stream_.pending() == before) {
                        return fail(EntryFault::BadStream);  // no progress with input and room
                    }
                    break;
            }
            if (produced != 0) {
                data = output;
                length = produced;
                return true;
            }
        }
        return false;
    }

    std::optional<std::uint32_t> crc32() const override { return stream_.crc32(); }
    bool complete() override { return below_->complete() || failLike(*below_); }

  private:
    // Whether nothing of the compressed bytes lies behind the stream's end; false with the
    // fault when something does, or when they cannot be read.
    bool nothingBehindStream() {
        if (stream_.pending() != 0) {
            return fail(EntryFault::BadStream);
        }
        const unsigned char* piece = nullptr;
        std::size_t pieceLength = 0;
        if (below_->next(piece, pieceLength)) {
            return fail(EntryFault::BadStream);
        }
        return below_->fault() == EntryFault::None || failLike(*below_);
    }

    std::unique_ptr<EntrySource> below_;
    BytesAfterStream after_;
    EntryBuffers& buffers_;
    InflateStream& stream_;
    bool wantsInput_ = true;
    bool ended_ = false;
};

// The decoded bytes held to the record: never more than its size, and at the end exactly that
// size with its CRC-32: the decoder's where it computes one as it writes, else libdeflate's
// (several times faster than the build's zlib).
class Checked final : public EntrySource {
  public:
    // Without `crcChecked` (AES entries whose authentication code stands for it) the size alone
    // is checked.
    Checked(std::unique_ptr<EntrySource> below, const EntryRecord& record, bool crcChecked)
        : below_(std::move(below)),
          size_(record.uncompressedSize),
          crc_(record.crc),
          crcChecked_(crcChecked),
          counting_(crcChecked && !below_->crc32()) {}

    bool next(const unsigned char*& data, std::size_t& length) override {
        if (!below_->next(data, length)) {
            if (below_->fault() != EntryFault::None) {
                return failLike(*below_);
            }
            if (!below_->complete()) {
                return failLike(*below_);
            }
            if (total_ != size_ ||
                (crcChecked_ && crc_ != (counting_ ? computed_ : *below_->crc32()))) {
                return fail(EntryFault::Mismatch);
            }
            return false;
        }
        if (length > size_ - total_) {
            return fail(EntryFault::Mismatch);  // more than declared: stop before handing it out
        }
        if (counting_) {
            computed_ = static_cast<std::uint32_t>(libdeflate_crc32(computed_, data, length));
        }
        total_ += length;
        return true;
    }

  private:
    std::unique_ptr<EntrySource> below_;
    std::uint64_t size_;
    std::uint32_t crc_;
    bool crcChecked_;
    bool counting_;
    std::uint64_t total_ = 0;
    std::uint32_t computed_ = 0;
};

}  // namespace

EntryBuffers::EntryBuffers(std::uint64_t wholeEntryLimit) : wholeEntryLimit_(wholeEntryLimit) {}
EntryBuffers::~EntryBuffers() = default;

InflateStream& EntryBuffers::inflater() {
    if (!inflater_) {
        inflater_ = std::make_unique<InflateStream>();
    }
    return *inflater_;
}

DeflateDecompressor& EntryBuffers::decompressor() {
    if (!decompressor_) {
        decompressor_ = std::make_unique<DeflateDecompressor>();
    }
    return *decompressor_;
}

bool EntrySource::readInto(unsigned char* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const unsigned char* piece = nullptr;
        std::size_t pieceLength = 0;
        if (!next(piece, pieceLength)) {
            return fault() != EntryFault::None ? false : fail(EntryFault::ReadFailed, EIO);
        }
        if (pieceLength > length - done) {
            return fail(EntryFault::Mismatch);
        }
        std::memcpy(out + done, piece, pieceLength);
        done += pieceLength;
    }
    return true;
}

std::unique_ptr<EntrySource> openRaw(const DataWindow& window, EntryBuffers& buffers) {
    return std::make_unique<Window>(window, buffers);
}

std::unique_ptr<EntrySource> openEntry(const DataWindow& window, const EntryRecord& record,
                                       EntryBuffers& buffers, const EntryPassword* password) {
    const EntryEncryption encryption = entryEncryption(record);
    if (encryption.kind == Encryption::Unknown ||
        (encryption.kind != Encryption::None && password == nullptr) ||
        (encryption.method != kStored && encryption.method != kDeflated)) {
        return nullptr;
    }
    const BytesAfterStream after =
        record.deferred ? BytesAfterStream::Refused : BytesAfterStream::Ignored;
    std::unique_ptr<EntrySource> source;
    if (encryption.kind != Encryption::None) {
        source = openDecryption(window, record, encryption, *password, buffers);
        if (source->fault() != EntryFault::None) {
            return source;
        }
    } else {
        DataWindow data = window;
        if (record.method == kStored && after == BytesAfterStream::Ignored) {
            // Stored bytes beyond the entry's size lie "behind its stream" too.
            data.length = std::min(data.length, record.uncompressedSize);
        }
        source = openRaw(data, buffers);
    }
    if (encryption.method == kDeflated) {
        const std::uint64_t compressed =
            record.compressedSize -
            std::min(record.compressedSize, encryptionOverhead(encryption.kind));
        if (compressed <= buffers.wholeEntryLimit() &&
            record.uncompressedSize <= buffers.wholeEntryLimit()) {
            source = std::make_unique<WholeInflate>(std::move(source), compressed, record, after,
                                                    buffers);
        } else {
            source = std::make_unique<StreamInflate>(std::move(source), after, buffers);
        }
    }
    return std::make_unique<Checked>(std::move(source), record, encryption.crcChecked);
}
