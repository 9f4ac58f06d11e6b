/*
 * Starts a Java VM inside the test process and records what the bridge does with it. The
 * environment's SetUp creates the VM, puts hooks into its JNI function table and then runs the
 * start callback, so the callback already goes through the hooks. A hook forwards to the saved
 * table and, if the current thread is tracked and not paused, notes the call in one trace shared
 * by the threads. VM output and log lines collect in buffers with their own mutexes, which the
 * take functions empty. The host helper and its JNI utilities turn failures into C++ exceptions.
 */
#include "JavaVmSupport.h"

#include <android/log.h>
#include <jvmti.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace bridgetest {
namespace {

JavaVM* gVm = nullptr;

std::mutex gVmMessagesMutex;
std::string gVmMessages;

std::mutex gLogMutex;
std::vector<std::string> gLogLines;

// Formats in two passes: the first measures, the second writes. Measuring uses up a va_list, hence
// the copy. For "%d" with 42 the size is 2, and the second pass may write 3 bytes because the
// string keeps room for the terminator. A negative size gives empty text. The caller's args are
// used up afterwards.
__attribute__((format(printf, 1, 0))) std::string format(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

// HotSpot prints -Xcheck:jni warnings and its other console output through this hook.
__attribute__((format(printf, 2, 0))) jint JNICALL vmPrint(FILE* stream, const char* fmt,
                                                           va_list args) {
    // format consumes the list it gets, so it works on a copy and the untouched original goes to
    // vfprintf below.
    va_list copy;
    va_copy(copy, args);
    const std::string text = format(fmt, copy);
    va_end(copy);
    {
        const std::lock_guard<std::mutex> lock(gVmMessagesMutex);
        gVmMessages += text;
    }
    return std::vfprintf(stream, fmt, args);
}

// ---- JNI tracking through a hooked function table ----

std::mutex gTraceMutex;
JniTrace gTrace;
// A copy of the table taken before the hooks go in. The hooks read it without a lock, which works
// because it is written once, before they are installed.
JNINativeInterface_ gOriginal;
// Both are counters rather than flags so that scopes can nest, and thread-local so that work on
// other threads does not enter the trace unless they track too.
thread_local int tTracking = 0;
thread_local int tPaused = 0;

bool tracking() {
    return tTracking > 0 && tPaused == 0;
}

void recordCall(const char* name) {
    const std::lock_guard<std::mutex> lock(gTraceMutex);
    gTrace.calls.emplace_back(name);
}

void recordLocal(const char* name, jobject made) {
    const std::lock_guard<std::mutex> lock(gTraceMutex);
    gTrace.calls.emplace_back(name);
    if (made != nullptr) {
        gTrace.liveLocals.insert(made);
    }
}

// Forwards first, since the trace needs the new handle. A null result is listed as a call but not
// as a live reference.
jobject JNICALL hookNewGlobalRef(JNIEnv* env, jobject obj) {
    jobject made = gOriginal.NewGlobalRef(env, obj);
    if (tracking()) {
        const std::lock_guard<std::mutex> lock(gTraceMutex);
        gTrace.calls.emplace_back("NewGlobalRef");
        if (made != nullptr) {
            gTrace.liveGlobals.insert(made);
        }
    }
    return made;
}

void JNICALL hookDeleteGlobalRef(JNIEnv* env, jobject obj) {
    // The bookkeeping comes before the real delete: once the handle is free, the VM may give the
    // same value to another thread, and a late erase would remove that new entry.
    if (tracking()) {
        const std::lock_guard<std::mutex> lock(gTraceMutex);
        gTrace.calls.emplace_back("DeleteGlobalRef");
        gTrace.liveGlobals.erase(obj);
        gTrace.deletedGlobals.push_back(obj);
    }
    gOriginal.DeleteGlobalRef(env, obj);
}

void JNICALL hookDeleteLocalRef(JNIEnv* env, jobject obj) {
    if (tracking()) {
        const std::lock_guard<std::mutex> lock(gTraceMutex);
        gTrace.calls.emplace_back("DeleteLocalRef");
        // Erasing does nothing for a reference made before tracking began or while it was paused,
        // but deletedLocals still lists it, so the deletion stays visible.
        gTrace.liveLocals.erase(obj);
        gTrace.deletedLocals.push_back(obj);
    }
    gOriginal.DeleteLocalRef(env, obj);
}

jstring JNICALL hookNewString(JNIEnv* env, const jchar* units, jsize length) {
    jstring made = gOriginal.NewString(env, units, length);
    if (tracking()) {
        recordLocal("NewString", made);
    }
    return made;
}

jbyteArray JNICALL hookNewByteArray(JNIEnv* env, jsize length) {
    jbyteArray made = gOriginal.NewByteArray(env, length);
    if (tracking()) {
        recordLocal("NewByteArray", made);
    }
    return made;
}

// The C++ wrapper NewObject in jni.h forwards to the V form, so this one hook sees both spellings.
// The same goes for the two Call hooks below, and the trace uses the name without the V.
jobject JNICALL hookNewObjectV(JNIEnv* env, jclass cls, jmethodID method, va_list args) {
    jobject made = gOriginal.NewObjectV(env, cls, method, args);
    if (tracking()) {
        recordLocal("NewObject", made);
    }
    return made;
}

jobject JNICALL hookCallObjectMethodV(JNIEnv* env, jobject obj, jmethodID method, va_list args) {
    jobject made = gOriginal.CallObjectMethodV(env, obj, method, args);
    if (tracking()) {
        recordLocal("CallObjectMethod", made);
    }
    return made;
}

void JNICALL hookCallVoidMethodV(JNIEnv* env, jobject obj, jmethodID method, va_list args) {
    if (tracking()) {
        // Asks through the saved table, before the call, whether the target is a local or a global
        // reference. The lock ends with this block: the Java method may come back into native code
        // and reach a hook, and the mutex is not recursive.
        const jobjectRefType kind = gOriginal.GetObjectRefType(env, obj);
        const std::lock_guard<std::mutex> lock(gTraceMutex);
        gTrace.calls.emplace_back("CallVoidMethod");
        gTrace.showTargetKinds.push_back(kind);
    }
    gOriginal.CallVoidMethodV(env, obj, method, args);
}

jmethodID JNICALL hookGetMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    // Recorded before the lookup, so a search for a method that does not exist counts as well.
    if (tracking()) {
        recordCall("GetMethodID");
    }
    return gOriginal.GetMethodID(env, cls, name, sig);
}

void installJniHooks(JavaVM* vm) {
    jvmtiEnv* jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) {
        throw std::runtime_error("no JVMTI environment");
    }
    jniNativeInterface* table = nullptr;
    if (jvmti->GetJNIFunctionTable(&table) != JVMTI_ERROR_NONE) {
        throw std::runtime_error("GetJNIFunctionTable failed");
    }
    // Must happen before the entries are replaced; otherwise the hooks would forward to themselves
    // without end.
    gOriginal = *table;
    table->NewGlobalRef = hookNewGlobalRef;
    table->DeleteGlobalRef = hookDeleteGlobalRef;
    table->DeleteLocalRef = hookDeleteLocalRef;
    table->NewString = hookNewString;
    table->NewByteArray = hookNewByteArray;
    table->NewObjectV = hookNewObjectV;
    table->CallObjectMethodV = hookCallObjectMethodV;
    table->CallVoidMethodV = hookCallVoidMethodV;
    table->GetMethodID = hookGetMethodID;
    // The VM copies the table it is given, so the one allocated by GetJNIFunctionTable can be
    // freed right away. The result is kept and checked afterwards, so the memory is released on
    // failure too.
    const jvmtiError set = jvmti->SetJNIFunctionTable(table);
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
    if (set != JVMTI_ERROR_NONE) {
        throw std::runtime_error("SetJNIFunctionTable failed");
    }
}

