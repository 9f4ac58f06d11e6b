#!/usr/bin/env bash
# Sets up, builds and runs Velmora's whole test suite. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

build=${VELMORA_BUILD_DIR:-build}
jobs=$(nproc)

status=0
step_start=$SECONDS
step_done() { echo "== $1: $((SECONDS - step_start)) s"; step_start=$SECONDS; }
# A failing suite does not stop the other architecture's run; the exit status reports both.
# The timeout ends a test that hangs (a Java VM under qemu can spin) instead of CI's whole budget.
run_suite() {
    ctest --test-dir "$1" -j "$jobs" --timeout 900 --output-on-failure 2>&1 |
        tee "$1/ctest-output.log" || status=1
}

echo "== native build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
step_done "native build"
echo "== native tests"
run_suite "$build"
step_done "native tests"
suites=("native:$build")

# The whole suite again, built by clang with AddressSanitizer and UndefinedBehaviorSanitizer
# (the Java VM tests, the corpus replays and the planted faults included), then every fuzz target
# for a short bounded run. VELMORA_SANITIZE=0 skips both; VELMORA_FUZZ_SECONDS sets the run.
if [[ "${VELMORA_SANITIZE:-1}" != 0 ]]; then
    build_asan=${VELMORA_ASAN_BUILD_DIR:-build-asan}
    echo "== sanitizer build and tests ($build_asan)"
    VELMORA_ASAN_BUILD_DIR=$build_asan scripts/sanitize.sh "$@" || status=1
    step_done "sanitizer build and tests"
    suites+=("sanitizer:$build_asan")
    echo "== fuzzing (${VELMORA_FUZZ_SECONDS:-20} s per target)"
    VELMORA_ASAN_BUILD_DIR=$build_asan scripts/fuzz.sh --seconds "${VELMORA_FUZZ_SECONDS:-20}" ||
        status=1
    step_done "fuzzing"
fi

# The tests of the calls that start workers, built with ThreadSanitizer. VELMORA_TSAN=0 skips it.
if [[ "${VELMORA_TSAN:-1}" != 0 ]]; then
    build_tsan=${VELMORA_TSAN_BUILD_DIR:-build-tsan}
    echo "== thread sanitizer build and tests ($build_tsan)"
    VELMORA_TSAN_BUILD_DIR=$build_tsan scripts/sanitize.sh --thread "$@" || status=1
    step_done "thread sanitizer build and tests"
    suites+=("thread sanitizer:$build_tsan")
fi

# The same suite cross-built for aarch64, where char is unsigned, and run under qemu-user with
# an unpacked arm64 Java runtime for the JNI tests. VELMORA_AARCH64=0 skips it.
if [[ "${VELMORA_AARCH64:-1}" != 0 ]]; then
    build_arm=${VELMORA_AARCH64_BUILD_DIR:-build-aarch64}
    echo "== aarch64 setup ($build_arm)"
    scripts/setup-deps.sh --arm64
    scripts/setup-arm64-jre.sh "$build_arm"
    scripts/setup-arm64-isal.sh "$build_arm"
    step_done "aarch64 setup"
    echo "== aarch64 build ($build_arm)"
    cmake -S . -B "$build_arm" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64-linux-gnu.cmake" \
        -DVELMORA_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build "$build_arm" -j "$jobs"
    step_done "aarch64 build"
    echo "== aarch64 tests (qemu-aarch64)"
    run_suite "$build_arm"
    step_done "aarch64 tests"
    suites+=("aarch64:$build_arm")
fi

for suite in "${suites[@]}"; do
    echo "== ${suite%%:*} summary"
    sed -n '/tests passed/,$p' "${suite#*:}/ctest-output.log"
done
exit "$status"
