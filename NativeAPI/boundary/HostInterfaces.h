#pragma once

// Host objects that the add-in calls. They belong to the host; the add-in never releases them.
// Entry numbers are positions in the virtual table (Itanium C++ ABI, used by Android arm64 and
// Linux): a virtual destructor fills two entries. The add-in calls only the operations named;
// the others keep the entries in place.

#include <cstdint>

class IMemoryManager {
  public:
    virtual ~IMemoryManager() = default;  // entries 0, 1
    // Entry 2. On true, *block points to at least byteCount bytes that the add-in fills and
    // hands to the host, which releases them.
    virtual bool allocate(void** block, std::uint64_t byteCount) = 0;
    // Entry 3: the host's own release; the add-in never calls it.
    virtual void release(void** block) = 0;
};

// Kinds of host interface that queryHostInterface hands out.
enum HostInterfaceKind : long {
    HostInterfaceAndroidHelper = 2,
};

// Capability level that the add-in asks for in prepareConnection.
constexpr long kRequestedConnectionLevel = 10;

class IAddInDefBaseEx {
  public:
    virtual ~IAddInDefBaseEx() = default;  // entries 0, 1
    virtual bool hostOperation2() = 0;
    virtual bool hostOperation3() = 0;
    virtual bool hostOperation4() = 0;
    virtual bool hostOperation5() = 0;
    virtual bool prepareConnection(long level) = 0;  // entry 6; the answer is ignored
    virtual bool hostOperation7() = 0;
    virtual bool hostOperation8() = 0;
    virtual bool hostOperation9() = 0;
    virtual bool hostOperation10() = 0;
    virtual bool hostOperation11() = 0;
    virtual void* queryHostInterface(long kind) = 0;  // entry 12; null when there is none
};
