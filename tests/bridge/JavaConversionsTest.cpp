// Conversions between wide text, host text, byte strings and Java values.

#include "JavaConversions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JavaVmSupport.h"
#include "JniEnvironment.h"

using bridgetest::JavaVmTest;
using bridgetest::takeLogLines;

namespace {

class JavaConversions : public JavaVmTest {
  protected:
    // Looked up while the fixture is constructed, on the thread that runs the test; currentEnv
    // throws if that thread is not attached.
    JNIEnv* env = bridgetest::currentEnv();

    // The units of a string the conversion made, which must be a new local reference.
    std::u16string unitsOf(jstring made) {
        // A null string is reported here and then replaced by a marker text, so the caller's
        // comparison fails too and null never reaches the JNI calls below.
        EXPECT_NE(made, nullptr);
        if (made == nullptr) {
            return u"<null>";
        }
        EXPECT_EQ(env->GetObjectRefType(made), JNILocalRefType);
        std::u16string units = bridgetest::javaText(env, made);
        env->DeleteLocalRef(made);
        return units;
    }
};

const std::wstring kSmileSurrogates{0xD83D, 0xDE00};

struct JavaToWideCase {
    const char* name;
    std::u16string java;
    std::wstring wide;
};

// The row with a zero inside gives its length of 3 explicitly, because a string built from the
// bare literal would end at the zero and test nothing.
const JavaToWideCase kJavaToWide[] = {
    {"empty", u"", L""},
    {"latin and cyrillic", u"Größe Привет", L"Größe Привет"},
    {"above U+FFFF stays two surrogates", u"\U0001F600", kSmileSurrogates},
    {"zero inside is kept", std::u16string(u"a\0b", 3), std::wstring(L"a\0b", 3)},
    {"lone surrogate", u"x\xDC00", std::wstring{L'x', 0xDC00}},
};

TEST_F(JavaConversions, JavaStringToWideTextUnitForUnit) {
    for (const JavaToWideCase& c : kJavaToWide) {
        SCOPED_TRACE(c.name);
        jstring java = bridgetest::javaString(env, c.java);
        EXPECT_EQ(Java_To_WStr(env, java), c.wide);
        EXPECT_EQ(env->GetObjectRefType(java), JNILocalRefType) << "left to the caller";
        env->DeleteLocalRef(java);
    }
    EXPECT_EQ(Java_To_WStr(env, nullptr), L"");
}

struct WideToJavaCase {
    const char* name;
    std::wstring wide;
    std::u16string java;
};

// 0x1F600 cut to 16 bits is 0xF600, so that row loses its high bits, while the surrogate row
// passes unit by unit and forms the same character again. The literal after \xF600 is split
// because b is a hex digit and would be taken into the escape.
const WideToJavaCase kWideToJava[] = {
    {"empty", L"", u""},
    {"latin and cyrillic", L"Größe Привет", u"Größe Привет"},
    {"U+1F600 keeps its low 16 bits", std::wstring{L'a', 0x1F600, L'b'},
     u"a\xF600"
     u"b"},
    {"surrogates pass and pair up again", kSmileSurrogates, u"\U0001F600"},
    {"ends before a zero", std::wstring(L"ab\0cd", 5), u"ab"},
};

TEST_F(JavaConversions, WideTextToJavaStringThroughHostText) {
    // getJniEnv logs two lines, and the second depends on the running environment, so it is
    // captured here instead of written out. The first take drops older lines, which makes index 1
    // the right one.
    const std::string envLine = [&] {
        takeLogLines();
        getJniEnv();
        return takeLogLines().at(1);
    }();
    for (const WideToJavaCase& c : kWideToJava) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unitsOf(WStr_To_Java(env, c.wide)), c.java);
        // Exactly one environment lookup per conversion is expected; the exact match also fails on
        // additional log lines.
        EXPECT_THAT(takeLogLines(), testing::ElementsAre("getJniEnv()", envLine));
    }
}

TEST_F(JavaConversions, HostTextToJavaString) {
    const std::u16string lone = u"x\xD800y";
    EXPECT_EQ(unitsOf(WCHARp_To_Java(env, lone.c_str())), lone);
    EXPECT_EQ(unitsOf(WCHARp_To_Java(env, u"")), u"");
    EXPECT_EQ(unitsOf(WCHARp_To_Java(env, nullptr)), u"") << "null counts as empty";
}

TEST_F(JavaConversions, WithoutEnvironmentTextConversionsGiveNull) {
    // Unloading makes the bridge's own lookup fail even though env is still valid. JNI_OnLoad must
    // run again before the test ends, because later tests share the same bridge; the checks
    // between are EXPECT, so a failure does not skip it.
    JNI_OnUnload(bridgetest::javaVm(), nullptr);
    EXPECT_EQ(WCHARp_To_Java(env, u"text"), nullptr);
    EXPECT_EQ(WStr_To_Java(env, L"text"), nullptr);
    JNI_OnLoad(bridgetest::javaVm(), nullptr);
    EXPECT_THAT(takeLogLines(), testing::ElementsAre("getJniEnv()", "getJniEnv()", "JNI_OnLoad()"));
}

TEST_F(JavaConversions, BytesToJavaByteArrayZerosIncluded) {
    // The explicit lengths keep the zero bytes. The last row covers the edges of the signed jbyte:
    // 0xFF is -1, 0x80 is -128 and 0x7F is 127.
    const std::string cases[] = {
        std::string(),
        std::string("ab\0cd", 5),
        std::string("\xFF\x80\x00\x7F", 4),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        jbyteArray array = Str_To_JavaByteArray(env, bytes);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(env->GetObjectRefType(array), JNILocalRefType);
        const jsize length = env->GetArrayLength(array);
        ASSERT_EQ(static_cast<std::size_t>(length), bytes.size());
        // Filled with question marks so that a byte which was not copied back shows up as a
        // difference.
        std::string back(bytes.size(), '?');
        env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(back.data()));
        EXPECT_EQ(back, bytes);
        env->DeleteLocalRef(array);
    }
}

TEST(JavaBoolean, JniTrueAndFalse) {
    EXPECT_EQ(Bool_To_Java(true), JNI_TRUE);
    EXPECT_EQ(Bool_To_Java(false), JNI_FALSE);
}

}  // namespace