// Pauses tracking while the host helper does the host's own JNI work.
class PauseTracking {
  public:
    // Counting allows nesting: loadClass pauses, then calls findClass, which pauses again, so the
    // counter goes 0, 1, 2, 1, 0 and tracking resumes only at the outer end.
    PauseTracking() { ++tPaused; }
    PauseTracking(const PauseTracking&) = delete;
    PauseTracking& operator=(const PauseTracking&) = delete;
    ~PauseTracking() { --tPaused; }
};

// Looks for a Java exception first, because it explains a null result better than the bare
// failure, and clears it so that later JNI calls remain possible. Callers pass true for ok when
// the result itself cannot show an error; that also gives -Xcheck:jni the exception check it
// expects after a call.
void require(JNIEnv* env, bool ok, const char* what) {
    if (env->ExceptionCheck() == JNI_TRUE) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        throw std::runtime_error(std::string("Java exception in ") + what);
    }
    if (!ok) {
        throw std::runtime_error(std::string("JNI failure in ") + what);
    }
}

}  // namespace

JavaVM* javaVm() {
    return gVm;
}

// Does not attach the thread. It throws both before the VM exists and on a thread that nobody has
// attached.
JNIEnv* currentEnv() {
    void* env = nullptr;
    if (gVm == nullptr || gVm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) {
        throw std::runtime_error("thread not attached to the test VM");
    }
    return static_cast<JNIEnv*>(env);
}

