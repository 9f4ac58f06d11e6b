/*
 * Works out from an entry's flags, method and extra field which encryption its data uses, and
 * builds the extra field for AES entries being written. The kind found by entryEncryption() is
 * what the size functions turn into key, salt and overhead lengths for reading and writing the
 * data. Nothing here keeps state or touches the file.
 */
#include "EntryEncryption.h"

#include "crypto/ZipCrypto.h"
#include "format/ZipFormat.h"
#include "names/ZipExtraFields.h"

namespace {

constexpr std::uint16_t kEncryptedFlag = 1U << 0;
constexpr std::uint16_t kStrongEncryptionFlag = 1U << 6;
constexpr std::size_t kAesFieldSize = 7;  // vendor version, "AE", strength, method
constexpr std::uint16_t kAe1 = 1;
constexpr std::uint16_t kAe2 = 2;

// The caller makes sure that at + 2 bytes are there; the bytes 08 00 give 8.
std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(
        little(reinterpret_cast<const unsigned char*>(bytes.data()) + at, 2));
}

}  // namespace

EntryEncryption entryEncryption(const EntryRecord& record) {
    EntryEncryption out;
    out.method = record.method;
    if ((record.flags & kEncryptedFlag) == 0) {
        return out;
    }
    // Set ahead of the checks, so each early return below that names no other kind reports
    // Unknown, with `method` still the record's own.
    out.kind = Encryption::Unknown;
    if ((record.flags & kStrongEncryptionFlag) != 0) {
        return out;
    }
    if (record.method != kAesMethod) {
        out.kind = Encryption::ZipCrypto;
        return out;
    }
    const std::optional<std::string_view> field = zipextra::findField(record.extra, kAesExtraId);
    // The size is tested first, which keeps the fixed indexes below within the field. A longer
    // field is accepted and its further bytes are ignored.
    if (!field || field->size() < kAesFieldSize || (*field)[2] != 'A' || (*field)[3] != 'E') {
        return out;
    }
    const std::uint16_t version = le16(*field, 0);
    if (version != kAe1 && version != kAe2) {
        return out;
    }
    switch (static_cast<unsigned char>((*field)[4])) {
        case 1:
            out.kind = Encryption::Aes128;
            break;
        case 2:
            out.kind = Encryption::Aes192;
            break;
        case 3:
            out.kind = Encryption::Aes256;
            break;
        default:
            return out;
    }
    // Replaces the 99 of the record, so that a decoder can be chosen for what lies under the
    // encryption.
    out.method = le16(*field, 5);
    out.crcChecked = version == kAe1;
    return out;
}

const char* encryptionName(Encryption kind) {
    switch (kind) {
        case Encryption::ZipCrypto:
            return "zipcrypto";
        case Encryption::Aes128:
            return "aes128";
        case Encryption::Aes192:
            return "aes192";
        case Encryption::Aes256:
            return "aes256";
        case Encryption::None:
        case Encryption::Unknown:
            break;
    }
    return nullptr;
}

bool isAes(Encryption kind) {
    return kind == Encryption::Aes128 || kind == Encryption::Aes192 || kind == Encryption::Aes256;
}

// Any kind but the two named gives 32, None and ZipCrypto included, so ask isAes() first where the
// kind is open.
std::size_t aesKeySize(Encryption kind) {
    return kind == Encryption::Aes128 ? 16 : kind == Encryption::Aes192 ? 24 : 32;
}

std::size_t aesSaltSize(Encryption kind) {
    return aesKeySize(kind) / 2;
}

// For Aes256 this is 16 + 2 + 10 = 28 bytes, for Aes128 8 + 2 + 10 = 20.
std::uint64_t encryptionOverhead(Encryption kind) {
    if (kind == Encryption::ZipCrypto) {
        return kZipCryptoHeaderSize;
    }
    if (isAes(kind)) {
        return aesSaltSize(kind) + kAesVerifierSize + kAesAuthenticationSize;
    }
    return 0;
}

std::string aes256ExtraField(std::uint16_t method) {
    // The size counts only what follows the 4-byte head. Method 8 gives 01 99 07 00 02 00 41 45 03
    // 08 00.
    const unsigned char field[4 + kAesFieldSize] = {kAesExtraId & 0xff,
                                                    kAesExtraId >> 8,
                                                    kAesFieldSize,
                                                    0,
                                                    kAe2,
                                                    0,
                                                    'A',
                                                    'E',
                                                    3,
                                                    static_cast<unsigned char>(method & 0xff),
                                                    static_cast<unsigned char>(method >> 8)};
    // The length is passed because the field holds zero bytes, which would end a C string early.
    return std::string(reinterpret_cast<const char*>(field), sizeof field);
}
