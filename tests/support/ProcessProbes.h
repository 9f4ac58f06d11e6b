#pragma once

// Probes of this process's own state for tests and fuzz targets: what the code under test must
// leave as it found it.

#include <dirent.h>

#include <cstddef>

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

}  // namespace testsupport
