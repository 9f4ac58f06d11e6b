#pragma once

// Permissions do not bind root, so tests of them run their work as an unprivileged user: in a
// child process that drops to uid and gid 65534 when the suite runs as root, in this process
// otherwise.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ScratchFiles.h"

namespace testsupport {

constexpr uid_t kUnprivilegedId = 65534;

// A scratch folder that the unprivileged user owns and can reach (below /tmp, whatever the
// build folder's parents allow); removed with everything in it when the object goes.
class UnprivilegedFolder {
  public:
    UnprivilegedFolder() {
        char name[] = "/tmp/velmora-unprivileged-XXXXXX";
        if (::mkdtemp(name) != nullptr) {
            path_ = std::string(name) + "/";
            if (::geteuid() == 0 && ::chown(name, kUnprivilegedId, kUnprivilegedId) != 0) {
                path_.clear();
            }
        }
    }
    UnprivilegedFolder(const UnprivilegedFolder&) = delete;
    UnprivilegedFolder& operator=(const UnprivilegedFolder&) = delete;
    ~UnprivilegedFolder() {
        if (!path_.empty()) {
            // Folders the test made read-only must be opened again before they can be removed.
            run("chmod -R u+rwx " + quote(path_) + " && rm -rf " + quote(path_));
        }
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Runs `work` as the unprivileged user and returns what it returned. The child's answer
// travels through a pipe; a child that cannot drop its privileges or dies answers with a text
// that starts "child failed".
inline std::string asUnprivileged(const std::function<std::string()>& work) {
    if (::geteuid() != 0) {
        return work();
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        return "child failed: no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string answer = "child failed: cannot drop privileges";
        if (::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) == 0 &&
            ::setgroups(0, nullptr) == 0 &&
            ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) == 0) {
            answer = work();
        }
        const char* data = answer.data();
        std::size_t left = answer.size();
        while (left > 0) {
            const ssize_t written = ::write(channel[1], data, left);
            if (written <= 0) {
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char chunk[4096];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;) {
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "child failed: it died";
    }
    return answer;
}

}  // namespace testsupport
