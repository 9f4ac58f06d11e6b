/*
 * Derives three chained 32-bit keys from a password, then XORs data with a byte drawn from them.
 * Each plaintext byte is stirred back into the keys, so encryption and decryption stay in step.
 * One object therefore has to take its bytes once, in stream order.
 */
#include "crypto/ZipCrypto.h"

#include <array>

#include "crypto/SecretBytes.h"

namespace {

// The table of the reflected CRC-32 (polynomial 0xedb88320), one byte at a time: the cipher
// steps its first and last key by single bytes.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            // For n = 128, seven shifts bring c to 1 and the eighth round leaves 0xedb88320.
            c = (c & 1U) != 0 ? 0xedb88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

constexpr std::uint32_t crcStep(std::uint32_t crc, unsigned char byte) {
    return kCrcTable[(crc ^ byte) & 0xffU] ^ (crc >> 8);
}

}  // namespace

ZipCryptoKeys::ZipCryptoKeys(const unsigned char* password, std::size_t size)
    : keys_{0x12345678U, 0x23456789U, 0x34567890U} {
    for (std::size_t i = 0; i < size; ++i) {
        update(password[i]);
    }
}

ZipCryptoKeys::~ZipCryptoKeys() {
    wipeBytes(keys_, sizeof keys_);
}

unsigned char ZipCryptoKeys::keyByte() const {
    const std::uint32_t temp = (keys_[2] | 2U) & 0xffffU;
    // After an empty password temp starts at 0x7892; times 0x7893, the low 16 bits are 0xabd6,
    // giving 0xab.
    return static_cast<unsigned char>((temp * (temp ^ 1U)) >> 8);
}

void ZipCryptoKeys::update(unsigned char plain) {
    keys_[0] = crcStep(keys_[0], plain);
    // Takes the new first key, as the third takes the new second, so the order matters.
    keys_[1] = (keys_[1] + (keys_[0] & 0xffU)) * 134775813U + 1U;
    keys_[2] = crcStep(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

void ZipCryptoKeys::decrypt(unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto plain = static_cast<unsigned char>(data[i] ^ keyByte());
        update(plain);
        data[i] = plain;
    }
}

void ZipCryptoKeys::encrypt(const unsigned char* in, unsigned char* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        // Copied first, since writing out[i] overwrites in[i] when both are one buffer.
        const unsigned char plain = in[i];
        out[i] = static_cast<unsigned char>(plain ^ keyByte());
        update(plain);
    }
}
