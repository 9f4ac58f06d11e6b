// The component as the host drives it, through the host simulator over the built add-in: a
// method index (any, also out of range), parameter records of any type and any texts, and the
// lookups by name and index. After every input the host's memory holds no block of the add-in
// that the host did not release, and no descriptor is left open. Requests for the archive
// methods that could name a file outside the scratch folder are not sent.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostSimulator.h"
#include "HostValues.h"
#include "Utf8.h"

namespace {

struct Session {
    fuzzsupport::Scratch scratch;
    std::unique_ptr<hostsim::Host> host;
    long makeZip = -1;
    long makeUnZip = -1;

    Session() {
        fuzzsupport::capFileSize(64 << 20);
        FUZZ_CHECK(::chdir(scratch.root().c_str()) == 0, scratch.root());
        host = std::make_unique<hostsim::Host>();
        makeZip = host->component->FindMethod(u"MakeZip");
        makeUnZip = host->component->FindMethod(u"MakeUnZip");
        FUZZ_CHECK(makeZip >= 0 && makeUnZip >= 0, "archive methods found");
        fuzzsupport::writeFile("a.txt", "seed file for the fuzzed requests\n");
    }
};

Session& session() {
    static Session instance;
    return instance;
}

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    void copy(void* target, std::size_t count) {
        auto* out = static_cast<std::uint8_t*>(target);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = byte();
        }
    }
    std::u16string units(std::size_t count) {
        std::u16string text;
        for (std::size_t i = 0; i < count && at_ + 1 < size_; ++i) {
            text += static_cast<char16_t>(data_[at_] | (data_[at_ + 1] << 8));
            at_ += 2;
        }
        return text;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Releases the texts the add-in placed in host memory, as the host does after a call.
void releaseTexts(hostsim::MemoryManager& memory, tVariant& record) {
    if (record.typeCode == 22 && record.value.textValue != nullptr &&
        memory.owns(record.value.textValue)) {
        void* block = record.value.textValue;
        memory.release(&block);
        record.value.textValue = nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session& s = session();
    hostsim::MemoryManager& memory = s.host->memory;
    IComponentBase* component = s.host->component.get();
    const std::size_t descriptors = fuzzsupport::openDescriptors();
    const std::size_t blocks = memory.outstandingBlocks();

    Reader in(data, size);
    const long method = static_cast<std::int8_t>(in.byte());
    const std::uint8_t flags = in.byte();
    memory.setRefusing((flags & 1) != 0);

    // The lookups by index and by name.
    const long language = static_cast<std::int8_t>(in.byte());
    const HostChar* name = component->GetMethodName(method, language);
    FUZZ_CHECK((name != nullptr) == (method >= 0 && method < 6 &&
                                     (language == 0 || language == 1) && (flags & 1) == 0),
               "GetMethodName answers for known indices");
    if (name != nullptr) {
        FUZZ_CHECK(component->FindMethod(name) == method, "a method's name finds it");
        void* block = const_cast<HostChar*>(name);
        memory.release(&block);
    }
    std::u16string probe = in.units(in.byte() % 24);
    const long found = component->FindMethod(probe.c_str());
    FUZZ_CHECK(found >= -1 && found < 6, "FindMethod range");

    // The call: as many records as GetNParams announces, filled from the input.
    const long count = component->GetNParams(method);
    FUZZ_CHECK(count >= 0 && count <= 7, "GetNParams range");
    std::vector<tVariant> params(static_cast<std::size_t>(count));
    std::vector<std::u16string> texts(params.size());
    bool sendable = true;
    for (std::size_t i = 0; i < params.size(); ++i) {
        in.copy(&params[i], sizeof(tVariant));
        const std::uint8_t kind = in.byte() % 4;
        if (kind != 0) {
            // A text record as the host makes one: a valid pointer and its real length.
            texts[i] = in.units(in.byte() | (in.byte() << 8));
            params[i].typeCode = 22;
            params[i].value.textValue = &texts[i][0];
            params[i].textLength = static_cast<std::uint32_t>(texts[i].size());
        } else if (params[i].typeCode == 22) {
            params[i].typeCode = 0;  // a text record with a junk pointer is the host's fault
        }
    }
    if ((method == s.makeZip || method == s.makeUnZip) && params[0].typeCode == 22) {
        const std::wstring request = convFromShortWchar(params[0]);
        sendable = fuzzsupport::requestStaysInFolder(wstr2str(request));
    }
    if (sendable) {
        tVariant result{};
        in.copy(&result, sizeof result);
        const tVariant before = result;
        const bool answered = component->CallAsFunc(method, &result, params.data(), count);
        if (method < 0 || method >= 6) {
            FUZZ_CHECK(!answered, "CallAsFunc refuses unknown indices");
            FUZZ_CHECK(std::memcmp(&before, &result, sizeof result) == 0, "and writes nothing");
        } else if (method != 0) {
            FUZZ_CHECK(answered, "the handlers answer true");
        }
        releaseTexts(memory, result);
        for (tVariant& param : params) {
            releaseTexts(memory, param);
        }
    }
    FUZZ_CHECK(!component->CallAsProc(method, params.data(), count), "CallAsProc is false");
    memory.setRefusing(false);
    FUZZ_CHECK(memory.outstandingBlocks() == blocks, "the host's blocks are all released");
    FUZZ_CHECK(fuzzsupport::openDescriptors() == descriptors, "no descriptor left open");

    // Whatever the call wrote stays in the scratch folder's top; start afresh.
    for (const std::string& path : fuzzsupport::listTree(s.scratch.root())) {
        FUZZ_CHECK(path.find('/') == std::string::npos, "only plain files: " + path);
        if (path != "a.txt") {
            ::unlink((s.scratch.root() + "/" + path).c_str());
        }
    }
    return 0;
}
