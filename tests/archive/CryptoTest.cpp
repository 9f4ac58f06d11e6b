// The crypto unit against published vectors (RFC 6070, RFC 2202, SP 800-38A) and against other
// implementations: the OpenSSL command line's AES for our little-endian counter mode and 7-Zip's
// WinZip AES entries, both turned into CryptoVectors.h by make_crypto_vectors.py at build time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "crypto/Random.h"
#include "crypto/SecretBytes.h"
#include "crypto/WinZipAes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits per byte, so "0c60" becomes {0x0c, 0x60}. The condition i + 1 < size() also
// holds up for an empty string, where size() - 1 would wrap, and it drops an odd last digit. A
// pair that does not begin with a hex digit makes std::stoul throw.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The size is passed in rather than measured, so zero bytes inside ciphertexts, salts and digests
// are kept.
Bytes fromChars(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return Bytes(bytes, bytes + size);
}

// Relies on the string's own length. A literal passed straight in is cut at its first zero byte
// while it is converted to std::string.
Bytes fromText(const std::string& text) {
    return fromChars(text.data(), text.size());
}

// The plaintext make_crypto_vectors.py encrypted: byte i is (i * 131 + 7) mod 256.
Bytes plaintext(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Byte 0 is 7, byte 1 is 138, and byte 2 is 269 & 0xFF = 13. Changing this formula without
        // changing the script's breaks the comparisons with stored ciphertexts.
        out[i] = static_cast<unsigned char>((i * 131 + 7) & 0xFF);
    }
    return out;
}

Bytes hmacSha1(const Bytes& key, const Bytes& data) {
    HmacSha1 mac(key.data(), key.size());
    mac.update(data.data(), data.size());
    // The 0xA5 fill makes bytes that finish() fails to write show up as a mismatch. The other
    // output buffers here are filled for the same reason.
    Bytes out(HmacSha1::kSize, 0xA5);
    mac.finish(out.data());
    return out;
}

// RFC 6070. Its fourth vector takes 16,777,216 iterations (tens of seconds, minutes under
// qemu): it runs only with VELMORA_SLOW_KAT=1.
struct Pbkdf2Case {
    // A std::string with its own length, because one case has a zero byte inside both password and
    // salt.
    std::string password;
    std::string salt;
    unsigned iterations;
    // Hex digits. Their number also sets how many bytes are asked for: 40 digits request 20 bytes.
    const char* derived;
};

