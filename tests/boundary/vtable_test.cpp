// The host reaches every object through its virtual table, by entry number. These tests call the
// entries by number through the raw tables, so that a reordering of our declarations fails here.

#include <gtest/gtest.h>

#include <cstdint>

#include "HostSimulator.h"

namespace {

// Entry `index` of the virtual table of the (sub)object at `object`, as a plain function that
// takes the object address first (the Itanium C++ ABI's calling convention for members).
template <typename Function>
Function entry(const void* object, std::size_t index) {
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Function>(table[index]);
}

TEST(VirtualTables, MemoryManagerAllocateIsEntryTwo) {
    hostsim::MemoryManager memory;
    IMemoryManager* object = &memory;
    void* block = nullptr;
    auto allocate = entry<bool (*)(IMemoryManager*, void**, std::uint64_t)>(object, 2);
    ASSERT_TRUE(allocate(object, &block, 32));
    EXPECT_TRUE(memory.owns(block));
}

TEST(VirtualTables, ConnectionEntriesSixAndTwelve) {
    hostsim::Connection connection;
    int helper = 0;
    connection.setAndroidHelper(&helper);
    IAddInDefBaseEx* object = &connection;
    entry<bool (*)(IAddInDefBaseEx*, long)>(object, 6)(object, 10);
    void* answer = entry<void* (*)(IAddInDefBaseEx*, long)>(object, 12)(object, 2);
    EXPECT_EQ(answer, &helper);
    ASSERT_EQ(connection.requests().size(), 2u);
    EXPECT_EQ(connection.requests()[0].operation, "prepareConnection");
    EXPECT_EQ(connection.requests()[0].argument, 10);
    EXPECT_EQ(connection.requests()[1].operation, "queryHostInterface");
    EXPECT_EQ(connection.requests()[1].argument, 2);
}

// The host finds each base by a fixed offset from the object it was handed: the three tables lie
// one pointer apart, in the order Init/Done, language extension, locale.
TEST(VirtualTables, BaseSubobjectsAtTheHostsOffsets) {
    hostsim::AddInLibrary library;
    hostsim::Component component(library);
    IComponentBase* object = component.get();
    const char* const start = reinterpret_cast<const char*>(object);
    const auto offsetOf = [start](const void* base) {
        return static_cast<const char*>(base) - start;
    };
    constexpr std::ptrdiff_t kPointer = sizeof(void*);
    EXPECT_EQ(offsetOf(static_cast<IInitDoneBase*>(object)), 0);
    EXPECT_EQ(offsetOf(static_cast<ILanguageExtenderBase*>(object)), kPointer);
    EXPECT_EQ(offsetOf(static_cast<LocaleBase*>(object)), 2 * kPointer);

    // The add-in's object answers through the tables at those offsets.
    const void* const init = start;
    const void* const language = start + kPointer;
    EXPECT_EQ((entry<long (*)(const void*)>(init, 4))(init), 2004);        // GetInfo
    EXPECT_EQ((entry<long (*)(const void*)>(language, 10))(language), 6);  // GetNMethods
}

TEST(VirtualTables, ComponentBasesInHostOrder) {
    hostsim::AddInLibrary library;
    hostsim::MemoryManager memory;
    hostsim::Component component(library);

    // IInitDoneBase: destructor (0, 1), Init, setMemManager, GetInfo, Done.
    IInitDoneBase* init = component.get();
    EXPECT_TRUE((entry<bool (*)(IInitDoneBase*, void*)>(init, 3))(init, &memory));
    EXPECT_EQ((entry<long (*)(IInitDoneBase*)>(init, 4))(init), 2004);
    (entry<void (*)(IInitDoneBase*)>(init, 5))(init);
    EXPECT_FALSE((entry<bool (*)(IInitDoneBase*, void*)>(init, 2))(init, nullptr));

    // ILanguageExtenderBase: destructor (0, 1), then RegisterExtensionAs at 2 ... CallAsFunc at 17.
    ILanguageExtenderBase* language = component.get();
    HostChar* name = nullptr;
    EXPECT_TRUE(
        (entry<bool (*)(ILanguageExtenderBase*, HostChar**)>(language, 2))(language, &name));
    EXPECT_EQ(std::u16string(name), u"Velmora");
    EXPECT_EQ((entry<long (*)(ILanguageExtenderBase*)>(language, 3))(language), 0);  // GetNProps
    EXPECT_EQ(
        (entry<long (*)(ILanguageExtenderBase*, const HostChar*)>(language, 4))(language, u"x"),
        -1);                                                                          // FindProp
    EXPECT_EQ((entry<long (*)(ILanguageExtenderBase*)>(language, 10))(language), 6);  // GetNMethods
    EXPECT_EQ((entry<long (*)(ILanguageExtenderBase*, const HostChar*)>(language, 11))(
                  language, u"MakeUnZip"),
              4);  // FindMethod
    const HostChar* method = (entry<const HostChar* (*)(ILanguageExtenderBase*, long, long)>(
        language, 12))(language, 3, 0);
    EXPECT_EQ(std::u16string(method), u"MakeZip");  // GetMethodName
    EXPECT_EQ((entry<long (*)(ILanguageExtenderBase*, long)>(language, 13))(language, 1),
              7);  // GetNParams
    tVariant value = hostsim::int32Value(1);
    EXPECT_FALSE((entry<bool (*)(ILanguageExtenderBase*, long, long, tVariant*)>(language, 14))(
        language, 0, 0, &value));  // GetParamDefValue
    EXPECT_EQ(value.typeCode, VariantEmpty);
    EXPECT_TRUE(
        (entry<bool (*)(ILanguageExtenderBase*, long)>(language, 15))(language, 9));  // HasRetVal
    EXPECT_FALSE((entry<bool (*)(ILanguageExtenderBase*, long, tVariant*, long)>(language, 16))(
        language, 0, nullptr, 0));  // CallAsProc
    tVariant result = hostsim::emptyValue();
    EXPECT_TRUE((entry<bool (*)(ILanguageExtenderBase*, long, tVariant*, tVariant*, long)>(
        language, 17))(language, 0, &result, nullptr, 0));  // CallAsFunc: GetVersion
    EXPECT_EQ(component.takeText(result), u"2.0.1.5");

    // LocaleBase: destructor (0, 1), SetLocale.
    LocaleBase* locale = component.get();
    (entry<void (*)(LocaleBase*, const HostChar*)>(locale, 2))(locale, u"en");
}

}  // namespace
