// Any bytes as an archive, extracted by "MakeUnZip" through the host simulator twice: on the
// calling thread alone and with "Threads": 4, each into a fresh destination. Both calls answer
// alike with the same message, leave the same files and folders with the same bytes (after a
// failure too: nothing of what the workers wrote past the failing entry stays), write nothing
// outside their destinations, and leave no descriptor and no thread behind. Files may not grow
// beyond 64 MiB, so a zip bomb meets a full disk instead of filling one.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "HostSimulator.h"
#include "ProcessProbes.h"

namespace {

struct Session {
    fuzzsupport::Scratch scratch;
    std::unique_ptr<hostsim::Host> host;
    std::string single;
    std::string threaded;

    Session() {
        fuzzsupport::capFileSize(64 << 20);
        host = std::make_unique<hostsim::Host>();
        single = nlohmann::json{{"PathFileZip", scratch.root() + "/in.zip"},
                                {"Path", scratch.root() + "/one/"}}
                     .dump();
        threaded = nlohmann::json{
            {"PathFileZip", scratch.root() + "/in.zip"},
            {"Path", scratch.root() + "/four/"},
            {"Threads",
             4}}.dump();
        FUZZ_CHECK(::chdir(scratch.root().c_str()) == 0, "working folder");
    }
};

Session& session() {
    static Session instance;
    return instance;
}

// Every path below `folder` with its bytes; a folder's path ends with "/" and has none.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const std::string& path : fuzzsupport::listTree(folder)) {
        std::string bytes;
        if (path.back() != '/') {
            FUZZ_CHECK(fuzzsupport::readFile(folder + "/" + path, bytes), "readable: " + path);
        }
        found[path] = bytes;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session& s = session();
    const std::string& root = s.scratch.root();
    fuzzsupport::removeTree(root + "/one");
    fuzzsupport::removeTree(root + "/four");
    fuzzsupport::writeFile(root + "/in.zip", data, size);
    const std::size_t descriptors = fuzzsupport::openDescriptors();
    const std::size_t threads = testsupport::threadCount();

    const bool single = s.host->component.makeUnZip(s.single);
    const std::string singleMessage = s.host->component.lastError();
    const bool threaded = s.host->component.makeUnZip(s.threaded);
    const std::string threadedMessage = s.host->component.lastError();
    FUZZ_CHECK(single == threaded,
               "one thread and four answer alike: " + singleMessage + " / " + threadedMessage);
    FUZZ_CHECK(singleMessage == threadedMessage,
               "the same record: " + singleMessage + " / " + threadedMessage);

    for (const std::string& path : fuzzsupport::listTree(root)) {
        FUZZ_CHECK(path == "in.zip" || path.rfind("one/", 0) == 0 || path.rfind("four/", 0) == 0 ||
                       path == "one" || path == "four",
                   "written outside the destinations: " + path);
    }
    const auto one = contents(root + "/one");
    const auto four = contents(root + "/four");
    for (const auto& [path, bytes] : one) {
        const auto other = four.find(path);
        FUZZ_CHECK(other != four.end(), "missing with four threads: " + path);
        FUZZ_CHECK(other->second == bytes, "other bytes with four threads: " + path);
    }
    for (const auto& entry : four) {
        FUZZ_CHECK(one.count(entry.first) != 0, "left by four threads only: " + entry.first);
    }
    FUZZ_CHECK(fuzzsupport::openDescriptors() == descriptors, "no descriptor left open");
    FUZZ_CHECK(testsupport::settledThreadCount(threads) == threads, "no thread left running");
    FUZZ_CHECK(s.host->memory.outstandingBlocks() == 0, "the host's blocks are all released");
    return 0;
}
