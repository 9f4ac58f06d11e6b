#include "EntryDecryption.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/WinZipAes.h"
#include "crypto/ZipCrypto.h"
#include "io/BufferSize.h"
#include "io/PosixIo.h"

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDataDescriptorFlag = 1U << 3;

// The byte the traditional header ends with: the CRC-32's high byte, which a writer that puts
// the CRC-32 behind the data (bit 3) cannot know yet, so it writes the DOS time's high byte.
unsigned char checkByte(const EntryRecord& record) {
    return static_cast<unsigned char>(
        (record.flags & kDataDescriptorFlag) != 0 ? record.modified.time >> 8 : record.crc >> 24);
}

// What both ciphers share: pieces of the buffer size decrypted in the unit's own buffer, or
// straight into a decoder's when it takes the data at once (readInto).
class Decrypting : public EntrySource {
  public:
    bool next(const unsigned char*& data, std::size_t& length) final {
        if (fault() != EntryFault::None || left_ == 0) {
            return false;
        }
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left_, kArchiveBufferSize));
        unsigned char* const piece = buffers_.decrypted();
        if (!readInto(piece, want)) {
            return false;
        }
        data = piece;
        length = want;
        return true;
    }

    bool readInto(unsigned char* out, std::size_t length) final {
        if (fault() != EntryFault::None) {
            return false;
        }
        if (!below_->readInto(out, length)) {
            return failLike(*below_);
        }
        decrypt(out, length);
        left_ -= length;
        return true;
    }

  protected:
    explicit Decrypting(EntryBuffers& buffers) : buffers_(buffers) {}

    // The encrypted data lies in `data`.
    void openData(const DataWindow& data) {
        below_ = openRaw(data, buffers_);
        left_ = data.length;
    }
    std::uint64_t left() const { return left_; }

  private:
    virtual void decrypt(unsigned char* data, std::size_t size) = 0;

    EntryBuffers& buffers_;
    std::unique_ptr<EntrySource> below_;
    std::uint64_t left_ = 0;
};

// The traditional cipher over the bytes behind the 12-byte header.
class ZipCryptoSource final : public Decrypting {
  public:
    ZipCryptoSource(const DataWindow& window, const EntryRecord& record,
                    const SecretBytes& password, EntryBuffers& buffers)
        : Decrypting(buffers), keys_(password.data(), password.size()) {
        if (window.length < kZipCryptoHeaderSize) {
            fail(EntryFault::BadStream);
            return;
        }
        unsigned char header[kZipCryptoHeaderSize];
        if (!readExactlyAt(window.descriptor, header, sizeof header, window.offset)) {
            fail(EntryFault::ReadFailed, errno);
            return;
        }
        keys_.decrypt(header, sizeof header);
        if (header[kZipCryptoHeaderSize - 1] != checkByte(record)) {
            fail(EntryFault::WrongPassword);
            return;
        }
        DataWindow data = window;
        data.offset += kZipCryptoHeaderSize;
        data.length -= kZipCryptoHeaderSize;
        if (record.method == kStored && !record.deferred) {
            // As for a plain stored entry, bytes beyond its size are never read.
            data.length = std::min(data.length, record.uncompressedSize);
        }
        openData(data);
    }

  private:
    void decrypt(unsigned char* data, std::size_t size) override { keys_.decrypt(data, size); }

    ZipCryptoKeys keys_;
};

// WinZip's AES: the keys derived from the password and the entry's salt, the data decrypted as
// it is read and its authentication code computed over the encrypted bytes, which complete()
// compares with the stored one once every byte went through.
class AesSource final : public Decrypting {
  public:
    AesSource(const DataWindow& window, Encryption kind, const EntryPassword& password,
              EntryBuffers& buffers)
        : Decrypting(buffers) {
        const std::size_t saltSize = aesSaltSize(kind);
        const std::size_t keySize = aesKeySize(kind);
        if (window.length < encryptionOverhead(kind)) {
            fail(EntryFault::BadStream);
            return;
        }
        unsigned char head[16 + kAesVerifierSize];
        if (!readExactlyAt(window.descriptor, head, saltSize + kAesVerifierSize, window.offset)) {
            fail(EntryFault::ReadFailed, errno);
            return;
        }
        SecretBytes keys(2 * keySize + kAesVerifierSize);
        const auto verified = [&](const SecretBytes& candidate) {
            pbkdf2HmacSha1(candidate.data(), candidate.size(), head, saltSize, kAesIterations,
                           keys.data(), keys.size());
            return equalInConstantTime(keys.data() + 2 * keySize, head + saltSize,
                                       kAesVerifierSize);
        };
        if (!verified(password.utf8) &&
            (password.inNamesPage.empty() || !verified(password.inNamesPage))) {
            fail(EntryFault::WrongPassword);
            return;
        }
        cipher_ = std::make_unique<AesCtrLittleEndian>(keys.data(), keySize);
        mac_ = std::make_unique<HmacSha1>(keys.data() + keySize, keySize);
        DataWindow data = window;
        data.offset += saltSize + kAesVerifierSize;
        data.length -= encryptionOverhead(kind);
        codeAt_ = data.offset + data.length;
        descriptor_ = window.descriptor;
        openData(data);
    }

    // Whatever the decoder left unread goes through the code too: it covers every byte stored.
    bool complete() override {
        if (fault() != EntryFault::None) {
            return false;
        }
        if (verified_) {
            return true;
        }
        while (left() != 0) {
            const unsigned char* piece = nullptr;
            std::size_t length = 0;
            if (!next(piece, length)) {
                return false;
            }
        }
        unsigned char stored[kAesAuthenticationSize];
        if (!readExactlyAt(descriptor_, stored, sizeof stored, codeAt_)) {
            return fail(EntryFault::ReadFailed, errno);
        }
        unsigned char computed[HmacSha1::kSize];
        mac_->finish(computed);
        if (!equalInConstantTime(computed, stored, sizeof stored)) {
            return fail(EntryFault::Mismatch);
        }
        verified_ = true;
        return true;
    }

  private:
    void decrypt(unsigned char* data, std::size_t size) override {
        mac_->update(data, size);
        cipher_->apply(data, size);
    }

    std::unique_ptr<AesCtrLittleEndian> cipher_;
    std::unique_ptr<HmacSha1> mac_;
    std::uint64_t codeAt_ = 0;
    int descriptor_ = -1;
    bool verified_ = false;
};

}  // namespace

std::unique_ptr<EntrySource> openDecryption(const DataWindow& window, const EntryRecord& record,
                                            const EntryEncryption& encryption,
                                            const EntryPassword& password, EntryBuffers& buffers) {
    if (encryption.kind == Encryption::ZipCrypto) {
        return std::make_unique<ZipCryptoSource>(window, record, password.utf8, buffers);
    }
    return std::make_unique<AesSource>(window, encryption.kind, password, buffers);
}
