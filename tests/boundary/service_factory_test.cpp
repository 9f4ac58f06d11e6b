// The component over a service of the test's own: what Init hands the factory, what reaches the
// service and what comes back, and a component left without one.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostSimulator.h"
#include "VelmoraNative.h"

namespace {

using hostsim::Connection;
using hostsim::MemoryManager;

// Remembers the requests and answers what the test set.
struct FakeService final : IPerformer {
    // Kept apart from the service because the component takes ownership of the service through a
    // unique_ptr; the test reads the requests from its own Log without needing the service object.
    struct Log {
        std::vector<std::wstring> zips;
        std::vector<std::wstring> unzips;
        std::vector<std::wstring> lists;
    };
    explicit FakeService(Log& sharedLog) : log(sharedLog) {}
    std::wstring GetLastError() override { return L"fake: последняя ошибка"; }
    // Answers true while MakeUnZip answers false, so a call sent to the wrong method, or a result
    // that is not passed on, shows in the host's boolean.
    bool MakeZip(std::wstring request) override {
        log.zips.push_back(std::move(request));
        return true;
    }
    bool MakeUnZip(std::wstring request) override {
        log.unzips.push_back(std::move(request));
        return false;
    }
    bool ListZip(std::wstring request, std::string& listing) override {
        log.lists.push_back(std::move(request));
        listing = "fake";
        return false;
    }
    // A reference, so the Log must outlive the service. Here it is a fixture member, and the
    // component that owns the service is a local of the test body and goes first.
    Log& log;
};

class ServiceFactoryTest : public ::testing::Test {
  protected:
    // Calls the method with a text request (or none) and answers the boolean result.
    bool callArchive(VelmoraNative& component, long method, std::u16string request) {
        tVariant param = hostsim::textValue(request);
        tVariant result = hostsim::emptyValue();
        // CallAsFunc answers whether the call was carried out, not whether the archive work
        // succeeded. It must be true even when the service answers false; the outcome is in the
        // result record.
        EXPECT_TRUE(component.CallAsFunc(method, &result, &param, 1));
        EXPECT_EQ(result.typeCode, VariantBool);
        return result.value.bytes[0] != 0;
    }
    std::string lastError(VelmoraNative& component) {
        tVariant param = hostsim::emptyValue();
        tVariant result = hostsim::emptyValue();
        // The message comes back through the parameter, not the result. The parameter therefore
        // starts empty and is read after the call.
        EXPECT_TRUE(component.CallAsFunc(VelmoraNative::MethodGetLastError, &result, &param, 1));
        std::string text = hostsim::fromHost(param.value.textValue);
        // The text is copied into a std::string first, since the block may not be read once
        // released. The component must have been given this same manager through setMemManager, as
        // both tests do before calling here.
        memory.release(reinterpret_cast<void**>(&param.value.textValue));
        return text;
    }

    MemoryManager memory;
    Connection connection;
    FakeService::Log log;
};

TEST_F(ServiceFactoryTest, InitHandsTheConnectionToTheFactoryAndCallsReachItsService) {
    std::vector<IAddInDefBaseEx*> connections;
    VelmoraNative component(L"Velmora", [&](IAddInDefBaseEx* given) {
        // Collects every connection passed in, so the size check below also catches a factory that
        // is called more than once.
        connections.push_back(given);
        return std::make_unique<FakeService>(log);
    });
    ASSERT_TRUE(component.setMemManager(&memory));
    EXPECT_TRUE(connections.empty());  // nothing is made before Init
    ASSERT_TRUE(component.Init(&connection));
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0], &connection);

    EXPECT_TRUE(callArchive(component, VelmoraNative::MethodMakeZip, u"{\"zip\":1}"));
    EXPECT_FALSE(callArchive(component, VelmoraNative::MethodMakeUnZip, u"{\"unzip\":2}"));
    EXPECT_EQ(log.zips, std::vector<std::wstring>{L"{\"zip\":1}"});
    EXPECT_EQ(log.unzips, std::vector<std::wstring>{L"{\"unzip\":2}"});
    EXPECT_EQ(lastError(component), "fake: последняя ошибка");

    // A false answer hands the host an empty text, whatever the service left in the listing.
    std::u16string request = u"{\"list\":3}";
    // The second parameter starts as the number 9, so finding a text record there afterwards
    // proves that the component replaced it.
    tVariant params[2] = {hostsim::textValue(request), hostsim::int32Value(9)};
    tVariant result = hostsim::emptyValue();
    EXPECT_TRUE(component.CallAsFunc(VelmoraNative::MethodListZip, &result, params, 2));
    EXPECT_EQ(result.typeCode, VariantBool);
    EXPECT_EQ(result.value.bytes[0], 0);
    ASSERT_EQ(params[1].typeCode, VariantText);
    EXPECT_EQ(params[1].textLength, 0u);
    EXPECT_EQ(hostsim::fromHost(params[1].value.textValue), "");
    memory.release(reinterpret_cast<void**>(&params[1].value.textValue));
    EXPECT_EQ(log.lists, std::vector<std::wstring>{L"{\"list\":3}"});
}

TEST_F(ServiceFactoryTest, WithoutAServiceArchiveWorkIsRefused) {
    // The three ways to end up without a service: an empty factory, one that answers a null
    // pointer and one that throws. All must look the same to the host.
    const std::vector<std::pair<const char*, ArchiveServiceFactory>> cases = {
        {"no factory", nullptr},
        {"factory answers null", [](IAddInDefBaseEx*) { return std::unique_ptr<IPerformer>(); }},
        {"factory throws",
         [](IAddInDefBaseEx*) -> std::unique_ptr<IPerformer> {
             // Must not escape from Init, which is expected to answer true here as in the other
             // two cases.
             throw std::runtime_error("no service");
         }},
    };
    for (const auto& [label, factory] : cases) {
        SCOPED_TRACE(label);
        VelmoraNative component(L"Velmora", factory);
        ASSERT_TRUE(component.setMemManager(&memory));
        EXPECT_TRUE(component.Init(&connection));  // the connection is still acknowledged
        // The refusal is an ordinary false result: callArchive still requires CallAsFunc itself to
        // succeed and to leave a boolean record.
        EXPECT_FALSE(callArchive(component, VelmoraNative::MethodMakeZip, u"{}"));
        EXPECT_FALSE(callArchive(component, VelmoraNative::MethodMakeUnZip, u"{}"));
        EXPECT_EQ(lastError(component), "The component is not initialised");
    }
}

}  // namespace
