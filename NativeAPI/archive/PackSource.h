#pragma once

// What a MakeZip request asks to pack, as the packer and the expansion of its items take it.

#include <string>

// How entries are compressed.
struct PackOptions {
    int level = -1;  // -1: the default level; 0: stored; 1 to 9: deflated at that level
    // How many threads compress: 1 is the calling thread alone, and starts none.
    int threads = 1;
};

// One item to pack: the file or folder at `path`, its entry named `name` (for a folder, the
// prefix of its entries). An empty name stands for the last part of the path.
struct PackSource {
    std::string path;
    std::string name;
};
