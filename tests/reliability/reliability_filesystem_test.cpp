// Faults of the file system under "MakeZip" and "MakeUnZip", through the host simulator: a full
// disk and a read-only destination (a small tmpfs, so root only), a destination removed while
// entries are written, an archive path that is a folder, a listed file that vanishes or
// shrinks while it is packed. Each fails with its record, and no existing file loses its
// content or is left half-written: old archives and old files stay as they were, temporary
// files are gone.
//
// The moments "while" are made exact by hooks: this executable exports open, openat, fstat and
// write,
// which the add-in's calls reach before the C library's.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <functional>
#include <string>

#include "HostSimulator.h"
#include "ReliabilitySupport.h"

namespace hooks {
// Called before the real open with its arguments, and after a successful real fstat.
std::function<void(const char* path, int flags)> beforeOpen;
std::function<void(int fd, const struct stat& status)> afterFstat;
std::function<void(int fd)> beforeWrite;
}  // namespace hooks

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    using Open = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    if (hooks::beforeOpen) {
        hooks::beforeOpen(path, flags);
    }
    return real(path, flags, mode);
}

// The hook sees the whole path: a name relative to a folder descriptor is joined to the path
// the descriptor stands for.
extern "C" __attribute__((visibility("default"))) int openat(int folder, const char* path,
                                                             int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
    if (hooks::beforeOpen) {
        std::string whole = path;
        if (folder != AT_FDCWD && path[0] != '/') {
            char target[4096] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(folder);
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            whole =
                std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0) + "/" + path;
        }
        hooks::beforeOpen(whole.c_str(), flags);
    }
    return real(folder, path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t length) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    if (hooks::beforeWrite) {
        hooks::beforeWrite(fd);
    }
    return real(fd, data, length);
}

extern "C" __attribute__((visibility("default"))) int fstat(int fd, struct stat* status) {
    using Fstat = int (*)(int, struct stat*);
    static const auto real = reinterpret_cast<Fstat>(::dlsym(RTLD_NEXT, "fstat"));
    const int result = real(fd, status);
    if (result == 0 && hooks::afterFstat) {
        hooks::afterFstat(fd, *status);
    }
    return result;
}

namespace {

using archivetest::exists;
using archivetest::listing;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::sampleBytes;
using archivetest::writeFile;

class FileSystemFaultTest : public archivetest::ScratchTest {
  protected:
    void TearDown() override {
        hooks::beforeOpen = nullptr;
        hooks::afterFstat = nullptr;
        hooks::beforeWrite = nullptr;
        EXPECT_EQ(reliability::openDescriptors(), descriptors_);
    }
    bool pack(const std::string& archive, const std::vector<std::string>& files) {
        return host.component.makeZip(archivetest::packRequest(archive, files));
    }
    bool unpack(const std::string& archive, const std::string& destination) {
        return host.component.makeUnZip(archivetest::unpackRequest(archive, destination));
    }
    std::string folder(const std::string& name) {
        const std::string path = dir + name + "/";
        EXPECT_EQ(run("mkdir -p " + quote(path)).status, 0);
        return path;
    }
    // An archive made by the add-in from files of the given sizes, named f0, f1, ...
    std::string archiveOf(const std::string& name, const std::vector<std::size_t>& sizes) {
        const std::string source = folder("source-" + name);
        std::vector<std::string> files;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            files.push_back(source + "f" + std::to_string(i));
            writeFile(files.back(), sampleBytes(sizes[i], static_cast<unsigned>(i + 7)));
        }
        EXPECT_TRUE(pack(dir + name, files)) << host.component.lastError();
        return dir + name;
    }

    hostsim::Host host;
    std::size_t descriptors_ = reliability::openDescriptors();
};

