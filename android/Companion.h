#pragma once

// The application's Java companion ("com.orvik.VelmoraPackage.VelmoraClass"): loaded through the
// host's Android helper, created with the current activity and its owner's address, shown, and
// held by global references for the owner's whole life.

#include <jni.h>

#include "AndroidHostHelper.h"
#include "ScopedJniRef.h"

class Companion {
  public:
    Companion() = default;  // none: every call through it answers "no companion"
    // Loads the class, creates the object and calls show(). Any missing piece (no class, no
    // environment, no matching constructor, a throwing one) leaves no companion, with the Java
    // exception reported and cleared.
    Companion(AndroidHostHelper& host, jlong ownerAddress);
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;
    // Deletes the global references; calls nothing on the Java side.
    ~Companion();

    explicit operator bool() const noexcept { return static_cast<bool>(instance_); }
    jclass javaClass() const noexcept { return class_.get(); }
    jobject object() const noexcept { return instance_.get(); }

  private:
    ScopedGlobalRef<jclass> class_;
    ScopedGlobalRef<jobject> instance_;
};