void JavaVmEnvironment::SetUp() {
    // The option strings are named variables because optionString is a non-const pointer, and they
    // must live until JNI_CreateJavaVM returns.
    std::string noClassPath = "-Djava.class.path=";
    std::string checkJni = "-Xcheck:jni";
    std::string vfprintfName = "vfprintf";
    JavaVMOption options[3] = {};
    options[0].optionString = checkJni.data();
    options[1].optionString = vfprintfName.data();
    // The vfprintf option carries its function pointer in extraInfo; this is how the VM's warnings
    // reach gVmMessages.
    options[1].extraInfo = reinterpret_cast<void*>(&vmPrint);
    options[2].optionString = noClassPath.data();
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 3;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    void* envSlot = nullptr;
    const jint created = JNI_CreateJavaVM(&gVm, &envSlot, &args);
    // A failed creation leaves SetUp here, before the hooks or the callback could use a VM that
    // does not exist.
    ASSERT_EQ(created, JNI_OK) << "JNI_CreateJavaVM";
    env = static_cast<JNIEnv*>(envSlot);
    installJniHooks(gVm);
    if (afterStart_) {
        afterStart_(gVm, env);
    }
}

// Catches what the VM printed after the last test had made its own check.
void JavaVmEnvironment::TearDown() {
    EXPECT_EQ(takeVmMessages(), "") << "the VM reported problems";
}

std::string takeVmMessages() {
    std::string messages;
    {
        const std::lock_guard<std::mutex> lock(gVmMessagesMutex);
        // Taking the text out in one exchange empties the buffer and lets the clean-up below run
        // without the lock, so VM threads can go on printing.
        messages = std::exchange(gVmMessages, std::string());
    }
    // ExceptionDescribe prints its prefix through the hook too (the stack trace itself goes to
    // System.err); reporting an exception is what the bridge is meant to do.
    const std::string prefix = "Exception in thread \"";
    for (std::size_t at = messages.find(prefix); at != std::string::npos;
         at = messages.find(prefix, at)) {
        // With the prefix at 0 and a thread named main, the name starts at 21 and its closing
        // quote is at 25, so 27 characters go, the space included. The search then continues from
        // the same position, where the rest has moved up. A prefix without a closing quote stays
        // and is reported.
        const std::size_t nameEnd = messages.find("\" ", at + prefix.size());
        if (nameEnd == std::string::npos) {
            break;
        }
        messages.erase(at, nameEnd + 2 - at);
    }
    return messages;
}

