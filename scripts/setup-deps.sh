#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velmora needs.
# Idempotent: prints nothing and touches nothing when every package is present.
#
#   scripts/setup-deps.sh            native build and tests
#   scripts/setup-deps.sh --arm64    also the aarch64 cross toolchain and qemu
#   scripts/setup-deps.sh --bench    also the peers and the chart tool of bench/compare.py and
#                                    the media set's tools of bench/gen_datasets.py
set -euo pipefail

usage() {
    echo "usage: scripts/setup-deps.sh [--arm64] [--bench]" >&2
    exit 2
}
with_arm64=0
with_bench=0
for arg in "$@"; do
    case "$arg" in
        --arm64) with_arm64=1 ;;
        --bench) with_bench=1 ;;
        *) echo "setup-deps: unknown option '$arg'" >&2; usage ;;
    esac
done

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev clang-format
    # the sanitizers' symbolizer (llvm-symbolizer-14): clang-14 only recommends it, and without
    # it reports hold no function names
    llvm-14
    # libraries the add-in uses (of minizip only the headers; the tests link it)
    zlib1g-dev libminizip-dev libdeflate-dev libisal-dev libmbedtls-dev libboost1.74-dev
    nlohmann-json3-dev android-liblog-dev
    # tests, benchmarks and the Java side
    libgtest-dev libgmock-dev libbenchmark-dev default-jdk-headless
    # real archive tools that make fixtures and check our archives (7-Zip writes the AES one)
    zip unzip libarchive-tools p7zip-full python3 time
    # a reader that takes exact times from the local header only (HostArchiveTest)
    unar
    # word lists and character data that the evidence tables of "auto" are counted from at
    # build time (cmake/gen_name_evidence.py); data only, so the cross build reads these too
    hunspell-ru hunspell-uk hunspell-be hunspell-bg hunspell-sr hunspell-el hunspell-tr
    hunspell-he hunspell-ar hunspell-ko
    hunspell-en-us hunspell-de-de hunspell-fr unicode-data edict
)

# The aarch64 cross build (cmake/toolchain-aarch64-linux-gnu.cmake), run under qemu-user.
# nlohmann-json3-dev is architecture-independent: the native package serves both builds. The
# arm64 Java runtime for the JNI tests is unpacked, not installed: scripts/setup-arm64-jre.sh;
# so is the arm64 ISA-L (libisal-dev:arm64 conflicts with the native libisal-dev, neither being
# multi-arch): scripts/setup-arm64-isal.sh. libmbedtls-dev is multi-arch, so its arm64 copy is
# installed beside the native one.
arm64_packages=(
    g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
    libc6:arm64 libstdc++6:arm64 zlib1g-dev:arm64 libminizip-dev:arm64 libdeflate-dev:arm64
    libmbedtls-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libboost1.74-dev:arm64
    android-liblog-dev:arm64
)

# bench/compare.py: the chart and pigz, a peer on the one-file set; bench/gen_datasets.py's
# media set: cjpeg for its photos, xz for its archives (gzip, zip and 7-Zip are above).
bench_packages=(gnuplot-nox pigz libjpeg-turbo-progs xz-utils)

want=("${packages[@]}")
if ((with_bench)); then
    want+=("${bench_packages[@]}")
fi
if ((with_arm64)); then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        "${sudo_cmd[@]}" dpkg --add-architecture arm64
        "${sudo_cmd[@]}" apt-get update -qq
    fi
    want+=("${arm64_packages[@]}")
fi

# A name without an architecture means the native one; with arm64 added, dpkg reports a library
# once per installed architecture, so each line is matched on its own.
native_arch=$(dpkg --print-architecture)
installed() {
    local name=${1%%:*} arch=$native_arch
    [[ "$1" != *:* ]] || arch=${1#*:}
    dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
        grep -Eqx "($arch|all) install ok installed"
}
missing=()
for pkg in "${want[@]}"; do
    installed "$pkg" || missing+=("$pkg")
done
((${#missing[@]} == 0)) && exit 0

echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
