#pragma once

// Scratch folders, files and shell commands for the tests: the real archive tools and coreutils
// make fixtures and check results, so every test folder runs them the same way.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testsupport {

inline std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// The source tree: ctest sets the variable, the compiled-in path serves a test run by hand.
inline std::string sourceDir() {
    return env("VELMORA_SOURCE_DIR", VELMORA_TEST_SOURCE_DIR);
}

// Single quotes for /bin/sh.
inline std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        result.output.append(chunk.data(), got);
    }
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

inline bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Entries of a folder, sorted, one per line ("" when empty or missing).
inline std::string listing(const std::string& folder) {
    return run("cd " + quote(folder) + " && find . -mindepth 1 | LC_ALL=C sort").output;
}

// An empty folder `name` under $VELMORA_TEST_TMP, whatever an earlier run left there; ends
// with "/". Throws when it cannot be made, so that no test writes somewhere else instead.
inline std::string freshFolder(const std::string& name) {
    const std::string folder = env("VELMORA_TEST_TMP", "/tmp/velmora-tests") + "/" + name + "/";
    const CommandResult made = run("rm -rf " + quote(folder) + " && mkdir -p " + quote(folder));
    if (made.status != 0) {
        throw std::runtime_error("cannot make " + folder + ": " + made.output);
    }
    return folder;
}

// A fresh scratch folder per test, named after it; ends with "/".
class ScratchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        dir = freshFolder(name);
    }

    std::string dir;
};

}  // namespace testsupport
