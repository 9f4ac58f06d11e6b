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

pkgs=(libisal2:arm64 libisal-dev:arm64)
build=${1:-build-aarch64}
mkdir -p "$build/arm64-isal"
dest=$(cd "$build/arm64-isal" && pwd)
root=$dest/root
stamp=$dest/version

candidate() {
    apt-cache show --no-all-versions libisal-dev:arm64 2>/dev/null | sed -n 's/^Version: //p' |
        head -n1
}
version=$(candidate)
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
download() {
    # The download lands in a directory the _apt user cannot write; fetching as root is fine here.
    (cd "$dest" && apt-get download -qq -o APT::Sandbox::User=root "${pkgs[@]/%/=$version}")
}
if ! download; then
    # A stale package list names a version the mirror no longer has.
    apt-get update -qq
    version=$(candidate)
    download
fi
for deb in "$dest"/*.deb; do
    dpkg-deb -x "$deb" "$root"
done
rm -f "$dest"/*.deb
if [[ ! -e "$root/usr/lib/aarch64-linux-gnu/libisal.so.2" ||
    ! -e "$root/usr/include/isa-l/igzip_lib.h" ]]; then
    echo "setup-arm64-isal: no libisal.so.2 or igzip_lib.h in ${pkgs[*]}" >&2
    exit 1
fi
echo "$version" >"$stamp"
