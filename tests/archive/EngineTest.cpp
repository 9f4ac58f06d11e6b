// The libdeflate engine beneath packing and unpacking. Archives of every level and of the sizes
// where the engine changes its way (one call, a whole chunk, one byte past it, several chunks,
// past the bound of entries read whole) are checked by Info-ZIP's unzip, Python's zipfile,
// bsdtar and 7-Zip, and extracted by "MakeUnZip" through the host simulator. Damaged entries, small
// ones read whole in one call and large ones streamed past minizip's reader, keep its outcomes.

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "EntryReader.h"
#include "HostSimulator.h"
#include "Packer.h"
#include "Performer.h"
#include "RecordChecks.h"
#include "deflate/Compressibility.h"
#include "deflate/DeflateChunks.h"
#include "zip/EntryData.h"

namespace {

PackOptions optionsAtLevel(int level) {
    PackOptions options;
    options.level = level;
    return options;
}

// Each file packed under the last part of its path, as a string item of "FilePaths" is.
std::vector<PackSource> sourcesOf(const std::vector<std::string>& files) {
    std::vector<PackSource> sources;
    for (const std::string& file : files) {
        sources.push_back(PackSource{file, std::string()});
    }
    return sources;
}

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::writeFile;

class EngineTest : public archivetest::ScratchTest {
  protected:
    bool makeUnZip(const std::string& archive, const std::string& destination) {
        return host.component.makeUnZip(archivetest::unpackRequest(archive, destination));
    }

    hostsim::Host host;
};

// Python's reading of the archive: testzip (every CRC-32), then each entry's method and its
// speed/ratio flag bits, one line each.
std::string pythonReading(const std::string& archive) {
    const char* script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print('bad:', z.testzip())\n"
        "for i in z.infolist(): print(i.filename, i.compress_type, (i.flag_bits >> 1) & 3)\n";
    return run("python3 -c " + quote(script) + " " + quote(archive)).output;
}

TEST_F(EngineTest, EveryLevelAndChunkEdgeIsReadByEveryTool) {
    const std::size_t chunk = kDeflateChunkSize;
    const std::vector<std::size_t> sizes = {0,         5000,          chunk,
                                            chunk + 1, 3 * chunk + 7, kWholeEntryLimit + 1};
    std::vector<std::string> files;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        files.push_back(dir + "f" + std::to_string(i));
        writeFile(files.back(), archivetest::sampleBytes(sizes[i], static_cast<unsigned>(i + 3)));
    }
    // What Info-ZIP writes in bits 1-2 of the flags for each level: 0 normal, 1 maximum,
    // 2 fast, 3 super fast. Stored entries have none.
    const int speedBits[] = {0, 3, 2, 0, 0, 0, 0, 0, 1, 1};
    std::vector<std::size_t> archiveSizes;
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string archive = dir + "level" + std::to_string(level) + ".zip";
        pack(archive, sourcesOf(files), optionsAtLevel(level), NoteSink());
        archiveSizes.push_back(readFile(archive).size());

        const auto tested = run("unzip -tq " + quote(archive));
        EXPECT_EQ(tested.status, 0) << tested.output;
        const auto tested7z = run("7z t -bd " + quote(archive));
        EXPECT_EQ(tested7z.status, 0) << tested7z.output;
        // The empty file is stored at every level: deflated, it would take bytes.
        std::string expected = "bad: None\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const bool stored = level == 0 || sizes[i] == 0;
            expected += "f" + std::to_string(i) +
                        (stored ? " 0 0\n" : " 8 " + std::to_string(speedBits[level]) + "\n");
        }
        EXPECT_EQ(pythonReading(archive), expected);

        const std::string byTar = dir + "tar" + std::to_string(level) + "/";
        const std::string byUs = dir + "out" + std::to_string(level) + "/";
        const auto extracted = run("mkdir -p " + quote(byTar) + " && bsdtar -xf " + quote(archive) +
                                   " -C " + quote(byTar));
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        ASSERT_TRUE(makeUnZip(archive, byUs)) << host.component.lastError();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string content = readFile(files[i]);
            const std::string name = "f" + std::to_string(i);
            EXPECT_TRUE(readFile(byTar + name) == content) << "bsdtar: " << name;
            EXPECT_TRUE(readFile(byUs + name) == content) << "MakeUnZip: " << name;
        }
    }
    // The level reaches the engine: the slowest level packs this text tighter than the fastest,
    // and stored entries are the largest of all.
    EXPECT_LT(archiveSizes[9], archiveSizes[1]);
    EXPECT_GT(archiveSizes[0], archiveSizes[1]);
    // The default level is level 6.
    pack(dir + "default.zip", sourcesOf(files), PackOptions{}, NoteSink());
    EXPECT_TRUE(readFile(dir + "default.zip") == readFile(dir + "level6.zip"));
}

