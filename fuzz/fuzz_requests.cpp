// Any wide text as a "MakeZip" request and then as a "MakeUnZip" request, through the host
// simulator, in a working folder that holds a few files and an archive. Texts whose strings
// could name a file outside that folder are not sent. After every input the answers and
// "GetLastError" agree, nothing exists outside the working folder, no descriptor or host block
// is left, and the folder is set back to its start.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "HostSimulator.h"
#include "HostValues.h"
#include "Utf8.h"

namespace {

using fuzzsupport::writeFile;

struct Session {
    fuzzsupport::Scratch scratch;
    std::unique_ptr<hostsim::Host> host;
    std::string work;

    Session() {
        fuzzsupport::capFileSize(64 << 20);
        work = scratch.root() + "/w";
        host = std::make_unique<hostsim::Host>();
        reset();
    }

    // The working folder's start: a text, a binary file, an empty file, a folder and an archive.
    void reset() {
        fuzzsupport::removeTree(work);
        fuzzsupport::makeFolder(work);
        FUZZ_CHECK(::chdir(work.c_str()) == 0, work);
        writeFile("a.txt", "a small text\n");
        std::string binary;
        for (int i = 0; i < 3000; ++i) {
            binary += static_cast<char>((i * 7919) & 0xFF);
        }
        writeFile("b.bin", binary);
        writeFile("e", "");
        fuzzsupport::makeFolder("sub");
        FUZZ_CHECK(
            host->component.makeZip(R"({"PathFileZip":"s.zip","FilePaths":["a.txt","b.bin"]})"),
            host->component.lastError());
    }
};

Session& session() {
    static Session instance;
    return instance;
}

bool answer(hostsim::Host& host, const char16_t* method, std::u16string& text) {
    const hostsim::CallResult call = host.component.call(method, {hostsim::textValue(text)});
    FUZZ_CHECK(call.called, "the handler answers true");
    FUZZ_CHECK(call.result.typeCode == 11, "a boolean result");
    const bool done = call.result.value.bytes[0] != 0;
    const std::string message = host.component.lastError();
    if (done) {
        FUZZ_CHECK(message.empty(), "success leaves no error: " + message);
    }
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    // What the service will parse: the units read as the component reads them, then UTF-8.
    const std::wstring request =
        convFromShortWchar(text.c_str(), static_cast<std::uint32_t>(text.size()));
    if (!fuzzsupport::requestStaysInFolder(wstr2str(request))) {
        return 0;
    }
    Session& s = session();
    const std::size_t descriptors = fuzzsupport::openDescriptors();
    answer(*s.host, u"MakeZip", text);
    answer(*s.host, u"MakeUnZip", text);

    for (const std::string& path : fuzzsupport::listTree(s.scratch.root())) {
        FUZZ_CHECK(path.compare(0, 2, "w/") == 0, "written outside the working folder: " + path);
    }
    FUZZ_CHECK(fuzzsupport::openDescriptors() == descriptors, "no descriptor left open");
    FUZZ_CHECK(s.host->memory.outstandingBlocks() == 0, "the host's blocks are all released");
    s.reset();
    return 0;
}