// Incompressible, so that it cannot fit a 1 MiB disk in any form.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST_F(FileSystemFaultTest, FullDiskKeepsOldArchivesAndFiles) {
    const std::string full = folder("full");
    reliability::SmallDisk disk(full, 1);
    if (!disk.mounted()) {
        GTEST_SKIP() << "a small tmpfs needs root";
    }
    const std::string big = folder("outside") + "big.bin";
    writeFile(big, noise(3u << 20));
    const std::string small = dir + "outside/small.txt";
    writeFile(small, "small");
    ASSERT_TRUE(pack(full + "old.zip", {small}));
    const std::string oldArchive = readFile(full + "old.zip");
    writeFile(full + "big.bin", "old content");

    EXPECT_FALSE(pack(full + "old.zip", {small, big}));
    EXPECT_EQ(host.component.lastError(), "Fail to write data to zip ");
    EXPECT_EQ(readFile(full + "old.zip"), oldArchive);
    EXPECT_EQ(listing(full), "./big.bin\n./old.zip\n") << "no temporary archive left";

    const std::string archive = dir + "big.zip";
    ASSERT_TRUE(pack(archive, {small, big}));
    EXPECT_FALSE(unpack(archive, full));
    EXPECT_EQ(host.component.lastError(), "fail to write out file");
    EXPECT_EQ(readFile(full + "big.bin"), "old content");
    EXPECT_EQ(readFile(full + "small.txt"), "small") << "entries before the fault stay";
    EXPECT_EQ(listing(full), "./big.bin\n./old.zip\n./small.txt\n");
}

TEST_F(FileSystemFaultTest, ReadOnlyDestinationChangesNothing) {
    const std::string locked = folder("locked");
    reliability::SmallDisk disk(locked, 4);
    const std::string source = folder("source");
    writeFile(source + "a.txt", "new a");
    ASSERT_TRUE(pack(dir + "a.zip", {source + "a.txt"}));
    if (disk.mounted()) {
        writeFile(locked + "a.txt", "old a");
        ASSERT_TRUE(pack(locked + "old.zip", {locked + "a.txt"}));
        ASSERT_TRUE(disk.makeReadOnly());
    } else {
        writeFile(locked + "a.txt", "old a");
        ASSERT_TRUE(pack(locked + "old.zip", {locked + "a.txt"}));
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
        if (::access(locked.c_str(), W_OK) == 0) {
            GTEST_SKIP() << "permissions do not bind this user";
        }
    }
    const std::string oldArchive = readFile(locked + "old.zip");

    EXPECT_FALSE(unpack(dir + "a.zip", locked));
    EXPECT_EQ(host.component.lastError(), "fail to open out file");
    EXPECT_FALSE(pack(locked + "old.zip", {source + "a.txt"}));
    EXPECT_EQ(host.component.lastError(), "Fail to create zip file");
    EXPECT_EQ(readFile(locked + "a.txt"), "old a");
    EXPECT_EQ(readFile(locked + "old.zip"), oldArchive);
    EXPECT_EQ(listing(locked), "./a.txt\n./old.zip\n");
    ::chmod(locked.c_str(), 0755);
}

TEST_F(FileSystemFaultTest, DestinationRemovedWhileEntriesAreWritten) {
    const std::string archive = archiveOf("three.zip", {1000, 2000, 3000});
    const std::string out = folder("deep/out");
    int created = 0;
    hooks::beforeOpen = [&](const char* path, int flags) {
        const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
        if (creates && std::string(path).rfind(out, 0) == 0 && ++created == 2) {
            archivetest::run("rm -rf " + quote(out));
        }
    };
    EXPECT_FALSE(unpack(archive, out));
    hooks::beforeOpen = nullptr;
    EXPECT_EQ(host.component.lastError(), "fail to open out file");
    EXPECT_EQ(created, 2) << "the walk stops at the entry that found no destination";
    EXPECT_EQ(listing(dir + "deep"), "") << "the destination is not made again";
}

