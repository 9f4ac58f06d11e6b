// Thousands of archive calls through the host simulator, on one component and on many
// components created and destroyed in a loop, successes and failures mixed: afterwards every
// text the add-in placed in the host's memory was released by the host, no descriptor is left
// open and the results are still right.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HostSimulator.h"
#include "ReliabilitySupport.h"

namespace {

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::sampleBytes;
using archivetest::writeFile;

// Runs one script of archive calls over and over and checks that it leaves nothing behind. SetUp
// prepares the sample files and the request strings, and round() plays them against whichever
// component it is given, so both tests put the same load on different lifetimes. Within a round
// the order matters: the first unpack reads the archive that the pack has just written. Each test
// counts open descriptors before its loop and compares again afterwards.
class StressTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ASSERT_EQ(run("mkdir -p " + quote(dir + "in") + " " + quote(dir + "out")).status, 0);
        for (int i = 0; i < 3; ++i) {
            const std::string path = dir + "in/f" + std::to_string(i);
            // Requested sizes are 2000, 4000 and 6000 for f0, f1 and f2; the bytes are kept so
            // that the extracted files can be compared with them.
            contents_.push_back(
                sampleBytes(static_cast<std::size_t>(2000 * (i + 1)), static_cast<unsigned>(i)));
            writeFile(path, contents_.back());
        }
        packRequest_ =
            archivetest::packRequest(dir + "a.zip", {dir + "in/f0", dir + "in/f1", dir + "in/f2"});
        unpackRequest_ = archivetest::unpackRequest(dir + "a.zip", dir + "out/");
        // Nothing here creates missing.zip, so this request has to fail.
        missingRequest_ = archivetest::unpackRequest(dir + "missing.zip", dir + "out/");
    }

    // One round of a script: pack, unpack, a failing unpack, its error, the version.
    void round(hostsim::Component& component) {
        ASSERT_TRUE(component.makeZip(packRequest_)) << component.lastError();
        ASSERT_TRUE(component.makeUnZip(unpackRequest_)) << component.lastError();
        // From the second round on, this also shows that a success clears the error left by the
        // previous round's failing unpack.
        ASSERT_EQ(component.lastError(), "");
        ASSERT_FALSE(component.makeUnZip(missingRequest_));
        ASSERT_EQ(component.lastError(), "Fail to open zip file");
        hostsim::CallResult version = component.call(u"GetVersion");
        ASSERT_EQ(component.takeText(version.result), u"2.0.1.5");
    }

    void expectExtracted() {
        for (std::size_t i = 0; i < contents_.size(); ++i) {
            // EXPECT_TRUE on == keeps the file bytes out of the failure message; the index tells
            // which file differs.
            EXPECT_TRUE(readFile(dir + "out/f" + std::to_string(i)) == contents_[i]) << i;
        }
    }

    std::vector<std::string> contents_;
    std::string packRequest_;
    std::string unpackRequest_;
    std::string missingRequest_;
};

TEST_F(StressTest, ThousandsOfCallsOnOneComponent) {
    hostsim::Host host;
    // Counted once the host exists, so descriptors it holds for its lifetime are on both sides of
    // the comparison.
    const std::size_t descriptors = reliability::openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        // A failed ASSERT inside round() only returns from round(); this wrapper is what stops the
        // loop.
        ASSERT_NO_FATAL_FAILURE(round(host.component)) << "round " << i;
    }
    expectExtracted();
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);
    // At least two texts per round, the failure message and the version: 2 x 1000 = 2000. Without
    // this, zero outstanding blocks could just mean the memory manager was never used.
    EXPECT_GE(host.memory.allocationCount(), 2000u)
        << "the error texts and versions went through it";
    EXPECT_EQ(reliability::openDescriptors(), descriptors);
    EXPECT_EQ(run("ls -A " + quote(dir)).output, "a.zip\nin\nout\n") << "no temporary file left";
}

TEST_F(StressTest, ManyComponentsCreatedAndDestroyed) {
    hostsim::AddInLibrary library;
    hostsim::MemoryManager memory;
    hostsim::Connection connection;
    const std::size_t descriptors = reliability::openDescriptors();
    for (int i = 0; i < 300; ++i) {
        hostsim::Component component(library);
        ASSERT_TRUE(component.init(&connection));
        ASSERT_TRUE(component.setMemoryManager(&memory));
        ASSERT_NO_FATAL_FAILURE(round(component)) << "component " << i;
        // Checked while the component is still alive, so a text freed only by its destructor would
        // be caught.
        ASSERT_EQ(memory.outstandingBlocks(), 0u) << "component " << i;
    }
    expectExtracted();
    EXPECT_EQ(reliability::openDescriptors(), descriptors);
    // Several components alive at once keep their own last errors.
    std::vector<std::unique_ptr<hostsim::Component>> alive;
    for (int i = 0; i < 50; ++i) {
        alive.push_back(std::make_unique<hostsim::Component>(library));
        ASSERT_TRUE(alive.back()->init(&connection));
        ASSERT_TRUE(alive.back()->setMemoryManager(&memory));
        if (i % 2 == 0) {
            ASSERT_FALSE(alive.back()->makeUnZip(missingRequest_));
        } else {
            ASSERT_TRUE(alive.back()->makeUnZip(unpackRequest_));
        }
    }
    for (int i = 0; i < 50; ++i) {
        // Read only after all 50 have run: if the error were shared, the last call (i = 49, a
        // success) would leave "" and every even index would fail.
        EXPECT_EQ(alive[static_cast<std::size_t>(i)]->lastError(),
                  i % 2 == 0 ? "Fail to open zip file" : "")
            << i;
    }
    // Destroyed before the final counts, so what the destructors release is included.
    alive.clear();
    EXPECT_EQ(memory.outstandingBlocks(), 0u);
    EXPECT_EQ(reliability::openDescriptors(), descriptors);
}

}  // namespace
