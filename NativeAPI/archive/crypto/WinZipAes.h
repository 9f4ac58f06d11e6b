#pragma once

// The primitives of WinZip's AES entries: the key derivation, the MAC over the stored bytes and
// the cipher in its little-endian counter mode. The hash, the MAC, the KDF and the block cipher
// are Mbed TLS's; only the counter mode is ours, because the library's CTR counts big-endian.
// Every class is move-only and wipes what it holds when destroyed; a moved-from object may only
// be destroyed or assigned to. Errors from the library (which valid sizes do not give) throw
// std::runtime_error; a failed allocation std::bad_alloc.

#include <cstddef>
#include <memory>

// PBKDF2-HMAC-SHA1 (RFC 2898/8018) of `outSize` bytes into `out`. `iterations` must be at
// least 1 and `outSize` below 2^32; the password and salt may be empty (and then null).
void pbkdf2HmacSha1(const unsigned char* password, std::size_t passwordSize,
                    const unsigned char* salt, std::size_t saltSize, unsigned iterations,
                    unsigned char* out, std::size_t outSize);

// HMAC-SHA1, streamed.
class HmacSha1 {
  public:
    static constexpr std::size_t kSize = 20;

    // The key may have any length, 0 included; it is not kept beyond the HMAC's own state.
    HmacSha1(const unsigned char* key, std::size_t keySize);  // throws std::bad_alloc
    ~HmacSha1();                                              // frees and wipes
    HmacSha1(HmacSha1&&) noexcept;
    HmacSha1& operator=(HmacSha1&&) noexcept;
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;

    void update(const unsigned char* data, std::size_t size);
    // Writes the MAC of everything given since construction or the last finish, and starts a
    // new message under the same key.
    void finish(unsigned char out[kSize]);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// AES in CTR mode with a 16-byte little-endian counter starting at 1, as WinZip's AES entries
// use it; encryption and decryption are the same operation. Keys of 16, 24 or 32 bytes (others
// throw std::runtime_error).
class AesCtrLittleEndian {
  public:
    AesCtrLittleEndian(const unsigned char* key, std::size_t keySize);  // throws std::bad_alloc
    ~AesCtrLittleEndian();
    AesCtrLittleEndian(AesCtrLittleEndian&&) noexcept;
    AesCtrLittleEndian& operator=(AesCtrLittleEndian&&) noexcept;
    AesCtrLittleEndian(const AesCtrLittleEndian&) = delete;
    AesCtrLittleEndian& operator=(const AesCtrLittleEndian&) = delete;

    // XORs the keystream into `data` in place, going on from where the previous call stopped,
    // mid-block included: pieces of any sizes give what one call over their whole would.
    void apply(unsigned char* data, std::size_t size);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// One AES block encrypted under `key` (16, 24 or 32 bytes), the block function the counter mode
// runs on, for checking it against published block vectors on each build's AES path (AES-NI,
// the Armv8 instructions or plain tables). `in` and `out` may be the same block.
void aesEncryptBlock(const unsigned char* key, std::size_t keySize, const unsigned char in[16],
                     unsigned char out[16]);

// Whether the two buffers hold the same bytes, in a time that depends on `size` alone, so that a
// MAC check tells an attacker nothing of where a forged code first differs. True for size 0.
bool equalInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size);
