#pragma once

// A host of our own for tests and the command-line tool. It plays the part of the platform that
// runs application scripts: it loads the add-in with dlopen, creates the component through the
// exported entry points and drives it through its virtual tables, handing it a memory manager
// and a connection of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AddInEntryPoints.h"
#include "ComponentBase.h"
#include "HostInterfaces.h"
#include "HostTypes.h"

namespace hostsim {

// UTF-8 <-> host text (UTF-16, surrogate pairs for characters beyond U+FFFF). Invalid input
// becomes U+FFFD; the simulator only converts text that the tests themselves wrote.
std::u16string toHost(const std::string& utf8);
std::string fromHost(const std::u16string& text);
std::string fromHost(const HostChar* text);  // up to the terminator; null gives ""

// The host's memory manager: tracks every block it hands out and releases what the add-in gave
// back when the host is done with it. It can be told to refuse allocations.
class MemoryManager final : public IMemoryManager {
  public:
    MemoryManager() = default;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;
    ~MemoryManager() override;  // releases every block still outstanding

    bool allocate(void** block, std::uint64_t byteCount) override;
    void release(void** block) override;

    void setRefusing(bool refuse) { refusing_ = refuse; }
    std::size_t outstandingBlocks() const { return blocks_.size(); }
    std::size_t allocationCount() const { return allocations_; }
    bool owns(const void* block) const { return blocks_.count(const_cast<void*>(block)) != 0; }

  private:
    std::set<void*> blocks_;
    std::size_t allocations_ = 0;
    bool refusing_ = false;
};

// The host connection: records what the add-in asks of it and hands out the Android helper
// object that a test supplies (none by default).
class Connection final : public IAddInDefBaseEx {
  public:
    struct Request {
        std::string operation;  // "prepareConnection" or "queryHostInterface"
        long argument;
    };

    bool hostOperation2() override { return false; }
    bool hostOperation3() override { return false; }
    bool hostOperation4() override { return false; }
    bool hostOperation5() override { return false; }
    bool prepareConnection(long level) override;
    bool hostOperation7() override { return false; }
    bool hostOperation8() override { return false; }
    bool hostOperation9() override { return false; }
    bool hostOperation10() override { return false; }
    bool hostOperation11() override { return false; }
    void* queryHostInterface(long kind) override;

    void setAndroidHelper(void* helper) { androidHelper_ = helper; }
    const std::vector<Request>& requests() const { return requests_; }

  private:
    std::vector<Request> requests_;
    void* androidHelper_ = nullptr;
};

// A value record as the host builds it.
tVariant emptyValue();
tVariant boolValue(bool value);
tVariant int32Value(std::int32_t value);
tVariant doubleValue(double value);
// The text stays owned by the caller and must outlive the call it is passed to.
tVariant textValue(std::u16string& text);

// The add-in library, opened with dlopen and closed at destruction.
class AddInLibrary {
  public:
    explicit AddInLibrary(const std::string& path = defaultPath());
    AddInLibrary(const AddInLibrary&) = delete;
    AddInLibrary& operator=(const AddInLibrary&) = delete;
    ~AddInLibrary();

    // Where the freshly built add-in lies: $VELMORA_ADDIN, else the path the build compiled in.
    static std::string defaultPath();

    const HostChar* GetClassNames() const;
    std::int64_t GetClassObject(const HostChar* name, IComponentBase** slot) const;
    std::int64_t DestroyObject(IComponentBase** slot) const;
    std::int32_t SetPlatformCapabilities(std::int32_t capabilities) const;
    void* symbol(const char* name) const;  // null when the library does not export it

  private:
    void* handle_ = nullptr;
    decltype(&::GetClassNames) getClassNames_ = nullptr;
    decltype(&::GetClassObject) getClassObject_ = nullptr;
    decltype(&::DestroyObject) destroyObject_ = nullptr;
    decltype(&::SetPlatformCapabilities) setPlatformCapabilities_ = nullptr;
};

// Outcome of one CallAsFunc.
struct CallResult {
    bool called = false;           // what CallAsFunc returned
    tVariant result{};             // the result record as the add-in left it
    std::vector<tVariant> params;  // the parameter records as the add-in left them
};

// One component created from the library, destroyed with DestroyObject at the end.
class Component {
  public:
    explicit Component(AddInLibrary& library, const std::u16string& className = u"Velmora");
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    ~Component();

    IComponentBase* get() const { return object_; }
    IComponentBase* operator->() const { return object_; }

    // Init with the connection (null allowed) and setMemManager with the memory manager;
    // returns both answers.
    bool init(Connection* connection);
    bool setMemoryManager(MemoryManager* memoryManager);

    // Finds the method by name (either language), sizes the parameter array as GetNParams says,
    // copies `params` into its front and calls CallAsFunc. Throws std::invalid_argument for an
    // unknown name.
    CallResult call(const std::u16string& method, const std::vector<tVariant>& params = {});

    // Reads a text result and releases its block through the memory manager, as the host does.
    std::u16string takeText(tVariant& record);

    // Script-level shortcuts: the boolean answer of "MakeZip"/"MakeUnZip" with a UTF-8 request,
    // and the text of "GetLastError" in UTF-8.
    bool makeZip(const std::string& request);
    bool makeUnZip(const std::string& request);
    // "ListZip": the answer, and parameter 1's text in UTF-8 in `listing`; its block is
    // released as the host does.
    bool listZip(const std::string& request, std::string& listing);
    std::string lastError();

  private:
    AddInLibrary& library_;
    IComponentBase* object_ = nullptr;
    MemoryManager* memoryManager_ = nullptr;
};

// A whole host for one component: library, memory manager, connection and the component,
// initialised and given its memory manager. The common setup of tests and the command-line tool.
struct Host {
    explicit Host(const std::string& addInPath = AddInLibrary::defaultPath());
    AddInLibrary library;
    MemoryManager memory;
    Connection connection;
    Component component;
};

}  // namespace hostsim