// The lengths matter as much as the values. 25 bytes need a second 20-byte HMAC block, of which 5
// bytes are used, and 16 bytes cut the first block short. The explicit 9 and 5 keep the text
// behind the embedded zero bytes.
const Pbkdf2Case kPbkdf2Cases[] = {
    {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
    {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
    {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
    {"password", "salt", 16777216, "ee8b5fbd5898576167fd25b99fd19a2286c8d528"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
     "56fa6aa75548099dcc37d7f03425e0c3"},
};

// Splits the table between the two tests below, which use < and >= on it, so each case belongs to
// exactly one: 4096 runs by default, 16777216 only on request.
constexpr unsigned kSlowIterations = 100000;

void checkPbkdf2(const Pbkdf2Case& c) {
    SCOPED_TRACE(std::to_string(c.iterations) + " iterations of " + c.password);
    const Bytes expected = fromHex(c.derived);
    // Sized from the expected value, so the derivation is asked for exactly as many bytes as the
    // vector lists.
    Bytes out(expected.size(), 0xA5);
    pbkdf2HmacSha1(reinterpret_cast<const unsigned char*>(c.password.data()), c.password.size(),
                   reinterpret_cast<const unsigned char*>(c.salt.data()), c.salt.size(),
                   c.iterations, out.data(), out.size());
    EXPECT_EQ(out, expected);
}

TEST(Pbkdf2HmacSha1, MatchesRfc6070) {
    for (const Pbkdf2Case& c : kPbkdf2Cases) {
        if (c.iterations < kSlowIterations) {
            checkPbkdf2(c);
        }
    }
}

TEST(Pbkdf2HmacSha1, MatchesRfc6070SixteenMillionIterations) {
    const char* slow = std::getenv("VELMORA_SLOW_KAT");
    // The null test has to come first, since building a std::string from a null pointer is
    // undefined. Any value other than exactly "1" skips too.
    if (slow == nullptr || std::string(slow) != "1") {
        GTEST_SKIP() << "set VELMORA_SLOW_KAT=1 to run it";
    }
    for (const Pbkdf2Case& c : kPbkdf2Cases) {
        if (c.iterations >= kSlowIterations) {
            checkPbkdf2(c);
        }
    }
}

TEST(Pbkdf2HmacSha1, RefusesZeroIterations) {
    unsigned char out[20];
    const unsigned char salt[] = {1, 2, 3, 4};
    // The same four bytes serve as password and salt; the count of 0 is the only argument meant to
    // be refused.
    EXPECT_THROW(pbkdf2HmacSha1(salt, sizeof salt, salt, sizeof salt, 0, out, sizeof out),
                 std::runtime_error);
}

// RFC 2202, all seven HMAC-SHA1 cases (the sixth and seventh with keys longer than a block).
struct HmacCase {
    Bytes key;
    Bytes data;
    const char* mac;
};

// Built on the first call, because the keys and data go through the helpers above, and then shared
// by reference for the rest of the run.
const std::vector<HmacCase>& hmacCases() {
    static const std::vector<HmacCase> cases = {
        {Bytes(20, 0x0b), fromText("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {fromText("Jefe"), fromText("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Bytes(20, 0x0c), fromText("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Bytes(80, 0xaa), fromText("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Bytes(80, 0xaa),
         fromText("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    return cases;
}

TEST(HmacSha1Test, MatchesRfc2202WholeAndByteByByte) {
    for (std::size_t i = 0; i < hmacCases().size(); ++i) {
        const HmacCase& c = hmacCases()[i];
        SCOPED_TRACE("RFC 2202 case " + std::to_string(i + 1));
        const Bytes expected = fromHex(c.mac);
        EXPECT_EQ(hmacSha1(c.key, c.data), expected);

        // One byte per update makes the MAC gather its blocks across calls. The seventh case has
        // 73 bytes of data, so it also passes the 64-byte block boundary that way.
        HmacSha1 streamed(c.key.data(), c.key.size());
        for (unsigned char byte : c.data) {
            streamed.update(&byte, 1);
        }
        Bytes out(HmacSha1::kSize, 0xA5);
        streamed.finish(out.data());
        EXPECT_EQ(out, expected);

        // finish() starts the next message under the same key, with nothing of the last.
        std::fill(out.begin(), out.end(), 0xA5);
        // The buffer was refilled just before, so the first message's digest cannot pass for the
        // second's.
        streamed.update(c.data.data(), c.data.size());
        streamed.finish(out.data());
        EXPECT_EQ(out, expected) << "second message under the same key";
    }
}

// SP 800-38A F.1.1, F.1.3 and F.1.5: AES-128, -192 and -256 in ECB, four blocks each.
struct EcbCase {
    const char* key;
    // Entry i is the encryption of kEcbPlaintexts[i]; the order of both arrays must stay in step.
    const char* ciphertexts[4];
};

// The same four blocks serve all three key sizes.
const char* const kEcbPlaintexts[4] = {
    "6bc1bee22e409f96e93d7e117393172a",
    "ae2d8a571e03ac9c9eb76fac45af8e51",
    "30c81c46a35ce411e5fbc1191a0a52ef",
    "f69f2445df4f9b17ad2b417be66c3710",
};

const EcbCase kEcbCases[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     {"3ad77bb40d7a3660a89ecaf32466ef97", "f5d3d58503b9699de785895a96fdbaaf",
      "43b1cd7f598ece23881b00e3ed030688", "7b0c785e27e8ad3f8223207104725dd4"}},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     {"bd334f1d6e45f25ff712a214571fa5cc", "974104846d0ad3ad7734ecb3ecee4eef",
      "ef7afd2270e2e60adce0ba2face6444e", "9a4b41ba738d6c72fb16691603c18e0e"}},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     {"f3eed1bdb5d2a03c064b5a7e3db181f8", "591ccb10d410ed26dc5ba74a31362870",
      "b6ed21b99ca6f4f9f153e7b1beafed1d", "23304b7a39f9f3ff067d8d8f9e24ecc7"}},
};

TEST(AesBlock, MatchesSp80038aEcb) {
    for (const EcbCase& c : kEcbCases) {
        const Bytes key = fromHex(c.key);
        // The key size follows from the hex length: 48 digits give 24 bytes, AES-192.
        SCOPED_TRACE("AES-" + std::to_string(key.size() * 8));
        for (int i = 0; i < 4; ++i) {
            const Bytes in = fromHex(kEcbPlaintexts[i]);
            Bytes out(16, 0xA5);
            aesEncryptBlock(key.data(), key.size(), in.data(), out.data());
            EXPECT_EQ(out, fromHex(c.ciphertexts[i])) << "block " << i + 1;
        }
    }
}

TEST(AesKeys, OtherSizesAreRefused) {
    // As long as the largest size tried, so each size below describes memory that exists even if a
    // check were to let it through.
    const Bytes key(64, 0x11);
    const unsigned char in[16] = {};
    unsigned char out[16];
    for (std::size_t size : {0, 8, 15, 17, 31, 33, 64}) {
        SCOPED_TRACE(std::to_string(size) + "-byte key");
        // The constructor and the single-block function are separate ways in, so each has to
        // refuse the size itself.
        EXPECT_THROW(AesCtrLittleEndian(key.data(), size), std::runtime_error);
        EXPECT_THROW(aesEncryptBlock(key.data(), size, in, out), std::runtime_error);
    }
}

// Takes the data by value, so the caller's bytes stay as they were, and builds a new cipher on
// each call. Both calls for a vector therefore start from the same counter, which is what lets the
// second one undo the first.
Bytes ctrApplied(const crypto_vectors::CtrVector& v, Bytes data) {
    AesCtrLittleEndian ctr(reinterpret_cast<const unsigned char*>(v.key), v.keySize);
    ctr.apply(data.data(), data.size());
    return data;
}

TEST(AesCtrLittleEndianTest, MatchesOpensslOnLittleEndianCounters) {
    for (const crypto_vectors::CtrVector& v : crypto_vectors::kCtrVectors) {
        SCOPED_TRACE(v.name);
        const Bytes cipher = ctrApplied(v, plaintext(v.size));
        // A vector carries either its whole ciphertext or, when that pointer is null, only an
        // HMAC-SHA1 of it.
        if (v.ciphertext != nullptr) {
            EXPECT_EQ(cipher, fromChars(v.ciphertext, v.size));
        } else {
            // The - 1 leaves out the terminating zero that sizeof counts in a string literal's
            // array.
            const Bytes digestKey =
                fromChars(crypto_vectors::kDigestKey, sizeof crypto_vectors::kDigestKey - 1);
            EXPECT_EQ(hmacSha1(digestKey, cipher), fromChars(v.digest, HmacSha1::kSize));
        }
        // Decryption is the same operation.
        EXPECT_EQ(ctrApplied(v, cipher), plaintext(v.size));
    }
}

TEST(AesCtrLittleEndianTest, PiecesOfAnySizeMatchOneCall) {
    // Sizes on each side of a block and of the keystream's batch (1 KiB), and a piece that
    // leaves the next one starting mid-block.
    const std::vector<std::vector<std::size_t>> plans = {
        {1},
        {15},
        {16},
        {17},
        {4096 + 3},
        {1, 15, 16, 17, 4096 + 3, 1},
        {1023, 2, 1023},
        {1024, 1024},
        {3, 1500, 5000},
    };
    // The remaining 27 bytes are zero. The shorter keys are the first 16 or 24 bytes of this
    // array.
    const unsigned char key[32] = {0x42, 0x17, 0x99, 0x01, 0xfe};
    for (std::size_t keySize : {16, 24, 32}) {
        for (const auto& plan : plans) {
            std::size_t total = 0;
            for (std::size_t piece : plan) {
                total += piece;
            }
            // Enough for a last piece to ask for more than the batch it gets.
            total += 2000;
            SCOPED_TRACE("AES-" + std::to_string(keySize * 8) + ", first piece " +
                         std::to_string(plan.front()) + " of " + std::to_string(plan.size()));
            Bytes whole = plaintext(total);
            // The reference result: a cipher of its own encrypts everything in one call. The
            // pieces need a second cipher, as this one's counter has already moved on.
            AesCtrLittleEndian(key, keySize).apply(whole.data(), whole.size());

            Bytes pieces = plaintext(total);
            AesCtrLittleEndian ctr(key, keySize);
            std::size_t at = 0;
            for (std::size_t piece : plan) {
                // The cipher must carry its place in the keystream from call to call. With {1023,
                // 2, 1023}, the first piece stops one byte before the 1024-byte batch ends, the
                // second straddles that edge, and the third ends at 2048.
                ctr.apply(pieces.data() + at, piece);
                at += piece;
            }
            // An empty piece must use up no keystream, or the last call would be out of step with
            // the reference.
            ctr.apply(pieces.data() + at, 0);
            ctr.apply(pieces.data() + at, total - at);
            EXPECT_EQ(pieces, whole);
        }
    }
}

// The entries 7-Zip wrote, read back as the unpacker will: derive the keys and the verifier,
// check the code over the ciphertext, decrypt.
TEST(WinZipAesEntries, SevenZipEntriesDecrypt) {
    for (const crypto_vectors::WinZipEntry& e : crypto_vectors::kWinZipEntries) {
        SCOPED_TRACE(e.name);
        const std::string password = e.password;
        // Laid out as encryption key, MAC key, then a 2-byte verifier. A 32-byte key gives 66
        // bytes, with the MAC key at 32 and the verifier at 64.
        Bytes derived(2 * e.keySize + 2, 0xA5);
        pbkdf2HmacSha1(reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       reinterpret_cast<const unsigned char*>(e.salt), e.saltSize, 1000,
                       derived.data(), derived.size());
        const unsigned char* encryptionKey = derived.data();
        const unsigned char* macKey = derived.data() + e.keySize;
        EXPECT_TRUE(equalInConstantTime(derived.data() + 2 * e.keySize,
                                        reinterpret_cast<const unsigned char*>(e.verifier), 2));

        Bytes data = fromChars(e.ciphertext, e.size);
        // The code covers the ciphertext, so it must be computed before apply() overwrites data in
        // place with the plaintext.
        HmacSha1 mac(macKey, e.keySize);
        mac.update(data.data(), data.size());
        unsigned char code[HmacSha1::kSize];
        mac.finish(code);
        // The entry stores only the first 10 of the 20 HMAC bytes.
        EXPECT_TRUE(equalInConstantTime(code, reinterpret_cast<const unsigned char*>(e.code), 10));

        AesCtrLittleEndian ctr(encryptionKey, e.keySize);
        ctr.apply(data.data(), data.size());
        EXPECT_EQ(data, plaintext(e.size));
    }
}

TEST(EqualInConstantTime, ComparesEveryByte) {
    const Bytes a = fromText("0123456789abcdef");
    struct Case {
        std::size_t changed;  // index flipped in the second buffer; npos for none
        std::size_t size;
        bool equal;
    };
    // Differences at the first, middle and last byte must all count. With size 15, the flipped
    // byte 15 lies just past the range and must be ignored; with size 0, nothing is compared, so
    // the buffers are equal.
    const Case cases[] = {
        {std::string::npos, 16, true},
        {0, 16, false},
        {7, 16, false},
        {15, 16, false},
        {15, 15, true},
        {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flipped " + std::to_string(c.changed) + ", size " + std::to_string(c.size));
        Bytes b = a;
        if (c.changed != std::string::npos) {
            // Flips a single bit, the smallest difference there can be.
            b[c.changed] ^= 0x01;
        }
        EXPECT_EQ(equalInConstantTime(a.data(), b.data(), c.size), c.equal);
    }
}

TEST(SecretBytesTest, HoldsACopyAndMovesOut) {
    std::string source = "correct horse";
    SecretBytes secret(source);
    // Changing the source afterwards shows that the secret holds its own copy.
    source[0] = 'X';
    ASSERT_EQ(secret.size(), 13U);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret.data()), secret.size()),
              "correct horse");

    SecretBytes moved(std::move(secret));
    // The class promises more than a valid state after a move: the source is empty and its pointer
    // is null.
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), nullptr);
    EXPECT_EQ(moved.size(), 13U);

    const unsigned char other[] = {1, 2, 3};
    // The target already holds bytes of another length, so the assignment must replace both
    // content and size.
    SecretBytes target(other, sizeof other);
    target = std::move(moved);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.data()), target.size()),
              "correct horse");
    EXPECT_TRUE(moved.empty());

    const SecretBytes none(nullptr, 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), nullptr);
}

