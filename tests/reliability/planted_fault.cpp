// Faults planted on purpose, to show that the sanitizer build still reports faults of ours with
// the options and suppressions that the suite runs under, also while a Java VM with its own
// signal handlers runs in the process. Each mode must end the program with the sanitizer's
// report (expect_report.py checks the text); a run that ends quietly fails the test.
//
//   planted_fault leak|overflow|wild-write|signed-overflow [vm]

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Volatile, so that the compiler can neither drop nor fold the faulty accesses.
char* volatile gKept = nullptr;
volatile int gIndex = 16;
volatile int gLarge = std::numeric_limits<int>::max();

__attribute__((noinline)) void plantLeak() {
    gKept = static_cast<char*>(std::malloc(4096));
    std::memset(gKept, 1, 4096);
    gKept = nullptr;  // the only pointer to the block is gone
}

__attribute__((noinline)) int plantOverflow() {
    char* block = new char[16];
    std::memset(block, 0, 16);
    const int value = block[gIndex];  // one past the end
    delete[] block;
    return value;
}

// Not null, which UndefinedBehaviorSanitizer would catch first: an unmapped page that only the
// signal handler sees.
volatile std::uintptr_t gNowhere = 0x10;

__attribute__((noinline)) void plantWildWrite() {
    *reinterpret_cast<int*>(gNowhere) = 1;
}

__attribute__((noinline)) int plantSignedOverflow() {
    return gLarge + 1;
}

// A VM as the bridge tests start it, left running until the process ends.
bool startVm() {
    JavaVMInitArgs args{};
    JavaVMOption options[1];
    std::string heap = "-Xmx64m";
    options[0].optionString = &heap[0];
    args.version = JNI_VERSION_1_8;
    args.nOptions = 1;
    args.options = options;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        return false;
    }
    // Make the VM do some work of its own: load and initialise a class from its library.
    return env->FindClass("java/util/zip/Inflater") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s leak|overflow|wild-write|signed-overflow [vm]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (argc > 2 && std::string(argv[2]) == "vm" && !startVm()) {
        std::fprintf(stderr, "the Java VM did not start\n");
        return 2;
    }
    if (mode == "leak") {
        plantLeak();
    } else if (mode == "overflow") {
        std::printf("%d\n", plantOverflow());
    } else if (mode == "wild-write") {
        plantWildWrite();
    } else if (mode == "signed-overflow") {
        std::printf("%d\n", plantSignedOverflow());
    } else {
        return 2;
    }
    std::printf("planted fault '%s' ran to the end\n", mode.c_str());
    return 0;
}
