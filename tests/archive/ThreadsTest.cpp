// "Threads" on MakeZip and MakeUnZip: the outcome of a call on several threads is the outcome of
// the same call on one, archives byte for byte, records, log lines and what stays on disk after
// a failure; and no thread runs unless a request asks for it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "NotingPerformer.h"
#include "ProcessProbes.h"
#include "Utf8.h"

namespace {

using archivetest::exists;
using archivetest::jsonText;
using archivetest::makeFixtures;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::sampleBytes;
using archivetest::writeFile;
using testsupport::settledThreadCount;
using testsupport::threadCount;

// The service, counting the process's threads each time it sends a line to the log: the lines
// come in the middle of a call, while any workers it started still run.
class CountingPerformer : public NotingPerformer {
  public:
    std::vector<std::size_t> threadsAtNotes;

  protected:
    void note(const std::string& text) override {
        threadsAtNotes.push_back(threadCount());
        NotingPerformer::note(text);
    }
};

std::string withThreads(const std::string& threads) {
    return threads.empty() ? std::string() : ",\"Threads\":" + threads;
}

std::string packRequest(const std::string& archive, const std::vector<std::string>& items,
                        const std::string& threads, const std::string& extra = std::string()) {
    std::string list;
    for (const std::string& item : items) {
        list += (list.empty() ? "" : ",") + jsonText(item);
    }
    return "{\"PathFileZip\":" + jsonText(archive) + ",\"FilePaths\":[" + list + "]" + extra +
           withThreads(threads) + "}";
}

std::string unpackRequest(const std::string& archive, const std::string& destination,
                          const std::string& threads) {
    return "{\"PathFileZip\":" + jsonText(archive) + ",\"Path\":" + jsonText(destination) +
           withThreads(threads) + "}";
}

// Every file and folder below `root`: its path and its bytes ("<folder>" for a folder).
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> found;
    const auto listed = run("cd " + quote(root) + " && find . -mindepth 1 | LC_ALL=C sort");
    std::string path;
    for (const char c : listed.output + "\n") {
        if (c != '\n') {
            path += c;
            continue;
        }
        if (!path.empty()) {
            const std::string full = root + "/" + path;
            struct stat status {};
            ::lstat(full.c_str(), &status);
            found[path] = S_ISDIR(status.st_mode) ? "<folder>" : readFile(full);
        }
        path.clear();
    }
    return found;
}

class ThreadsTest : public archivetest::ScratchTest {
  protected:
    // A tree of every kind of file the packer tells apart: small and empty files, a file that
    // deflates in one call and one of exactly one chunk, files just over a chunk, one of many
    // chunks, files the probe stores (noise longer than the probe, and noise short enough to be
    // stored because deflating did not shrink it), and empty folders.
    std::string makeTree() {
        const std::string tree = dir + "tree";
        run("mkdir -p " + quote(tree + "/empty/deeper") + " " + quote(tree + "/logs"));
        const std::size_t chunk = std::size_t{1} << 20;
        writeFile(tree + "/empty.txt", "");
        writeFile(tree + "/small.txt", "a few words, a few words, a few words");
        writeFile(tree + "/logs/one-chunk.log", sampleBytes(chunk, 2));
        writeFile(tree + "/logs/over-a-chunk.log", sampleBytes(chunk + 1, 3));
        writeFile(tree + "/logs/just-over.log", sampleBytes(chunk + 4096, 4));
        writeFile(tree + "/logs/many-chunks.log", sampleBytes(5 * chunk + 12345, 5));
        run("head -c 2000000 /dev/urandom > " + quote(tree + "/noise.bin"));
        run("head -c 3000 /dev/urandom > " + quote(tree + "/tiny-noise.bin"));
        for (int i = 0; i < 40; ++i) {
            writeFile(tree + "/logs/f" + std::to_string(i) + ".txt", sampleBytes(100 + i * 97, i));
        }
        return tree;
    }
};

