// Files whose size fstat does not know: those of /proc report 0 and hold data. "MakeZip" reads
// every file to its end, as Info-ZIP's zip and Python's zipfile do; the entries are checked
// with Python's zipfile against what Python itself reads from the same files.

#include <gtest/gtest.h>

#include <string>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"

namespace {

using archivetest::quote;
using archivetest::run;

class UnsizedFilesTest : public archivetest::ScratchTest {
  protected:
    hostsim::Host host;
};

TEST_F(UnsizedFilesTest, ProcFilesArePackedWhole) {
    const std::string archive = dir + "proc.zip";
    ASSERT_TRUE(host.component.makeZip(
        archivetest::packRequest(archive, {"/proc/version", "/proc/self/status"})))
        << host.component.lastError();
    // /proc/version is the same for every reader; the status of the packing process is not
    // this one's, so it is only checked to be read whole: it ends with its last line.
    const auto checked = run("python3 -c " + quote(R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
version = z.read("version")
status = z.read("status")
print(z.testzip(), version == open("/proc/version", "rb").read(), len(version) > 0,
      status.startswith(b"Name:\t"), status.endswith(b"\n"), b"\nPid:\t" in status)
)") + " " + quote(archive));
    EXPECT_EQ(checked.output, "None True True True True True\n");
}

}  // namespace