// Noise as deflate sees it: xorshift64* bytes.
std::string noise(std::size_t size, std::uint64_t state) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        byte = static_cast<char>((state * 0x2545f4914f6cdd1dULL) >> 56);
    }
    return bytes;
}

// Files that deflating does not shrink are stored at every level: those compressed already (by
// xz here, as videos are by their own formats), whose samples show it, and files compressed in
// one call that come out no smaller. Every other file is deflated; gzip's output of this text
// too, which deflate still shrinks by 1 % (by Python's zlib), as it does photos.
// Each entry must be read back by every tool, and none may take more than its file.
TEST_F(EngineTest, FilesThatDoNotShrinkAreStoredAtEveryLevel) {
    const std::string text = archivetest::sampleBytes(3 << 20, 11);
    writeFile(dir + "text.txt", text);
    writeFile(dir + "noise.bin", noise((2 << 20) + 5, 3));        // stored in several pieces
    writeFile(dir + "small-noise.bin", noise(10000, 4));          // one call, larger deflated
    writeFile(dir + "tiny.txt", "ab");                            // one call, larger deflated
    writeFile(dir + "probe-edge.bin", noise(kProbeSize + 1, 5));  // the first file probed
    ASSERT_EQ(run("gzip -9c " + quote(dir + "text.txt") + " > " + quote(dir + "text.gz") +
                  " && xz -0c " + quote(dir + "text.txt") + " > " + quote(dir + "text.xz"))
                  .status,
              0);
    const std::vector<std::string> names = {"text.txt", "noise.bin",      "small-noise.bin",
                                            "tiny.txt", "probe-edge.bin", "text.gz",
                                            "text.xz"};
    std::vector<std::string> files;
    for (const std::string& name : names) {
        files.push_back(dir + name);
    }
    const char* script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print('bad:', z.testzip())\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.compress_type, (i.flag_bits >> 1) & 3,\n"
        "          i.compress_size <= i.file_size)\n";
    for (const int level : {-1, 1, 2, 5, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string archive = dir + "level" + std::to_string(level) + ".zip";
        pack(archive, sourcesOf(files), optionsAtLevel(level), NoteSink());
        const std::string speed = level == 9 ? "1" : level == 2 ? "2" : level == 1 ? "3" : "0";
        EXPECT_EQ(run("python3 -c " + quote(script) + " " + quote(archive)).output,
                  "bad: None\n"
                  "text.txt 8 " +
                      speed +
                      " True\n"
                      "noise.bin 0 0 True\n"
                      "small-noise.bin 0 0 True\n"
                      "tiny.txt 0 0 True\n"
                      "probe-edge.bin 0 0 True\n"
                      "text.gz 8 " +
                      speed +
                      " True\n"
                      "text.xz 0 0 True\n");
        for (const char* check : {"unzip -tq ", "7z t -bd "}) {
            const auto tested = run(std::string(check) + quote(archive));
            EXPECT_EQ(tested.status, 0) << check << tested.output;
        }
        const std::string byTar = dir + "tar" + std::to_string(level) + "/";
        const std::string byUs = dir + "out" + std::to_string(level) + "/";
        ASSERT_EQ(run("mkdir -p " + quote(byTar) + " && bsdtar -xf " + quote(archive) + " -C " +
                      quote(byTar))
                      .status,
                  0);
        ASSERT_TRUE(makeUnZip(archive, byUs)) << host.component.lastError();
        for (const std::string& name : names) {
            const std::string content = readFile(dir + name);
            EXPECT_TRUE(readFile(byTar + name) == content) << "bsdtar: " << name;
            EXPECT_TRUE(readFile(byUs + name) == content) << "MakeUnZip: " << name;
        }
    }
}

// Lines as an application's log has them: deflate shrinks them by far more than noise allows.
std::string logText(std::size_t size, unsigned seed) {
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += "2026-12-21 17:42:" + std::to_string(state % 60) + " INFO worker " +
                std::to_string((state >> 8) % 16) + ": packed " + std::to_string(state >> 12) +
                " bytes of /sdcard/DCIM/IMG_" + std::to_string((state >> 4) % 10000) + ".jpg\n";
    }
    text.resize(size);
    return text;
}

