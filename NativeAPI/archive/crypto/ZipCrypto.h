#pragma once

// The traditional encryption of the ZIP format: a stream cipher of three 32-bit keys stirred by
// CRC-32 steps, which no cryptographic library carries (it is weak: old readers are its only
// reason). Each entry's data starts with a 12-byte header encrypted with it, whose last byte
// checks the password: the CRC-32's high byte, or the DOS time's high byte for an entry whose
// CRC-32 follows its data.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kZipCryptoHeaderSize = 12;

class ZipCryptoKeys {
  public:
    // The keys after the password's bytes.
    ZipCryptoKeys(const unsigned char* password, std::size_t size);
    ~ZipCryptoKeys();
    ZipCryptoKeys(const ZipCryptoKeys&) = delete;
    ZipCryptoKeys& operator=(const ZipCryptoKeys&) = delete;

    void decrypt(unsigned char* data, std::size_t size);
    // Encrypts `size` bytes of `in` into `out`; the two may be the same.
    void encrypt(const unsigned char* in, unsigned char* out, std::size_t size);

  private:
    unsigned char keyByte() const;
    void update(unsigned char plain);

    std::uint32_t keys_[3];
};
