// The add-in as the Android runtime and the host see it: the VM loads the library with
// System.load (running JNI_OnLoad), the host simulator opens the same library and drives Init.

#include <jni.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HostSimulator.h"
#include "JavaVmSupport.h"
#include "ScratchFiles.h"

using bridgetest::JavaVmTest;
using bridgetest::takeLogLines;
using bridgetest::TestHostHelper;
using bridgetest::TrackJni;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// Filled once, when the environment loads the library, and read by the SystemLoadRunsJniOnLoad
// test. The lines have to be saved here because taking them empties the log.
std::vector<std::string> gLinesOfLoad;

void loadAddInIntoVm(JavaVM* /*vm*/, JNIEnv* env) {
    jclass system = env->FindClass("java/lang/System");
    ASSERT_NE(system, nullptr);
    const jmethodID load = env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V");
    ASSERT_NE(load, nullptr);
    jstring path = env->NewStringUTF(hostsim::AddInLibrary::defaultPath().c_str());
    ASSERT_NE(path, nullptr);
    // Drops whatever was logged earlier, so that the lines kept below come from System.load alone.
    takeLogLines();
    env->CallStaticVoidMethod(system, load, path);
    // Checked straight after the call, because most JNI functions may not be used while a Java
    // exception is pending.
    bridgetest::expectNoException(env, "System.load");
    gLinesOfLoad = takeLogLines();
    env->DeleteLocalRef(path);
    env->DeleteLocalRef(system);
}

// Registered while globals are initialised, before the tests run, so its set-up, which loads the
// add-in, precedes them all. GoogleTest takes ownership of the environment and deletes it.
testing::Environment* const gVmEnvironment =
    testing::AddGlobalTestEnvironment(new bridgetest::JavaVmEnvironment(loadAddInIntoVm));

// Builds the two lines expected whenever the add-in fetches its JNIEnv. The pointer differs from
// thread to thread, so this must run on the thread that made the call. Only its low 32 bits are
// printed: 0x7F1234ABCDEF appears as 34ABCDEF.
std::vector<std::string> envLinesOfThisThread() {
    char line[64];
    std::snprintf(
        line, sizeof line, "GetEnv(), env = %08X",
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(bridgetest::currentEnv())));
    return {"getJniEnv()", line};
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Reads a counter from the class as the helper finds it. A missing class or field gives -1, which
// never equals the 0 or 1 the caller expects, in addition to the failure recorded here.
jint staticInt(JNIEnv* env, TestHostHelper& helper, const char* field) {
    jclass companion = helper.findClass(env, "com.orvik.VelmoraPackage.VelmoraClass");
    EXPECT_NE(companion, nullptr);
    if (companion == nullptr) {
        return -1;
    }
    const jfieldID id = env->GetStaticFieldID(companion, field, "I");
    EXPECT_NE(id, nullptr);
    const jint value = id != nullptr ? env->GetStaticIntField(companion, id) : -1;
    bridgetest::expectNoException(env, field);
    env->DeleteLocalRef(companion);
    return value;
}

TEST(AddInOnVm, SystemLoadRunsJniOnLoad) {
    EXPECT_THAT(gLinesOfLoad, ElementsAre("JNI_OnLoad()"));
}

// None leaves the connection without a helper; Missing supplies a helper whose jars lack the
// class. They differ in whether the class is asked for at all, and in both cases no Java call may
// follow.
enum class Companion { None, Missing, Shipped, WithMethods, Throwing };

struct ConstructionCase {
    const char* name;
    Companion companion;
    bool completes;           // the instance exists and show was called
    bool constructorThrows;   // "Exception" after "Got locobj"
    const char* showCounter;  // a static int of the stand-in counting show calls, or null
};

const ConstructionCase kConstructionCases[] = {
    {"no helper", Companion::None, false, false, nullptr},
    {"no class", Companion::Missing, false, false, nullptr},
    {"shipped companion", Companion::Shipped, true, false, nullptr},
    {"companion with methods", Companion::WithMethods, true, false, "showCalls"},
    {"throwing constructor", Companion::Throwing, false, true, "showCalls"},
};