// Another call writes the same name while this one extracts an entry that fails its check:
// the failure removes only the file this call created. Small entries are checked before
// anything is written, so the entry is one that streams (past the one-call bound), its CRC-32
// with one bit flipped in both headers.
TEST_F(FileSystemFaultTest, FailingEntryLeavesAnotherWritersFileAlone) {
    const std::string archive = archiveOf("crc.zip", {5 * 1024 * 1024});
    std::string bytes = readFile(archive);
    const std::size_t central = bytes.rfind("PK\x01\x02");  // the only entry's, near the end
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    ASSERT_NE(central, std::string::npos);
    bytes[14] ^= 0x01;
    bytes[central + 16] ^= 0x01;
    writeFile(archive, bytes);
    const std::string out = folder("out");
    const std::string output = out + "f0";
    int struck = 0;
    hooks::beforeWrite = [&](int fd) {
        char path[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
        // The file being written has no name of its own yet: the first write below `out`.
        if (struck == 0 && length > 0 &&
            std::string(path, static_cast<std::size_t>(length)).rfind(out, 0) == 0) {
            ++struck;
            writeFile(dir + "other.txt", "the other call's file");
            ASSERT_EQ(::rename((dir + "other.txt").c_str(), output.c_str()), 0);
        }
    };
    EXPECT_FALSE(unpack(archive, out));
    hooks::beforeWrite = nullptr;
    EXPECT_EQ(host.component.lastError(), "fail to read proper data");
    EXPECT_EQ(struck, 1);
    EXPECT_EQ(readFile(output), "the other call's file");
}

TEST_F(FileSystemFaultTest, ArchivePathThatIsAFolder) {
    const std::string archive = folder("archive.zip");
    writeFile(archive + "inside.txt", "inside");
    const std::string source = folder("source");
    writeFile(source + "a.txt", "a");

    EXPECT_FALSE(pack(dir + "archive.zip", {source + "a.txt"}));
    EXPECT_EQ(host.component.lastError(), "Fail to create zip file");
    EXPECT_FALSE(unpack(dir + "archive.zip", folder("out")));
    EXPECT_EQ(host.component.lastError(), "Fail to open zip file");
    EXPECT_EQ(listing(archive), "./inside.txt\n");
    EXPECT_EQ(readFile(archive + "inside.txt"), "inside");
    EXPECT_EQ(listing(dir + "out"), "");
    EXPECT_EQ(run("ls -A " + quote(dir)).output, "archive.zip\nout\nsource\n")
        << "no temporary archive beside the folder";
}

// What happens to the second of three listed files at the moment the add-in reaches it.
struct ListedFileCase {
    const char* name;
    bool atOpen;    // before the add-in opens it, else after it measured its size
    bool truncate;  // shrink it to half, else remove it
    bool answer;
    const char* message;  // the file's path follows it
};

const ListedFileCase kListedFile[] = {
    {"vanishes before it is opened", true, false, false, "Fail to open file "},
    {"shrinks after its size was taken", false, true, false, "Fail to read all data from file "},
    // An open file outlives its name: the entry gets the whole content.
    {"vanishes after it was opened", false, false, true, ""},
};

TEST_F(FileSystemFaultTest, ListedFileThatVanishesOrShrinksWhilePacking) {
    for (const ListedFileCase& c : kListedFile) {
        SCOPED_TRACE(c.name);
        const std::string source = folder("source");
        const std::vector<std::string> files = {source + "a", source + "b", source + "c"};
        for (const std::string& file : files) {
            writeFile(file, sampleBytes(100000, static_cast<unsigned>(file.back())));
        }
        const std::string content = readFile(files[1]);
        const std::string archive = dir + "packed.zip";
        writeFile(archive, "old archive");
        struct stat target {};
        ASSERT_EQ(::stat(files[1].c_str(), &target), 0);

        int struck = 0;
        const auto strike = [&] {
            ++struck;
            if (c.truncate) {
                ASSERT_EQ(::truncate(files[1].c_str(), 50000), 0);
            } else {
                ASSERT_EQ(::unlink(files[1].c_str()), 0);
            }
        };
        if (c.atOpen) {
            hooks::beforeOpen = [&](const char* path, int) {
                if (files[1] == path && exists(files[1])) {
                    strike();
                }
            };
        } else {
            hooks::afterFstat = [&](int, const struct stat& status) {
                if (status.st_ino == target.st_ino && status.st_dev == target.st_dev &&
                    exists(files[1]) &&
                    static_cast<std::size_t>(status.st_size) == content.size()) {
                    strike();
                }
            };
        }
        EXPECT_EQ(pack(archive, files), c.answer);
        hooks::beforeOpen = nullptr;
        hooks::afterFstat = nullptr;
        EXPECT_EQ(struck, 1);
        EXPECT_EQ(host.component.lastError(), c.answer ? "" : c.message + files[1]);
        if (c.answer) {
            const std::string out = folder("out");
            ASSERT_TRUE(unpack(archive, out)) << host.component.lastError();
            EXPECT_TRUE(readFile(out + "b") == content);
        } else {
            EXPECT_EQ(readFile(archive), "old archive");
        }
        EXPECT_EQ(
            run("ls -A " + quote(dir) + " | grep -v -x -e source -e packed.zip -e out").output, "")
            << "no temporary archive left beside it";
        ASSERT_EQ(run("rm -rf " + quote(source) + " " + quote(dir + "out")).status, 0);
    }
}

}  // namespace

