#include "crypto/WinZipAes.h"

#include "crypto/MbedTlsVersions.h"
#include "crypto/SecretBytes.h"

#include <mbedtls/aes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void throwLibraryError(const char* call, int status) {
    throw std::runtime_error(std::string(call) + " failed with Mbed TLS status " +
                             std::to_string(status));
}

void check(const char* call, int status) {
    if (status != 0) {
        throwLibraryError(call, status);
    }
}

// An HMAC context of the MD layer, freed (and its key-derived pads wiped) by its destructor.
struct MdContext {
    MdContext() { mbedtls_md_init(&context); }
    ~MdContext() { mbedtls_md_free(&context); }
    MdContext(const MdContext&) = delete;
    MdContext& operator=(const MdContext&) = delete;

    mbedtls_md_context_t context;
};

// An expanded AES encryption key, wiped by its destructor.
struct AesKey {
    AesKey(const unsigned char* key, std::size_t keySize) {
        mbedtls_aes_init(&context);
        if (keySize != 16 && keySize != 24 && keySize != 32) {
            mbedtls_aes_free(&context);
            throw std::runtime_error("AES key of " + std::to_string(keySize) +
                                     " bytes: 16, 24 or 32 are needed");
        }
        const int status =
            mbedtls_aes_setkey_enc(&context, key, static_cast<unsigned>(keySize * 8));
        if (status != 0) {
            mbedtls_aes_free(&context);
            throwLibraryError("mbedtls_aes_setkey_enc", status);
        }
    }
    ~AesKey() { mbedtls_aes_free(&context); }
    AesKey(const AesKey&) = delete;
    AesKey& operator=(const AesKey&) = delete;

    void encrypt(const unsigned char in[16], unsigned char out[16]) {
        check("mbedtls_aes_crypt_ecb",
              mbedtls_aes_crypt_ecb(&context, MBEDTLS_AES_ENCRYPT, in, out));
    }

    mbedtls_aes_context context;
};

}  // namespace

void pbkdf2HmacSha1(const unsigned char* password, std::size_t passwordSize,
                    const unsigned char* salt, std::size_t saltSize, unsigned iterations,
                    unsigned char* out, std::size_t outSize) {
    if (iterations == 0) {
        throw std::runtime_error("PBKDF2 needs at least one iteration");
    }
    if (outSize > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("PBKDF2 output of 2^32 bytes or more");
    }
    const int status =
        mbedtls_versions::pbkdf2HmacSha1(password, passwordSize, salt, saltSize, iterations, out,
                                         static_cast<std::uint32_t>(outSize));
    if (status == MBEDTLS_ERR_MD_ALLOC_FAILED) {
        throw std::bad_alloc();
    }
    check("PBKDF2-HMAC-SHA1", status);
}

struct HmacSha1::State {
    MdContext md;
};

HmacSha1::HmacSha1(const unsigned char* key, std::size_t keySize)
    : state_(std::make_unique<State>()) {
    mbedtls_md_context_t* context = &state_->md.context;
    const int status = mbedtls_md_setup(context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1);
    if (status == MBEDTLS_ERR_MD_ALLOC_FAILED) {
        throw std::bad_alloc();
    }
    check("mbedtls_md_setup", status);
    check("mbedtls_md_hmac_starts", mbedtls_md_hmac_starts(context, key, keySize));
}

HmacSha1::~HmacSha1() = default;
HmacSha1::HmacSha1(HmacSha1&&) noexcept = default;
HmacSha1& HmacSha1::operator=(HmacSha1&&) noexcept = default;

void HmacSha1::update(const unsigned char* data, std::size_t size) {
    if (size != 0) {
        check("mbedtls_md_hmac_update", mbedtls_md_hmac_update(&state_->md.context, data, size));
    }
}

void HmacSha1::finish(unsigned char out[kSize]) {
    check("mbedtls_md_hmac_finish", mbedtls_md_hmac_finish(&state_->md.context, out));
    check("mbedtls_md_hmac_reset", mbedtls_md_hmac_reset(&state_->md.context));
}

