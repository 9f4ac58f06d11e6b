#pragma once

// What the fuzz targets share: a check that aborts (so libFuzzer and the replay both stop on it),
// a scratch folder per process, listings of folders and open descriptors, and the filter that
// keeps a fuzzed request inside the scratch folder.

#include <dirent.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

#include "ProcessProbes.h"

#include <nlohmann/json.hpp>

namespace fuzzsupport {

// Where a failed check is told: standard error as the process started with it. scripts/fuzz.sh
// has libFuzzer send standard error to /dev/null (-close_fd_mask=2), since the add-in writes a
// log line there for nearly every input and a long run's log would outgrow the file size cap;
// libFuzzer keeps its own output and the sanitizers' reports on a copy of its own.
inline const int checkOutput = ::dup(STDERR_FILENO);

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition, what)                                                             \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            ::dprintf(fuzzsupport::checkOutput >= 0 ? fuzzsupport::checkOutput : STDERR_FILENO, \
                      "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #condition,         \
                      std::string(what).c_str());                                               \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

namespace fuzzsupport {

inline int removeOne(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// Removes `path` and everything below it; symbolic links are removed, never followed.
inline void removeTree(const std::string& path) {
    ::nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

inline void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + path);
    }
}

// Writes `size` bytes to a new or emptied file; a short write or a failing close is a fault of the
// harness, not of the input, so it stops the run.
inline void writeFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, path);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    FUZZ_CHECK(std::fclose(file) == 0 && written, path);
}

inline void writeFile(const std::string& path, const std::string& content) {
    writeFile(path, content.data(), content.size());
}

// The whole file at `path`; false when it cannot be opened or read.
inline bool readFile(const std::string& path, std::string& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    out.clear();
    char piece[1 << 16];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) != 0;) {
        out.append(piece, got);
    }
    const bool whole = std::ferror(file) == 0;
    return std::fclose(file) == 0 && whole;
}

// Every path below `root`, relative to it, folders with a trailing "/"; links are not followed.
inline void listTree(const std::string& root, const std::string& prefix,
                     std::set<std::string>& found) {
    DIR* folder = ::opendir((root + prefix).c_str());
    if (folder == nullptr) {
        return;
    }
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string relative = prefix + name;
        struct stat status {};
        if (::lstat((root + relative).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            found.insert(relative + "/");
            listTree(root, relative + "/", found);
        } else {
            found.insert(relative);
        }
    }
    ::closedir(folder);
}

inline std::set<std::string> listTree(const std::string& root) {
    std::set<std::string> found;
    listTree(root + "/", "", found);
    return found;
}

using testsupport::openDescriptors;

// A fresh folder for this process, removed at exit: $VELMORA_FUZZ_TMP, $VELMORA_TEST_TMP or /tmp.
class Scratch {
  public:
    Scratch() {
        const char* base = std::getenv("VELMORA_FUZZ_TMP");
        if (base == nullptr) {
            base = std::getenv("VELMORA_TEST_TMP");
        }
        std::string parent = base != nullptr ? base : "/tmp";
        makeFolder(parent);
        std::string pattern = parent + "/velmora-fuzz-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder in " + parent);
        }
        root_ = pattern;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { removeTree(root_); }

    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

// Caps what one process may write to a file: a write beyond it fails with EFBIG (the signal is
// ignored), so an archive that inflates without end meets a full "disk" instead of filling one.
inline void capFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes < limit.rlim_max ? bytes : limit.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

inline bool staysInFolder(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get_ref<const std::string&>().find('/') == std::string::npos;
    }
    if (value.is_array() || value.is_object()) {
        for (const auto& item : value) {
            if (!staysInFolder(item)) {
                return false;
            }
        }
    }
    return true;
}

// True when the service, given this UTF-8 request, can only name files in its working folder:
// every string of the parsed request is free of "/". Text that the parser rejects is refused
// by the service before it touches a file, so it passes too. The add-in parses with the same
// library in the same strict mode, so both see the same values.
inline bool requestStaysInFolder(const std::string& utf8) {
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(utf8, nullptr, true, false);
    } catch (const nlohmann::json::exception&) {
        return true;
    }
    return staysInFolder(request);
}

}  // namespace fuzzsupport
