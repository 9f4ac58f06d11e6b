#pragma once

// The archive tests' own helpers beside the shared scratch folders and commands.

#include <cstddef>
#include <string>
#include <vector>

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
// Runs the fixture script `script` of tests/archive/ with `folder` as its output folder.
inline CommandResult makeFixtures(const std::string& script, const std::string& folder) {
    return run("python3 " + quote(sourceDir() + "/tests/archive/" + script) + " " + quote(folder));
}

inline std::string sampleBytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>((i % 7 == 0) ? (state >> 16) : "archive "[i % 8]);
    }
    return bytes;
}

// A JSON string: the paths of scratch folders may hold quotes or backslashes.
inline std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

inline std::string packRequest(const std::string& archive, const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& file : files) {
        list += (list.empty() ? "" : ",") + jsonText(file);
    }
    return "{\"PathFileZip\":" + jsonText(archive) + ",\"FilePaths\":[" + list + "]}";
}

inline std::string unpackRequest(const std::string& archive, const std::string& destination) {
    return "{\"PathFileZip\":" + jsonText(archive) + ",\"Path\":" + jsonText(destination) + "}";
}

}  // namespace archivetest
