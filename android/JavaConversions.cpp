/*
 * Moves text and bytes between C++ and Java by copying, so no result points into the other side's
 * memory. Wide text bound for Java first becomes a zero-terminated host string in newHostString,
 * and WCHARp_To_Java then hands its units to NewString. Text from Java is borrowed through
 * StringChars, copied and given back.
 */
#include "JavaConversions.h"

#include <vector>

#include "HostValues.h"
#include "JniEnvironment.h"

namespace {

// Borrowed units of a Java string, given back on scope exit.
class StringChars {
  public:
    StringChars(JNIEnv* env, jstring text) noexcept
        : env_(env), text_(text), chars_(env->GetStringChars(text, nullptr)) {}
    StringChars(const StringChars&) = delete;
    StringChars& operator=(const StringChars&) = delete;
    ~StringChars() {
        if (chars_ != nullptr) {
            env_->ReleaseStringChars(text_, chars_);
        }
    }
    const jchar* get() const { return chars_; }

  private:
    JNIEnv* env_;
    jstring text_;
    const jchar* chars_;
};

}  // namespace

std::wstring Java_To_WStr(JNIEnv* env, jstring text) {
    std::wstring result;
    if (text == nullptr) {
        return result;
    }
    const StringChars chars(env, text);
    if (chars.get() == nullptr) {
        return result;
    }
    // The borrowed units need not end in a zero, so the length comes from the VM.
    const jsize length = env->GetStringLength(text);
    result.reserve(static_cast<std::size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        result.push_back(static_cast<wchar_t>(chars.get()[i]));
    }
    return result;
}

jstring WCHARp_To_Java(JNIEnv* /*env*/, const HostChar* text) {
    JNIEnv* const env = getJniEnv();
    if (env == nullptr) {
        return nullptr;
    }
    const std::uint32_t length = getLenShortWcharStr(text);
    // jchar and HostChar are both 16-bit units but distinct types: copy rather than alias.
    const std::vector<jchar> units(text, text + length);
    // An empty vector's data() may be null; this gives NewString a valid address to go with length
    // 0.
    static const jchar kNoUnits = 0;
    return env->NewString(units.empty() ? &kNoUnits : units.data(), static_cast<jsize>(length));
}

jstring WStr_To_Java(JNIEnv* env, std::wstring text) {
    // The temporary host string lives until the call returns, long enough for its units to be
    // copied.
    return WCHARp_To_Java(env, newHostString(text.c_str()).get());
}

jbyteArray Str_To_JavaByteArray(JNIEnv* env, std::string bytes) {
    const jsize length = static_cast<jsize>(bytes.size());
    jbyteArray array = env->NewByteArray(length);
    if (array == nullptr) {
        return nullptr;
    }
    // Java bytes are signed: 0xFF arrives as -1, with its bits unchanged.
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

std::unique_ptr<HostChar[]> newHostString(const wchar_t* text) {
    HostChar* raw = nullptr;
    convToShortWchar(&raw, text);
    return std::unique_ptr<HostChar[]>(raw);
}

jboolean Bool_To_Java(bool value) {
    return value ? JNI_TRUE : JNI_FALSE;
}