TEST(Wiping, WipeBytesZeroesTheBuffer) {
    Bytes buffer(37, 0xA5);
    // Wipes 36 of the 37 bytes; the last keeps its 0xA5 to show whether the write ran over.
    wipeBytes(buffer.data(), buffer.size() - 1);
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.end() - 1, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(buffer.back(), 0xA5) << "a byte past the size was written";
    wipeBytes(nullptr, 0);
}

// A string that once held a longer text keeps its bytes past the end; the wipe reaches them.
template <typename Text>
void checkWholeBufferWiped(Text text) {
    using Char = typename Text::value_type;
    // 200 characters are too many for the string's internal small buffer. After the cut to 5, the
    // other 195 still lie in the allocation, past size().
    text.assign(200, Char('s'));
    text.resize(5);
    const Char* buffer = text.data();
    const std::size_t capacity = text.capacity();
    ASSERT_GE(capacity, 200U);
    wipeString(text);
    EXPECT_TRUE(text.empty());
    // This must stop the test before the read below: had the string changed buffers, the old
    // pointer could refer to freed memory.
    ASSERT_EQ(text.data(), buffer) << "the buffer was given back before its wipe could be seen";
    EXPECT_EQ(text.capacity(), capacity);
    // Looks past size() on purpose, over the full capacity counted in characters, so it works for
    // wide strings as well.
    EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](Char c) { return c == Char(0); }));
}

