#!/usr/bin/env bash
# Sets up, builds and runs Velmora's whole test suite. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

build=${VELMORA_BUILD_DIR:-build}
jobs=$(nproc)

echo "== native build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
echo "== native tests"
ctest --test-dir "$build" -j "$jobs" --output-on-failure
