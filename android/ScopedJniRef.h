#pragma once

// Move-only owners of JNI references. A local reference belongs to one thread's environment; a
// global one is valid on every thread and is deleted through whichever thread lets it go.

#include <jni.h>

#include <utility>

template <typename T>
class ScopedLocalRef {
  public:
    ScopedLocalRef() = default;
    // Takes over `ref` (may be null), a local reference of `env`'s thread.
    ScopedLocalRef(JNIEnv* env, T ref) noexcept : env_(env), ref_(ref) {}
    ScopedLocalRef(const ScopedLocalRef&) = delete;
    ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;
    ScopedLocalRef(ScopedLocalRef&& other) noexcept
        : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
    ScopedLocalRef& operator=(ScopedLocalRef&& other) noexcept {
        if (this != &other) {
            reset();
            env_ = other.env_;
            ref_ = std::exchange(other.ref_, nullptr);
        }
        return *this;
    }
    ~ScopedLocalRef() { reset(); }

    T get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }

    // Deletes the reference now.
    void reset() noexcept {
        if (ref_ != nullptr) {
            env_->DeleteLocalRef(ref_);
            ref_ = nullptr;
        }
    }
    // Hands the reference to the caller, who deletes it from then on.
    [[nodiscard]] T release() noexcept { return std::exchange(ref_, nullptr); }

  private:
    JNIEnv* env_ = nullptr;
    T ref_ = nullptr;
};

template <typename T>
class ScopedGlobalRef {
  public:
    ScopedGlobalRef() = default;
    // A new global reference to what `ref` refers to; `ref` itself stays the caller's. Null when
    // `ref` is null or the VM is out of memory (then an OutOfMemoryError is pending).
    ScopedGlobalRef(JNIEnv* env, T ref) noexcept {
        if (ref != nullptr && env->GetJavaVM(&vm_) == JNI_OK) {
            ref_ = static_cast<T>(env->NewGlobalRef(ref));
        }
    }
    ScopedGlobalRef(const ScopedGlobalRef&) = delete;
    ScopedGlobalRef& operator=(const ScopedGlobalRef&) = delete;
    ScopedGlobalRef(ScopedGlobalRef&& other) noexcept
        : vm_(other.vm_), ref_(std::exchange(other.ref_, nullptr)) {}
    ScopedGlobalRef& operator=(ScopedGlobalRef&& other) noexcept {
        if (this != &other) {
            resetQuietly();
            vm_ = other.vm_;
            ref_ = std::exchange(other.ref_, nullptr);
        }
        return *this;
    }
    // Quiet fallback for owners that did not reset it: deletes the reference only when the
    // current thread is attached already (it never attaches a thread from a destructor).
    ~ScopedGlobalRef() { resetQuietly(); }

    T get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }

    // Deletes the reference through the calling thread's `env`.
    void reset(JNIEnv* env) noexcept {
        if (ref_ != nullptr) {
            env->DeleteGlobalRef(ref_);
            ref_ = nullptr;
        }
    }
    // Gives up the reference without deleting it.
    T release() noexcept { return std::exchange(ref_, nullptr); }

  private:
    void resetQuietly() noexcept {
        if (ref_ == nullptr || vm_ == nullptr) {
            return;
        }
        void* env = nullptr;
        if (vm_->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK) {
            reset(static_cast<JNIEnv*>(env));
        }
    }

    JavaVM* vm_ = nullptr;
    T ref_ = nullptr;
};