// GoogleTest finds this by argument type and uses it to describe the parameter; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const ConstructionCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> jarsFor(Companion companion) {
    switch (companion) {
        case Companion::Shipped:
            return {bridgetest::companionJar(), bridgetest::activityJar()};
        case Companion::WithMethods:
            return {bridgetest::methodsJar(), bridgetest::activityJar()};
        case Companion::Throwing:
            return {bridgetest::throwingJar(), bridgetest::activityJar()};
        // Covers None and Missing. For None the helper is still built but never given to the
        // connection.
        default:
            return {bridgetest::activityJar()};
    }
}

class Construction : public JavaVmTest, public testing::WithParamInterface<ConstructionCase> {};

TEST_P(Construction, LogsCallsAndReferences) {
    const ConstructionCase& c = GetParam();
    JNIEnv* env = bridgetest::currentEnv();
    TestHostHelper helper(jarsFor(c.companion));
    hostsim::AddInLibrary library;
    hostsim::MemoryManager memory;
    hostsim::Connection connection;
    if (c.companion != Companion::None) {
        connection.setAndroidHelper(&helper);
    }
    // Optional so that the test can destroy the component halfway through and trace that step on
    // its own. It is declared after the helper, the manager and the connection, so an early return
    // from a failed assertion also destroys it before them.
    std::optional<hostsim::Component> component;
    component.emplace(library);

    bridgetest::JniTrace afterInit;
    {
        const TrackJni track;
        ASSERT_TRUE(component->init(&connection));
        // Taken before the component does anything else, so the live references are those that
        // Init left behind.
        afterInit = track.snapshot();
    }
    const std::vector<std::string> initLines = takeLogLines();

    // Both requests are made in every case, even when the host has no helper to offer.
    ASSERT_EQ(connection.requests().size(), 2u);
    EXPECT_EQ(connection.requests()[0].operation, "prepareConnection");
    EXPECT_EQ(connection.requests()[0].argument, 10);
    EXPECT_EQ(connection.requests()[1].operation, "queryHostInterface");
    EXPECT_EQ(connection.requests()[1].argument, 2);

    if (c.companion == Companion::None || c.companion == Companion::Missing) {
        EXPECT_THAT(initLines, IsEmpty());
        EXPECT_THAT(afterInit.calls, IsEmpty()) << "no Java call without a companion class";
        EXPECT_EQ(helper.activityCalls, 0);
        EXPECT_THAT(helper.loadedNames,
                    c.companion == Companion::None
                        ? std::vector<std::string>{}
                        : std::vector<std::string>{"com.orvik.VelmoraPackage.VelmoraClass"});
    } else {
        std::vector<std::string> expected = concat(
            {{"Got class"}, envLinesOfThisThread(), {"Got activity", "Got init", "Got locobj"}});
        // The last line tells the outcomes apart: the constructor is reached in both, but "Show"
        // appears only if it returned normally.
        expected.push_back(c.constructorThrows ? "Exception" : "Show");
        EXPECT_THAT(initLines, ElementsAreArray(expected));
        EXPECT_THAT(helper.loadedNames, ElementsAre("com.orvik.VelmoraPackage.VelmoraClass"));
        EXPECT_EQ(helper.activityCalls, 1);
        // The class and the activity that the host handed out are both given back.
        for (jobject handed : helper.handedOut) {
            EXPECT_THAT(afterInit.deletedLocals, testing::Contains(handed));
        }
        EXPECT_THAT(afterInit.liveLocals, IsEmpty()) << "the new instance's local reference";
        // One of the two is the reference to the new instance. When the constructor throws there
        // is no instance to keep, and a single global reference remains.
        EXPECT_EQ(afterInit.liveGlobals.size(), c.completes ? 2u : 1u);
        // show runs once, on the instance's global reference, so after that reference exists.
        EXPECT_THAT(afterInit.showTargetKinds, c.completes
                                                   ? std::vector<jobjectRefType>{JNIGlobalRefType}
                                                   : std::vector<jobjectRefType>{});
    }
    if (c.showCounter != nullptr) {
        // Asks the Java class itself, independently of the trace. For the throwing constructor the
        // counter must stay 0. The call comes after the Init snapshot, so its own JNI calls do not
        // appear there.
        EXPECT_EQ(staticInt(env, helper, c.showCounter), c.completes ? 1 : 0);
    }

    // With or without a companion, the service works as the archive service.
    ASSERT_TRUE(component->setMemoryManager(&memory));
    // The request fails, but with an error of the service's own; the text "The component is not
    // initialised" would mean that Init had left the component without one.
    EXPECT_FALSE(component->makeZip("not json"));
    const std::string error = component->lastError();
    EXPECT_NE(error, "");
    EXPECT_NE(error, "The component is not initialised");
    // Discards what the failed request logged, so the check after the destruction sees only lines
    // from the destructor.
    takeLogLines();

    bridgetest::JniTrace afterDestroy;
    {
        const TrackJni track;
        component.reset();
        afterDestroy = track.snapshot();
    }
    // The destructor fetches the JNIEnv in all five cases, even when there is no global reference
    // to delete.
    EXPECT_THAT(takeLogLines(), ElementsAreArray(envLinesOfThisThread()));
    // Every global reference that Init made is deleted, each once.
    EXPECT_THAT(afterDestroy.deletedGlobals,
                testing::UnorderedElementsAreArray(afterInit.liveGlobals.begin(),
                                                   afterInit.liveGlobals.end()));
    // Nothing is called on the Java side.
    EXPECT_THAT(afterDestroy.calls, testing::Each(std::string("DeleteGlobalRef")));
}