namespace {

constexpr std::size_t kBlockSize = 16;
// Counter blocks made and encrypted per refill: enough to keep the per-call overhead of the
// library's block function out of the profile, small enough (1 KiB) to stay in L1.
constexpr std::size_t kBatchBlocks = 64;

// a ^= b over `size` bytes, eight at a time where it can; memcpy keeps it free of alignment
// and aliasing assumptions, and compiles to plain (vector) loads and stores.
void xorInto(unsigned char* a, const unsigned char* b, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(a + i, &x, 8);
    }
    for (; i < size; ++i) {
        a[i] ^= b[i];
    }
}

void storeLittleEndian(std::uint64_t value, unsigned char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    std::memcpy(out, &value, sizeof value);
}

}  // namespace

struct AesCtrLittleEndian::State {
    State(const unsigned char* key, std::size_t keySize) : aes(key, keySize) {}
    ~State() { wipeBytes(keystream, sizeof keystream); }

    // Makes the keystream of the next `blocks` counters, and steps the counter past them. The
    // counter blocks are all written before the first is encrypted: a block's 16-byte load
    // right behind the two 8-byte stores that made it would wait for them to reach the cache
    // (a store cannot forward to a wider load), which cost a tenth of the throughput.
    void refill(std::size_t blocks) {
        std::uint64_t low = counterLow;
        std::uint64_t high = counterHigh;
        for (std::size_t i = 0; i < blocks; ++i) {
            storeLittleEndian(low, keystream + i * kBlockSize);
            storeLittleEndian(high, keystream + i * kBlockSize + 8);
            if (++low == 0) {
                ++high;
            }
        }
        counterLow = low;
        counterHigh = high;
        for (std::size_t i = 0; i < blocks; ++i) {
            unsigned char* block = keystream + i * kBlockSize;
            aes.encrypt(block, block);
        }
        filled = blocks * kBlockSize;
        used = 0;
    }

    AesKey aes;
    // The counter of the next block to make, as two 64-bit halves of the 128-bit LE value.
    std::uint64_t counterLow = 1;
    std::uint64_t counterHigh = 0;
    alignas(16) unsigned char keystream[kBatchBlocks * kBlockSize];
    std::size_t filled = 0;  // keystream bytes made
    std::size_t used = 0;    // of those, the bytes already applied
};

AesCtrLittleEndian::AesCtrLittleEndian(const unsigned char* key, std::size_t keySize)
    : state_(std::make_unique<State>(key, keySize)) {}

AesCtrLittleEndian::~AesCtrLittleEndian() = default;
AesCtrLittleEndian::AesCtrLittleEndian(AesCtrLittleEndian&&) noexcept = default;
AesCtrLittleEndian& AesCtrLittleEndian::operator=(AesCtrLittleEndian&&) noexcept = default;

void AesCtrLittleEndian::apply(unsigned char* data, std::size_t size) {
    State& state = *state_;
    while (size > 0) {
        if (state.used == state.filled) {
            // A short piece gets only the blocks it needs, so small entries cost no full batch.
            state.refill(std::min(kBatchBlocks, (size + kBlockSize - 1) / kBlockSize));
        }
        const std::size_t n = std::min(size, state.filled - state.used);
        xorInto(data, state.keystream + state.used, n);
        state.used += n;
        data += n;
        size -= n;
    }
}

void aesEncryptBlock(const unsigned char* key, std::size_t keySize, const unsigned char in[16],
                     unsigned char out[16]) {
    AesKey aes(key, keySize);
    aes.encrypt(in, out);
}

// Mbed TLS 2.28's constant_time.h declares its comparison without C linkage for C++, so the few
// lines are ours: volatile reads keep the compiler from ending the loop at the first difference.
bool equalInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size) {
    const volatile unsigned char* x = a;
    const volatile unsigned char* y = b;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < size; ++i) {
        difference = static_cast<unsigned char>(difference | (x[i] ^ y[i]));
    }
    return difference == 0;
}
