// Packing and unpacking through the host simulator, measured beside the limit of the same bytes
// in the same run: raw deflate and inflate in memory with both engines, zlib (level 6, what
// every peer tool runs) and libdeflate (level 6 in chunks of 1 MiB as the packer cuts them,
// what the add-in runs), and writing the files with plain write calls. Every figure of the
// add-in also carries its ratio to the libdeflate limit ("x_limit"), its throughput and its
// time per entry. Where the data folder holds listing.zip (the generator's listing set), ListZip
// is measured on it too.
//
//   bench/gen_datasets.py                       # the data sets, into docs/bench-data/
//   build-bench/bench/archive_bench [--data=DIR] [--scratch=DIR] [benchmark flags]
//
// The data folder holds <set>.list files (paths relative to the folder) as the generator
// writes them; every set found there is measured. The scratch folder receives the archives and
// the unpacked files; it defaults to DIR/scratch.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HostSimulator.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct DataSet {
    std::string name;
    std::vector<std::string> paths;  // absolute
    std::uint64_t bytes = 0;
    // Loaded on first use by the limit measurements; the add-in reads the files itself.
    std::vector<std::string> contents;
    std::vector<std::string> deflated;
    std::vector<std::string> libdeflated;  // whole files, as the unpacker inflates small entries
};

struct Settings {
    fs::path data;
    fs::path scratch;
};

Settings& settings() {
    static Settings value;
    return value;
}

