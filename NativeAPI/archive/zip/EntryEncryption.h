#pragma once

// How an entry's data is encrypted, as its record says: the traditional cipher (bit 0 of the
// flags) or WinZip's AES (bit 0, method 99 and the 0x9901 field, which names the key's strength
// and the method the data was compressed with), and what each adds to the data.
//
//   traditional: a 12-byte header, then the data;
//   AES: a salt of 8, 12 or 16 bytes (128, 192 or 256-bit keys), a 2-byte password verifier,
//        the data, then the first 10 bytes of an HMAC-SHA1 of the encrypted data. AE-1 entries
//        keep their CRC-32; AE-2 entries store 0 there and rely on the authentication code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "EntryRecord.h"

enum class Encryption { None, ZipCrypto, Aes128, Aes192, Aes256, Unknown };

inline constexpr std::uint16_t kAesMethod = 99;
inline constexpr std::uint16_t kAesExtraId = 0x9901;
inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesAuthenticationSize = 10;
inline constexpr std::uint16_t kAesIterations = 1000;

struct EntryEncryption {
    Encryption kind = Encryption::None;
    std::uint16_t method = 0;  // the method of the data inside: the record's, but for AES
    bool crcChecked = true;    // false for AE-2, whose CRC-32 field is 0
};

// Unknown for bit 0 with an encryption no unit reads: the strong encryption of bit 6, method 99
// without a valid 0x9901 field, an AES strength other than 1 to 3.
EntryEncryption entryEncryption(const EntryRecord& record);

// "zipcrypto", "aes128", "aes192", "aes256"; null for None and Unknown.
const char* encryptionName(Encryption kind);

bool isAes(Encryption kind);
std::size_t aesKeySize(Encryption kind);   // 16, 24 or 32
std::size_t aesSaltSize(Encryption kind);  // 8, 12 or 16
// Bytes the encryption adds to the data: the header, or salt, verifier and code.
std::uint64_t encryptionOverhead(Encryption kind);

// The 0x9901 field of an AE-2 entry of `method` with a 256-bit key, head included.
std::string aes256ExtraField(std::uint16_t method);
