// Any bytes as an archive: written to a file, extracted by "MakeUnZip" through the host simulator
// into a fresh destination folder three levels below the scratch folder, then listed by
// "ListZip". After every input nothing exists outside the destination but the archive and the
// folders above it, the answers and "GetLastError" agree, an archive that extracts lists as
// JSON, no descriptor or host block is left, and the component still answers. Files may not grow
// beyond 64 MiB, so a zip bomb meets a full disk instead of filling one.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "HostSimulator.h"

namespace {

// The destination is a text prefix, so it is fuzzed in three spellings, chosen by the input's
// length: a folder, the same folder spelled with a final "." part, and a bare prefix whose
// outputs lie beside it. What each may write starts with the matching text.
struct Destination {
    const char* path;     // below the scratch folder
    const char* allowed;  // what everything written must start with
};
const Destination kDestinations[] = {
    {"d1/d2/d3/dest/", "d1/d2/d3/dest/"},
    {"d1/d2/d3/dest/.", "d1/d2/d3/dest/"},
    {"d1/d2/d3/dest/pre", "d1/d2/d3/dest/pre"},
};

struct Session {
    fuzzsupport::Scratch scratch;
    std::unique_ptr<hostsim::Host> host;
    std::vector<std::string> requests;
    std::string listRequest;

    Session() {
        fuzzsupport::capFileSize(64 << 20);
        host = std::make_unique<hostsim::Host>();
        for (const Destination& destination : kDestinations) {
            nlohmann::json body = {{"PathFileZip", scratch.root() + "/in.zip"},
                                   {"Path", scratch.root() + "/" + destination.path}};
            requests.push_back(body.dump());
        }
        listRequest = nlohmann::json{{"PathFileZip", scratch.root() + "/in.zip"}}.dump();
        // A working folder inside the scratch folder too, for anything relative.
        fuzzsupport::makeFolder(scratch.root() + "/d1");
        FUZZ_CHECK(::chdir((scratch.root() + "/d1").c_str()) == 0, "working folder");
    }
};

Session& session() {
    static Session instance;
    return instance;
}

bool allowed(const std::string& path, const Destination& destination) {
    for (const char* fixed : {"in.zip", "d1/", "d1/d2/", "d1/d2/d3/", "d1/d2/d3/dest/"}) {
        if (path == fixed) {
            return true;
        }
    }
    return path.compare(0, std::string(destination.allowed).size(), destination.allowed) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session& s = session();
    const std::string& root = s.scratch.root();
    fuzzsupport::removeTree(root + "/d1/d2");
    fuzzsupport::makeFolder(root + "/d1/d2");
    fuzzsupport::makeFolder(root + "/d1/d2/d3");
    fuzzsupport::makeFolder(root + "/d1/d2/d3/dest");
    fuzzsupport::writeFile(root + "/in.zip", data, size);
    const std::size_t descriptors = fuzzsupport::openDescriptors();

    const std::size_t spelling = size % (sizeof kDestinations / sizeof kDestinations[0]);
    const bool extracted = s.host->component.makeUnZip(s.requests[spelling]);
    const std::string message = s.host->component.lastError();
    FUZZ_CHECK(extracted == message.empty(), "an answer of false comes with a reason: " + message);

    for (const std::string& path : fuzzsupport::listTree(root)) {
        FUZZ_CHECK(allowed(path, kDestinations[spelling]),
                   "written outside the destination: " + path);
    }

    // The listing walks the same directory: what extracts, lists, as JSON.
    std::string listing;
    const bool listed = s.host->component.listZip(s.listRequest, listing);
    FUZZ_CHECK(listed == s.host->component.lastError().empty(),
               "a listing of false comes with a reason");
    FUZZ_CHECK(!extracted || listed, "an archive that extracts lists too");
    FUZZ_CHECK(!listed || nlohmann::json::accept(listing), "the listing is JSON");
    FUZZ_CHECK(fuzzsupport::openDescriptors() == descriptors, "no descriptor left open");
    FUZZ_CHECK(s.host->memory.outstandingBlocks() == 0, "the host's blocks are all released");
    const hostsim::CallResult version = s.host->component.call(u"GetVersion");
    FUZZ_CHECK(version.called && version.result.typeCode == 22, "the component still answers");
    hostsim::CallResult copy = version;
    FUZZ_CHECK(s.host->component.takeText(copy.result) == u"2.0.1.5", "version");
    return 0;
}
