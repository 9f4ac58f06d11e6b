#!/usr/bin/env bash
# Sets up and builds the add-in and the command-line host, then does what a script would:
# packs the sample folder into an archive, unpacks it into a fresh folder and compares.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
build=${VELMORA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmora-host >/dev/null
host="$build/hostsim/velmora-host"
work="$build/demo"
rm -rf "$work" && mkdir -p "$work/unpacked"

"$host" GetVersion

# Requests are JSON: file names go in through a JSON writer, whatever characters they hold.
# request KEY VALUE [KEY VALUE...]; a key ending in [] takes every following value up to the end.
request() {
    python3 - "$@" <<'PY'
import json, sys
args, fields = sys.argv[1:], {}
while args:
    key = args.pop(0)
    if key.endswith("[]"):
        fields[key[:-2]], args = args, []
    else:
        fields[key] = args.pop(0)
print(json.dumps(fields, ensure_ascii=False))
PY
}

pack=$(request PathFileZip "$work/samples.zip" 'FilePaths[]' samples/*)
echo "+ velmora-host MakeZip '$pack'"
"$host" MakeZip "$pack"
python3 -m zipfile -l "$work/samples.zip"   # an independent reader lists what was written

unpack=$(request PathFileZip "$work/samples.zip" Path "$work/unpacked/")
echo "+ velmora-host MakeUnZip '$unpack'"
"$host" MakeUnZip "$unpack"
diff -r samples "$work/unpacked" && echo "unpacked files are identical to samples/"

echo "+ a request that fails, and what GetLastError says"
"$host" MakeUnZip "$(request PathFileZip "$work/missing.zip" Path "$work/unpacked/")" || true