// Noise in which every byte below 12 is 0: its bytes are no more alike than a photo's
// compressed data, and deflate saves about as much on it (1.7 %, by Python's zlib at level 6).
std::string photoLike(std::size_t size, std::uint64_t state) {
    std::string bytes = noise(size, state);
    for (char& byte : bytes) {
        if (static_cast<unsigned char>(byte) < 12) {
            byte = '\0';
        }
    }
    return bytes;
}

// Files whose noise and compressible parts lie in different places: none may come out more
// than 1 % (and a header) larger than zlib's deflating of the whole file at the same level, so
// no stretch that deflates is stored because of what lies elsewhere in the file. Pure noise is
// still stored whole. One thread and four write the same archive.
TEST_F(EngineTest, EveryPartOfAFileThatDeflatesIsDeflated) {
    const std::size_t mib = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::string content;  // empty: made below
        int method;
    };
    const Case cases[] = {
        {"noise-then-zeros.bin", noise(64 << 10, 21) + std::string(4 * mib, '\0'), 8},
        {"noise-then-text.log", noise(mib + 300000, 22) + logText(2 * mib, 1), 8},
        {"zeros-between-noise.bin",
         noise(2 * mib + 5, 23) + std::string(mib, '\0') + noise(2 * mib, 24), 8},
        // The compressible stretch lies between the samples of the chunk's start.
        {"text-off-the-start.bin", noise(200000, 25) + logText(300000, 2) + noise(548576, 26), 8},
        // Only the last chunk, too short to be probed, deflates.
        {"noise-then-zeros-at-the-end.bin", noise(3 * mib, 27) + std::string(40000, '\0'), 8},
        {"text-then-noise.bin", logText(100000, 3) + noise(3 * mib, 28), 8},
        {"photo-and-log.tar", "", 8},
        // Deflates by about 1.7 %, as photos and screenshots do: storing it would not be within
        // the percent.
        {"photo-like.jpg", photoLike(3 * mib + 777, 32), 8},
        {"noise.bin", noise(3 * mib + 12345, 29), 0},
        {"one-chunk-noise.bin", noise(mib, 30), 0},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        files.push_back(dir + c.name);
        if (!c.content.empty()) {
            writeFile(files.back(), c.content);
        }
    }
    // A photo (noise, as its compressed data is to deflate) followed by a text log, tarred by
    // Python's tarfile as a backup would be.
    writeFile(dir + "photo.jpg", noise(5 * mib, 31));
    writeFile(dir + "app.log", logText(600000, 4));
    const char* tar =
        "import sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
        "    for p in sys.argv[2:]: t.add(p, arcname=p.rsplit('/', 1)[-1])\n";
    ASSERT_EQ(run("python3 -c " + quote(tar) + " " + quote(dir + "photo-and-log.tar") + " " +
                  quote(dir + "photo.jpg") + " " + quote(dir + "app.log"))
                  .status,
              0);

    // Each entry's method and compressed size, and zlib's raw deflating of its whole file at
    // the archive's level, after testzip has read every entry back.
    const char* script =
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print('bad:', z.testzip())\n"
        "for i in z.infolist():\n"
        "    c = zlib.compressobj(int(sys.argv[2]), zlib.DEFLATED, -15)\n"
        "    data = open(sys.argv[3] + i.filename, 'rb').read()\n"
        "    whole = len(c.compress(data) + c.flush())\n"
        "    print(i.filename, i.compress_type, i.compress_size, whole)\n";
    // What the entry may take beyond 1 % over the whole file deflated: a header's worth.
    const std::uint64_t slack = 64;
    for (const int level : {1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string archive = dir + "level" + std::to_string(level) + ".zip";
        pack(archive, sourcesOf(files), optionsAtLevel(level), NoteSink());
        std::istringstream lines(run("python3 -c " + quote(script) + " " + quote(archive) + " " +
                                     std::to_string(level) + " " + quote(dir))
                                     .output);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "bad: None");
        for (const Case& c : cases) {
            std::string name;
            int method = -1;
            std::uint64_t compressed = 0;
            std::uint64_t whole = 0;
            ASSERT_TRUE(lines >> name >> method >> compressed >> whole) << c.name;
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(method, c.method) << c.name;
            EXPECT_LE(compressed, whole + whole / 100 + slack)
                << c.name << ": zlib deflates the whole file to " << whole;
        }
        // The workers judge each chunk as the calling thread does.
        PackOptions threaded = optionsAtLevel(level);
        threaded.threads = 4;
        pack(dir + "threaded.zip", sourcesOf(files), threaded, NoteSink());
        EXPECT_TRUE(readFile(dir + "threaded.zip") == readFile(archive));
    }
}

