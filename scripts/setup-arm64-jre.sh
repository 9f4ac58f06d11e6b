#!/usr/bin/env bash
# Unpacks Debian's arm64 Java runtime into a build directory without installing it, so that the
# cross-built JNI tests can start a real Java VM under qemu-aarch64.
#
#   scripts/setup-arm64-jre.sh [BUILD_DIR]      (default: build-aarch64)
#
# Result: BUILD_DIR/arm64-jre/java-home, the runtime's Java home, which
# cmake/toolchain-aarch64-linux-gnu.cmake picks up. Needs `scripts/setup-deps.sh --arm64` first
# (the arm64 C and C++ libraries and zlib that the VM links). Does nothing when the unpacked
# runtime is already the version the package lists offer.
set -euo pipefail
source "$(dirname "$0")/arm64-packages.sh"

pkg=openjdk-17-jre-headless:arm64
build=${1:-build-aarch64}
mkdir -p "$build/arm64-jre"
dest=$(cd "$build/arm64-jre" && pwd)
root=$dest/root
stamp=$dest/version

version=$(arm64_candidate "$pkg")
if [[ -z "$version" ]]; then
    echo "setup-arm64-jre: $pkg is not in the package lists; run scripts/setup-deps.sh --arm64" >&2
    exit 1
fi
if [[ -f "$stamp" && "$(cat "$stamp")" == "$version" && -e "$dest/java-home/lib/server/libjvm.so" ]]
then
    exit 0
fi

echo "setup-arm64-jre: unpacking $pkg $version into $dest"
rm -rf "$root" "$dest/java-home" "$stamp" "$dest"/*.deb
arm64_unpack "$dest" "$root" "$version" "$pkg"
version=$arm64_version

# The package's links point at /etc and /usr of an installed system; aim them at the unpacked
# copies. Those with no copy in the package (the CA store of another package) stay as they are.
while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    if [[ -e "$root$target" ]]; then
        ln -sfn "$root$target" "$link"
    fi
done < <(find "$root" -type l -lname '/*' -print0)

home=$(find "$root/usr/lib/jvm" -mindepth 1 -maxdepth 1 -type d -name 'java-*-arm64' | head -n1)
if [[ ! -e "$home/lib/server/libjvm.so" ]]; then
    echo "setup-arm64-jre: no lib/server/libjvm.so in $pkg" >&2
    exit 1
fi
ln -sfn "$home" "$dest/java-home"

# A VM that cannot start here would only show up later as hanging or failing JNI tests.
if ! out=$(qemu-aarch64 "$dest/java-home/bin/java" -Xshare:auto -version 2>&1); then
    echo "$out" >&2
    echo "setup-arm64-jre: the arm64 Java VM does not start under qemu-aarch64" >&2
    exit 1
fi
echo "$version" >"$stamp"
