/*
 * Loads an add-in shared library, creates one component through its exported functions and calls
 * the component's methods by name, passing arguments as tVariant records. Strings go in through
 * toHost and textValue, and text the add-in hands back is copied out by takeText, which returns
 * its block to the memory manager. Host ties the parts together: the library is loaded first, then
 * the component is created, given its memory manager and initialised. The library has to stay open
 * until the component is destroyed, because the component's code lives in it.
 */
#include "HostSimulator.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hostsim {

// ---- text ----------------------------------------------------------------------------------

std::u16string toHost(const std::string& utf8) {
    std::u16string out;
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    while (i < utf8.size()) {
        const unsigned char lead = byte(i);
        // This stays in place when no pattern below matches the lead byte, such as a stray
        // continuation byte 0x80; extra is then 0, so one byte is consumed and one U+FFFD written.
        char32_t code = 0xFFFD;
        std::size_t extra = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
        }
        // A sequence cut off by the end of the input, such as E2 82 without its third byte, yields
        // one U+FFFD and ends the conversion, which keeps the loop below from reading past the
        // string.
        if (i + extra >= utf8.size() && extra > 0) {
            out.push_back(u'\uFFFD');
            break;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            // Characters beyond U+FFFF take two units. F0 9F 98 80 decodes to 0x1F600; less
            // 0x10000 that is 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits
            // 0x200 give 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

namespace {

// Picks the length from the size of the code and stores six bits in each continuation byte: 0x20AC
// falls in the three-byte range and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

std::string fromHost(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair, the reverse of toHost: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra step of i skips the low half, which has been consumed
            // here.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, code);
    }
    return out;
}

std::string fromHost(const HostChar* text) {
    // Building a string from a null pointer is undefined, so null is answered before the
    // conversion.
    if (text == nullptr) {
        return {};
    }
    return fromHost(std::u16string(text));
}

// ---- memory manager ------------------------------------------------------------------------

MemoryManager::~MemoryManager() {
    for (void* block : blocks_) {
        std::free(block);
    }
}

bool MemoryManager::allocate(void** block, std::uint64_t byteCount) {
    // A refusal leaves *block and the allocation count untouched, so allocationCount() reports
    // successful allocations.
    if (block == nullptr || refusing_) {
        return false;
    }
    // malloc(0) may return null, which would look like a failure below; asking for one byte gives
    // an empty request a real block that can be released.
    void* memory = std::malloc(byteCount == 0 ? 1 : byteCount);
    if (memory == nullptr) {
        return false;
    }
    blocks_.insert(memory);
    ++allocations_;
    *block = memory;
    return true;
}

void MemoryManager::release(void** block) {
    if (block == nullptr || *block == nullptr) {
        return;
    }
    // The set is consulted before free, so a foreign pointer or a block released twice under a
    // stale copy of its address raises an error instead of corrupting the heap.
    if (blocks_.erase(*block) == 0) {
        throw std::logic_error("hostsim: releasing a block the memory manager did not hand out");
    }
    std::free(*block);
    *block = nullptr;
}

// ---- connection ----------------------------------------------------------------------------

bool Connection::prepareConnection(long level) {
    requests_.push_back({"prepareConnection", level});
    return true;
}

void* Connection::queryHostInterface(long kind) {
    // The request is logged whatever the kind, so a test can also see queries that were answered
    // with null.
    requests_.push_back({"queryHostInterface", kind});
    return kind == HostInterfaceAndroidHelper ? androidHelper_ : nullptr;
}

// ---- values --------------------------------------------------------------------------------

tVariant emptyValue() {
    tVariant record;
    // Zeroing the whole record clears the value union and the text length too; the other value
    // builders start from this and set just their own fields.
    std::memset(&record, 0, sizeof record);
    record.typeCode = VariantEmpty;
    return record;
}

tVariant boolValue(bool value) {
    tVariant record = emptyValue();
    record.typeCode = VariantBool;
    record.value.boolValue = value;
    return record;
}

tVariant int32Value(std::int32_t value) {
    tVariant record = emptyValue();
    record.typeCode = VariantInt32;
    record.value.int32Value = value;
    return record;
}

tVariant doubleValue(double value) {
    tVariant record = emptyValue();
    record.typeCode = VariantDouble;
    record.value.doubleValue = value;
    return record;
}

tVariant textValue(std::u16string& text) {
    tVariant record = emptyValue();
    record.typeCode = VariantText;
    // The record borrows the string's buffer, so changing the string's size before the call may
    // leave the pointer dangling. The length counts UTF-16 units, not bytes: a surrogate pair
    // counts as 2.
    record.value.textValue = text.data();
    record.textLength = static_cast<std::uint32_t>(text.size());
    return record;
}

// ---- library -------------------------------------------------------------------------------

std::string AddInLibrary::defaultPath() {
    // The environment variable wins over the compiled-in path. The last fallback has no slash, so
    // dlopen looks for it along the system's library search path.
    if (const char* path = std::getenv("VELMORA_ADDIN")) {
        return path;
    }
#ifdef VELMORA_DEFAULT_ADDIN_PATH
    return VELMORA_DEFAULT_ADDIN_PATH;
#else
    return "libcom_orvik_Velmora.so";
#endif
}

namespace {

template <typename Function>
Function requireSymbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("hostsim: the add-in does not export ") + name);
    }
    return reinterpret_cast<Function>(address);
}

}  // namespace

