#include "JniEnvironment.h"

#include <android/log.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "JniAttach.h"

namespace {

// Written by JNI_OnLoad and JNI_OnUnload, read by any thread in getJniEnv.
std::atomic<JavaVM*> gJavaVm{nullptr};

constexpr const char* kLogTag = "Velmora";

unsigned low32(const JNIEnv* env) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(env));
}

// Lives in a thread that getJniEnv attached and detaches it when the thread exits: the Android
// runtime aborts the process when an attached native thread ends. Holding the VM it attached to
// keeps the detach correct even after JNI_OnUnload forgot the handle.
class AttachedThreadGuard {
  public:
    AttachedThreadGuard() = default;
    AttachedThreadGuard(const AttachedThreadGuard&) = delete;
    AttachedThreadGuard& operator=(const AttachedThreadGuard&) = delete;
    ~AttachedThreadGuard() {
        if (vm_ == nullptr) {
            return;
        }
        // Someone may have detached the thread in between; detaching twice is an error.
        void* env = nullptr;
        if (vm_->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK) {
            vm_->DetachCurrentThread();
        }
    }
    void arm(JavaVM* vm) { vm_ = vm; }

  private:
    JavaVM* vm_ = nullptr;
};

thread_local AttachedThreadGuard tAttachedThread;

}  // namespace

extern "C" VELMORA_EXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    trace("JNI_OnLoad()");
    gJavaVm.store(vm);
    return JNI_VERSION_1_6;
}

extern "C" VELMORA_EXPORT void JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
    gJavaVm.store(nullptr);
}

JNIEnv* getJniEnv() noexcept {
    trace("getJniEnv()");
    JavaVM* const vm = gJavaVm.load();
    if (vm == nullptr) {
        return nullptr;
    }
    void* slot = nullptr;
    const jint state = vm->GetEnv(&slot, JNI_VERSION_1_6);
    if (state == JNI_OK) {
        JNIEnv* env = static_cast<JNIEnv*>(slot);
        trace("GetEnv(), env = %08X", low32(env));
        return env;
    }
    if (state != JNI_EDETACHED) {
        return nullptr;
    }
    JavaVMAttachArgs args{};
    args.version = JNI_VERSION_1_6;
    JNIEnv* env = nullptr;
    if (attachCurrentThreadAsDaemon(vm, &env, &args) != JNI_OK) {
        return nullptr;
    }
    tAttachedThread.arm(vm);
    trace("AttachCurrentThreadAsDaemon(), env = %08X", low32(env));
    return env;
}

void trace(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    __android_log_vprint(ANDROID_LOG_INFO, kLogTag, format, args);
    va_end(args);
}
