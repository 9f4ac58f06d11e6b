// The chunked deflater's parts: how long finding a chunk's final block takes with our block
// walker and with zlib's inflate stopped at block boundaries, and what the chunk size costs in
// speed and ratio against one libdeflate call over the whole input.
//
//   build/bench/deflate_bench [--benchmark_filter=...]
//
// The data are the machine's own files, read once: C headers below /usr/include (text) and the
// C++ runtime library (machine code), 16 MiB of each at most.

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "deflate/DeflateBlocks.h"
#include "deflate/DeflateChunks.h"
#include "deflate/DeflateHandles.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kLimit = std::size_t{16} << 20;

void append(Bytes& out, const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes& text() {
    static const Bytes data = [] {
        Bytes out;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator("/usr/include")) {
            if (entry.is_regular_file() && entry.path().extension() == ".h") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            if (out.size() >= kLimit) {
                break;
            }
            append(out, path);
        }
        out.resize(std::min(out.size(), kLimit));
        return out;
    }();
    return data;
}

const Bytes& binary() {
    static const Bytes data = [] {
        Bytes out;
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                                 "/usr/lib/aarch64-linux-gnu/libstdc++.so.6",
                                 "/usr/lib/x86_64-linux-gnu/libcrypto.so.3"}) {
            if (fs::exists(path)) {
                append(out, path);
            }
        }
        out.resize(std::min(out.size(), kLimit));
        return out;
    }();
    return data;
}

const Bytes& dataSet(int which) {
    return which == 0 ? text() : binary();
}

// The first chunk of a data set compressed alone, as the deflater makes it.
Bytes compressedChunk(int which, int level, std::size_t chunk) {
    const Bytes& data = dataSet(which);
    DeflateCompressor compressor(level);
    const std::size_t size = std::min(chunk, data.size());
    Bytes out(libdeflate_deflate_compress_bound(compressor.get(), size));
    out.resize(
        libdeflate_deflate_compress(compressor.get(), data.data(), size, out.data(), out.size()));
    return out;
}

template <class Locator>
void finalBlock(benchmark::State& state) {
    const Bytes chunk = compressedChunk(static_cast<int>(state.range(0)),
                                        static_cast<int>(state.range(1)), kDeflateChunkSize);
    Locator locator;
    for (auto _ : state) {
        auto found = locator.finalBlock(chunk.data(), chunk.size());
        if (!found) {
            throw std::runtime_error("no final block");
        }
        benchmark::DoNotOptimize(found);
    }
    // Per byte of uncompressed input, so the figure compares with the compressor's speed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kDeflateChunkSize));
    state.counters["compressed"] = static_cast<double>(chunk.size());
}

void BM_FinalBlockWalker(benchmark::State& state) {
    finalBlock<DeflateBlockWalker>(state);
}
void BM_FinalBlockZlib(benchmark::State& state) {
    finalBlock<ZlibFinalBlockLocator>(state);
}
// Arguments: data set (0 text, 1 machine code), level.
BENCHMARK(BM_FinalBlockWalker)->ArgsProduct({{0, 1}, {1, 6, 9}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinalBlockZlib)->ArgsProduct({{0, 1}, {1, 6, 9}})->Unit(benchmark::kMicrosecond);

// The whole data set through the chunked deflater; chunk size in KiB, 0 for one call.
void BM_Deflate(benchmark::State& state) {
    const Bytes& data = dataSet(static_cast<int>(state.range(0)));
    const int level = static_cast<int>(state.range(1));
    const auto chunk = static_cast<std::size_t>(state.range(2)) * 1024;
    std::size_t output = 0;
    for (auto _ : state) {
        output = 0;
        if (chunk == 0) {
            DeflateCompressor compressor(level);
            Bytes out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
            output = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                 out.data(), out.size());
        } else {
            ChunkedDeflater deflater(level, chunk,
                                     [&](const unsigned char*, std::size_t n) { output += n; });
            deflater.write(data.data(), data.size());
            deflater.finish();
        }
        benchmark::DoNotOptimize(output);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(output) / static_cast<double>(data.size());
}
BENCHMARK(BM_Deflate)
    ->ArgsProduct({{0, 1}, {6}, {0, 64, 256, 512, 1024, 2048, 4096}})
    ->ArgsProduct({{0, 1}, {1, 9}, {0, 1024}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