// Valid values are taken and every other is refused before anything is touched; both methods
// read the key alike.
TEST_F(ThreadsTest, OnlyOneTo64OrAutoIsTaken) {
    writeFile(dir + "file.txt", "content");
    struct Value {
        const char* json;
        bool valid;
    };
    const Value values[] = {
        {"1", true},
        {"2", true},
        {"64", true},
        {"\"auto\"", true},
        {"0", false},
        {"65", false},
        {"-1", false},
        {"2.0", false},
        {"1e1", false},
        {"\"4\"", false},
        {"\"Auto\"", false},
        {"\"\"", false},
        {"true", false},
        {"null", false},
        {"[2]", false},
        {"{}", false},
        {"18446744073709551615", false},
    };
    ASSERT_TRUE(NotingPerformer().MakeZip(
        str2wstr(packRequest(dir + "source.zip", {dir + "file.txt"}, ""))));
    int index = 0;
    for (const Value& value : values) {
        SCOPED_TRACE(value.json);
        const std::string archive = dir + "a" + std::to_string(index) + ".zip";
        const std::string out = dir + "out" + std::to_string(index++) + "/";
        NotingPerformer packer;
        NotingPerformer unpacker;
        const bool packed =
            packer.MakeZip(str2wstr(packRequest(archive, {dir + "file.txt"}, value.json)));
        const bool unpacked =
            unpacker.MakeUnZip(str2wstr(unpackRequest(dir + "source.zip", out, value.json)));
        EXPECT_EQ(packed, value.valid);
        EXPECT_EQ(unpacked, value.valid);
        EXPECT_EQ(exists(archive), value.valid);
        EXPECT_EQ(exists(out + "file.txt"), value.valid);
        if (!value.valid) {
            EXPECT_EQ(packer.record().code(), 200);
            EXPECT_EQ(packer.record().message(), "bad input data format");
            EXPECT_EQ(unpacker.record().code(), 200);
            EXPECT_EQ(unpacker.record().message(), "bad input data format");
            EXPECT_FALSE(exists(out));
        }
    }
}

