/*
 * Encrypts an entry's bytes on their way into the archive and changes its header fields to match.
 * prepare() rewrites the entry, begin() derives the keys and writes what goes in front of the
 * data, write() encrypts piece by piece, and end() closes the entry. The cipher objects made in
 * begin() carry their position from one write() to the next, so pieces must come in file order and
 * begin() must have succeeded first.
 */
#include "EntryEncryptor.h"

#include <algorithm>
#include <cerrno>

#include "crypto/Random.h"
#include "crypto/WinZipAes.h"
#include "crypto/ZipCrypto.h"
#include "io/BufferSize.h"

namespace {

constexpr std::uint16_t kEncryptedFlag = 1U << 0;
constexpr std::uint16_t kDataDescriptorFlag = 1U << 3;
constexpr std::uint16_t kAesVersion = 51;
constexpr std::size_t kAesKeySize = 32;
constexpr std::size_t kAesSaltSize = 16;

}  // namespace

EntryEncryptor::EntryEncryptor(ArchiveWriter& archive, Encryption kind, const SecretBytes& password)
    : archive_(archive), kind_(kind), password_(password) {}

EntryEncryptor::~EntryEncryptor() = default;

void EntryEncryptor::prepare(NewEntry& entry, std::string& localExtra,
                             std::string& centralExtra) const {
    entry.flags |= kEncryptedFlag;
    localExtra.assign(entry.localExtra);
    centralExtra.assign(entry.centralExtra);
    if (isAes(kind_)) {
        // Built before `method` is overwritten below: a deflated entry's 8 survives only inside
        // this field once the header says 99.
        const std::string aes = aes256ExtraField(entry.method);
        localExtra += aes;
        centralExtra += aes;
        entry.method = kAesMethod;
        entry.versionNeeded = std::max(entry.versionNeeded, kAesVersion);
        // Only the low byte, the version, is replaced; the high byte keeps the host system, so
        // 0x0314 becomes 0x0333.
        entry.versionMadeBy =
            static_cast<std::uint16_t>((entry.versionMadeBy & 0xff00) | kAesVersion);
    } else {
        entry.flags |= kDataDescriptorFlag;
        entry.dataDescriptor = true;
    }
    entry.localExtra = localExtra;
    entry.centralExtra = centralExtra;
}

bool EntryEncryptor::begin(const NewEntry& entry) {
    if (isAes(kind_)) {
        unsigned char head[kAesSaltSize + kAesVerifierSize];
        if (!randomBytes(head, kAesSaltSize)) {
            return false;
        }
        // 66 bytes in a row: 32 for the cipher, 32 for the HMAC, then the 2 verifier bytes.
        SecretBytes keys(2 * kAesKeySize + kAesVerifierSize);
        pbkdf2HmacSha1(password_.data(), password_.size(), head, kAesSaltSize, kAesIterations,
                       keys.data(), keys.size());
        std::copy_n(keys.data() + 2 * kAesKeySize, kAesVerifierSize, head + kAesSaltSize);
        cipher_ = std::make_unique<AesCtrLittleEndian>(keys.data(), kAesKeySize);
        mac_ = std::make_unique<HmacSha1>(keys.data() + kAesKeySize, kAesKeySize);
        return archive_.write(head, sizeof head);
    }
    unsigned char header[kZipCryptoHeaderSize];
    if (!randomBytes(header, kZipCryptoHeaderSize - 1)) {
        return false;
    }
    header[kZipCryptoHeaderSize - 1] = static_cast<unsigned char>(entry.dosTime >> 8);
    keys_ = std::make_unique<ZipCryptoKeys>(password_.data(), password_.size());
    // Encrypting the header also advances the keys, and the data must continue from that state, so
    // write() uses this same object.
    keys_->encrypt(header, header, sizeof header);
    return archive_.write(header, sizeof header);
}

bool EntryEncryptor::write(const unsigned char* data, std::size_t size) {
    unsigned char* const buffer = buffer_.get();
    while (size != 0) {
        const std::size_t piece = std::min(size, kArchiveBufferSize);
        if (isAes(kind_)) {
            std::copy_n(data, piece, buffer);
            cipher_->apply(buffer, piece);
            // After the cipher, since the code covers the encrypted bytes.
            mac_->update(buffer, piece);
        } else {
            keys_->encrypt(data, buffer, piece);
        }
        if (!archive_.write(buffer, piece)) {
            return false;
        }
        data += piece;
        size -= piece;
    }
    return true;
}

bool EntryEncryptor::end() {
    if (!isAes(kind_)) {
        keys_.reset();
        return true;
    }
    unsigned char code[HmacSha1::kSize];
    mac_->finish(code);
    // The keys go before the write, so they are dropped even when it fails.
    cipher_.reset();
    mac_.reset();
    return archive_.write(code, kAesAuthenticationSize);
}