std::vector<std::string> takeLogLines() {
    const std::lock_guard<std::mutex> lock(gLogMutex);
    return std::exchange(gLogLines, {});
}

// Old log lines are dropped silently, but old VM messages fail the test, so that output from
// between tests is not lost.
void JavaVmTest::SetUp() {
    takeLogLines();
    EXPECT_EQ(takeVmMessages(), "") << "VM messages before the test";
}

void JavaVmTest::TearDown() {
    // Clears a pending exception before the next test starts on this thread. It runs before the
    // message check, which then also covers anything printed while describing the exception.
    expectNoException(currentEnv(), "the test");
    EXPECT_EQ(takeVmMessages(), "") << "the VM reported problems";
}

void expectNoException(JNIEnv* env, const char* what) {
    if (env->ExceptionCheck() == JNI_TRUE) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "Java exception left pending after " << what;
    }
}

// Resets the trace for all threads but turns tracking on just for the calling one. A second
// tracker therefore wipes what an earlier one has gathered so far.
TrackJni::TrackJni() {
    {
        const std::lock_guard<std::mutex> lock(gTraceMutex);
        gTrace = JniTrace{};
    }
    ++tTracking;
}

TrackJni::~TrackJni() {
    --tTracking;
}

// Returns a copy made under the lock, so the caller can examine it while hooks keep recording.
JniTrace TrackJni::snapshot() const {
    const std::lock_guard<std::mutex> lock(gTraceMutex);
    return gTrace;
}

jobject newObject(JNIEnv* env, jclass cls, const char* signature, ...) {
    const jmethodID constructor = env->GetMethodID(cls, "<init>", signature);
    require(env, constructor != nullptr, signature);
    va_list args;
    va_start(args, signature);
    jobject made = env->NewObjectV(cls, constructor, args);
    // Ends the argument list before require, which may throw and would otherwise skip va_end.
    va_end(args);
    require(env, made != nullptr, signature);
    return made;
}

jstring javaString(JNIEnv* env, const std::u16string& text) {
    static_assert(sizeof(jchar) == sizeof(char16_t), "16-bit units");
    // jchar and char16_t are distinct types of equal size, so the units are copied instead of
    // casting the pointer. An empty vector may have a null data pointer, so NewString then gets
    // the address of a dummy unit with length 0.
    const std::vector<jchar> units(text.begin(), text.end());
    static const jchar kNone = 0;
    jstring made =
        env->NewString(units.empty() ? &kNone : units.data(), static_cast<jsize>(units.size()));
    require(env, made != nullptr, "NewString");
    return made;
}

// Copies by length and not up to a terminator, so zeros and lone surrogates survive. The text must
// not be null.
std::u16string javaText(JNIEnv* env, jstring text) {
    const jsize length = env->GetStringLength(text);
    std::vector<jchar> units(static_cast<std::size_t>(length));
    env->GetStringRegion(text, 0, length, units.data());
    require(env, true, "GetStringRegion");
    return std::u16string(units.begin(), units.end());
}

// Asks Java's own thread bean, whose count includes daemon threads. Tracking is paused so that a
// test can call this without adding to its trace.
std::int32_t liveJavaThreads(JNIEnv* env) {
    const PauseTracking pause;
    jclass factory = env->FindClass("java/lang/management/ManagementFactory");
    require(env, factory != nullptr, "ManagementFactory");
    const jmethodID getBean =
        env->GetStaticMethodID(factory, "getThreadMXBean", "()Ljava/lang/management/ThreadMXBean;");
    require(env, getBean != nullptr, "getThreadMXBean");
    jobject bean = env->CallStaticObjectMethod(factory, getBean);
    require(env, bean != nullptr, "getThreadMXBean()");
    jclass beanClass = env->FindClass("java/lang/management/ThreadMXBean");
    require(env, beanClass != nullptr, "ThreadMXBean");
    const jmethodID count = env->GetMethodID(beanClass, "getThreadCount", "()I");
    require(env, count != nullptr, "getThreadCount");
    const jint threads = env->CallIntMethod(bean, count);
    require(env, true, "getThreadCount()");
    env->DeleteLocalRef(beanClass);
    env->DeleteLocalRef(bean);
    env->DeleteLocalRef(factory);
    return threads;
}

