#pragma once

// The archive tests' own helpers beside the shared scratch folders and commands.

#include <cstddef>
#include <string>

#include "ScratchFiles.h"

namespace archivetest {

using testsupport::CommandResult;
using testsupport::env;
using testsupport::exists;
using testsupport::isFolder;
using testsupport::listing;
using testsupport::quote;
using testsupport::readFile;
using testsupport::run;
using testsupport::ScratchTest;
using testsupport::sourceDir;
using testsupport::writeFile;

// Bytes that deflate somewhat but not trivially, so a damaged stream shows.
inline std::string sampleBytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>((i % 7 == 0) ? (state >> 16) : "archive "[i % 8]);
    }
    return bytes;
}

}  // namespace archivetest
