// Inputs the service cannot read faithfully are refused before anything is written: entries of a
// method other than stored and deflated or with encryption (the reader would hand out their
// stored bytes), and an archive path that is no regular file (a FIFO would block the call).

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "EntryReader.h"
#include "NotingPerformer.h"
#include "PByteArray.h"
#include "Performer.h"
#include "RecordChecks.h"

namespace {

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::writeFile;

// The statement on the record's line of Performer.cpp, to tell apart records that share code
// and message ("Fail to open zip file" is also what an unreadable archive gets).

class UnsupportedEntriesTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const auto made =
            run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_hostile.py") +
                " " + quote(dir + "fixtures"));
        ASSERT_EQ(made.status, 0) << made.output;
    }
};

struct UnsupportedCase {
    const char* fixture;  // written by make_hostile.py (Python's zipfile, Info-ZIP zip, 7-Zip)
    const char* note;
};

const UnsupportedCase kUnsupported[] = {
    {"bzip2.zip", "Entry \"a.txt\" refused: compression method 12"},
    {"lzma.zip", "Entry \"b.txt\" refused: compression method 14"},
    // Equal sizes and CRC-32 0: handed out undecoded and unchecked, it replaced a.txt.
    {"method12_crc0.zip", "Entry \"a.txt\" refused: compression method 12"},
    {"zipcrypto.zip", "Entry \"a.txt\" refused: encrypted"},
    {"aes.zip", "Entry \"a.txt\" refused: encrypted"},
};

TEST_F(UnsupportedEntriesTest, RefusedBeforeAnythingIsWrittenAndNoted) {
    for (const UnsupportedCase& c : kUnsupported) {
        SCOPED_TRACE(c.fixture);
        const std::string out = dir + "out-" + c.fixture + "/";
        ASSERT_EQ(run("mkdir -p " + quote(out)).status, 0);
        writeFile(out + "a.txt", "kept");
        writeFile(out + "b.txt", "kept");
        NotingPerformer service;
        EXPECT_FALSE(service.unzPackage(dir + "fixtures/" + c.fixture, out));
        EXPECT_EQ(service.record().code(), 452);
        EXPECT_EQ(service.record().message(), "Fail to open zip file");
        EXPECT_NE(archivetest::raisingLine(service.record()).find("ArchiveError::UnzOpenEntry"),
                  std::string::npos);
        ASSERT_EQ(service.notes.size(), 2u);
        EXPECT_EQ(service.notes[0], c.note);
        EXPECT_EQ(service.notes[1].rfind("Fail to open zip file (452, NativeAPI/archive/", 0), 0u)
            << "the record follows the entry's note: " << service.notes[1];
        EXPECT_EQ(readFile(out + "a.txt"), "kept");
        EXPECT_EQ(readFile(out + "b.txt"), "kept");
        EXPECT_EQ(archivetest::listing(out), "./a.txt\n./b.txt\n") << "no temporary file left";
    }
}

// The exported single-entry reader refuses them the same way.
TEST_F(UnsupportedEntriesTest, UnzipFileRefusesThemToo) {
    for (const UnsupportedCase& c : kUnsupported) {
        SCOPED_TRACE(c.fixture);
        const std::unique_ptr<void, int (*)(unzFile)> reader(
            unzOpen64((dir + "fixtures/" + c.fixture).c_str()), unzClose);
        ASSERT_NE(reader.get(), nullptr);
        ASSERT_EQ(unzGoToFirstFile(reader.get()), UNZ_OK);
        PError error;
        void* const handle = reader.get();
        const PByteArray data = unzipFile(handle, &error);
        EXPECT_EQ(error.code(), 452);
        EXPECT_EQ(error.message(), "Fail to open zip file");
        EXPECT_EQ(data.size(), 0u) << "nothing of the entry is handed out";
    }
}

// Opening a FIFO for reading waits for a writer; the call runs in a child with an alarm, so a
// regression fails here instead of hanging the suite.
TEST_F(UnsupportedEntriesTest, ArchivePathThatIsAFifoIsRefusedAtOnce) {
    const std::string fifo = dir + "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = dir + "out/";
    ASSERT_EQ(run("mkdir -p " + quote(out)).status, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        NotingPerformer service;
        const bool answer = service.unzPackage(fifo, out);
        const bool refused =
            !answer && service.record().code() == 452 &&
            service.record().message() == "Fail to open zip file" &&
            archivetest::raisingLine(service.record()).find("ArchiveError::UnzOpenArchive") !=
                std::string::npos;
        std::_Exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        << "MakeUnZip did not return on a FIFO";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused with 452 \"Fail to open zip file\"";
    EXPECT_EQ(archivetest::listing(out), "");
}

}  // namespace
