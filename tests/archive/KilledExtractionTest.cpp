// A call killed in the middle of an entry leaves nothing partly written under the entry's name:
// a new file is not there at all, a file being replaced keeps its old content. The command-line
// host is killed while it writes a large entry, once by SIGXFSZ at a file size limit (at a known
// byte, whatever the machine's speed) and once by SIGKILL from here, as a phone kills an app.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "ArchiveTestSupport.h"
#include "HostTool.h"

namespace {

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::writeFile;

constexpr rlim_t kSizeLimit = 1 << 20;
// The entry: zeros, deflated to a few hundred KiB, so that writing it is what takes time.
constexpr long kEntryMiB = 1024;

struct ClosesFolder {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

// A descriptor owned for the length of a scope.
struct OwnedDescriptor {
    explicit OwnedDescriptor(int value) : fd(value) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const int fd;
};

// The size of the largest regular file that `pid` holds open below `folder` (its descriptors
// name the file under its path, or its folder and "#inode (deleted)" for an unnamed one).
off_t largestOpenFileBelow(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    const std::unique_ptr<DIR, ClosesFolder> listing(::opendir(fds.c_str()));
    if (!listing) {
        return -1;
    }
    off_t largest = -1;
    while (const dirent* item = ::readdir(listing.get())) {
        char target[4096];
        const ssize_t length = ::readlink((fds + item->d_name).c_str(), target, sizeof target - 1);
        struct stat status {};
        if (length > 0 &&
            std::string(target, static_cast<std::size_t>(length)).rfind(folder, 0) == 0 &&
            ::stat((fds + item->d_name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            largest = std::max(largest, status.st_size);
        }
    }
    return largest;
}

// Whether the file system of `folder` makes unnamed files (overlayfs of older kernels does not).
bool makesUnnamedFiles(const std::string& folder) {
    return OwnedDescriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)).fd >= 0;
}

// Whatever a killed call may leave beside the entry's name: its own temporary siblings.
std::string withoutSiblings(const std::string& listed) {
    std::string kept;
    std::string::size_type from = 0;
    for (std::string::size_type end; (end = listed.find('\n', from)) != std::string::npos;
         from = end + 1) {
        const std::string line = listed.substr(from, end - from);
        const bool sibling = line.rfind("./.velmora-", 0) == 0 && line.size() == 24 &&
                             line.compare(19, 5, ".part") == 0;
        if (!sibling) {
            kept += line + "\n";
        }
    }
    return kept;
}

class KilledExtractionTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const auto made =
            run("python3 -c " +
                quote("import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    with z.open('big.bin', 'w') as out:\n"
                      "        zeros = bytes(1 << 20)\n"
                      "        for _ in range(int(sys.argv[2])):\n"
                      "            out.write(zeros)\n") +
                " " + quote(dir + "big.zip") + " " + std::to_string(kEntryMiB));
        ASSERT_EQ(made.status, 0) << made.output;
        // Past the size from which new files are written unnamed (4 MiB, Unpacker.cpp).
        writeFile(dir + "whole.bin", archivetest::sampleBytes(5 << 20));
        const auto zipped = run("cd " + quote(dir) + " && zip -q whole.zip whole.bin");
        ASSERT_EQ(zipped.status, 0) << zipped.output;
    }

    // Starts the host's MakeUnZip of `archive` into `out`: under a file size limit when
    // `limited`; where /proc is hidden from it when `withoutProc`, so that no unnamed file can
    // be given a name and every new file takes the way of a named sibling.
    pid_t startUnpacking(const std::string& archive, const std::string& out, bool limited,
                         bool withoutProc) {
        const std::string host = testsupport::hostToolCommand() + " MakeUnZip " +
                                 quote(archivetest::unpackRequest(archive, out)) +
                                 " >/dev/null 2>&1";
        const std::string command =
            withoutProc ? "exec unshare -m sh -c " + quote(kHideProc + " && exec " + host)
                        : "exec " + host;
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit size{kSizeLimit, kSizeLimit};
            const rlimit noCore{0, 0};  // SIGXFSZ dumps core by default
            if (limited &&
                (::setrlimit(RLIMIT_FSIZE, &size) != 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0)) {
                ::_exit(127);
            }
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }

