# The part of scripts/setup-arm64-jre.sh and scripts/setup-arm64-isal.sh that fetches Debian's
# arm64 packages and unpacks them without installing them. Sourced, not run.

# The version of package $1 (with its :arm64) that the package lists offer; empty when none.
arm64_candidate() {
    apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n1
}

# arm64_unpack DEST ROOT VERSION PACKAGE...: downloads the packages at VERSION into DEST and
# unpacks them into ROOT. A stale package list names a version the mirror no longer has: the
# lists are then updated once and the first package's candidate is taken. Sets arm64_version
# to the version unpacked.
arm64_unpack() {
    local dest=$1 root=$2
    arm64_version=$3
    shift 3
    arm64_fetch() {
        # The download lands in a directory the _apt user cannot write; fetching as root is
        # fine here.
        (cd "$dest" && apt-get download -qq -o APT::Sandbox::User=root "${@/%/=$arm64_version}")
    }
    if ! arm64_fetch "$@"; then
        apt-get update -qq
        arm64_version=$(arm64_candidate "$1")
        arm64_fetch "$@"
    fi
    local deb
    for deb in "$dest"/*.deb; do
        dpkg-deb -x "$deb" "$root"
    done
    rm -f "$dest"/*.deb
}
