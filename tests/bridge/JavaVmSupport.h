#pragma once

// One Java virtual machine per test process, created with -Xcheck:jni, and what the bridge tests
// observe through it: the VM's own messages (a JNI warning is a test failure), the Android log
// lines the add-in writes, the JNI references the code under test creates and deletes, and a host
// Android helper that loads classes through its own class loader.

#include <jni.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AndroidHostHelper.h"
#include "HostTypes.h"

namespace bridgetest {

JavaVM* javaVm();
JNIEnv* currentEnv();  // the calling thread's environment; the thread must be attached

// Creates the VM in SetUp (and runs `afterStart` on the main thread), checks at TearDown that the
// VM printed nothing.
class JavaVmEnvironment : public testing::Environment {
  public:
    explicit JavaVmEnvironment(std::function<void(JavaVM*, JNIEnv*)> afterStart)
        : afterStart_(std::move(afterStart)) {}
    void SetUp() override;
    void TearDown() override;

  private:
    std::function<void(JavaVM*, JNIEnv*)> afterStart_;
};

// What the VM wrote through its vfprintf hook (-Xcheck:jni warnings among it) since the last call,
// without the prefix lines of ExceptionDescribe.
std::string takeVmMessages();

// Lines that reached __android_log_vprint, with tag and priority checked: every line must carry
// the tag "Velmora" and priority INFO, anything else is recorded as a failure line.
std::vector<std::string> takeLogLines();

// Tests whose TearDown fails on any VM message and leaves no Java exception pending.
class JavaVmTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Fails the test (and clears it) when a Java exception is pending after a call of the test's own.
void expectNoException(JNIEnv* env, const char* what);

// JNI references made on threads that track, through a hooked JNI function table.
struct JniTrace {
    std::vector<std::string> calls;  // function names in call order ("NewGlobalRef", ...)
    std::set<jobject> liveLocals;    // made by NewString/NewObject/CallObjectMethod/NewByteArray
    std::set<jobject> liveGlobals;   // made by NewGlobalRef and not deleted yet
    std::vector<jobject> deletedLocals;
    std::vector<jobject> deletedGlobals;
    std::vector<jobjectRefType> showTargetKinds;  // kind of reference each void call targeted
};

// While alive, JNI calls of the constructing thread are recorded (except inside the test helper).
class TrackJni {
  public:
    TrackJni();
    TrackJni(const TrackJni&) = delete;
    TrackJni& operator=(const TrackJni&) = delete;
    ~TrackJni();
    JniTrace snapshot() const;
};

// Java helpers for the tests' own JNI work; each checks for exceptions.
jobject newObject(JNIEnv* env, jclass cls, const char* signature, ...);
jstring javaString(JNIEnv* env, const std::u16string& text);
std::u16string javaText(JNIEnv* env, jstring text);
std::int32_t liveJavaThreads(JNIEnv* env);
bool isDaemonThread(JNIEnv* env);  // the calling thread, as Java sees it

// Jars the build made; paths are compiled in.
std::string companionJar();  // the shipped companion
std::string activityJar();   // the stand-in android.app.Activity
std::string throwingJar();   // a companion whose constructor throws
std::string methodsJar();    // a companion with methods to call by name

// The host's Android helper: loadClass goes through a URLClassLoader of its own over `jars` (none
// of them is on the class path, so a class outside them really is missing); getActivity returns a
// new stand-in activity from the same loader.
class TestHostHelper final : public AndroidHostHelper {
  public:
    explicit TestHostHelper(const std::vector<std::string>& jars);
    TestHostHelper(const TestHostHelper&) = delete;
    TestHostHelper& operator=(const TestHostHelper&) = delete;
    ~TestHostHelper();

    jobject getActivity() override;
    jclass loadClass(const HostChar* dottedName) override;

    // A class of the helper's loader as a local reference of the caller (null when missing).
    jclass findClass(JNIEnv* env, const std::string& dottedName);

    std::vector<std::string> loadedNames;  // names loadClass was asked for, in order
    std::vector<jobject> handedOut;        // every local reference given to the add-in
    int activityCalls = 0;

  private:
    jobject loader_ = nullptr;  // global reference
};

}  // namespace bridgetest