struct DamageCase {
    const char* archive;
    // unzipFile's record: the streaming reader's own result for data that cannot be inflated,
    // the entry's 453 for any other mismatch.
    int entryCode;
    const char* entryMessage;
    const char* entryKind;
};

const DamageCase kDamage[] = {
    {"bad_crc.zip", 453, "fail to read proper data", "EntryData"},
    {"short_data.zip", Z_DATA_ERROR, "Read zip file data error", "EntryRead"},
    {"size_plus_one.zip", 453, "fail to read proper data", "EntryData"},
    {"size_minus_one.zip", 453, "fail to read proper data", "EntryData"},
    {"bad_stream.zip", Z_DATA_ERROR, "Read zip file data error", "EntryRead"},
    // Bytes behind the stream, refused where the sizes come from the 64-bit block.
    {"deferred_trailing.zip", Z_DATA_ERROR, "Read zip file data error", "EntryRead"},
};

TEST_F(EngineTest, DamagedEntriesFailTheirCheckAndWriteNothing) {
    const std::string fixtures = dir + "fixtures/";
    ASSERT_EQ(
        run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_engine_damage.py") +
            " " + quote(fixtures))
            .status,
        0);
    // Small entries are read whole, large ones streamed past minizip's reader; both keep its
    // outcomes, and let bytes behind the stream's end pass as it does.
    for (const std::string entry : {"small.txt", "large.txt"}) {
        SCOPED_TRACE(entry);
        const std::string prefix = entry == "large.txt" ? "large_" : "";
        const std::string content = readFile(fixtures + entry);
        for (const char* archive : {"sound.zip", "trailing.zip", "deferred_sound.zip"}) {
            const std::string out = dir + "out-" + prefix + archive + "/";
            ASSERT_TRUE(makeUnZip(fixtures + prefix + archive, out))
                << archive << ": " << host.component.lastError();
            EXPECT_TRUE(readFile(out + entry) == content) << archive;
        }
        for (const DamageCase& c : kDamage) {
            SCOPED_TRACE(c.archive);
            const std::string out = dir + "out-" + prefix + c.archive + "/";
            EXPECT_FALSE(makeUnZip(fixtures + prefix + c.archive, out));
            EXPECT_EQ(host.component.lastError(), "fail to read proper data");
            EXPECT_EQ(archivetest::listing(out), "") << "no file is left for the entry";
        }
    }
    // unzipFile reads small entries whole and streams large ones too, with the records of its
    // streaming reader.
    for (const std::string prefix : {"", "large_"}) {
        for (const DamageCase& c : kDamage) {
            SCOPED_TRACE(prefix + c.archive);
            unzFile archive = unzOpen((fixtures + prefix + c.archive).c_str());
            ASSERT_NE(archive, nullptr);
            ASSERT_EQ(unzGoToFirstFile(archive), UNZ_OK);
            PError error(99, "junk");
            void* const handle = archive;
            unzipFile(handle, &error);
            archivetest::expectRecord(error, c.entryCode, c.entryMessage, c.entryKind);
            unzClose(archive);
        }
    }
    // Streamed entries whose last piece of output fills up as the compressed bytes run out.
    for (const std::size_t size : {5242879, 5242880, 5242881, 5242980}) {
        SCOPED_TRACE(size);
        const std::string name = "zeros_" + std::to_string(size);
        ASSERT_TRUE(makeUnZip(fixtures + name + ".zip", dir + name + "/"))
            << host.component.lastError();
        EXPECT_TRUE(readFile(dir + name + "/zeros.bin") == std::string(size, '\0'));
    }
}

}  // namespace