// The archive is the one a single thread writes, at every level that deflates and at level 0,
// whatever the thread count; and it holds the tree (Python's zipfile reads and checks it).
TEST_F(ThreadsTest, ArchivesAreByteIdenticalAtAnyThreadCount) {
    const std::string tree = makeTree();
    for (const char* level : {"", ",\"Level\":1", ",\"Level\":6", ",\"Level\":9", ",\"Level\":0"}) {
        SCOPED_TRACE(level);
        const std::string single = dir + "single.zip";
        ASSERT_TRUE(NotingPerformer().MakeZip(str2wstr(packRequest(single, {tree}, "", level))));
        const std::string expected = readFile(single);
        for (const char* threads : {"1", "2", "3", "8", "\"auto\""}) {
            SCOPED_TRACE(threads);
            const std::string archive = dir + "threads.zip";
            NotingPerformer service;
            ASSERT_TRUE(service.MakeZip(str2wstr(packRequest(archive, {tree}, threads, level))))
                << service.record().message();
            EXPECT_TRUE(readFile(archive) == expected);
        }
        const auto check = run("python3 -c " +
                               quote("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                     "print(z.testzip(), len(z.namelist()))") +
                               " " + quote(single));
        EXPECT_EQ(check.output, "None 52\n");
    }
}

// The first failing item in list order decides, with the single thread's record and log lines,
// and the archive that was there stays as it was.
TEST_F(ThreadsTest, PackingFailsAtTheFirstFailingItem) {
    const std::string tree = makeTree();
    const std::string big = tree + "/logs/many-chunks.log";
    const std::string small = tree + "/small.txt";
    ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
    struct Case {
        const char* label;
        std::vector<std::string> items;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"missing after files in flight",
         {tree, big, dir + "missing", dir + "missing2"},
         452,
         "Fail to open file " + dir + "missing"},
        // Opened as any file, /proc/self/mem fails its first read (EIO).
        {"a read that fails",
         {big, small, small, "/proc/self/mem", dir + "missing"},
         400,
         "Fail to read all data from file /proc/self/mem"},
        {"a FIFO first", {dir + "fifo", tree}, 452, "Fail to open file " + dir + "fifo"},
        {"a FIFO behind duplicates",
         {tree, small, tree, dir + "fifo"},
         452,
         "Fail to open file " + dir + "fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> singleNotes;
        for (const char* threads : {"", "2", "4", "8"}) {
            SCOPED_TRACE(threads);
            const std::string archive = dir + "old.zip";
            writeFile(archive, "the old archive");
            NotingPerformer service;
            EXPECT_FALSE(service.MakeZip(str2wstr(packRequest(archive, c.items, threads))));
            EXPECT_EQ(service.record().code(), c.code);
            EXPECT_EQ(service.record().message(), c.message);
            EXPECT_EQ(readFile(archive), "the old archive");
            EXPECT_EQ(run("ls -a " + quote(dir)).output.find(".velmora-"), std::string::npos);
            // The last line is the record's, which names the line that raised it.
            ASSERT_FALSE(service.notes.empty());
            service.notes.pop_back();
            if (*threads == '\0') {
                singleNotes = service.notes;
            } else {
                EXPECT_EQ(service.notes, singleNotes);
            }
        }
    }
}

// No thread runs while a call without the key, or with 1, works, and none is left after any
// call; a call that asks for 4 has exactly 4 more while it works (which shows the count sees
// them). The counts are taken when the service sends a line to the log, in the middle of the
// call: a duplicate name when packing, a refused entry when unpacking.
TEST_F(ThreadsTest, ThreadsRunOnlyWhenAskedAndNeverOutliveTheCall) {
    writeFile(dir + "file.txt", sampleBytes(300000));
    ASSERT_TRUE(makeFixtures("make_thread_archives.py", dir + "fx").status == 0);
    struct Case {
        const char* threads;
        std::size_t during;  // more than before the call
    };
    const Case cases[] = {{"", 0}, {"1", 0}, {"4", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        const std::size_t before = threadCount();
        ASSERT_GT(before, 0U);
        CountingPerformer packer;
        EXPECT_TRUE(packer.MakeZip(str2wstr(
            packRequest(dir + "twice.zip", {dir + "file.txt", dir + "file.txt", dir + "file.txt"},
                        c.threads))));
        ASSERT_FALSE(packer.threadsAtNotes.empty());
        EXPECT_EQ(packer.threadsAtNotes.front(), before + c.during);
        EXPECT_EQ(settledThreadCount(before), before);

        CountingPerformer unpacker;
        EXPECT_FALSE(unpacker.MakeUnZip(
            str2wstr(unpackRequest(dir + "fx/refused.zip", dir + "out/", c.threads))));
        ASSERT_FALSE(unpacker.threadsAtNotes.empty());
        EXPECT_EQ(unpacker.threadsAtNotes.front(), before + c.during);
        EXPECT_EQ(unpacker.record().message(), "Fail to open zip file");
        EXPECT_EQ(settledThreadCount(before), before);
        // Every file in front of the refused entry was written, whoever wrote it.
        std::string last;
        for (int i = 0; i < 40; ++i) {
            last += "small file 29\n";
        }
        EXPECT_EQ(readFile(dir + "out/s/29.txt"), last);
        run("rm -rf " + quote(dir + "out"));
    }
}

// Unpacking on several threads leaves what one thread leaves: the same files and folders with
// the same bytes, on success (the later of two entries of one name wins) and after a failure
// (nothing of the entries behind the failing one: neither their files, nor their folders, nor
// the new content of a file that was there already), with the same record.
TEST_F(ThreadsTest, UnpackingLeavesWhatOneThreadLeaves) {
    ASSERT_TRUE(makeFixtures("make_thread_archives.py", dir + "fx").status == 0);
    struct Case {
        const char* fixture;
        int code;  // 0: succeeds
        const char* message;
    };
    const Case cases[] = {
        {"tree.zip", 0, ""},
        {"crc-data.zip", 453, "fail to read proper data"},  // found by a worker
        {"crc-record.zip", 452, "Fail to open zip file"},   // found by the calling thread
        {"climb.zip", 401, "fail to open out file"},        // found by the calling thread
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::map<std::string, std::string> single;
        for (const char* threads : {"", "2", "4", "8"}) {
            SCOPED_TRACE(threads);
            const std::string out = dir + c.fixture + "-out" + threads;
            // A file of the archive's last folder was there before: only its entry replaces it.
            run("mkdir -p " + quote(out + "/f7"));
            writeFile(out + "/f7/e0.bin", "what was there");
            NotingPerformer service;
            const bool answer = service.MakeUnZip(
                str2wstr(unpackRequest(dir + "fx/" + c.fixture, out + "/", threads)));
            EXPECT_EQ(answer, c.code == 0) << service.record().message();
            if (c.code != 0) {
                EXPECT_EQ(service.record().code(), c.code);
                EXPECT_EQ(service.record().message(), c.message);
                EXPECT_EQ(readFile(out + "/f7/e0.bin"), "what was there");
                EXPECT_FALSE(exists(out + "/f6"));
            } else {
                EXPECT_EQ(readFile(out + "/f7/twice.txt"), "the later entry, which wins");
            }
            const auto found = snapshot(out);
            if (*threads == '\0') {
                single = found;
            } else {
                for (const auto& [path, bytes] : single) {
                    if (found.count(path) == 0 || found.at(path) != bytes) {
                        ADD_FAILURE() << "differs: " << path;
                    }
                }
                for (const auto& entry : found) {
                    if (single.count(entry.first) == 0) {
                        ADD_FAILURE() << "left behind: " << entry.first;
                    }
                }
            }
        }
    }
}

}  // namespace
