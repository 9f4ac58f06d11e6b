#pragma once

// What a MakeZip request asks to pack, as the packer and the expansion of its items take it.

#include <string>

#include "crypto/SecretBytes.h"

// How files are encrypted; folders never are.
enum class PackEncryption {
    None,
    Aes256,     // WinZip's AES with a 256-bit key (AE-2)
    ZipCrypto,  // the traditional cipher, for old readers: weak
};

// How entries are compressed and encrypted.
struct PackOptions {
    int level = -1;  // -1: the default level; 0: stored; 1 to 9: deflated at that level
    PackEncryption encryption = PackEncryption::None;
    SecretBytes password;  // empty exactly when `encryption` is None
    // How many threads compress: 1 is the calling thread alone, and starts none.
    int threads = 1;
};

// One item to pack: the file or folder at `path`, its entry named `name` (for a folder, the
// prefix of its entries). An empty name stands for the last part of the path.
struct PackSource {
    std::string path;
    std::string name;
};