namespace {

// A file that grows after its size was taken is packed as far as it was read, every byte of it.
TEST_F(FileSystemFaultTest, ListedFileThatGrowsWhilePackingIsPackedAsRead) {
    const std::string source = folder("source");
    const std::string grower = source + "grows";
    const std::string start = sampleBytes(100000, 3);
    const std::string added = sampleBytes(300000, 4);
    writeFile(grower, start);
    struct stat target {};
    ASSERT_EQ(::stat(grower.c_str(), &target), 0);
    int struck = 0;
    hooks::afterFstat = [&](int, const struct stat& status) {
        if (status.st_ino == target.st_ino && status.st_dev == target.st_dev &&
            static_cast<std::size_t>(status.st_size) == start.size()) {
            ++struck;
            std::ofstream(grower, std::ios::binary | std::ios::app) << added;
        }
    };
    EXPECT_TRUE(pack(dir + "packed.zip", {grower})) << host.component.lastError();
    hooks::afterFstat = nullptr;
    EXPECT_EQ(struck, 1);
    const std::string out = folder("out");
    ASSERT_TRUE(unpack(dir + "packed.zip", out)) << host.component.lastError();
    EXPECT_TRUE(readFile(out + "grows") == start + added);
}

// A listed name that comes to stand for the archive being written after the request was
// checked (here a hard link to its temporary file, made as the add-in opens the name) is
// refused when it is opened, never read while the archive grows.
TEST_F(FileSystemFaultTest, ListedNameThatBecomesTheArchiveMeanwhileIsRefused) {
    const std::string source = folder("source");
    writeFile(source + "a", sampleBytes(100000, 5));
    const std::string late = source + "late.zip";
    int struck = 0;
    hooks::beforeOpen = [&](const char* path, int) {
        if (late != path || exists(late)) {
            return;
        }
        DIR* const stream = ::opendir(dir.c_str());
        ASSERT_NE(stream, nullptr);
        while (const dirent* found = ::readdir(stream)) {
            const std::string name = found->d_name;
            if (name.rfind(".velmora-", 0) == 0) {
                ++struck;
                EXPECT_EQ(::link((dir + name).c_str(), late.c_str()), 0) << name;
            }
        }
        ::closedir(stream);
    };
    EXPECT_FALSE(pack(dir + "new.zip", {source + "a", late}));
    hooks::beforeOpen = nullptr;
    EXPECT_EQ(struck, 1);
    EXPECT_EQ(host.component.lastError(), "Fail to open file " + late);
    EXPECT_EQ(run("ls -A " + quote(dir)).output, "source\n") << "no archive, no temporary file";
}

// Opt-in (VELMORA_BIG_TESTS=1): a file of 1 byte gets an entry without the 64-bit extension;
// grown past 4 GiB (sparse) meanwhile, its sizes would not fit that entry. The call fails and
// the old archive stays.
TEST_F(FileSystemFaultTest, ListedFileThatGrowsPastFourGiBFailsCleanly) {
    if (archivetest::env("VELMORA_BIG_TESTS") != "1") {
        GTEST_SKIP() << "set VELMORA_BIG_TESTS=1 to read a sparse file of 4 GiB";
    }
    const std::string source = folder("source");
    const std::string grower = source + "grows";
    writeFile(grower, "x");
    struct stat target {};
    ASSERT_EQ(::stat(grower.c_str(), &target), 0);
    hooks::afterFstat = [&](int, const struct stat& status) {
        if (status.st_ino == target.st_ino && status.st_dev == target.st_dev &&
            status.st_size == 1) {
            ASSERT_EQ(::truncate(grower.c_str(), (4LL << 30) + (1LL << 20)), 0);
        }
    };
    writeFile(dir + "packed.zip", "old archive");
    EXPECT_FALSE(pack(dir + "packed.zip", {grower}));
    hooks::afterFstat = nullptr;
    EXPECT_EQ(host.component.lastError(), "Fail to write data to zip ");
    EXPECT_EQ(readFile(dir + "packed.zip"), "old archive");
    EXPECT_EQ(run("ls -A " + quote(dir)).output, "packed.zip\nsource\n")
        << "no temporary archive left beside it";
}

}  // namespace