bool isDaemonThread(JNIEnv* env) {
    const PauseTracking pause;
    jclass threadClass = env->FindClass("java/lang/Thread");
    require(env, threadClass != nullptr, "Thread");
    const jmethodID current =
        env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
    require(env, current != nullptr, "currentThread");
    jobject self = env->CallStaticObjectMethod(threadClass, current);
    require(env, self != nullptr, "currentThread()");
    const jmethodID isDaemon = env->GetMethodID(threadClass, "isDaemon", "()Z");
    require(env, isDaemon != nullptr, "isDaemon");
    const bool daemon = env->CallBooleanMethod(self, isDaemon) == JNI_TRUE;
    // The value read above means nothing if the call threw, so the exception check has to come
    // before it is returned.
    require(env, true, "isDaemon()");
    env->DeleteLocalRef(self);
    env->DeleteLocalRef(threadClass);
    return daemon;
}

std::string companionJar() {
    return VELMORA_COMPANION_JAR;
}
std::string activityJar() {
    return VELMORA_TEST_ACTIVITY_JAR;
}
std::string throwingJar() {
    return VELMORA_TEST_THROWING_JAR;
}
std::string methodsJar() {
    return VELMORA_TEST_METHODS_JAR;
}

// Builds a class loader over the given jars. Each path goes through File, URI and URL, because
// toURI escapes characters that a URL cannot hold, such as a space, which a hand-made file URL
// would miss.
TestHostHelper::TestHostHelper(const std::vector<std::string>& jars) {
    const PauseTracking pause;
    JNIEnv* env = currentEnv();
    jclass urlClass = env->FindClass("java/net/URL");
    require(env, urlClass != nullptr, "URL");
    jclass fileClass = env->FindClass("java/io/File");
    require(env, fileClass != nullptr, "File");
    const jmethodID toUri = env->GetMethodID(fileClass, "toURI", "()Ljava/net/URI;");
    require(env, toUri != nullptr, "File.toURI");
    jclass uriClass = env->FindClass("java/net/URI");
    require(env, uriClass != nullptr, "URI");
    const jmethodID toUrl = env->GetMethodID(uriClass, "toURL", "()Ljava/net/URL;");
    require(env, toUrl != nullptr, "URI.toURL");
    jobjectArray urls = env->NewObjectArray(static_cast<jsize>(jars.size()), urlClass, nullptr);
    require(env, urls != nullptr, "URL[]");
    for (std::size_t i = 0; i < jars.size(); ++i) {
        jstring path = env->NewStringUTF(jars[i].c_str());
        require(env, path != nullptr, "path");
        jobject file = newObject(env, fileClass, "(Ljava/lang/String;)V", path);
        jobject uri = env->CallObjectMethod(file, toUri);
        require(env, uri != nullptr, "toURI()");
        jobject url = env->CallObjectMethod(uri, toUrl);
        require(env, url != nullptr, "toURL()");
        env->SetObjectArrayElement(urls, static_cast<jsize>(i), url);
        require(env, true, "SetObjectArrayElement");
        // Freed in every round, since no return to Java would release them and the number of jars
        // is up to the caller.
        env->DeleteLocalRef(url);
        env->DeleteLocalRef(uri);
        env->DeleteLocalRef(file);
        env->DeleteLocalRef(path);
    }
    jclass loaderClass = env->FindClass("java/net/URLClassLoader");
    require(env, loaderClass != nullptr, "URLClassLoader");
    jobject loader = newObject(env, loaderClass, "([Ljava/net/URL;)V", urls);
    // A global reference, because the loader is used after this constructor ends and from other
    // threads, where a local one would be invalid.
    loader_ = env->NewGlobalRef(loader);
    require(env, loader_ != nullptr, "NewGlobalRef(loader)");
    env->DeleteLocalRef(loader);
    env->DeleteLocalRef(loaderClass);
    env->DeleteLocalRef(urls);
    env->DeleteLocalRef(uriClass);
    env->DeleteLocalRef(fileClass);
    env->DeleteLocalRef(urlClass);
}

