// getJniEnv, JNI_OnLoad/JNI_OnUnload and the attach helper, on the test VM and on fake VMs.

#include "JniEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <thread>

#include "BridgeUnitMain.h"
#include "JavaVmSupport.h"
#include "JniAttach.h"

using bridgetest::JavaVmTest;
using bridgetest::takeLogLines;
using testing::ElementsAre;

namespace {

// Formats the pointer the way the bridge's log line is expected to show it. The longest line,
// "AttachCurrentThreadAsDaemon(), env = " with eight digits, takes 45 characters, so the 80-byte
// buffer never truncates it.
std::string envLine(const char* path, JNIEnv* env) {
    char line[80];
    std::snprintf(line, sizeof line, "%s(), env = %08X", path,
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(env)));
    return line;
}

// Compares values recorded earlier instead of calling getJniEnv here: the record already holds the
// result of JNI_OnLoad, so by the time this runs the state before loading can no longer be
// observed.
TEST(JniLifecycle, BeforeJniOnLoadThereIsNoEnvironment) {
    EXPECT_EQ(bridgetest::gBeforeLoad.env, nullptr);
    EXPECT_THAT(bridgetest::gBeforeLoad.envLines, ElementsAre("getJniEnv()"));
    EXPECT_EQ(bridgetest::gBeforeLoad.onLoadResult, JNI_VERSION_1_6);
    EXPECT_THAT(bridgetest::gBeforeLoad.onLoadLines, ElementsAre("JNI_OnLoad()"));
}

class JniEnvironment : public JavaVmTest {};

TEST_F(JniEnvironment, AfterJniOnUnloadThereIsNoEnvironmentUntilTheNextLoad) {
    JNI_OnUnload(bridgetest::javaVm(), nullptr);
    EXPECT_THAT(takeLogLines(), testing::IsEmpty()) << "JNI_OnUnload writes no line";
    EXPECT_EQ(getJniEnv(), nullptr);
    EXPECT_THAT(takeLogLines(), ElementsAre("getJniEnv()"));

    // Puts the real VM back for the tests that follow, because the VM the bridge remembers
    // outlives this test. The log line written by the load is drained so that it can't turn up in
    // a later check.
    EXPECT_EQ(JNI_OnLoad(bridgetest::javaVm(), nullptr), JNI_VERSION_1_6);
    takeLogLines();
    EXPECT_EQ(getJniEnv(), bridgetest::currentEnv());
}

TEST_F(JniEnvironment, AnAttachedThreadGetsItsOwnEnvironmentEveryTime) {
    JNIEnv* const own = bridgetest::currentEnv();
    EXPECT_EQ(getJniEnv(), own);
    EXPECT_EQ(getJniEnv(), own);
    // GetEnv is logged twice because the second call asks the VM again rather than reusing a
    // remembered pointer.
    EXPECT_THAT(takeLogLines(), ElementsAre("getJniEnv()", envLine("GetEnv", own), "getJniEnv()",
                                            envLine("GetEnv", own)));
}

// A native thread that getJniEnv attached: attached as a daemon, then found by GetEnv, and
// detached when it ends, so the VM's live thread count returns to what it was.
TEST_F(JniEnvironment, AFreshThreadIsAttachedAsDaemonAndDetachedWhenItEnds) {
    JNIEnv* const mainEnv = bridgetest::currentEnv();
    const std::int32_t before = bridgetest::liveJavaThreads(mainEnv);

    // The two promises keep the native thread alive while the main thread counts. `attached` says
    // the thread's calls are done, and `measured` holds it back until `during` is taken; without
    // that wait it could end and detach first, and `during` could equal `before`.
    std::promise<void> attached;
    std::promise<void> measured;
    JNIEnv* first = nullptr;
    JNIEnv* second = nullptr;
    std::vector<std::string> lines;
    bool daemon = false;
    std::thread native([&] {
        first = getJniEnv();
        second = getJniEnv();
        lines = takeLogLines();
        // A failed attach must still reach set_value below, or the main thread would wait forever;
        // the null is reported after the join.
        if (first != nullptr) {
            daemon = bridgetest::isDaemonThread(first);
        }
        attached.set_value();
        measured.get_future().wait();
    });
    attached.get_future().wait();
    const std::int32_t during = bridgetest::liveJavaThreads(mainEnv);
    measured.set_value();
    native.join();
    const std::int32_t after = bridgetest::liveJavaThreads(mainEnv);

    // Fatal checks come after the join, since returning early with a joinable std::thread would
    // terminate the program.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_NE(first, mainEnv);
    EXPECT_THAT(lines, ElementsAre("getJniEnv()", envLine("AttachCurrentThreadAsDaemon", first),
                                   "getJniEnv()", envLine("GetEnv", first)));
    EXPECT_TRUE(daemon);
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(after, before);
}

