#!/usr/bin/env bash
# Builds the whole project with clang, AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer's coverage, and runs the whole test suite in it (the Java VM tests, the corpus
# replays and the planted faults included). ctest sets the sanitizer options of
# cmake/VelmoraSanitizers.cmake for every test. Extra arguments go to CMake.
#
#   scripts/sanitize.sh                  build-asan
#   VELMORA_ASAN_BUILD_DIR=dir scripts/sanitize.sh
#
# With --thread first, it builds with ThreadSanitizer instead (build-tsan, or
# VELMORA_TSAN_BUILD_DIR) and runs the tests of the calls that start workers: the archive service
# on several threads. VELMORA_JOBS bounds the build's jobs.
#
#   scripts/sanitize.sh --thread         build-tsan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

if [[ "${1:-}" == --thread ]]; then
    shift
    build=${VELMORA_TSAN_BUILD_DIR:-build-tsan}
    tests=(archive_threads_test)
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMORA_WARNINGS_AS_ERRORS=ON -DVELMORA_TSAN=ON -DVELMORA_BUILD_BENCHMARKS=OFF \
        -DVELMORA_BUILD_FUZZERS=OFF -DVELMORA_BUILD_COMPANION=OFF "$@" >/dev/null
    cmake --build "$build" -j "${VELMORA_JOBS:-$(nproc)}" --target "${tests[@]}"
    regex=$(IFS='|'; echo "^(${tests[*]})\$")
    ctest --test-dir "$build" -R "$regex" --timeout 900 --output-on-failure 2>&1 |
        tee "$build/ctest-output.log"
    exit "${PIPESTATUS[0]}"
fi

build=${VELMORA_ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_WARNINGS_AS_ERRORS=ON -DVELMORA_SANITIZE=ON -DVELMORA_LIBFUZZER=ON \
    -DVELMORA_BUILD_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --timeout 900 --output-on-failure 2>&1 |
    tee "$build/ctest-output.log"
exit "${PIPESTATUS[0]}"
