// How "MakeZip" and "MakeUnZip" treat what is already at their targets, through the host
// simulator: files that may not be written keep their content, writable files in folders that
// take no new file are rewritten in place, names as long as the file system allows, symbolic
// links at the archive path, and targets that are no regular file; the archive being written
// listed as an item, and a call killed while it writes a new archive.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"
#include "HostTool.h"
#include "Unprivileged.h"

namespace {

using archivetest::listing;
using archivetest::packRequest;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::unpackRequest;
using archivetest::writeFile;

class ReplacingFilesTest : public archivetest::ScratchTest {
  protected:
    bool makeZip(const std::string& archive, const std::vector<std::string>& files) {
        return host.component.makeZip(packRequest(archive, files));
    }
    bool makeUnZip(const std::string& archive, const std::string& destination) {
        return host.component.makeUnZip(unpackRequest(archive, destination));
    }
    // The archive's names and contents as Python's zipfile reads them.
    std::string contents(const std::string& archive) {
        const auto read =
            run("python3 -c " +
                quote("import sys, zipfile\n"
                      "z = zipfile.ZipFile(sys.argv[1])\n"
                      "for i in z.infolist(): print(i.filename, z.read(i).decode())") +
                " " + quote(archive));
        EXPECT_EQ(read.status, 0) << read.output;
        return read.output;
    }
    mode_t modeOf(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    hostsim::Host host;
};

struct PermissionCase {
    const char* label;
    bool packing;
    mode_t fileMode;
    mode_t folderMode;
    bool answer;
    const char* message;
};

const PermissionCase kPermissionCases[] = {
    {"unpacking over a read-only file", false, 0444, 0755, false, "fail to open out file"},
    {"unpacking over a writable file in a read-only folder", false, 0666, 0555, true, ""},
    {"packing over a read-only archive", true, 0444, 0755, false, "Fail to create zip file"},
    {"packing over a writable archive in a read-only folder", true, 0666, 0555, true, ""},
};

TEST_F(ReplacingFilesTest, PermissionsOfTheTargetDecideAsForAnyWriter) {
    for (const PermissionCase& c : kPermissionCases) {
        SCOPED_TRACE(c.label);
        testsupport::UnprivilegedFolder scratch;
        ASSERT_FALSE(scratch.path().empty());
        const std::string source = scratch.path() + "source/";
        const std::string target = scratch.path() + "target/";
        const std::string file = target + (c.packing ? "old.zip" : "a.txt");
        const std::string outcome = testsupport::asUnprivileged([&] {
            run("mkdir -p " + quote(source) + " " + quote(target));
            writeFile(source + "a.txt", "new content");
            if (!c.packing && !makeZip(source + "new.zip", {source + "a.txt"})) {
                return "setup: " + host.component.lastError();
            }
            writeFile(file, "old content");
            ::chmod(file.c_str(), c.fileMode);
            ::chmod(target.c_str(), c.folderMode);
            const bool bound =
                ((c.fileMode & 0200) != 0) == (::access(file.c_str(), W_OK) == 0) &&
                ((c.folderMode & 0200) != 0) == (::access(target.c_str(), W_OK) == 0);
            if (!bound) {
                return std::string("permissions do not bind this user");
            }
            const bool answer = c.packing ? makeZip(file, {source + "a.txt"})
                                          : makeUnZip(source + "new.zip", target);
            return std::string(answer ? "true: " : "false: ") + host.component.lastError();
        });
        if (outcome == "permissions do not bind this user") {
            GTEST_SKIP() << outcome;
        }
        EXPECT_EQ(outcome, std::string(c.answer ? "true: " : "false: ") + c.message);
        if (!c.answer) {
            EXPECT_EQ(readFile(file), "old content");
        } else if (c.packing) {
            EXPECT_EQ(contents(file), "a.txt new content\n");
        } else {
            EXPECT_EQ(readFile(file), "new content");
        }
        EXPECT_EQ(modeOf(file), c.fileMode) << "the file keeps its mode";
        EXPECT_EQ(listing(target), "./" + file.substr(target.size()) + "\n")
            << "nothing else in the folder";
    }
}

// 255 bytes, the longest name the file system takes: 125 Cyrillic letters and "x.zip".
std::string longestName() {
    std::string name;
    for (int i = 0; i < 125; ++i) {
        name += "Ж";
    }
    return name + "x.zip";
}

TEST_F(ReplacingFilesTest, NamesAsLongAsTheFileSystemAllowsAreReplaced) {
    const std::string name = longestName();
    ASSERT_EQ(name.size(), 255u);
    writeFile(dir + name, "first");
    const std::string archive = dir + "archive/" + name;
    ASSERT_EQ(run("mkdir -p " + quote(dir + "archive")).status, 0);
    for (const char* round : {"new", "replaced"}) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(makeZip(archive, {dir + name})) << host.component.lastError();
        EXPECT_EQ(contents(archive), name + " first\n");
        ASSERT_TRUE(makeUnZip(archive, dir + "out/")) << host.component.lastError();
        EXPECT_EQ(readFile(dir + "out/" + name), "first");
        writeFile(dir + "out/" + name, "to be replaced");
    }
    EXPECT_EQ(listing(dir + "out"), "./" + name + "\n");
}

TEST_F(ReplacingFilesTest, ArchivePathThatIsALinkWritesThroughIt) {
    writeFile(dir + "a.txt", "a");
    ASSERT_EQ(run("mkdir -p " + quote(dir + "real") + " " + quote(dir + "links")).status, 0);
    writeFile(dir + "real/old.zip", "old archive");
    ::chmod((dir + "real/old.zip").c_str(), 0640);
    // A chain: an absolute link to a relative one.
    ASSERT_EQ(::symlink("../real/old.zip", (dir + "links/relative.zip").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "links/relative.zip").c_str(), (dir + "chain.zip").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.zip", (dir + "dangling.zip").c_str()), 0);

    ASSERT_TRUE(makeZip(dir + "chain.zip", {dir + "a.txt"})) << host.component.lastError();
    ASSERT_TRUE(makeZip(dir + "dangling.zip", {dir + "a.txt"})) << host.component.lastError();

    for (const char* link : {"chain.zip", "links/relative.zip", "dangling.zip"}) {
        SCOPED_TRACE(link);
        struct stat status {};
        ASSERT_EQ(::lstat((dir + link).c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays";
    }
    EXPECT_EQ(contents(dir + "real/old.zip"), "a.txt a\n");
    EXPECT_EQ(modeOf(dir + "real/old.zip"), 0640u);
    EXPECT_EQ(contents(dir + "real/new.zip"), "a.txt a\n");
    EXPECT_EQ(listing(dir + "real"), "./new.zip\n./old.zip\n") << "no temporary file left";
}

// Where the folder takes no new file, the archive is rewritten in place and is itself the file
// being written: listed, it is refused before its old content is touched.
TEST_F(ReplacingFilesTest, ArchiveRewrittenInPlaceIsRefusedAsAnItem) {
    testsupport::UnprivilegedFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string folder = scratch.path() + "locked/";
    const std::string archive = folder + "old.zip";
    const std::string outcome = testsupport::asUnprivileged([&] {
        // Info-ZIP's zip makes the old archive.
        run("mkdir " + quote(folder) + " && cd " + quote(folder) +
            " && echo a > a.txt && zip -q old.zip a.txt");
        const std::string old = readFile(archive);
        ::chmod(folder.c_str(), 0555);
        if (::access(folder.c_str(), W_OK) == 0) {
            ::chmod(folder.c_str(), 0755);
            return std::string("permissions do not bind this user");
        }
        const bool answer = makeZip(archive, {archive, folder + "a.txt"});
        const std::string error = host.component.lastError();
        ::chmod(folder.c_str(), 0755);
        return std::string(answer ? "true: " : "false: ") + error + "|" +
               (!old.empty() && readFile(archive) == old ? "unchanged" : "changed") + "|" +
               listing(folder);
    });
    if (outcome == "permissions do not bind this user") {
        GTEST_SKIP() << outcome;
    }
    EXPECT_EQ(outcome, "false: Fail to open file " + archive + "|unchanged|./a.txt\n./old.zip\n");
}

// The size of the regular file `name` in `folder`, or -1 when there is none.
long long sizeIn(const std::string& folder, const std::string& name) {
    struct stat status {};
    if (::lstat((folder + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return -1;
    }
    return static_cast<long long>(status.st_size);
}

// The names in `folder` other than those of `known`.
std::vector<std::string> othersIn(const std::string& folder,
                                  const std::vector<std::string>& known) {
    std::vector<std::string> names;
    DIR* const stream = ::opendir(folder.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (const dirent* found = ::readdir(stream)) {
        const std::string name = found->d_name;
        if (name != "." && name != ".." &&
            std::find(known.begin(), known.end(), name) == known.end()) {
            names.push_back(name);
        }
    }
    ::closedir(stream);
    return names;
}

// A process can be killed between any two instructions (on a phone it is). The command-line
// host packs a file of 1 MiB, whose entry soon reaches the disk, and then 3 GiB of zeros (a
// sparse file: nothing on the disk, seconds of compression); it is killed once the new
// archive's file has grown. Nothing stands under the final name then, only the temporary file
// beside it that the killed call could not remove.
TEST_F(ReplacingFilesTest, KilledPackingLeavesNothingUnderTheFinalName) {
    const std::vector<std::string> sources = {"first.bin", "zeros.bin"};
    writeFile(dir + "first.bin", archivetest::sampleBytes(1024 * 1024, 7));
    writeFile(dir + "zeros.bin", "");
    ASSERT_EQ(::truncate((dir + "zeros.bin").c_str(), 3LL << 30), 0);
    const std::string command =
        "exec " + testsupport::hostToolCommand() + " MakeZip " +
        quote(packRequest(dir + "new.zip", {dir + sources[0], dir + sources[1]})) +
        " >/dev/null 2>&1";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polled until the one file the call writes holds bytes, or the call ended.
    bool ended = false;
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        const std::vector<std::string> written = othersIn(dir, sources);
        if (written.size() == 1 && sizeIn(dir, written[0]) > 0) {
            break;
        }
        ::usleep(1000);
    }
    ASSERT_FALSE(ended) << "the call ended before it could be killed";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_FALSE(archivetest::exists(dir + "new.zip")) << "no half-written archive at its name";
    const std::vector<std::string> left = othersIn(dir, sources);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".velmora-", 0), 0u) << left[0];
    EXPECT_EQ(left[0].substr(left[0].size() - 5), ".part") << left[0];
}

TEST_F(ReplacingFilesTest, OutputsThatAreNoRegularFileAreRefused) {
    writeFile(dir + "a.txt", "a");
    ASSERT_TRUE(makeZip(dir + "a.zip", {dir + "a.txt"}));
    struct Target {
        const char* label;
        const char* make;  // shell command run in the destination
    };
    const Target targets[] = {
        {"folder", "mkdir a.txt && touch a.txt/inside"},
        {"FIFO without a reader", "mkfifo a.txt"},
        {"link to a file", "echo linked > ../linked.txt && ln -s ../linked.txt a.txt"},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.label);
        const std::string out = testsupport::freshFolder(std::string("nonregular/") + t.label);
        ASSERT_EQ(run("cd " + quote(out) + " && " + t.make).status, 0);
        const std::string before = listing(out);
        EXPECT_FALSE(makeUnZip(dir + "a.zip", out));
        EXPECT_EQ(host.component.lastError(), "fail to open out file");
        EXPECT_EQ(listing(out), before);
    }
    EXPECT_EQ(readFile(testsupport::env("VELMORA_TEST_TMP", "/tmp/velmora-tests") +
                       "/nonregular/linked.txt"),
              "linked\n")
        << "nothing is written through a link in the destination";
}

}  // namespace

// Links in the destination that the caller names are followed; links met through the parts of
// an entry's name are not: the entry is refused and nothing is written through them.
TEST_F(ReplacingFilesTest, LinksBelowTheDestinationAreNeverFollowed) {
    ASSERT_EQ(run("mkdir -p " + quote(dir + "real/sub") + " " + quote(dir + "outside")).status, 0);
    ASSERT_EQ(::symlink("../outside", (dir + "real/link").c_str()), 0);
    ASSERT_EQ(::symlink("../../outside", (dir + "real/sub/inner").c_str()), 0);
    ASSERT_EQ(::symlink("real", (dir + "named").c_str()), 0);
    const auto made = run("python3 -c " +
                          quote("import sys, zipfile\n"
                                "for name in sys.argv[2:]:\n"
                                "    with zipfile.ZipFile(sys.argv[1] + name.replace('/', '_') + "
                                "'.zip', 'w') as z:\n"
                                "        z.writestr('good.txt', 'good')\n"
                                "        z.writestr(name, 'evil')\n") +
                          " " + quote(dir) + " link/evil.txt sub/inner/evil.txt link/ link");
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* archive : {"link_evil.txt", "sub_inner_evil.txt", "link_", "link"}) {
        SCOPED_TRACE(archive);
        EXPECT_FALSE(makeUnZip(dir + archive + ".zip", dir + "named/"));
        EXPECT_EQ(host.component.lastError(), "fail to open out file");
        EXPECT_EQ(readFile(dir + "real/good.txt"), "good") << "the caller's link is followed";
        EXPECT_EQ(listing(dir + "outside"), "");
    }
    struct stat status {};
    ASSERT_EQ(::lstat((dir + "real/link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link itself is not replaced";
}
