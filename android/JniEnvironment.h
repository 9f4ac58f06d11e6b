#pragma once

// The bridge's link to the Java virtual machine and to the platform log.

#include <jni.h>

#include "Export.h"

extern "C" {
// Called by the Java runtime when it loads the library: keeps `vm` and answers JNI_VERSION_1_6
// whatever it is given.
VELMORA_EXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved);
// Forgets the virtual machine; getJniEnv answers null from then on.
VELMORA_EXPORT void JNI_OnUnload(JavaVM* vm, void* reserved);
}

// The calling thread's environment. A thread unknown to the virtual machine is attached as a
// daemon thread and detached again when it exits; a thread attached by someone else is left
// alone. Null when no virtual machine is known (before JNI_OnLoad, after JNI_OnUnload), when it
// refuses JNI_VERSION_1_6 or when attaching fails. Never caches: every call asks the VM.
JNIEnv* getJniEnv() noexcept;

// One line to the Android log, priority INFO, tag "Velmora"; printf-style.
void trace(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
