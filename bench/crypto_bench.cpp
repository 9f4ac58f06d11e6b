// The throughput of WinZip AES's two passes over an entry's bytes: our little-endian AES-CTR
// (on Mbed TLS's block function, AES-NI or the Armv8 instructions where the build has them) and
// Mbed TLS's HMAC-SHA1, each over 64 MiB in pieces of the size the unpacker reads; beside them
// the library's own (big-endian) AES-CTR as the pace of its block function.
//
//   taskset -c 3 build-release/bench/crypto_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "crypto/WinZipAes.h"

#include <mbedtls/aes.h>

namespace {

constexpr std::size_t kTotal = std::size_t{64} << 20;

std::vector<unsigned char>& buffer() {
    static std::vector<unsigned char> data(kTotal, 0x5A);
    return data;
}

const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

// range(0): the key in bytes; range(1): the piece given to each apply().
void BM_AesCtrLittleEndian(benchmark::State& state) {
    const auto keySize = static_cast<std::size_t>(state.range(0));
    const auto piece = static_cast<std::size_t>(state.range(1));
    auto& data = buffer();
    for (auto _ : state) {
        AesCtrLittleEndian ctr(kKey, keySize);
        for (std::size_t at = 0; at < data.size(); at += piece) {
            ctr.apply(data.data() + at, piece);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_AesCtrLittleEndian)
    ->Args({32, 64 << 10})
    ->Args({32, 4096})
    ->Args({16, 64 << 10})
    ->Unit(benchmark::kMillisecond);

#if defined(MBEDTLS_CIPHER_MODE_CTR)  // not in a build configured with the crypto unit's modules
                                      // only
// The library's own CTR (a big-endian counter, one block per step) over the same bytes: the
// block function's own pace, which ours should stay near.
void BM_LibraryAesCtrBigEndian(benchmark::State& state) {
    const auto piece = static_cast<std::size_t>(state.range(0));
    auto& data = buffer();
    for (auto _ : state) {
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        mbedtls_aes_setkey_enc(&aes, kKey, 256);
        unsigned char counter[16] = {1};
        unsigned char block[16];
        std::size_t offset = 0;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            mbedtls_aes_crypt_ctr(&aes, piece, &offset, counter, block, data.data() + at,
                                  data.data() + at);
        }
        mbedtls_aes_free(&aes);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LibraryAesCtrBigEndian)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
#endif

void BM_HmacSha1(benchmark::State& state) {
    const auto piece = static_cast<std::size_t>(state.range(0));
    auto& data = buffer();
    unsigned char out[HmacSha1::kSize];
    for (auto _ : state) {
        HmacSha1 mac(kKey, sizeof kKey);
        for (std::size_t at = 0; at < data.size(); at += piece) {
            mac.update(data.data() + at, piece);
        }
        mac.finish(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_HmacSha1)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
