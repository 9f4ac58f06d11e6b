// The VM of the unit tests. The bridge is linked into this executable, so the VM does not load
// it: the environment plays the runtime's part and calls JNI_OnLoad itself, after noting what
// getJniEnv does before that.

#include "BridgeUnitMain.h"

#include "JavaVmSupport.h"
#include "JniEnvironment.h"

namespace bridgetest {

BeforeLoad gBeforeLoad;

namespace {

void startBridge(JavaVM* vm, JNIEnv* /*env*/) {
    takeLogLines();
    gBeforeLoad.env = getJniEnv();
    gBeforeLoad.envLines = takeLogLines();
    gBeforeLoad.onLoadResult = JNI_OnLoad(vm, nullptr);
    gBeforeLoad.onLoadLines = takeLogLines();
}

testing::Environment* const gVmEnvironment =
    testing::AddGlobalTestEnvironment(new JavaVmEnvironment(startBridge));

}  // namespace
}  // namespace bridgetest
