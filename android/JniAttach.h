#pragma once

// AttachCurrentThreadAsDaemon takes `void**` in OpenJDK's jni.h and `JNIEnv**` in the Android
// NDK's. The member's own type decides which slot to pass, so callers never cast.

#include <jni.h>

namespace jni_detail {

template <typename Vm, typename Slot>
jint attachAsDaemon(Vm* vm, jint (Vm::*attach)(Slot**, void*), JNIEnv** env,
                    JavaVMAttachArgs* args) {
    Slot* slot = nullptr;
    const jint result = (vm->*attach)(&slot, args);
    *env = result == JNI_OK ? static_cast<JNIEnv*>(slot) : nullptr;
    return result;
}

}  // namespace jni_detail

// Attaches the calling thread as a daemon thread. *env is the thread's environment on JNI_OK and
// null otherwise.
template <typename Vm>
jint attachCurrentThreadAsDaemon(Vm* vm, JNIEnv** env, JavaVMAttachArgs* args) {
    return jni_detail::attachAsDaemon(vm, &Vm::AttachCurrentThreadAsDaemon, env, args);
}
