// A host process may define functions of the same names as the add-in's exported ones. This
// executable exports such a str2wstr; the add-in must still reach its own when it turns its last
// error into text.

#include <gtest/gtest.h>

#include <string>

#include "HostSimulator.h"

namespace {
int gHostCalls = 0;
}  // namespace

// Same name and parameters as the add-in's exported UTF-8 conversion.
__attribute__((visibility("default"))) std::wstring str2wstr(const std::string&) {
    ++gHostCalls;
    return L"the host's str2wstr";
}

namespace {

TEST(OwnCallsTest, AnExecutablesSameNamedFunctionDoesNotReplaceTheAddInsCall) {
    hostsim::Host host;
    EXPECT_FALSE(host.component.makeZip("not a request"));
    const std::string message = host.component.lastError();
    EXPECT_EQ(gHostCalls, 0);
    EXPECT_NE(message, "the host's str2wstr");
    EXPECT_NE(message.find("parse error"), std::string::npos) << message;
}

}  // namespace
