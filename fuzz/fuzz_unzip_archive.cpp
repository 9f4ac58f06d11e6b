// Any bytes as an archive: written to a file and extracted by "MakeUnZip" through the host
// simulator into a fresh destination folder three levels below the scratch folder. After every
// input nothing exists outside the destination but the archive and the folders above it, the
// answer and "GetLastError" agree, no descriptor or host block is left, and the component still
// answers. Files may not grow beyond 64 MiB, so a zip bomb meets a full disk instead of filling
// one.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "HostSimulator.h"

namespace {

const char* const kDestination = "d1/d2/d3/dest/";

struct Session {
    fuzzsupport::Scratch scratch;
    std::unique_ptr<hostsim::Host> host;
    std::string request;

    Session() {
        fuzzsupport::capFileSize(64 << 20);
        host = std::make_unique<hostsim::Host>();
        nlohmann::json body = {{"PathFileZip", scratch.root() + "/in.zip"},
                               {"Path", scratch.root() + "/" + kDestination}};
        request = body.dump();
        // A working folder inside the scratch folder too, for anything relative.
        fuzzsupport::makeFolder(scratch.root() + "/d1");
        FUZZ_CHECK(::chdir((scratch.root() + "/d1").c_str()) == 0, "working folder");
    }
};

Session& session() {
    static Session instance;
    return instance;
}

bool allowed(const std::string& path) {
    for (const char* fixed : {"in.zip", "d1/", "d1/d2/", "d1/d2/d3/"}) {
        if (path == fixed) {
            return true;
        }
    }
    return path.compare(0, std::string(kDestination).size(), kDestination) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session& s = session();
    const std::string& root = s.scratch.root();
    fuzzsupport::removeTree(root + "/d1/d2");
    fuzzsupport::makeFolder(root + "/d1/d2");
    fuzzsupport::makeFolder(root + "/d1/d2/d3");
    fuzzsupport::makeFolder(root + "/d1/d2/d3/dest");
    {
        std::FILE* archive = std::fopen((root + "/in.zip").c_str(), "wb");
        FUZZ_CHECK(archive != nullptr, "archive file");
        FUZZ_CHECK(std::fwrite(data, 1, size, archive) == size, "archive written");
        std::fclose(archive);
    }
    const std::size_t descriptors = fuzzsupport::openDescriptors();

    const bool extracted = s.host->component.makeUnZip(s.request);
    const std::string message = s.host->component.lastError();
    FUZZ_CHECK(extracted == message.empty(), "an answer of false comes with a reason: " + message);

    for (const std::string& path : fuzzsupport::listTree(root)) {
        FUZZ_CHECK(allowed(path), "written outside the destination: " + path);
    }
    FUZZ_CHECK(fuzzsupport::openDescriptors() == descriptors, "no descriptor left open");
    FUZZ_CHECK(s.host->memory.outstandingBlocks() == 0, "the host's blocks are all released");
    const hostsim::CallResult version = s.host->component.call(u"GetVersion");
    FUZZ_CHECK(version.called && version.result.typeCode == 22, "the component still answers");
    hostsim::CallResult copy = version;
    FUZZ_CHECK(s.host->component.takeText(copy.result) == u"2.0.1.5", "version");
    return 0;
}
