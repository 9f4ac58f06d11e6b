/*
 * Creates the companion during construction and lets native code call its methods by name. The
 * connection serves only that first step; later calls go through the companion member. The bool
 * and string calls run a lambda inside companionCall, which supplies the thread's environment and
 * turns a Java or C++ exception into the fallback. The lambda converts the arguments, resolves the
 * method through companionMethod and makes the call. Its scoped references are gone before
 * companionCall looks for a Java exception. The int call goes through similar steps on its own.
 */
#include "PerformerAndroid.h"

#include <cstdint>
#include <utility>

#include "JavaConversions.h"
#include "JniEnvironment.h"

namespace {

// Prints and clears a pending Java exception; answers whether there was one.
bool reportPendingException(JNIEnv* env) {
    if (env->ExceptionCheck() != JNI_TRUE) {
        return false;
    }
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

// The connection and the host's helper serve only to build the companion.
Companion connectCompanion(IAddInDefBaseEx* connection, const PerformerAndroid* owner) {
    if (connection == nullptr) {
        return Companion();
    }
    connection->prepareConnection(kRequestedConnectionLevel);
    auto* const host =
        static_cast<AndroidHostHelper*>(connection->queryHostInterface(HostInterfaceAndroidHelper));
    if (host == nullptr) {
        return Companion();
    }
    // The number is the address of the PerformerAndroid itself, not of a base class, so it may
    // only be turned back into that type. Going through intptr_t lets pointers of 32 or 64 bits
    // fit the jlong.
    return Companion(*host, static_cast<jlong>(reinterpret_cast<std::intptr_t>(owner)));
}

}  // namespace

// The companion member is not built yet while connectCompanion runs, so `this` is only turned into
// a number there and not read through.
PerformerAndroid::PerformerAndroid(IAddInDefBaseEx* connection)
    : companion(connectCompanion(connection, this)) {}

void PerformerAndroid::note(const std::string& text) {
    // The text is passed as an argument and not as the format, so a % in it is printed as it
    // stands.
    trace("%s", text.c_str());
}

jmethodID PerformerAndroid::companionMethod(JNIEnv* env, const std::string& name,
                                            const char* signature) {
    // Without this check GetMethodID could be given a null class.
    if (!companion) {
        return nullptr;
    }
    const jmethodID method = env->GetMethodID(companion.javaClass(), name.c_str(), signature);
    // A failed lookup leaves a Java exception pending, and most JNI functions must not be called
    // until it is cleared.
    if (method == nullptr) {
        reportPendingException(env);
    }
    return method;
}

namespace {

// The shared frame of the companion calls: the log line, the environment, the argument
// conversion and the exception check. `call` converts what it needs and calls Java; it answers
// `fallback` itself when an argument cannot be made.
template <typename Result, typename Call>
Result companionCall(const std::string& name, Result fallback, Call&& call) noexcept {
    trace("%s", name.c_str());
    JNIEnv* const env = getJniEnv();
    if (env == nullptr) {
        return fallback;
    }
    // The function is noexcept, so a C++ exception leaving the lambda would end the process if it
    // were not caught here.
    try {
        Result result = call(env);
        // What JNI returns after a throw has no meaning, so the result is dropped for the
        // fallback.
        if (reportPendingException(env)) {
            return fallback;
        }
        return result;
    } catch (...) {
        // Out of memory while converting; no Java exception is left behind either way.
        reportPendingException(env);
        return fallback;
    }
}

}  // namespace

bool PerformerAndroid::CallJniBoolMethod(std::string name) {
    return companionCall(name, false, [&](JNIEnv* env) {
        const jmethodID method = companionMethod(env, name, "()Z");
        // A non-null method implies a companion, since companionMethod answers null without one.
        return method != nullptr && env->CallBooleanMethod(companion.object(), method) == JNI_TRUE;
    });
}

bool PerformerAndroid::CallJniBoolMethod(std::string name, std::wstring text) {
    return companionCall(name, false, [&](JNIEnv* env) {
        // Checked before the conversion, so no Java string is made for a call that cannot take
        // place.
        if (!companion) {
            return false;
        }
        const ScopedLocalRef<jstring> javaText(env, WStr_To_Java(env, std::move(text)));
        // When the string could not be made, its exception may still be pending, so the lookup is
        // skipped; the answer is false and companionCall clears the exception.
        const jmethodID method =
            javaText ? companionMethod(env, name, "(Ljava/lang/String;)Z") : nullptr;
        return method != nullptr &&
               env->CallBooleanMethod(companion.object(), method, javaText.get()) == JNI_TRUE;
    });
}

bool PerformerAndroid::CallJniBoolMethod(std::string name, std::wstring text, bool flag) {
    return companionCall(name, false, [&](JNIEnv* env) {
        if (!companion) {
            return false;
        }
        const ScopedLocalRef<jstring> javaText(env, WStr_To_Java(env, std::move(text)));
        const jboolean javaFlag = Bool_To_Java(flag);
        const jmethodID method =
            javaText ? companionMethod(env, name, "(Ljava/lang/String;Z)Z") : nullptr;
        return method != nullptr && env->CallBooleanMethod(companion.object(), method,
                                                           javaText.get(), javaFlag) == JNI_TRUE;
    });
}

bool PerformerAndroid::CallJniBoolMethod(std::string name, std::wstring first,
                                         std::wstring second) {
    return companionCall(name, false, [&](JNIEnv* env) {
        if (!companion) {
            return false;
        }
        const ScopedLocalRef<jstring> javaFirst(env, WStr_To_Java(env, std::move(first)));
        // The second string is made only if the first one was, because NewString must not run with
        // an exception pending.
        const ScopedLocalRef<jstring> javaSecond(
            env, javaFirst ? WStr_To_Java(env, std::move(second)) : nullptr);
        // A non-null javaSecond implies a non-null javaFirst, so one test covers both.
        const jmethodID method =
            javaSecond ? companionMethod(env, name, "(Ljava/lang/String;Ljava/lang/String;)Z")
                       : nullptr;
        return method != nullptr &&
               env->CallBooleanMethod(companion.object(), method, javaFirst.get(),
                                      javaSecond.get()) == JNI_TRUE;
    });
}

int PerformerAndroid::CallJniIntMethod(std::string name) {
    // A throwing method answers what JNI returned, which carries no meaning; keep that value
    // rather than the fallback.
    trace("%s", name.c_str());
    JNIEnv* const env = getJniEnv();
    if (env == nullptr) {
        return 0;
    }
    const jmethodID method = companionMethod(env, name, "()I");
    // A 0 can mean that no call was made or that the method itself answered 0; callers cannot tell
    // the two apart.
    if (method == nullptr) {
        return 0;
    }
    const jint result = env->CallIntMethod(companion.object(), method);
    reportPendingException(env);
    return result;
}

std::wstring PerformerAndroid::CallJniStringMethod(std::string name) {
    return companionCall(name, std::wstring(), [&](JNIEnv* env) {
        const jmethodID method = companionMethod(env, name, "()Ljava/lang/String;");
        if (method == nullptr) {
            return std::wstring();
        }
        const ScopedLocalRef<jstring> result(
            env, static_cast<jstring>(env->CallObjectMethod(companion.object(), method)));
        // Only tests for the exception and leaves it pending, so that companionCall can print and
        // clear it.
        if (env->ExceptionCheck() == JNI_TRUE) {
            return std::wstring();
        }
        // A null result from Java becomes the empty text, the same answer as for an empty string
        // or a failed call.
        return Java_To_WStr(env, result.get());
    });
}