// A thread the host attached itself is the host's to detach: a sentinel that outlives every other
// thread-local object of the thread checks that it is still attached when the thread ends.
std::atomic<int> gSentinelSawAttached{-1};

// The destructor runs at thread exit and asks the VM whether the thread is still attached, storing
// 1 or 0; -1 means it never ran. It then detaches the thread in the host's place, which is what
// brings the live thread count back to `before`.
struct HostAttachment {
    ~HostAttachment() {
        void* env = nullptr;
        const jint state = bridgetest::javaVm()->GetEnv(&env, JNI_VERSION_1_6);
        gSentinelSawAttached = state == JNI_OK ? 1 : 0;
        if (state == JNI_OK) {
            bridgetest::javaVm()->DetachCurrentThread();
        }
    }
};
thread_local HostAttachment tHostAttachment;

TEST_F(JniEnvironment, AThreadTheHostAttachedIsNeverDetachedByTheBridge) {
    JNIEnv* const mainEnv = bridgetest::currentEnv();
    const std::int32_t before = bridgetest::liveJavaThreads(mainEnv);
    gSentinelSawAttached = -1;
    JNIEnv* hostEnv = nullptr;
    JNIEnv* got = nullptr;
    std::vector<std::string> lines;
    std::thread host([&] {
        // Naming the variable sets it up in this thread before getJniEnv can create thread-local
        // objects of its own. Such objects are destroyed in reverse order, so the sentinel looks
        // at the attachment after the bridge's clean-up.
        static_cast<void>(&tHostAttachment);  // constructed first, destroyed last
        void* slot = nullptr;
        if (bridgetest::javaVm()->AttachCurrentThread(&slot, nullptr) != JNI_OK) {
            return;
        }
        hostEnv = static_cast<JNIEnv*>(slot);
        got = getJniEnv();
        lines = takeLogLines();
    });
    host.join();

    ASSERT_NE(hostEnv, nullptr);
    EXPECT_EQ(got, hostEnv);
    EXPECT_THAT(lines, ElementsAre("getJniEnv()", envLine("GetEnv", hostEnv)));
    EXPECT_EQ(gSentinelSawAttached.load(), 1);
    EXPECT_EQ(bridgetest::liveJavaThreads(mainEnv), before);
}

// ---- fake virtual machines for the answers a real one does not give on demand ----

struct FakeVmState {
    // The answer of GetEnv until an attach through the fake succeeds; JNI_OK here plays a thread
    // that somebody else attached already.
    jint getEnvWhenDetached;
    jint attachResult;
    JNIEnv* envToGive;
    // One flag for the whole fake VM, not one per thread, which is enough because a single native
    // thread asks for its environment in each case.
    bool attached = false;
    int attachCalls = 0;
    int detachCalls = 0;
    JavaVMAttachArgs seenArgs{};
};
// The fake functions find their state through this pointer, so it must be set before the bridge
// can call them and stay set until the native thread has been joined.
FakeVmState* gFake = nullptr;

jint JNICALL fakeGetEnv(JavaVM* /*vm*/, void** env, jint version) {
    if (version != JNI_VERSION_1_6) {
        return JNI_EVERSION;
    }
    if (gFake->attached) {
        *env = gFake->envToGive;
        return JNI_OK;
    }
    if (gFake->getEnvWhenDetached == JNI_OK) {
        *env = gFake->envToGive;
    }
    return gFake->getEnvWhenDetached;
}

jint JNICALL fakeAttachAsDaemon(JavaVM* /*vm*/, void** env, void* args) {
    ++gFake->attachCalls;
    // Copied by value, so the arguments can still be checked after the attaching thread and its
    // stack are gone.
    gFake->seenArgs = *static_cast<JavaVMAttachArgs*>(args);
    if (gFake->attachResult == JNI_OK) {
        *env = gFake->envToGive;
        gFake->attached = true;
    }
    return gFake->attachResult;
}

jint JNICALL fakeDetach(JavaVM* /*vm*/) {
    ++gFake->detachCalls;
    gFake->attached = false;
    return JNI_OK;
}

// One scripted VM and what getJniEnv must do with it. `env` is a plain number because the pointer
// made from it is only compared and printed, never followed. A detach is expected only where the
// bridge did the attaching itself.
struct FakeVmCase {
    const char* name;
    jint getEnvWhenDetached;
    jint attachResult;
    std::uintptr_t env;
    bool answersEnv;
    std::vector<std::string> lines;
    int attachCalls;
    int detachCallsAtExit;
};

