// Files made from the input packed at a level the input chooses, then read back. The input's
// first byte is the level (-1 to 9), each file takes a kind and a size from the next three bytes
// and is grown from the input's remaining bytes: as they are, repeated (deflates well), noise
// (does not), or noise and text in either order, so that a file's start and its rest disagree.
// After every input the archive's entries are the files in order with their sizes, a stored
// entry holds exactly its file, a deflated one is smaller than its file where the engine took it
// in one call, level 0 stores everything, and every file extracts to its bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Packer.h"
#include "Unpacker.h"
#include "deflate/DeflateChunks.h"
#include "zip/CentralDirectory.h"

namespace {

PackOptions optionsAtLevel(int level) {
    PackOptions options;
    options.level = level;
    return options;
}

// Sizes reach past two of the engine's chunks.
constexpr std::size_t kSizeUnit = 41;
constexpr std::size_t kMaxFiles = 4;

std::string grown(const std::uint8_t* seed, std::size_t seedSize, unsigned kind, std::size_t size) {
    std::string text;
    text.reserve(size);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ seedSize;
    auto noise = [&state]() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<char>((state * 0x2545f4914f6cdd1dULL) >> 56);
    };
    auto repeated = [&](std::size_t i) {
        return seedSize == 0 ? 'a' : static_cast<char>(seed[i % seedSize]);
    };
    for (std::size_t i = 0; i < size; ++i) {
        const bool firstHalf = i < size / 2;
        switch (kind % 5) {
            case 0:
                text.push_back(i < seedSize ? static_cast<char>(seed[i]) : repeated(i));
                break;
            case 1:
                text.push_back(repeated(i));
                break;
            case 2:
                text.push_back(noise());
                break;
            case 3:
                text.push_back(firstHalf ? noise() : repeated(i));
                break;
            default:
                text.push_back(firstHalf ? repeated(i) : noise());
                break;
        }
    }
    return text;
}

struct Session {
    fuzzsupport::Scratch scratch;
};

Session& session() {
    static Session instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int level = static_cast<int>(data[0] % 11) - 1;
    std::size_t at = 1;
    const std::string root = session().scratch.root();
    std::vector<PackSource> sources;
    std::vector<std::string> contents;
    while (sources.size() < kMaxFiles && at + 3 <= size) {
        const unsigned kind = data[at];
        const std::size_t fileSize =
            (static_cast<std::size_t>(data[at + 1]) | static_cast<std::size_t>(data[at + 2]) << 8) *
            kSizeUnit % (2 * kDeflateChunkSize + 3);
        at += 3;
        const std::size_t seedSize = std::min<std::size_t>(size - at, 64);
        contents.push_back(grown(data + at, seedSize, kind, fileSize));
        at += seedSize;
        const std::string path = root + "/f" + std::to_string(sources.size());
        fuzzsupport::writeFile(path, contents.back());
        sources.push_back(PackSource{path, std::string()});
    }
    if (sources.empty()) {
        return 0;
    }
    const std::string archive = root + "/out.zip";
    pack(archive, sources, optionsAtLevel(level), NoteSink());

    CentralDirectory directory;
    FUZZ_CHECK(directory.open(archive) == CentralDirectory::Opening::Archive, "the archive opens");
    CentralDirectory::Cursor cursor = directory.begin();
    EntryRecord record;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        FUZZ_CHECK(directory.next(cursor, record) == CentralDirectory::Step::Entry,
                   "entry " + std::to_string(i) + " is there");
        const std::size_t length = contents[i].size();
        FUZZ_CHECK(record.name == "f" + std::to_string(i), "entry " + std::to_string(i) + " name");
        FUZZ_CHECK(record.uncompressedSize == length, "entry " + std::to_string(i) + " size");
        FUZZ_CHECK(record.method == 0 || (record.method == 8 && level != 0),
                   "entry " + std::to_string(i) + " method");
        if (record.method == 0) {
            FUZZ_CHECK(record.compressedSize == length, "a stored entry holds its file");
        } else if (length <= kDeflateChunkSize) {
            FUZZ_CHECK(record.compressedSize < length, "a deflated entry in one call is smaller");
        }
    }
    FUZZ_CHECK(directory.next(cursor, record) == CentralDirectory::Step::End, "no more entries");

    const std::string destination = root + "/out/";
    unpack(archive, destination, NameEncoding::Raw, NoteSink());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        std::string back;
        FUZZ_CHECK(fuzzsupport::readFile(destination + "f" + std::to_string(i), back) &&
                       back == contents[i],
                   "entry " + std::to_string(i) + " extracts to its file");
    }
    fuzzsupport::removeTree(destination);
    return 0;
}