AddInLibrary::AddInLibrary(const std::string& path) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails the
    // load rather than a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("hostsim: cannot load " + path + ": " +
                                 (reason ? reason : "unknown error"));
    }
    try {
        getClassNames_ = requireSymbol<decltype(getClassNames_)>(handle_, "GetClassNames");
        getClassObject_ = requireSymbol<decltype(getClassObject_)>(handle_, "GetClassObject");
        destroyObject_ = requireSymbol<decltype(destroyObject_)>(handle_, "DestroyObject");
        setPlatformCapabilities_ =
            requireSymbol<decltype(setPlatformCapabilities_)>(handle_, "SetPlatformCapabilities");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // closed here when an export is missing.
        dlclose(handle_);
        throw;
    }
}

AddInLibrary::~AddInLibrary() {
    dlclose(handle_);
}

const HostChar* AddInLibrary::GetClassNames() const {
    return getClassNames_();
}

std::int64_t AddInLibrary::GetClassObject(const HostChar* name, IComponentBase** slot) const {
    return getClassObject_(name, slot);
}

std::int64_t AddInLibrary::DestroyObject(IComponentBase** slot) const {
    return destroyObject_(slot);
}

std::int32_t AddInLibrary::SetPlatformCapabilities(std::int32_t capabilities) const {
    return setPlatformCapabilities_(capabilities);
}

void* AddInLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

// ---- component -----------------------------------------------------------------------------

Component::Component(AddInLibrary& library, const std::u16string& className) : library_(library) {
    // A zero answer and an empty slot both count as refusal, so a constructed component has a
    // usable object_.
    if (library_.GetClassObject(className.c_str(), &object_) == 0 || object_ == nullptr) {
        throw std::runtime_error("hostsim: GetClassObject refused the class " +
                                 fromHost(className));
    }
}

Component::~Component() {
    library_.DestroyObject(&object_);
}

bool Component::init(Connection* connection) {
    return object_->Init(connection);
}

bool Component::setMemoryManager(MemoryManager* memoryManager) {
    // Kept as well as passed on, because takeText must release text through the same manager that
    // allocated it.
    memoryManager_ = memoryManager;
    return object_->setMemManager(memoryManager);
}

CallResult Component::call(const std::u16string& method, const std::vector<tVariant>& params) {
    const long index = object_->FindMethod(method.c_str());
    if (index < 0) {
        throw std::invalid_argument("hostsim: the component has no method " + fromHost(method));
    }
    CallResult outcome;
    const long count = object_->GetNParams(index);
    // The array has the length the method declares, whatever the caller passed. ListZip called
    // with one request still gets an empty second record, where the add-in puts the listing;
    // surplus arguments are dropped by the loop below.
    outcome.params.assign(static_cast<std::size_t>(count), emptyValue());
    for (std::size_t i = 0; i < params.size() && i < outcome.params.size(); ++i) {
        // Copies the record but not the text it points to. What the add-in writes into these
        // records shows up in outcome.params and not in the caller's vector.
        outcome.params[i] = params[i];
    }
    outcome.result = emptyValue();
    outcome.called = object_->CallAsFunc(
        index, &outcome.result, outcome.params.empty() ? nullptr : outcome.params.data(), count);
    return outcome;
}

std::u16string Component::takeText(tVariant& record) {
    if (record.typeCode != VariantText || record.value.textValue == nullptr) {
        return {};
    }
    // Copied by the stated length rather than up to a terminator, and before the release below
    // frees the buffer.
    std::u16string text(record.value.textValue, record.textLength);
    if (memoryManager_ != nullptr) {
        void* block = record.value.textValue;
        memoryManager_->release(&block);
    }
    // A second takeText on this record now returns empty text instead of releasing the block
    // again.
    record.value.textValue = nullptr;
    return text;
}

namespace {

bool archiveCall(Component& component, const char16_t* method, const std::string& request) {
    // A named string rather than a temporary, since the parameter record points into it until the
    // call has returned.
    std::u16string text = toHost(request);
    CallResult outcome = component.call(method, {textValue(text)});
    return outcome.called && outcome.result.typeCode == VariantBool &&
           outcome.result.value.bytes[0] == 1;
}

}  // namespace

bool Component::makeZip(const std::string& request) {
    return archiveCall(*this, u"MakeZip", request);
}

bool Component::makeUnZip(const std::string& request) {
    return archiveCall(*this, u"MakeUnZip", request);
}

bool Component::listZip(const std::string& request, std::string& listing) {
    std::u16string text = toHost(request);
    CallResult outcome = call(u"ListZip", {textValue(text)});
    // Taken before the answer is examined, so the block goes back to the manager even when the
    // method answers false. at(1) throws if the method declares fewer than two parameters.
    listing = fromHost(takeText(outcome.params.at(1)));
    return outcome.called && outcome.result.typeCode == VariantBool &&
           outcome.result.value.bytes[0] == 1;
}

std::string Component::lastError() {
    // GetLastError delivers its text in parameter 0, not in the result record.
    CallResult outcome = call(u"GetLastError");
    return fromHost(takeText(outcome.params.at(0)));
}

// Members are built in declaration order, library before component, and destroyed in reverse, so
// the component is gone before the memory manager frees leftover blocks and the library is closed.
Host::Host(const std::string& addInPath) : library(addInPath), component(library) {
    component.setMemoryManager(&memory);
    component.init(&connection);
}

}  // namespace hostsim
