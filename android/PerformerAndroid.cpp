#include "PerformerAndroid.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "JavaConversions.h"
#include "JniEnvironment.h"

namespace {

constexpr const wchar_t* kCompanionClassName = L"com.orvik.VelmoraPackage.VelmoraClass";
constexpr const char* kCompanionConstructor = "(Landroid/app/Activity;J)V";

// Prints and clears a pending Java exception; answers whether there was one.
bool reportPendingException(JNIEnv* env) {
    if (env->ExceptionCheck() != JNI_TRUE) {
        return false;
    }
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

}  // namespace

PerformerAndroid::PerformerAndroid(IAddInDefBaseEx* hostConnection) : connection(hostConnection) {
    if (connection == nullptr) {
        return;
    }
    connection->prepareConnection(kRequestedConnectionLevel);
    hostObject =
        static_cast<AndroidHostHelper*>(connection->queryHostInterface(HostInterfaceAndroidHelper));
    if (hostObject != nullptr) {
        createCompanion();
    }
}

void PerformerAndroid::createCompanion() {
    std::unique_ptr<HostChar[]> className = newHostString(kCompanionClassName);
    jclass localClass = hostObject->loadClass(className.get());
    className.reset();
    if (localClass == nullptr) {
        return;
    }
    trace("Got class");

    JNIEnv* const env = getJniEnv();
    if (env == nullptr) {
        return;
    }
    ScopedLocalRef<jclass> classRef(env, localClass);
    companionClass = ScopedGlobalRef<jclass>(env, classRef.get());
    classRef.reset();
    if (!companionClass) {
        reportPendingException(env);
        return;
    }

    ScopedLocalRef<jobject> activity(env, hostObject->getActivity());
    trace("Got activity");
    const jmethodID constructor =
        env->GetMethodID(companionClass.get(), "<init>", kCompanionConstructor);
    trace("Got init");
    if (constructor == nullptr) {
        // Not the application's companion: NoSuchMethodError is pending.
        reportPendingException(env);
        trace("Exception");
        return;
    }
    const auto address = static_cast<jlong>(reinterpret_cast<std::intptr_t>(this));
    ScopedLocalRef<jobject> instance(
        env, env->NewObject(companionClass.get(), constructor, activity.get(), address));
    trace("Got locobj");
    if (reportPendingException(env)) {
        trace("Exception");
    }
    activity.reset();
    if (!instance) {
        return;
    }
    companionInstance = ScopedGlobalRef<jobject>(env, instance.get());
    instance.reset();
    if (!companionInstance) {
        reportPendingException(env);
        return;
    }

    const jmethodID show = env->GetMethodID(companionClass.get(), "show", "()V");
    if (show == nullptr) {
        reportPendingException(env);
        trace("Exception");
        return;
    }
    env->CallVoidMethod(companionInstance.get(), show);
    trace("Show");
    if (reportPendingException(env)) {
        trace("Exception");
    }
}

PerformerAndroid::~PerformerAndroid() {
    JNIEnv* const env = getJniEnv();
    if (env == nullptr) {
        // Without an environment nothing can be released; leave the references as they are.
        companionInstance.release();
        companionClass.release();
        return;
    }
    companionInstance.reset(env);
    companionClass.reset(env);
}

std::wstring PerformerAndroid::GetLastError() {
    return Performer::GetLastError();
}

bool PerformerAndroid::MakeZip(std::wstring request) {
    return Performer::MakeZip(std::move(request));
}

bool PerformerAndroid::MakeUnZip(std::wstring request) {
    return Performer::MakeUnZip(std::move(request));
}

void PerformerAndroid::note(const std::string& text) {
    trace("%s", text.c_str());
}

jmethodID PerformerAndroid::companionMethod(JNIEnv* env, const std::string& name,
                                            const char* signature) {
    if (!companionInstance) {
        return nullptr;
    }
    const jmethodID method = env->GetMethodID(companionClass.get(), name.c_str(), signature);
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
    try {
        Result result = call(env);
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
        return method != nullptr &&
               env->CallBooleanMethod(companionInstance.get(), method) == JNI_TRUE;
    });
}

bool PerformerAndroid::CallJniBoolMethod(std::string name, std::wstring text) {
    return companionCall(name, false, [&](JNIEnv* env) {
        if (!companionInstance) {
            return false;
        }
        const ScopedLocalRef<jstring> javaText(env, WStr_To_Java(env, std::move(text)));
        const jmethodID method =
            javaText ? companionMethod(env, name, "(Ljava/lang/String;)Z") : nullptr;
        return method != nullptr &&
               env->CallBooleanMethod(companionInstance.get(), method, javaText.get()) == JNI_TRUE;
    });
}

bool PerformerAndroid::CallJniBoolMethod(std::string name, std::wstring text, bool flag) {
    return companionCall(name, false, [&](JNIEnv* env) {
        if (!companionInstance) {
            return false;
        }
        const ScopedLocalRef<jstring> javaText(env, WStr_To_Java(env, std::move(text)));
        const jboolean javaFlag = Bool_To_Java(flag);
        const jmethodID method =
            javaText ? companionMethod(env, name, "(Ljava/lang/String;Z)Z") : nullptr;
        return method != nullptr && env->CallBooleanMethod(companionInstance.get(), method,
                                                           javaText.get(), javaFlag) == JNI_TRUE;
    });
}

bool PerformerAndroid::CallJniBoolMethod(std::string name, std::wstring first,
                                         std::wstring second) {
    return companionCall(name, false, [&](JNIEnv* env) {
        if (!companionInstance) {
            return false;
        }
        const ScopedLocalRef<jstring> javaFirst(env, WStr_To_Java(env, std::move(first)));
        const ScopedLocalRef<jstring> javaSecond(
            env, javaFirst ? WStr_To_Java(env, std::move(second)) : nullptr);
        const jmethodID method =
            javaSecond ? companionMethod(env, name, "(Ljava/lang/String;Ljava/lang/String;)Z")
                       : nullptr;
        return method != nullptr &&
               env->CallBooleanMethod(companionInstance.get(), method, javaFirst.get(),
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
    if (method == nullptr) {
        return 0;
    }
    const jint result = env->CallIntMethod(companionInstance.get(), method);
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
            env, static_cast<jstring>(env->CallObjectMethod(companionInstance.get(), method)));
        if (env->ExceptionCheck() == JNI_TRUE) {
            return std::wstring();
        }
        return Java_To_WStr(env, result.get());
    });
}
