// Dates are metadata: a file or folder whose time cannot be set keeps the time of extraction,
// the call goes on and answers by its bytes alone, and one line of the platform log tells how
// many kept it and why. Setting a time needs ownership, so the cases put files and folders of
// root's in the way of the unprivileged user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "NotingPerformer.h"
#include "Performer.h"
#include "Unprivileged.h"

namespace {

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::writeFile;

// The entries' date (zipfile's date_time, local time): well before any time of extraction.
constexpr std::time_t kBeforeEntryYear = 1009843200;  // 2002-01-01, after 2001-02-03 anywhere

std::time_t modifiedAt(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mtime;
}

struct DateCase {
    const char* label;
    // Below the destination, made by root before the call: "f" a file of root's (0666) that
    // the caller may write and not own, "d" a folder of root's (0777) that the caller may fill.
    std::vector<const char*> rootOwned;
    const char* note;  // "" for no line at all
    // sub/c.txt is a folder: the call fails at that entry, after a.txt and b.txt, and never
    // dates sub/.
    bool failsAtTheLast = false;
};

const DateCase kDateCases[] = {
    {"every date can be set", {}, ""},
    {"a file rewritten in place, not owned",
     {"f a.txt"},
     "1 file kept the time of extraction: Operation not permitted"},
    {"two such files",
     {"f a.txt", "f b.txt"},
     "2 files kept the time of extraction: Operation not permitted"},
    {"a folder dated at the end, not owned",
     {"d sub"},
     "1 folder kept the time of extraction: Operation not permitted"},
    {"files and a folder",
     {"f a.txt", "f b.txt", "d sub"},
     "2 files and 1 folder kept the time of extraction: Operation not permitted"},
    {"a call that fails later",
     {"f a.txt"},
     "1 file kept the time of extraction: Operation not permitted",
     true},
};

TEST(ExtractedDatesTest, DatesThatCannotBeSetAreToldOnceAndFailNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file that the caller does not own needs root to make";
    }
    for (const DateCase& c : kDateCases) {
        SCOPED_TRACE(c.label);
        testsupport::UnprivilegedFolder scratch;
        ASSERT_FALSE(scratch.path().empty());
        const std::string archive = scratch.path() + "dated.zip";
        const auto made =
            run("python3 -c " +
                quote("import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    for name, data in (('a.txt', 'new a'), ('b.txt', 'new b'),\n"
                      "                       ('sub/', ''), ('sub/c.txt', 'new c')):\n"
                      "        z.writestr(zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6)), data)\n") +
                " " + quote(archive));
        ASSERT_EQ(made.status, 0) << made.output;
        // The destination is root's and takes no new file: a file of root's there is rewritten
        // in place.
        const std::string out = scratch.path() + "out/";
        ASSERT_EQ(run("mkdir -p " + quote(out + "sub")).status, 0);
        bool folderOwned = false;
        std::vector<std::string> ownedFiles;
        for (const char* kept : c.rootOwned) {
            const std::string path = out + (kept + 2);
            if (kept[0] == 'f') {
                writeFile(path, "old content");
                ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
                ownedFiles.push_back(path);
            } else {
                folderOwned = true;
            }
        }
        ASSERT_EQ(::chmod((out + "sub").c_str(), 0777), 0);
        if (c.failsAtTheLast) {
            ASSERT_EQ(::mkdir((out + "sub/c.txt").c_str(), 0755), 0);
        }
        for (const char* name : {"a.txt", "b.txt"}) {
            if (!archivetest::exists(out + name)) {
                // Files the caller creates are its own: they are dated.
                writeFile(out + name, "");
                ASSERT_EQ(::chown((out + name).c_str(), testsupport::kUnprivilegedId,
                                  testsupport::kUnprivilegedId),
                          0);
            }
        }
        if (!folderOwned) {
            ASSERT_EQ(::chown((out + "sub").c_str(), testsupport::kUnprivilegedId,
                              testsupport::kUnprivilegedId),
                      0);
        }
        ASSERT_EQ(::chmod(out.c_str(), 0755), 0);

        const std::string outcome = testsupport::asUnprivileged([&] {
            NotingPerformer service;
            std::string answer = service.unzPackage(archive, out) ? "true" : "false";
            answer += ": " + service.record().message() + "\n";
            for (const std::string& line : service.notes) {
                answer += line + "\n";
            }
            return answer;
        });
        const std::string told = c.note + std::string(c.note[0] != 0 ? "\n" : "");
        if (c.failsAtTheLast) {
            // The dates' line, then the record's.
            const std::string failed = "false: fail to open out file\n" + told;
            EXPECT_EQ(outcome.substr(0, failed.size()), failed);
            EXPECT_NE(outcome.find("fail to open out file (401, ", failed.size()),
                      std::string::npos)
                << outcome;
        } else {
            EXPECT_EQ(outcome, "true: \n" + told);
            EXPECT_EQ(readFile(out + "sub/c.txt"), "new c");
            EXPECT_LT(modifiedAt(out + "sub/c.txt"), kBeforeEntryYear) << "a new file is dated";
        }
        EXPECT_EQ(readFile(out + "a.txt"), "new a");
        EXPECT_EQ(readFile(out + "b.txt"), "new b");
        for (const char* name : {"a.txt", "b.txt"}) {
            const bool owned =
                std::find(ownedFiles.begin(), ownedFiles.end(), out + name) != ownedFiles.end();
            EXPECT_EQ(modifiedAt(out + name) < kBeforeEntryYear, !owned) << name;
        }
        EXPECT_EQ(modifiedAt(out + "sub") < kBeforeEntryYear, !folderOwned && !c.failsAtTheLast)
            << "sub/";
        EXPECT_EQ(archivetest::listing(out), "./a.txt\n./b.txt\n./sub\n./sub/c.txt\n")
            << "nothing else in the destination";
    }
}

}  // namespace
