// The component as the host drives it: entry points, lifecycle, properties, the method table and
// the calls, all through the host simulator over the built library.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HostSimulator.h"

namespace {

using hostsim::AddInLibrary;
using hostsim::CallResult;
using hostsim::Component;
using hostsim::Connection;
using hostsim::MemoryManager;

// Each test gets a fresh fixture, so allocation counts and the refusing switch of the memory
// manager start anew every time. The tests create their Component objects as locals, which are
// destroyed before these members; the library, the memory manager and the connection therefore
// outlive the components that use them.
class ComponentTest : public ::testing::Test {
  protected:
    AddInLibrary library;
    MemoryManager memory;
    Connection connection;
};

// Wrapping the first result in a u16string compares the characters, while the second check
// compares bare pointers: a repeated call must return the same address, not an equal copy.
TEST_F(ComponentTest, ClassNamesAreOneLastingText) {
    const HostChar* first = library.GetClassNames();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first), u"Velmora");
    EXPECT_EQ(library.GetClassNames(), first);
}

// Success is a nonzero return that equals the pointer written to the slot. A refusal returns 0 and
// leaves the slot as it was, whether that was null or already filled.
TEST_F(ComponentTest, CreatesOnlyVelmoraIntoAnEmptySlot) {
    IComponentBase* slot = nullptr;
    const std::int64_t address = library.GetClassObject(u"Velmora", &slot);
    ASSERT_NE(address, 0);
    EXPECT_EQ(address, reinterpret_cast<std::intptr_t>(slot));

    // The refused call must not overwrite the slot, since it holds the pointer that DestroyObject
    // needs below.
    IComponentBase* const kept = slot;
    EXPECT_EQ(library.GetClassObject(u"Velmora", &slot), 0);  // slot already filled
    EXPECT_EQ(slot, kept);

    // Destroying also clears the slot, which is how a second call on the same slot can be told
    // apart: it finds null and answers -1.
    EXPECT_EQ(library.DestroyObject(&slot), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(library.DestroyObject(&slot), -1);

    // The class name must match exactly: a change of letter case, a leading or trailing space and
    // an empty name are each refused.
    for (const char16_t* name : {u"velmora", u"Velmora ", u" Velmora", u"", u"VELMORA"}) {
        SCOPED_TRACE(hostsim::fromHost(name));
        IComponentBase* other = nullptr;
        EXPECT_EQ(library.GetClassObject(name, &other), 0);
        EXPECT_EQ(other, nullptr);
    }
    IComponentBase* none = nullptr;
    EXPECT_EQ(library.GetClassObject(nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);
}

// The answer does not depend on the value passed: negative and large numbers get 1 as well.
TEST_F(ComponentTest, PlatformCapabilitiesAlwaysAnswerOne) {
    for (std::int32_t capability : {0, 1, 2, 3, -1, 1000}) {
        EXPECT_EQ(library.SetPlatformCapabilities(capability), 1);
    }
}

// GetInfo gives the same number before Init, after it and after Done, so it does not depend on the
// state of the component. Null is refused both as connection and as memory manager, and a refused
// null does not prevent a later valid one from being accepted.
TEST_F(ComponentTest, LifecycleAnswers) {
    Component component(library);
    EXPECT_EQ(component->GetInfo(), 2004);
    EXPECT_FALSE(component.init(nullptr));
    EXPECT_FALSE(component.setMemoryManager(nullptr));
    EXPECT_TRUE(component.setMemoryManager(&memory));
    EXPECT_TRUE(component.init(&connection));
    EXPECT_EQ(component->GetInfo(), 2004);
    component->Done();
    component->SetLocale(u"ru_RU");
    EXPECT_EQ(component->GetInfo(), 2004);
}

// The name must lie in a block that the memory manager handed out, not in the library's own
// storage. The explicit length 8 takes in the seven letters and the terminating zero, so a copy
// without its terminator fails.
TEST_F(ComponentTest, RegisterExtensionAsCopiesTheNameIntoHostMemory) {
    Component component(library);
    component.setMemoryManager(&memory);
    HostChar* name = nullptr;
    ASSERT_TRUE(component->RegisterExtensionAs(&name));
    ASSERT_TRUE(memory.owns(name));
    EXPECT_EQ(std::u16string(name, 8), std::u16string(u"Velmora\0", 8));
}

TEST_F(ComponentTest, HasNoProperties) {
    Component component(library);
    // One variant serves all indexes and is checked after the loop: a refused read or write of a
    // property must leave both its type and its number alone.
    tVariant value = hostsim::int32Value(42);
    EXPECT_EQ(component->GetNProps(), 0);
    for (long index : {-1L, 0L, 1L, 100L}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(component->GetPropName(index, 0), nullptr);
        EXPECT_EQ(component->GetPropName(index, 1), nullptr);
        EXPECT_FALSE(component->GetPropVal(index, &value));
        EXPECT_FALSE(component->SetPropVal(index, &value));
        EXPECT_FALSE(component->IsPropReadable(index));
        EXPECT_FALSE(component->IsPropWritable(index));
    }
    EXPECT_EQ(value.typeCode, VariantInt32);
    EXPECT_EQ(value.value.int32Value, 42);
    for (const char16_t* name : {u"", u"Version", u"GetVersion"}) {
        EXPECT_EQ(component->FindProp(name), -1);
    }
}

struct MethodRow {
    long index;
    const char16_t* english;
    const char16_t* russian;
    // Counts the arguments only. The return value is not among them, which is why GetVersion has 0
    // here and still returns a text.
    long params;
};

// The index is the method's number in the component's interface, and both names of a row must lead
// to it. Other tests rely on these numbers, such as 3 for MakeZip, and on 6 being the first index
// past the end.
const MethodRow kMethods[] = {
    {0, u"GetVersion", u"ПолучитьНомерВерсии", 0}, {1, u"GetDescription", u"ПолучитьОписание", 7},
    {2, u"GetLastError", u"ПолучитьОшибку", 1},    {3, u"MakeZip", u"СоздатьZIP", 1},
    {4, u"MakeUnZip", u"РаспаковатьZIP", 1},       {5, u"ListZip", u"СписокZIP", 2},
};

TEST_F(ComponentTest, MethodTable) {
    Component component(library);
    component.setMemoryManager(&memory);
    EXPECT_EQ(component->GetNMethods(), 6);
    for (const MethodRow& row : kMethods) {
        SCOPED_TRACE(hostsim::fromHost(row.english));
        EXPECT_EQ(component->FindMethod(row.english), row.index);
        EXPECT_EQ(component->FindMethod(row.russian), row.index);
        EXPECT_EQ(component->GetNParams(row.index), row.params);
        EXPECT_TRUE(component->HasRetVal(row.index));
        EXPECT_EQ(hostsim::fromHost(component->GetMethodName(row.index, 0)),
                  hostsim::fromHost(row.english));
        EXPECT_EQ(hostsim::fromHost(component->GetMethodName(row.index, 1)),
                  hostsim::fromHost(row.russian));
        EXPECT_EQ(component->GetMethodName(row.index, 2), nullptr);
        // Starting from an integer shows that the call really writes: it returns false, yet must
        // reset the variant to empty.
        tVariant value = hostsim::int32Value(5);
        EXPECT_FALSE(component->GetParamDefValue(row.index, 0, &value));
        EXPECT_EQ(value.typeCode, VariantEmpty);
        EXPECT_FALSE(component->CallAsProc(row.index, nullptr, 0));
    }
    // Unknown indexes are answered without failing: no parameters and no name, but HasRetVal still
    // says true, just as it does for the real methods.
    for (long index : {-1L, 6L, 1000L}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(component->GetNParams(index), 0);
        EXPECT_EQ(component->GetMethodName(index, 0), nullptr);
        EXPECT_TRUE(component->HasRetVal(index));
        tVariant value = hostsim::int32Value(5);
        EXPECT_FALSE(component->GetParamDefValue(index, 0, &value));
        EXPECT_EQ(value.typeCode, VariantEmpty);
    }
    // Whole names only, letter case included.
    for (const char16_t* name : {u"getversion", u"GETVERSION", u" GetVersion", u"GetVersion ",
                                 u"сОздатьZIP", u"СоздатьZip", u"", u"Make"}) {
        SCOPED_TRACE(hostsim::fromHost(name));
        EXPECT_EQ(component->FindMethod(name), -1);
    }
}

// No method can be called as a procedure. The loop runs from -1 to 6, the six valid indexes and
// one on either side, and seven parameters are enough for the longest method, GetDescription.
TEST_F(ComponentTest, CallAsProcTouchesNothing) {
    Component component(library);
    component.setMemoryManager(&memory);
    tVariant params[7];
    for (tVariant& param : params) {
        param = hostsim::int32Value(9);
    }
    for (long index = -1; index <= 6; ++index) {
        EXPECT_FALSE(component->CallAsProc(index, params, 7));
    }
    for (const tVariant& param : params) {
        EXPECT_EQ(param.typeCode, VariantInt32);
        EXPECT_EQ(param.value.int32Value, 9);
    }
    // This counts allocations made, not blocks still held, so even a text allocated and freed
    // again would show.
    EXPECT_EQ(memory.allocationCount(), 0u);
}

TEST_F(ComponentTest, GetVersion) {
    Component component(library);
    component.setMemoryManager(&memory);
    CallResult outcome = component.call(u"GetVersion");
    EXPECT_TRUE(outcome.called);
    ASSERT_EQ(outcome.result.typeCode, VariantText);
    EXPECT_EQ(outcome.result.textLength, 7u);
    EXPECT_EQ(component.takeText(outcome.result), u"2.0.1.5");
    EXPECT_EQ(memory.outstandingBlocks(), 0u);
}

// The method answers through its parameters, and its return value only reports success. Parameters
// 0, 1, 2 and 6 are texts in host memory, and each has to be taken before the final count can be
// 0.
TEST_F(ComponentTest, GetDescriptionFillsSevenParameters) {
    Component component(library);
    component.setMemoryManager(&memory);
    CallResult outcome = component.call(u"GetDescription");
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.result.typeCode, VariantBool);
    EXPECT_EQ(outcome.result.value.bytes[0], 1);
    ASSERT_EQ(outcome.params.size(), 7u);
    EXPECT_EQ(component.takeText(outcome.params[0]),
              u"Orvik: пример мобильного драйвера пожключаемого оборудования");
    EXPECT_EQ(component.takeText(outcome.params[1]),
              u"Пример мобильного драйвера пожключаемого оборудования");
    EXPECT_EQ(component.takeText(outcome.params[2]), u"СканерШтрихкода,ПринтерЧеков");
    EXPECT_EQ(outcome.params[3].typeCode, VariantInt32);
    EXPECT_EQ(outcome.params[3].value.int32Value, 1001);
    EXPECT_EQ(outcome.params[4].typeCode, VariantBool);
    EXPECT_EQ(outcome.params[4].value.bytes[0], 0);
    EXPECT_EQ(outcome.params[5].typeCode, VariantBool);
    EXPECT_EQ(outcome.params[5].value.bytes[0], 1);
    ASSERT_EQ(outcome.params[6].typeCode, VariantText);
    EXPECT_NE(component.takeText(outcome.params[6]).find(u"://"), std::u16string::npos);
    EXPECT_EQ(memory.outstandingBlocks(), 0u);
}

// These calls go by index straight to CallAsFunc, because no method name leads to -1 or 6. The
// result keeps its 77, so a caller cannot take it for an answer.
TEST_F(ComponentTest, OutOfRangeCallsWriteNothing) {
    Component component(library);
    component.setMemoryManager(&memory);
    for (long index : {-1L, 6L}) {
        SCOPED_TRACE(index);
        tVariant result = hostsim::int32Value(77);
        tVariant params[7];
        for (tVariant& param : params) {
            param = hostsim::int32Value(9);
        }
        EXPECT_FALSE(component->CallAsFunc(index, &result, params, 7));
        EXPECT_EQ(result.typeCode, VariantInt32);
        EXPECT_EQ(result.value.int32Value, 77);
        EXPECT_EQ(params[0].value.int32Value, 9);
    }
}

// Never calling Init and calling it with null must end in the same state. Archive methods are
// still dispatched there, so the call itself succeeds and the refusal shows in the boolean result.
TEST_F(ComponentTest, UninitialisedComponentRefusesArchiveWork) {
    for (bool initWithNull : {false, true}) {
        SCOPED_TRACE(initWithNull ? "Init(null)" : "no Init");
        Component component(library);
        component.setMemoryManager(&memory);
        if (initWithNull) {
            EXPECT_FALSE(component.init(nullptr));
        }
        std::u16string request = u"{}";
        CallResult outcome = component.call(u"MakeZip", {hostsim::textValue(request)});
        EXPECT_TRUE(outcome.called);
        EXPECT_EQ(outcome.result.typeCode, VariantBool);
        EXPECT_EQ(outcome.result.value.bytes[0], 0);
        EXPECT_FALSE(component.makeUnZip("{}"));
        // The junk shows that a refused listing clears the output instead of leaving an earlier
        // text in place.
        std::string listing = "junk";
        EXPECT_FALSE(component.listZip("{\"PathFileZip\":\"a.zip\"}", listing));
        EXPECT_EQ(listing, "");
        // Checked before GetLastError is called, so it covers the refused archive calls alone.
        EXPECT_EQ(memory.outstandingBlocks(), 0u);

        outcome = component.call(u"GetLastError");
        EXPECT_TRUE(outcome.called);
        EXPECT_EQ(outcome.result.typeCode, VariantInt32);
        // The number stays 0 although work was refused; only the text parameter tells the host
        // what went wrong.
        EXPECT_EQ(outcome.result.value.int32Value, 0);
        EXPECT_EQ(component.takeText(outcome.params[0]), u"The component is not initialised");
    }
}

// With no error yet, the parameter is still a text, of length 0, rather than an empty variant.
TEST_F(ComponentTest, GetLastErrorOfAFreshServiceIsEmpty) {
    Component component(library);
    component.setMemoryManager(&memory);
    ASSERT_TRUE(component.init(&connection));
    CallResult outcome = component.call(u"GetLastError");
    EXPECT_TRUE(outcome.called);
    EXPECT_EQ(outcome.result.typeCode, VariantInt32);
    EXPECT_EQ(outcome.result.value.int32Value, 0);
    ASSERT_EQ(outcome.params[0].typeCode, VariantText);
    EXPECT_EQ(outcome.params[0].textLength, 0u);
    EXPECT_EQ(component.takeText(outcome.params[0]), u"");
}

// Every text the component hands to the host lives in host memory. Without it (no memory manager
// given, or one that refuses) the text is missing: the operations that exist to return a text
// fail, the methods that return more than the text still succeed.
struct HostMemoryRow {
    const char* operation;
    // A plain function pointer, so the lambdas below capture nothing and see only the component.
    // It returns void because the ASSERT macros of GoogleTest need that; a failed ASSERT leaves
    // this check only.
    void (*check)(Component& component);
};

const HostMemoryRow kWithoutHostMemory[] = {
    {"RegisterExtensionAs",
     [](Component& component) {
         HostChar junk[] = {u'x', 0};
         HostChar* name = junk;  // the call must overwrite it
         EXPECT_FALSE(component->RegisterExtensionAs(&name));
         EXPECT_EQ(name, nullptr);
     }},
    {"GetMethodName",
     [](Component& component) {
         // Index 3 is MakeZip, a valid one, so null here comes from the lacking memory and not
         // from an unknown method.
         EXPECT_EQ(component->GetMethodName(3, 0), nullptr);
         EXPECT_EQ(component->GetMethodName(3, 1), nullptr);
     }},
    {"GetVersion",
     [](Component& component) {
         for (const char16_t* name : {u"GetVersion", u"ПолучитьНомерВерсии"}) {
             SCOPED_TRACE(hostsim::fromHost(name));
             const CallResult outcome = component.call(name);
             EXPECT_FALSE(outcome.called);
             EXPECT_EQ(outcome.result.typeCode, VariantText);
             EXPECT_EQ(outcome.result.value.textValue, nullptr);
             EXPECT_EQ(outcome.result.textLength, 0u);
         }
     }},
    {"GetDescription",
     [](Component& component) {
         const CallResult outcome = component.call(u"GetDescription");
         EXPECT_TRUE(outcome.called);
         ASSERT_EQ(outcome.params.size(), 7u);
         for (std::size_t text : {0u, 1u, 2u, 6u}) {
             SCOPED_TRACE(text);
             EXPECT_EQ(outcome.params[text].typeCode, VariantText);
             EXPECT_EQ(outcome.params[text].value.textValue, nullptr);
             EXPECT_EQ(outcome.params[text].textLength, 0u);
         }
         EXPECT_EQ(outcome.params[3].value.int32Value, 1001);
     }},
    {"GetLastError",
     [](Component& component) {
         const CallResult outcome = component.call(u"GetLastError");
         EXPECT_TRUE(outcome.called);
         EXPECT_EQ(outcome.result.typeCode, VariantInt32);
         EXPECT_EQ(outcome.result.value.int32Value, 0);
         ASSERT_EQ(outcome.params.size(), 1u);
         EXPECT_EQ(outcome.params[0].typeCode, VariantText);
         EXPECT_EQ(outcome.params[0].value.textValue, nullptr);
         EXPECT_EQ(outcome.params[0].textLength, 0u);
     }},
};

// Every row runs twice, each time on a new component: once with no memory manager and once with
// one that refuses to allocate. Both must look the same to the host.
TEST_F(ComponentTest, TextsNeedHostMemory) {
    for (const HostMemoryRow& row : kWithoutHostMemory) {
        for (bool refusing : {false, true}) {
            SCOPED_TRACE(std::string(row.operation) +
                         (refusing ? ", memory manager refusing" : ", no memory manager"));
            Component component(library);
            ASSERT_TRUE(component.init(&connection));
            if (refusing) {
                // The switch stays on for later rounds, which does no harm: rounds without refusal
                // never hand this manager to their component.
                memory.setRefusing(true);
                // A refusing manager is accepted here like any other; the refusal shows only when
                // a text is to be allocated.
                ASSERT_TRUE(component.setMemoryManager(&memory));
            }
            row.check(component);
        }
    }
    EXPECT_EQ(memory.outstandingBlocks(), 0u);
}

// A boolean in place of the request text is not rejected at the call boundary. The call goes
// through, the operation returns false, and the reason is found in the last error.
TEST_F(ComponentTest, ArchiveRequestThatIsNoTextReachesTheServiceEmpty) {
    Component component(library);
    component.setMemoryManager(&memory);
    ASSERT_TRUE(component.init(&connection));
    CallResult outcome = component.call(u"MakeZip", {hostsim::boolValue(true)});
    EXPECT_TRUE(outcome.called);
    EXPECT_EQ(outcome.result.typeCode, VariantBool);
    EXPECT_EQ(outcome.result.value.bytes[0], 0);
    // The empty request is what the JSON parser rejects first.
    EXPECT_NE(component.lastError().find("unexpected end of input"), std::string::npos);
}

}  // namespace
