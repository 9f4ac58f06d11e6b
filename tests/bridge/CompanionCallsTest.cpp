// The companion calls of PerformerAndroid against a stand-in companion with methods that return,
// throw and return null.

#include "PerformerAndroid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "HostSimulator.h"
#include "JavaVmSupport.h"

using bridgetest::JavaVmTest;
using bridgetest::takeLogLines;
using bridgetest::TrackJni;
using testing::IsEmpty;

namespace {

// Two separate units rather than one emoji in a literal, because a 32-bit wchar_t would hold
// U+1F600 as a single unit and the surrogate path would go untested.
const std::wstring kSmileSurrogates{0xD83D, 0xDE00};

class CompanionCalls : public JavaVmTest {
  protected:
    // The helper has to be on the connection before the performer is built from it. The log is
    // emptied last, so that a test which reads it sees its own calls and not the construction.
    void SetUp() override {
        JavaVmTest::SetUp();
        connection.setAndroidHelper(&helper);
        performer.emplace(&connection);
        takeLogLines();
    }
    // Destroying the performer before the base class runs its checks lets an exception or VM
    // warning from that destruction still count against this test.
    void TearDown() override {
        performer.reset();
        JavaVmTest::TearDown();
    }

    // Runs `call` and checks what every companion call must leave behind: no exception pending
    // and no local reference of its own making.
    template <typename Call>
    auto tracked(Call&& call) {
        // Creating the tracker empties the shared trace, so the snapshot holds just this call. It
        // notices the references made by the hooked functions: new strings, byte arrays, objects
        // and results of object methods.
        const TrackJni track;
        auto result = call(*performer);
        const bridgetest::JniTrace trace = track.snapshot();
        EXPECT_THAT(trace.liveLocals, IsEmpty()) << "local references left behind";
        bridgetest::expectNoException(bridgetest::currentEnv(), "the companion call");
        return result;
    }

    // Members are destroyed in reverse order, so the helper, whose address the connection was
    // given, outlives both the connection and the performer.
    bridgetest::TestHostHelper helper{{bridgetest::methodsJar(), bridgetest::activityJar()}};
    hostsim::Connection connection;
    // Optional because the fixture's members are constructed before SetUp runs, when the
    // connection does not have its helper yet.
    std::optional<PerformerAndroid> performer;
};

struct BoolCase {
    const char* name;
    std::function<bool(PerformerAndroid&)> call;
    bool expected;
};

// Failures give false just like a method that returns false, so the rows for a throwing, missing
// or mismatched method rely on the checks in tracked for the rest. The flag rows send the same
// text with both flag values, so a flag that was dropped or fixed would fail one of them.
const std::vector<BoolCase> kBoolCases = {
    {"returns true", [](PerformerAndroid& p) { return p.CallJniBoolMethod("yes"); }, true},
    {"returns false", [](PerformerAndroid& p) { return p.CallJniBoolMethod("no"); }, false},
    {"throws", [](PerformerAndroid& p) { return p.CallJniBoolMethod("boolFails"); }, false},
    {"missing", [](PerformerAndroid& p) { return p.CallJniBoolMethod("absent"); }, false},
    {"other signature", [](PerformerAndroid& p) { return p.CallJniBoolMethod("answer"); }, false},
    {"text arrives",
     [](PerformerAndroid& p) {
         return p.CallJniBoolMethod("isExpected", L"Größe " + kSmileSurrogates);
     },
     true},
    {"other text", [](PerformerAndroid& p) { return p.CallJniBoolMethod("isExpected", L"x"); },
     false},
    {"text method throws",
     [](PerformerAndroid& p) { return p.CallJniBoolMethod("textFails", L"boom"); }, false},
    {"text method missing",
     [](PerformerAndroid& p) { return p.CallJniBoolMethod("yes", L"no such overload"); }, false},
    {"flag true", [](PerformerAndroid& p) { return p.CallJniBoolMethod("flagFor", L"flag", true); },
     true},
    {"flag false",
     [](PerformerAndroid& p) { return p.CallJniBoolMethod("flagFor", L"flag", false); }, false},
    {"two texts in order",
     [](PerformerAndroid& p) {
         // The explicit std::wstring matters: a bare wide literal is a pointer, and its built-in
         // conversion to bool ranks above the conversion to a string class, so an overload with a
         // flag would win.
         return p.CallJniBoolMethod("inOrder", std::wstring(L"first"), std::wstring(L"second"));
     },
     true},
    {"two texts swapped",
     [](PerformerAndroid& p) {
         return p.CallJniBoolMethod("inOrder", std::wstring(L"second"), std::wstring(L"first"));
     },
     false},
};

TEST_F(CompanionCalls, BoolMethods) {
    for (const BoolCase& c : kBoolCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tracked(c.call), c.expected);
    }
}

