// Peak memory of packing a large tree, measured from outside:
//
//   /usr/bin/time -f %M build/bench/folder_memory wide|deep|listed FOLDER
//
// makes the tree in FOLDER once (kept for later runs): "wide" is 100,000 files of 100 bytes in
// 1,000 folders, "deep" 200 folders nested in each other with a file at the bottom. "wide" and
// "deep" pack the tree by naming its folder; "listed" packs the wide tree's 100,000 files named
// one by one, the only way before folders were taken, for comparison. The archive goes to
// FOLDER/../folder-memory.zip. %M is the peak resident size in KiB.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "HostSimulator.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kDepth = 200;

std::string json(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

bool makeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool makeWide(const std::string& root) {
    const std::string stamp = root + "/.made";
    if (std::ifstream(stamp).good()) {
        return true;
    }
    const std::string content(100, 'w');
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = root + "/f" + std::to_string(f);
        if (!makeFolder(folder)) {
            return false;
        }
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::ofstream(folder + "/" + std::to_string(i) + ".txt") << content;
        }
    }
    std::ofstream(stamp) << "made";
    return true;
}

bool makeDeep(const std::string& root) {
    std::string path = root;
    for (int i = 0; i < kDepth; ++i) {
        path += "/d" + std::to_string(i);
        if (!makeFolder(path)) {
            return false;
        }
    }
    std::ofstream(path + "/bottom.txt") << "bottom";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: folder_memory wide|deep|listed FOLDER\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string root = argv[2];
    if (!makeFolder(root) || !(mode == "deep" ? makeDeep(root) : makeWide(root))) {
        std::cerr << "cannot make the tree in " << root << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    std::string items;
    if (mode == "listed") {
        for (int f = 0; f < kFolders; ++f) {
            for (int i = 0; i < kFilesPerFolder; ++i) {
                items += (items.empty() ? "" : ",") +
                         json(root + "/f" + std::to_string(f) + "/" + std::to_string(i) + ".txt");
            }
        }
    } else {
        items = json(root);
    }
    const std::string request = "{\"PathFileZip\":" + json(root + "/../folder-memory.zip") +
                                ",\"FilePaths\":[" + items + "]}";
    std::string().swap(items);
    hostsim::Host host;
    if (!host.component.makeZip(request)) {
        std::cerr << "MakeZip: " << host.component.lastError() << "\n";
        return 1;
    }
    std::cout << "packed\n";
    return 0;
}