INSTANTIATE_TEST_SUITE_P(Companions, Construction, testing::ValuesIn(kConstructionCases),
                         [](const testing::TestParamInfo<ConstructionCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (ch == ' ') {
                                     // Test names may not contain spaces, so "no helper" becomes
                                     // no_helper. The name is a copy, and the table's text stays
                                     // as it is.
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// The archive service's note on an entry it refuses reaches the platform log, one line of its
// own; the host still gets the record.
class ServiceLog : public JavaVmTest {};

TEST_F(ServiceLog, RefusedEntryIsLoggedWithItsReason) {
    const std::string dir = testsupport::freshFolder("ServiceLog");
    const auto made = testsupport::run(
        "python3 " +
        testsupport::quote(testsupport::sourceDir() + "/tests/archive/make_hostile.py") + " " +
        testsupport::quote(dir + "fixtures"));
    // Stops here if the script failed, since missing fixtures would make the cases below fail for
    // another reason than the one tested.
    ASSERT_EQ(made.status, 0) << made.output;
    hostsim::AddInLibrary library;
    hostsim::MemoryManager memory;
    hostsim::Connection connection;
    hostsim::Component component(library);
    ASSERT_TRUE(component.init(&connection));
    ASSERT_TRUE(component.setMemoryManager(&memory));
    const struct {
        const char* fixture;
        const char* line;
    } cases[] = {
        {"bzip2.zip", "Entry \"a.txt\" refused: compression method 12"},
        {"zipcrypto.zip", "Entry \"a.txt\" refused: encrypted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        takeLogLines();
        // The paths go into the JSON without escaping, so the scratch folder's name must contain
        // no quotes or backslashes.
        EXPECT_FALSE(component.makeUnZip("{\"PathFileZip\":\"" + dir + "fixtures/" + c.fixture +
                                         "\",\"Path\":\"" + dir + "out/\"}"));
        EXPECT_EQ(component.lastError(), "Fail to open zip file");
        // Exactly two lines in this order: first the reason for the entry, then the general
        // failure. The host's message above carries only the general part, so the log is where the
        // reason can be found.
        EXPECT_THAT(takeLogLines(),
                    ElementsAre(c.line, StartsWith("Fail to open zip file (452, ")));
    }
    // A refused archive must not even create its target folder, although the request named one.
    EXPECT_FALSE(testsupport::exists(dir + "out"));
    takeLogLines();
}

}  // namespace
