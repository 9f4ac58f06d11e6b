/*
 * Builds the companion in one run of the constructor: class through the host, global class
 * reference, constructor lookup, object, global object reference, then show(). Each step needs the
 * one before it, so a failure returns early and leaves the later members null. Only instance_
 * decides whether a companion exists; a class held alone counts as none.
 */
#include "Companion.h"

#include <memory>

#include "JavaConversions.h"
#include "JniEnvironment.h"

namespace {

constexpr const wchar_t* kCompanionClassName = L"com.orvik.VelmoraPackage.VelmoraClass";
// The J parameter is read as 64 bits from NewObject's variadic arguments, so the owner address
// must be passed as a jlong.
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

Companion::Companion(AndroidHostHelper& host, jlong ownerAddress) {
    std::unique_ptr<HostChar[]> className = newHostString(kCompanionClassName);
    jclass localClass = host.loadClass(className.get());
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
    class_ = ScopedGlobalRef<jclass>(env, classRef.get());
    classRef.reset();
    if (!class_) {
        reportPendingException(env);
        return;
    }

    ScopedLocalRef<jobject> activity(env, host.getActivity());
    trace("Got activity");
    const jmethodID constructor = env->GetMethodID(class_.get(), "<init>", kCompanionConstructor);
    trace("Got init");
    if (constructor == nullptr) {
        // Not the application's companion: NoSuchMethodError is pending.
        reportPendingException(env);
        trace("Exception");
        return;
    }
    ScopedLocalRef<jobject> instance(
        env, env->NewObject(class_.get(), constructor, activity.get(), ownerAddress));
    trace("Got locobj");
    // No return here: a throwing constructor makes NewObject give null, which the check below
    // catches once the activity reference is dropped.
    if (reportPendingException(env)) {
        trace("Exception");
    }
    activity.reset();
    if (!instance) {
        return;
    }
    instance_ = ScopedGlobalRef<jobject>(env, instance.get());
    instance.reset();
    if (!instance_) {
        reportPendingException(env);
        return;
    }

    const jmethodID show = env->GetMethodID(class_.get(), "show", "()V");
    if (show == nullptr) {
        reportPendingException(env);
        trace("Exception");
        return;
    }
    env->CallVoidMethod(instance_.get(), show);
    trace("Show");
    // A throwing show() is only reported; instance_ is already set, so the companion still counts
    // as present.
    if (reportPendingException(env)) {
        trace("Exception");
    }
}

Companion::~Companion() {
    // This attaches a detached thread if needed, which the members' own destructors would not do.
    JNIEnv* const env = getJniEnv();
    if (env == nullptr) {
        // Without an environment nothing can be released; leave the references as they are.
        instance_.release();
        class_.release();
        return;
    }
    instance_.reset(env);
    class_.reset(env);
}
