#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace bridgetest {

// What the environment saw while it started the bridge: getJniEnv before JNI_OnLoad, then
// JNI_OnLoad itself.
struct BeforeLoad {
    JNIEnv* env = reinterpret_cast<JNIEnv*>(1);  // junk until getJniEnv wrote it
    std::vector<std::string> envLines;
    jint onLoadResult = 0;
    std::vector<std::string> onLoadLines;
};
extern BeforeLoad gBeforeLoad;

}  // namespace bridgetest