// Has to run on an attached thread, since currentEnv throws on others.
TestHostHelper::~TestHostHelper() {
    const PauseTracking pause;
    currentEnv()->DeleteGlobalRef(loader_);
}

// Goes through the loader's loadClass, which takes names with dots, unlike FindClass, which wants
// slashes. The caller owns the returned local reference.
jclass TestHostHelper::findClass(JNIEnv* env, const std::string& dottedName) {
    const PauseTracking pause;
    jclass loaderClass = env->GetObjectClass(loader_);
    const jmethodID load =
        env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    env->DeleteLocalRef(loaderClass);
    require(env, load != nullptr, "loadClass");
    jstring name = env->NewStringUTF(dottedName.c_str());
    require(env, name != nullptr, "class name");
    auto* found = static_cast<jclass>(env->CallObjectMethod(loader_, load, name));
    env->DeleteLocalRef(name);
    if (env->ExceptionCheck() == JNI_TRUE) {
        // ClassNotFoundException: the host answers null, as the contract allows.
        env->ExceptionClear();
        return nullptr;
    }
    return found;
}

jclass TestHostHelper::loadClass(const HostChar* dottedName) {
    const PauseTracking pause;
    std::string name;
    for (const HostChar* unit = dottedName; *unit != 0; ++unit) {
        name.push_back(static_cast<char>(*unit));  // class names here are ASCII
    }
    // Noted before the lookup, so names that were not found are listed too. handedOut takes only
    // successful results and does not own them: the local reference belongs to the caller. As
    // tracking is paused, it is not in liveLocals.
    loadedNames.push_back(name);
    jclass found = findClass(currentEnv(), name);
    if (found != nullptr) {
        handedOut.push_back(found);
    }
    return found;
}

// Creates a new Activity on every call. It uses findClass directly, so the class name does not
// appear in loadedNames; the object is listed in handedOut and passes to the caller as a local
// reference.
jobject TestHostHelper::getActivity() {
    const PauseTracking pause;
    ++activityCalls;
    JNIEnv* env = currentEnv();
    jclass activityClass = findClass(env, "android.app.Activity");
    require(env, activityClass != nullptr, "android.app.Activity");
    jobject activity = newObject(env, activityClass, "()V");
    env->DeleteLocalRef(activityClass);
    handedOut.push_back(activity);
    return activity;
}

}  // namespace bridgetest

// The add-in's log lines end here instead of in liblog: the test executable exports this symbol,
// so it wins over the library's dependency.
extern "C" __attribute__((visibility("default"), format(printf, 3, 0))) int __android_log_vprint(
    int priority, const char* tag, const char* fmt, va_list args) {
    std::string line = bridgetest::format(fmt, args);
    // The null test must come before the comparison, because a std::string cannot be built from
    // null. A wrong priority or tag changes the stored line, so tests that compare exact lines
    // fail on it.
    if (priority != ANDROID_LOG_INFO || tag == nullptr || std::string(tag) != "Velmora") {
        line = "unexpected priority or tag: " + line;
    }
    const std::lock_guard<std::mutex> lock(bridgetest::gLogMutex);
    bridgetest::gLogLines.push_back(line);
    return 1;
}
