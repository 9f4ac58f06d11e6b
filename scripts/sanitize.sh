#!/usr/bin/env bash
# Builds the whole project with clang, AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer's coverage, and runs the whole test suite in it (the Java VM tests, the corpus
# replays and the planted faults included). ctest sets the sanitizer options of
# cmake/VelmoraSanitizers.cmake for every test. Extra arguments go to CMake.
#
#   scripts/sanitize.sh                  build-asan
#   VELMORA_ASAN_BUILD_DIR=dir scripts/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

build=${VELMORA_ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_WARNINGS_AS_ERRORS=ON -DVELMORA_SANITIZE=ON -DVELMORA_LIBFUZZER=ON \
    -DVELMORA_BUILD_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --timeout 900 --output-on-failure 2>&1 |
    tee "$build/ctest-output.log"
exit "${PIPESTATUS[0]}"