    const std::string kHideProc = "mount -t tmpfs none /proc && test ! -e /proc/self/fd";
};

TEST_F(KilledExtractionTest, NothingPartlyWrittenIsLeftUnderTheEntrysName) {
    struct Case {
        const char* label;
        bool existing;  // the file is there before the call
        int signal;     // 0: the call runs to its end
    };
    const Case cases[] = {
        {"a new file, at the file size limit", false, SIGXFSZ},
        {"a file replaced, at the file size limit", true, SIGXFSZ},
        {"a new file, killed", false, SIGKILL},
        {"a file replaced, killed", true, SIGKILL},
        {"a new file, not killed", false, 0},
        {"a file replaced, not killed", true, 0},
    };
    // A mount namespace of its own needs root; the emulator of a cross-built suite needs /proc
    // itself, and so do the sanitizers (they read their options from /proc/self/environ, and
    // the leak check lists /proc/PID/task at exit).
    const bool canHideProc = std::string(VELMORA_HOST_EMULATOR).empty() &&
                             testsupport::env("ASAN_OPTIONS").empty() &&
                             run("unshare -m sh -c " + quote(kHideProc)).status == 0;
    for (const bool withoutProc : {false, true}) {
        SCOPED_TRACE(withoutProc ? "named siblings (no /proc)" : "unnamed files");
        if (withoutProc && !canHideProc) {
            std::printf("skipped: /proc cannot be hidden from the host here\n");
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            const std::string out =
                dir + "out-" + std::to_string(withoutProc) + "-" + std::to_string(&c - cases) + "/";
            ASSERT_EQ(run("mkdir -p " + quote(out)).status, 0);
            const std::string name = c.signal == 0 ? "whole.bin" : "big.bin";
            if (c.existing) {
                writeFile(out + name, "old content");
                ASSERT_EQ(::chmod((out + name).c_str(), 0600), 0);
            }
            const pid_t child = startUnpacking(dir + (c.signal == 0 ? "whole.zip" : "big.zip"), out,
                                               c.signal == SIGXFSZ, withoutProc);
            ASSERT_GT(child, 0);
            int status = 0;
            bool reaped = false;
            if (c.signal == SIGKILL) {
                // Killed once the file being written has grown past a few MiB, well short of
                // its end; a minute is far beyond what writing them takes anywhere.
                bool grown = false;
                for (int polls = 0; polls < 60000 && !grown && !reaped; ++polls) {
                    reaped = ::waitpid(child, &status, WNOHANG) == child;
                    grown = !reaped && largestOpenFileBelow(child, out) >= off_t{4} << 20;
                    if (!grown) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                ::kill(child, SIGKILL);
                EXPECT_TRUE(grown) << "the file being written never grew while the call ran";
            }
            if (!reaped) {
                ASSERT_EQ(::waitpid(child, &status, 0), child);
            }
            const std::string listed = archivetest::listing(out);
            if (c.signal == 0) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_EQ(readFile(out + name), readFile(dir + "whole.bin"));
                EXPECT_EQ(listed, "./whole.bin\n") << "no temporary file is left";
                // A new file gets what creating its name would give it, a replaced one its mode.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                struct stat file {};
                ASSERT_EQ(::stat((out + name).c_str(), &file), 0);
                EXPECT_EQ(file.st_mode & 07777, c.existing ? 0600 : 0666 & ~mask);
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status)) << "the call ended by itself: " << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
            if (c.existing) {
                EXPECT_EQ(readFile(out + name), "old content");
            } else {
                EXPECT_FALSE(archivetest::exists(out + name));
            }
            EXPECT_EQ(withoutSiblings(listed), c.existing ? "./big.bin\n" : "");
            if (!withoutProc && !c.existing && makesUnnamedFiles(out)) {
                EXPECT_EQ(listed, "") << "an unnamed file leaves nothing";
            }
        }
    }
}

}  // namespace