TEST_F(CompanionCalls, IntMethods) {
    EXPECT_EQ(tracked([](PerformerAndroid& p) { return p.CallJniIntMethod("answer"); }), 42);
    EXPECT_EQ(tracked([](PerformerAndroid& p) { return p.CallJniIntMethod("negative"); }), -7);
    EXPECT_EQ(tracked([](PerformerAndroid& p) { return p.CallJniIntMethod("absent"); }), 0);
    EXPECT_EQ(tracked([](PerformerAndroid& p) { return p.CallJniIntMethod("yes"); }), 0);
    // A throwing method gives whatever JNI returned; what matters is that nothing is pending.
    tracked([](PerformerAndroid& p) { return p.CallJniIntMethod("intFails"); });
}

struct StringCase {
    const char* method;
    std::wstring expected;
};

// Null, an exception, an unknown name and a wrong signature all collapse into the empty string, so
// a caller cannot tell them from a method that really returned empty text.
TEST_F(CompanionCalls, StringMethods) {
    const StringCase cases[] = {
        {"greeting", L"Grüße " + kSmileSurrogates},
        {"empty", L""},
        {"nothing", L""},  // returns null
        {"stringFails", L""},
        {"absent", L""},
        {"answer", L""},  // ()I, not a string method
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(tracked([&](PerformerAndroid& p) { return p.CallJniStringMethod(c.method); }),
                  c.expected);
    }
}

TEST_F(CompanionCalls, LogTheNameVerbatimThenTheEnvironmentOfEachStep) {
    // No method has this name, so the call fails after logging it. The percent signs would be
    // altered or read stray arguments if the name were used as a format string instead of as an
    // argument.
    EXPECT_FALSE(performer->CallJniBoolMethod("%s%n", L"text"));
    const std::vector<std::string> lines = takeLogLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "%s%n");
    // The call's own environment, then the text conversion's.
    EXPECT_EQ(lines[1], "getJniEnv()");
    EXPECT_EQ(lines[3], "getJniEnv()");
    // Each getJniEnv call logs a second line about the environment, and both calls run on the same
    // thread, so the two lines must be equal.
    EXPECT_EQ(lines[2], lines[4]);
}

// A native thread has no Java frame whose return would free local references, so a leak of one per
// call would pile up over the 100 rounds. The thread is not attached by the test, which leaves
// that to the bridge.
TEST_F(CompanionCalls, WorkOnANativeThreadThatNeverReturnsToJava) {
    bool yes = false;
    std::wstring greeting;
    std::size_t leftLocals = 1;
    std::thread host([&] {
        // Tracking is counted per thread, so the tracker must be created on the thread that makes
        // the calls.
        const TrackJni track;
        for (int i = 0; i < 100; ++i) {
            yes = performer->CallJniBoolMethod("isExpected", L"Größe " + kSmileSurrogates);
            greeting = performer->CallJniStringMethod("greeting");
        }
        leftLocals = track.snapshot().liveLocals.size();
    });
    // The join comes before the results are read, since they are plain variables written by the
    // other thread. leftLocals starts at 1 so that a value never stored cannot pass as zero.
    host.join();
    EXPECT_TRUE(yes);
    EXPECT_EQ(greeting, L"Grüße " + kSmileSurrogates);
    EXPECT_EQ(leftLocals, 0u);
}

TEST(CompanionCallsWithoutCompanion, AnswerEmptyWithoutCallingJava) {
    hostsim::Connection connection;  // offers no Android helper
    PerformerAndroid performer(&connection);
    // Tracking starts after the performer exists, so the empty call list speaks for the calls
    // below and not for the constructor. It covers the functions that are hooked.
    const TrackJni track;
    EXPECT_FALSE(performer.CallJniBoolMethod("yes"));
    EXPECT_FALSE(performer.CallJniBoolMethod("isExpected", L"text"));
    EXPECT_FALSE(performer.CallJniBoolMethod("flagFor", L"flag", true));
    EXPECT_FALSE(performer.CallJniBoolMethod("inOrder", std::wstring(L"a"), std::wstring(L"b")));
    EXPECT_EQ(performer.CallJniIntMethod("answer"), 0);
    EXPECT_EQ(performer.CallJniStringMethod("greeting"), L"");
    EXPECT_THAT(track.snapshot().calls, IsEmpty());
}

}  // namespace