TEST(Wiping, WipeStringWipesTheWholeCapacity) {
    checkWholeBufferWiped(std::string());
    checkWholeBufferWiped(std::wstring());
}

TEST(RandomBytes, FillsLargeRequestsToTheEnd) {
    // getrandom(2) gives at most 32 MiB - 1 per call: the tail comes from a further read.
    const std::size_t size = (40U << 20) + 5;
    // Starts as zeros, so a part that was not filled stays recognisable.
    Bytes buffer(size, 0);
    ASSERT_TRUE(randomBytes(buffer.data(), buffer.size())) << std::strerror(errno);
    const auto tail = buffer.end() - 4096;
    EXPECT_TRUE(std::any_of(tail, buffer.end(), [](unsigned char b) { return b != 0; }));
    // Checks the 5 bytes past the 40 MiB mark on their own, as the 4096-byte check would pass
    // without them. Random bytes would all be zero here with a probability of 2^-40.
    EXPECT_TRUE(std::any_of(buffer.end() - 5, buffer.end(), [](unsigned char b) { return b != 0; }))
        << "the last bytes after the short read";

    // Two draws of 32 bytes agree with a probability of 2^-256.
    Bytes first(32, 0);
    Bytes second(32, 0);
    ASSERT_TRUE(randomBytes(first.data(), first.size()));
    ASSERT_TRUE(randomBytes(second.data(), second.size()));
    EXPECT_NE(first, second);
    // An empty request succeeds, even with a null pointer.
    EXPECT_TRUE(randomBytes(nullptr, 0));
}

}  // namespace
