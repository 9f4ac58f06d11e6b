#pragma once

// Probes of this process's own state for tests and fuzz targets: what the code under test must
// leave as it found it.

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <thread>

namespace testsupport {

// Descriptors this process holds open, the listing's own not counted; 0 where /proc is missing.
inline std::size_t openDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* item = ::readdir(folder)) {
        count += item->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(folder);
    return count > 0 ? count - 1 : 0;
}

// Threads of this process, from /proc/self/task; 0 where /proc is missing.
inline std::size_t threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* task = ::readdir(tasks)) {
        count += task->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(tasks);
    return count;
}

// The thread count once it is down to `expected`, or what it is after two seconds. A joined
// thread is gone for the program once pthread_join returns, but the kernel lists it in
// /proc/self/task until it has finished exiting, a moment later on a loaded machine.
inline std::size_t settledThreadCount(std::size_t expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t count = threadCount();
    while (count > expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadCount();
    }
    return count;
}

}  // namespace testsupport
