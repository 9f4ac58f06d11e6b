#pragma once

// Values between the native side and Java. The functions that make Java objects return new local
// references, which belong to the caller.

#include <jni.h>

#include <memory>
#include <string>

#include "HostTypes.h"

// The Java string's UTF-16 units one for one (surrogates stay two characters, U+0000 is kept).
// Null, or a string whose units the VM cannot lend, gives the empty text.
std::wstring Java_To_WStr(JNIEnv* env, jstring text);

// A Java string of the host text's units before its terminator; a null text counts as empty.
// Uses the calling thread's environment from getJniEnv (so `env` is not used); null without one,
// or when NewString fails (its exception stays pending).
jstring WCHARp_To_Java(JNIEnv* env, const HostChar* text);

// Through a host string: stops at the first U+0000 and keeps the low 16 bits of each character
// (U+1F600 becomes U+F600; surrogate values pass unchanged). Null as WCHARp_To_Java.
jstring WStr_To_Java(JNIEnv* env, std::wstring text);

// A byte array of every byte, zeros included; null when NewByteArray fails (its exception stays
// pending). The length is taken as a 32-bit count.
jbyteArray Str_To_JavaByteArray(JNIEnv* env, std::string bytes);

// JNI_TRUE for true, JNI_FALSE for false.
jboolean Bool_To_Java(bool value);

// A new host string of `text`'s characters, as convToShortWchar makes it: up to the first U+0000,
// low 16 bits each, zero-terminated.
std::unique_ptr<HostChar[]> newHostString(const wchar_t* text);
