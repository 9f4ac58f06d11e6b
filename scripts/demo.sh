#!/usr/bin/env bash
# Sets up, builds the add-in and the command-line host, and shows the add-in at work.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
build=${VELMORA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmora-host >/dev/null
host="$build/hostsim/velmora-host"

"$host" GetVersion
"$host" GetDescription
