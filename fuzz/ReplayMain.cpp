// Runs a fuzz target without libFuzzer: every file named on the command line, and every file in
// every folder named there, is given once to LLVMFuzzerTestOneInput. Arguments that start with
// "-" are libFuzzer's options and are ignored, so ctest calls both builds the same way. A target
// that finds a fault aborts, which fails the run.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void collect(const std::string& path, std::vector<std::string>& files) {
    if (!isFolder(path)) {
        files.push_back(path);
        return;
    }
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        std::fprintf(stderr, "replay: cannot read folder %s\n", path.c_str());
        return;
    }
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        collect(path + "/" + name, files);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!argument.empty() && argument[0] != '-') {
            // Absolute, since a target may change its working folder.
            char* absolute = ::realpath(argument.c_str(), nullptr);
            collect(absolute != nullptr ? absolute : argument, files);
            std::free(absolute);
        }
    }
    std::size_t ran = 0;
    for (const std::string& path : files) {
        std::ifstream input(path, std::ios::binary);
        if (!input) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(input)),
                                      std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++ran;
    }
    std::printf("replay: %zu inputs\n", ran);
    // An empty replay proves nothing: the corpus is missing.
    return ran == 0 ? 1 : 0;
}
