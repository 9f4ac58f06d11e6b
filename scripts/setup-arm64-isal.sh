#!/usr/bin/env bash
# Unpacks Debian's arm64 ISA-L (libisal2 and libisal-dev) into a build directory without
# installing it. Neither package is multi-arch, so dpkg refuses the arm64 ones beside the native
# libisal-dev that the native build needs; the cross build links the unpacked copy instead.
#
#   scripts/setup-arm64-isal.sh [BUILD_DIR]      (default: build-aarch64)
#
# Result: BUILD_DIR/arm64-isal/root/usr/{include,lib/aarch64-linux-gnu}, which
# cmake/toolchain-aarch64-linux-gnu.cmake searches first. The cross-built programs and the add-in
# find libisal.so.2 there under qemu through the run path CMake gives them in the build tree.
# Needs `scripts/setup-deps.sh --arm64` first (the arm64 package lists). Does nothing when the
# unpacked copy is already the version the package lists offer.
set -euo pipefail
source "$(dirname "$0")/arm64-packages.sh"

pkgs=(libisal-dev:arm64 libisal2:arm64)
build=${1:-build-aarch64}
mkdir -p "$build/arm64-isal"
dest=$(cd "$build/arm64-isal" && pwd)
root=$dest/root
stamp=$dest/version

version=$(arm64_candidate "${pkgs[0]}")
if [[ -z "$version" ]]; then
    echo "setup-arm64-isal: libisal-dev:arm64 is not in the package lists;" \
        "run scripts/setup-deps.sh --arm64" >&2
    exit 1
fi
if [[ -f "$stamp" && "$(cat "$stamp")" == "$version" &&
    -e "$root/usr/lib/aarch64-linux-gnu/libisal.so.2" ]]; then
    exit 0
fi

echo "setup-arm64-isal: unpacking ${pkgs[*]} $version into $dest"
rm -rf "$root" "$stamp" "$dest"/*.deb
arm64_unpack "$dest" "$root" "$version" "${pkgs[@]}"
version=$arm64_version
if [[ ! -e "$root/usr/lib/aarch64-linux-gnu/libisal.so.2" ||
    ! -e "$root/usr/include/isa-l/igzip_lib.h" ]]; then
    echo "setup-arm64-isal: no libisal.so.2 or igzip_lib.h in ${pkgs[*]}" >&2
    exit 1
fi
echo "$version" >"$stamp"