const FakeVmCase kFakeVmCases[] = {
    {"version refused", JNI_EVERSION, JNI_OK, 0x1234, false, {"getJniEnv()"}, 0, 0},
    {"other GetEnv failure", JNI_ERR, JNI_OK, 0x1234, false, {"getJniEnv()"}, 0, 0},
    {"attach fails", JNI_EDETACHED, JNI_ERR, 0x1234, false, {"getJniEnv()"}, 1, 0},
    // Only the low 32 bits of a pointer are printed, padded to eight digits.
    {"attached, high bits dropped",
     JNI_EDETACHED,
     JNI_OK,
     0x7F12ABCD5678,
     true,
     {"getJniEnv()", "AttachCurrentThreadAsDaemon(), env = ABCD5678"},
     1,
     1},
    {"already attached, zero padded",
     JNI_OK,
     JNI_OK,
     0xABC0,
     true,
     {"getJniEnv()", "GetEnv(), env = 0000ABC0"},
     0,
     0},
};

// Runs getJniEnv on a new thread for each scripted VM. In the "high bits dropped" case GetEnv
// answers JNI_EDETACHED, the attach hands out 0x7F12ABCD5678, the log shows ABCD5678, and the
// thread's end brings one detach.
TEST_F(JniEnvironment, FakeVirtualMachines) {
    for (const FakeVmCase& c : kFakeVmCases) {
        SCOPED_TRACE(c.name);
        FakeVmState state{c.getEnvWhenDetached, c.attachResult, reinterpret_cast<JNIEnv*>(c.env)};
        // The entries not filled in below stay null, so a bridge that called another function of
        // the table would crash instead of passing unnoticed.
        JNIInvokeInterface_ table{};
        table.GetEnv = fakeGetEnv;
        table.AttachCurrentThreadAsDaemon = fakeAttachAsDaemon;
        table.DetachCurrentThread = fakeDetach;
        JavaVM fakeVm{};
        fakeVm.functions = &table;
        gFake = &state;
        EXPECT_EQ(JNI_OnLoad(&fakeVm, &state), JNI_VERSION_1_6);
        takeLogLines();

        // Starts as a value that no case hands out, so an expected null must really have come from
        // the call.
        JNIEnv* got = reinterpret_cast<JNIEnv*>(1);
        std::vector<std::string> lines;
        std::thread native([&] {
            got = getJniEnv();
            lines = takeLogLines();
        });
        native.join();  // the thread-exit guard has run

        // The bridge goes back to the real VM before gFake is cleared and before `state` and
        // `table` leave scope; in the other order it would still hold a VM whose functions follow
        // a null pointer.
        JNI_OnLoad(bridgetest::javaVm(), nullptr);
        gFake = nullptr;
        takeLogLines();
        EXPECT_EQ(got, c.answersEnv ? reinterpret_cast<JNIEnv*>(c.env) : nullptr);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(state.attachCalls, c.attachCalls);
        EXPECT_EQ(state.detachCalls, c.detachCallsAtExit);
        if (c.attachCalls > 0) {
            EXPECT_EQ(state.seenArgs.version, JNI_VERSION_1_6);
            EXPECT_EQ(state.seenArgs.name, nullptr);
            EXPECT_EQ(state.seenArgs.group, nullptr);
        }
    }
}

// The attach helper with the Android NDK's signature (JNIEnv** instead of void**).
struct NdkStyleVm {
    jint result;
    JNIEnv* env;
    void* seenArgs = nullptr;
    jint AttachCurrentThreadAsDaemon(JNIEnv** penv, void* args) {
        seenArgs = args;
        if (result == JNI_OK) {
            *penv = env;
        }
        return result;
    }
};

// The fake writes the environment only on success, so after JNI_ERR or JNI_ENOMEM the 0x9999 put
// in beforehand can only become null if the helper clears it.
TEST(JniAttach, TakesTheNdkSignatureWithoutCasts) {
    JavaVMAttachArgs args{};
    for (const jint result : {JNI_OK, JNI_ERR, JNI_ENOMEM}) {
        SCOPED_TRACE(result);
        NdkStyleVm vm{result, reinterpret_cast<JNIEnv*>(0x5000)};
        JNIEnv* env = reinterpret_cast<JNIEnv*>(0x9999);
        EXPECT_EQ(attachCurrentThreadAsDaemon(&vm, &env, &args), result);
        EXPECT_EQ(vm.seenArgs, &args);
        EXPECT_EQ(env, result == JNI_OK ? reinterpret_cast<JNIEnv*>(0x5000) : nullptr);
    }
}

}  // namespace