// Times of the limit measurements, by "<set>/<kind>", one per repetition.
std::map<std::string, std::vector<double>>& limitTimes() {
    static std::map<std::string, std::vector<double>> value;
    return value;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double limitTime(const std::string& key) {
    auto found = limitTimes().find(key);
    return found == limitTimes().end() ? 0 : median(found->second);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void loadContents(DataSet& set) {
    if (!set.contents.empty() || set.paths.empty()) {
        return;
    }
    set.contents.reserve(set.paths.size());
    for (const std::string& path : set.paths) {
        set.contents.push_back(readFile(path));
    }
}

// One raw deflate stream (no zlib header, as in a ZIP entry) for a whole pass, reset per entry.
class Deflater {
  public:
    Deflater() {
        if (deflateInit2(&stream_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2 failed");
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() { deflateEnd(&stream_); }

    // Compresses `in` whole into `out` (grown as needed); returns the compressed size.
    std::size_t run(const std::string& in, std::vector<unsigned char>& out) {
        deflateReset(&stream_);
        const std::size_t bound = deflateBound(&stream_, in.size());
        if (out.size() < bound) {
            out.resize(bound);
        }
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream_.avail_in = static_cast<uInt>(in.size());
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) {
            throw std::runtime_error("deflate did not finish");
        }
        return stream_.total_out;
    }

  private:
    z_stream stream_{};
};

class Inflater {
  public:
    Inflater() {
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
            throw std::runtime_error("inflateInit2 failed");
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() { inflateEnd(&stream_); }

    // Inflates `in` into `out`, which must hold the whole result; returns the CRC-32 of it.
    uLong run(const std::string& in, std::vector<unsigned char>& out, std::size_t size) {
        inflateReset(&stream_);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream_.avail_in = static_cast<uInt>(in.size());
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream_, Z_FINISH) != Z_STREAM_END || stream_.total_out != size) {
            throw std::runtime_error("inflate did not give the original size");
        }
        return crc32_z(crc32_z(0, nullptr, 0), out.data(), size);
    }

  private:
    z_stream stream_{};
};

void deflateAll(DataSet& set) {
    if (!set.deflated.empty()) {
        return;
    }
    loadContents(set);
    Deflater deflater;
    std::vector<unsigned char> out;
    for (const std::string& content : set.contents) {
        const std::size_t size = deflater.run(content, out);
        set.deflated.emplace_back(reinterpret_cast<const char*>(out.data()), size);
    }
}

// libdeflate's compressor and decompressor at level 6 for a whole pass, as the add-in holds them.
struct Libdeflate {
    Libdeflate()
        : compressor(libdeflate_alloc_compressor(6)),
          decompressor(libdeflate_alloc_decompressor()) {
        if (compressor == nullptr || decompressor == nullptr) {
            throw std::runtime_error("libdeflate allocation failed");
        }
    }
    Libdeflate(const Libdeflate&) = delete;
    Libdeflate& operator=(const Libdeflate&) = delete;
    ~Libdeflate() {
        libdeflate_free_compressor(compressor);
        libdeflate_free_decompressor(decompressor);
    }

    // Compresses `size` bytes at `in` in one call into `out` (grown as needed).
    std::size_t compress(const void* in, std::size_t size, std::vector<unsigned char>& out) {
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor, size);
        if (out.size() < bound) {
            out.resize(bound);
        }
        const std::size_t packed =
            libdeflate_deflate_compress(compressor, in, size, out.data(), out.size());
        if (packed == 0) {
            throw std::runtime_error("libdeflate output exceeds its bound");
        }
        return packed;
    }

    libdeflate_compressor* compressor;
    libdeflate_decompressor* decompressor;
};

Libdeflate& libdeflate() {
    static Libdeflate value;
    return value;
}

void libdeflateAll(DataSet& set) {
    if (!set.libdeflated.empty()) {
        return;
    }
    loadContents(set);
    std::vector<unsigned char> out;
    for (const std::string& content : set.contents) {
        const std::size_t size = libdeflate().compress(content.data(), content.size(), out);
        set.libdeflated.emplace_back(reinterpret_cast<const char*>(out.data()), size);
    }
}

// From the measured time per pass itself, so that the figures do not depend on how the library
// divides rates under manual timing.
void setCounters(benchmark::State& state, const DataSet& set, double seconds, double limit) {
    state.counters["bytes_per_second"] = static_cast<double>(set.bytes) / seconds;
    state.counters["us_per_entry"] = seconds * 1e6 / static_cast<double>(set.paths.size());
    if (limit > 0) {
        state.counters["x_limit"] = seconds / limit;
    }
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// --- the limit -----------------------------------------------------------------------------

// One pass of each limit over the whole set; each returns its time in seconds.

double deflatePass(DataSet& set) {
    loadContents(set);
    static Deflater deflater;
    static std::vector<unsigned char> out;
    const auto start = Clock::now();
    std::size_t packed = 0;
    for (const std::string& content : set.contents) {
        packed += deflater.run(content, out);
    }
    benchmark::DoNotOptimize(packed);
    return secondsSince(start);
}

// What a writer pays when it starts every entry with a fresh deflate state.
double freshDeflatePass(DataSet& set) {
    loadContents(set);
    static std::vector<unsigned char> out;
    const auto start = Clock::now();
    std::size_t packed = 0;
    for (const std::string& content : set.contents) {
        Deflater deflater;
        packed += deflater.run(content, out);
    }
    benchmark::DoNotOptimize(packed);
    return secondsSince(start);
}

// The engine's limit for packing: every file compressed in 1 MiB chunks (one call for smaller
// files) and its CRC-32 taken, without the work that joins the chunks into one stream.
double libdeflatePass(DataSet& set) {
    loadContents(set);
    static std::vector<unsigned char> out;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const auto start = Clock::now();
    std::size_t packed = 0;
    std::uint32_t crc = 0;
    for (const std::string& content : set.contents) {
        std::size_t at = 0;
        do {
            const std::size_t length = std::min(kChunk, content.size() - at);
            packed += libdeflate().compress(content.data() + at, length, out);
            crc ^= libdeflate_crc32(0, content.data() + at, length);
            at += length;
        } while (at < content.size());
    }
    benchmark::DoNotOptimize(packed);
    benchmark::DoNotOptimize(crc);
    return secondsSince(start);
}

// The engine's limit for unpacking: each file's stream inflated in one call, and its CRC-32.
double libdeflateInflatePass(DataSet& set) {
    libdeflateAll(set);
    std::size_t largest = 1;
    for (const std::string& content : set.contents) {
        largest = std::max(largest, content.size());
    }
    static std::vector<unsigned char> out;
    if (out.size() < largest) {
        out.resize(largest);
    }
    const auto start = Clock::now();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < set.libdeflated.size(); ++i) {
        const std::string& stream = set.libdeflated[i];
        const std::size_t size = set.contents[i].size();
        if (libdeflate_deflate_decompress(libdeflate().decompressor, stream.data(), stream.size(),
                                          out.data(), size, nullptr) != LIBDEFLATE_SUCCESS) {
            throw std::runtime_error("libdeflate did not give the original size");
        }
        crc ^= libdeflate_crc32(0, out.data(), size);
    }
    benchmark::DoNotOptimize(crc);
    return secondsSince(start);
}

double inflatePass(DataSet& set) {
    deflateAll(set);
    std::size_t largest = 1;
    for (const std::string& content : set.contents) {
        largest = std::max(largest, content.size());
    }
    static std::vector<unsigned char> out;
    if (out.size() < largest) {
        out.resize(largest);
    }
    static Inflater inflater;
    const auto start = Clock::now();
    uLong crc = 0;
    for (std::size_t i = 0; i < set.deflated.size(); ++i) {
        crc ^= inflater.run(set.deflated[i], out, set.contents[i].size());
    }
    benchmark::DoNotOptimize(crc);
    return secondsSince(start);
}

fs::path freshFolder(const std::string& name) {
    fs::path folder = settings().scratch / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The create/write floor: every file created new in an empty folder and written with plain
// write calls. Throws when a file cannot be written.
double writePass(DataSet& set) {
    loadContents(set);
    const std::string folder = freshFolder(set.name + "-write").string() + "/";
    const auto start = Clock::now();
    for (std::size_t i = 0; i < set.paths.size(); ++i) {
        const std::string path = folder + fs::path(set.paths[i]).filename().string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw std::runtime_error("cannot create " + path);
        }
        const std::string& content = set.contents[i];
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n <= 0) {
                ::close(fd);
                throw std::runtime_error("cannot write " + path);
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    return secondsSince(start);
}

void removeWritten(DataSet& set) {
    fs::remove_all(settings().scratch / (set.name + "-write"));
}

double unpackLimitPass(DataSet& set) {
    const double seconds = libdeflateInflatePass(set) + writePass(set);
    removeWritten(set);
    return seconds;
}

// A benchmark of one limit pass per iteration; its times are kept for the add-in's figures.
void limitBenchmark(benchmark::State& state, DataSet* set, double (*pass)(DataSet&),
                    const char* kind, void (*cleanUp)(DataSet&) = nullptr) {
    double total = 0;
    try {
        for (auto _ : state) {
            const double seconds = pass(*set);
            state.SetIterationTime(seconds);
            total += seconds;
            if (cleanUp != nullptr) {
                state.PauseTiming();  // kept out of the CPU time too
                cleanUp(*set);
                state.ResumeTiming();
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double perIteration = total / static_cast<double>(state.iterations());
    if (kind != nullptr) {
        limitTimes()[set->name + "/" + kind].push_back(perIteration);
        setCounters(state, *set, perIteration, 0);
    } else {
        setCounters(state, *set, perIteration, limitTime(set->name + "/deflate"));
    }
}

void limitDeflate(benchmark::State& state, DataSet* set) {
    limitBenchmark(state, set, deflatePass, "deflate");
}
void limitDeflateFresh(benchmark::State& state, DataSet* set) {
    limitBenchmark(state, set, freshDeflatePass, nullptr);
}
void limitInflate(benchmark::State& state, DataSet* set) {
    limitBenchmark(state, set, inflatePass, "inflate");
}
void limitLibdeflate(benchmark::State& state, DataSet* set) {
    limitBenchmark(state, set, libdeflatePass, "libdeflate");
}
void limitLibdeflateInflate(benchmark::State& state, DataSet* set) {
    limitBenchmark(state, set, libdeflateInflatePass, "libdeflate_inflate");
}
void limitWrite(benchmark::State& state, DataSet* set) {
    limitBenchmark(state, set, writePass, "write", removeWritten);
}

// --- the add-in through the host simulator -------------------------------------------------

hostsim::Host& host() {
    static hostsim::Host value;
    return value;
}

std::string archivePath(const DataSet& set) {
    return (settings().scratch / (set.name + ".zip")).string();
}

std::string packRequest(const DataSet& set) {
    nlohmann::json request;
    request["PathFileZip"] = archivePath(set);
    request["FilePaths"] = set.paths;
    return request.dump();
}

bool pack(benchmark::State& state, const std::string& request) {
    if (!host().component.makeZip(request)) {
        state.SkipWithError(("MakeZip failed: " + host().component.lastError()).c_str());
        return false;
    }
    return true;
}

// Each iteration first runs the limit pass of the same bytes (outside the measured time), so
// "x_limit" is the median of ratios of neighbouring runs, which other work on the machine
// moves far less than two figures taken minutes apart.
// Also shown: the paired limit passes' own median time ("limit_s") and the ratio to the limit
// benchmarks measured before ("x_limit_apart"), so that a disagreement between the two shows.
void setPairedCounters(benchmark::State& state, const DataSet& set, double total,
                       std::vector<double> ratios, std::vector<double> limits, double apart) {
    const double perIteration = total / static_cast<double>(state.iterations());
    setCounters(state, set, perIteration, 0);
    state.counters["x_limit"] = median(std::move(ratios));
    state.counters["limit_s"] = median(std::move(limits));
    if (apart > 0) {
        state.counters["x_limit_apart"] = perIteration / apart;
    }
}

void addinPack(benchmark::State& state, DataSet* set) {
    const std::string request = packRequest(*set);
    double total = 0;
    std::vector<double> ratios;
    std::vector<double> limits;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(archivePath(*set));
        ::sync();  // the last archive's pages are written back now, not while measuring
        const double limit = libdeflatePass(*set);
        state.ResumeTiming();
        const auto start = Clock::now();
        if (!pack(state, request)) {
            return;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
        ratios.push_back(seconds / limit);
        limits.push_back(limit);
    }
    setPairedCounters(state, *set, total, std::move(ratios), std::move(limits),
                      limitTime(set->name + "/libdeflate"));
    if (limitTime(set->name + "/deflate") > 0) {
        state.counters["x_zlib_apart"] =
            total / static_cast<double>(state.iterations()) / limitTime(set->name + "/deflate");
    }
    state.counters["zip_bytes"] = static_cast<double>(fs::file_size(archivePath(*set)));
}

// Compares what was unpacked with the originals, once per run, outside the timed part.
bool sameFiles(benchmark::State& state, const DataSet& set, const std::string& folder) {
    for (const std::string& path : set.paths) {
        const std::string out = folder + fs::path(path).filename().string();
        if (readFile(out) != readFile(path)) {
            state.SkipWithError(("unpacked file differs: " + out).c_str());
            return false;
        }
    }
    return true;
}

void addinUnpack(benchmark::State& state, DataSet* set) {
    if (!fs::exists(archivePath(*set)) && !pack(state, packRequest(*set))) {
        return;
    }
    double total = 0;
    std::vector<double> ratios;
    std::vector<double> limits;
    bool checked = false;
    std::string folder;
    for (auto _ : state) {
        state.PauseTiming();
        double limit = 0;
        try {
            limit = unpackLimitPass(*set);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        folder = freshFolder(set->name + "-unpack").string() + "/";
        nlohmann::json request;
        request["PathFileZip"] = archivePath(*set);
        request["Path"] = folder;
        const std::string text = request.dump();
        ::sync();
        state.ResumeTiming();
        const auto start = Clock::now();
        if (!host().component.makeUnZip(text)) {
            state.SkipWithError(("MakeUnZip failed: " + host().component.lastError()).c_str());
            return;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
        ratios.push_back(seconds / limit);
        limits.push_back(limit);
        state.PauseTiming();
        if (!checked) {
            checked = true;
            if (!sameFiles(state, *set, folder)) {
                return;
            }
        }
        fs::remove_all(folder);  // its pages are not the next limit pass's cost
        state.ResumeTiming();
    }
    setPairedCounters(
        state, *set, total, std::move(ratios), std::move(limits),
        limitTime(set->name + "/libdeflate_inflate") + limitTime(set->name + "/write"));
}

// The call as the host makes it, up to the listing in the host's block; reading the text out of
// the block is the host's work and stays outside the measured time.
void addinList(benchmark::State& state, const std::string* archive) {
    nlohmann::json request;
    request["PathFileZip"] = *archive;
    std::u16string text = hostsim::toHost(request.dump());  // the record points into it
    std::u16string listing;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        hostsim::CallResult outcome = host().component.call(u"ListZip", {hostsim::textValue(text)});
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
        state.PauseTiming();
        if (!outcome.called || outcome.result.typeCode != VariantBool ||
            outcome.result.value.bytes[0] != 1) {
            state.SkipWithError(("ListZip failed: " + host().component.lastError()).c_str());
            return;
        }
        listing = host().component.takeText(outcome.params.at(1));
        state.ResumeTiming();
    }
    const auto entries = nlohmann::json::parse(hostsim::fromHost(listing)).size();
    const double perIteration = total / static_cast<double>(state.iterations());
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["us_per_entry"] = perIteration * 1e6 / static_cast<double>(entries);
    state.counters["listing_chars"] = static_cast<double>(listing.size());  // UTF-16 units
}

std::vector<std::unique_ptr<DataSet>> findSets(const fs::path& data) {
    std::vector<std::unique_ptr<DataSet>> sets;
    for (const char* name : {"small", "mixed", "big", "media"}) {
        std::ifstream list(data / (std::string(name) + ".list"));
        if (!list) {
            continue;
        }
        auto set = std::make_unique<DataSet>();
        set->name = name;
        for (std::string line; std::getline(list, line);) {
            if (line.empty()) {
                continue;
            }
            const fs::path path = fs::absolute(data / line);
            set->bytes += fs::file_size(path);
            set->paths.push_back(path.string());
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

std::string option(int& argc, char** argv, const std::string& name, const std::string& fallback) {
    const std::string prefix = "--" + name + "=";
    std::string value = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            value = argv[i] + prefix.size();
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    const char* envData = std::getenv("VELMORA_BENCH_DATA");
    const std::string defaultData = envData ? envData : VELMORA_BENCH_DEFAULT_DATA;
    settings().data = fs::absolute(option(argc, argv, "data", defaultData));
    settings().scratch =
        fs::absolute(option(argc, argv, "scratch", (settings().data / "scratch").string()));
    fs::create_directories(settings().scratch);

    std::vector<std::unique_ptr<DataSet>> sets = findSets(settings().data);
    const std::string listingArchive = (settings().data / "listing.zip").string();
    const bool listing = fs::exists(listingArchive);
    if (sets.empty() && !listing) {
        std::fprintf(stderr, "no data sets in %s: run bench/gen_datasets.py first\n",
                     settings().data.c_str());
        return 1;
    }
    for (const auto& owned : sets) {
        DataSet* set = owned.get();
        const auto add = [&](const std::string& name,
                             void (*function)(benchmark::State&, DataSet*)) {
            benchmark::RegisterBenchmark((name + "/" + set->name).c_str(), function, set)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        };
        // Limits first: the add-in's ratios use the limits measured before them in this run.
        add("limit_deflate", limitDeflate);
        add("limit_deflate_fresh_stream", limitDeflateFresh);
        add("limit_inflate_crc", limitInflate);
        add("limit_libdeflate", limitLibdeflate);
        add("limit_libdeflate_inflate_crc", limitLibdeflateInflate);
        add("limit_write", limitWrite);
        add("MakeZip", addinPack);
        add("MakeUnZip", addinUnpack);
    }
    if (listing) {
        benchmark::RegisterBenchmark("ListZip/listing", addinList, &listingArchive)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
