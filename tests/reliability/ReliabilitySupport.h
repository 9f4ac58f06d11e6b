#pragma once

// What the reliability tests share beside the archive tests' scratch folders and tools: the
// hostile archives, open descriptors, the process's peak memory, and caps on what the add-in
// may write (a file size limit, a small tmpfs).

#include <dirent.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "ProcessProbes.h"

#include "ArchiveTestSupport.h"

namespace reliability {

inline std::string fixture(const std::string& name) {
    return std::string(VELMORA_RELIABILITY_FIXTURES) + "/" + name;
}

using testsupport::openDescriptors;

// Regular files and folders below `folder`, counted without reading them.
inline std::size_t countEntries(const std::string& folder) {
    std::size_t count = 0;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return 0;
    }
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        count += name != "." && name != ".." ? 1 : 0;
    }
    ::closedir(listing);
    return count;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
inline std::size_t statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return static_cast<std::size_t>(std::stoul(line.substr(field.size() + 1)));
        }
    }
    return 0;
}

// The growth of the process's peak resident memory over one stretch of work: the peak is
// reset (clear_refs 5) at construction, and compared with the resident size of that moment.
class PeakMemory {
  public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        startKiB_ = statusKiB("VmRSS");
    }
    std::size_t growthKiB() const {
        const std::size_t peak = statusKiB("VmHWM");
        return peak > startKiB_ ? peak - startKiB_ : 0;
    }

  private:
    std::size_t startKiB_ = 0;
};

// No file of this process may grow beyond `bytes` while it lives: a write past it fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeCap {
  public:
    explicit FileSizeCap(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// A tmpfs of `megabytes` mounted over an existing folder, unmounted at the end; only root may
// mount, so mounted() tells whether the cap is in place.
class SmallDisk {
  public:
    SmallDisk(const std::string& folder, int megabytes) : folder_(folder) {
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        mounted_ =
            ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }

    bool mounted() const { return mounted_; }
    // Remounts the file system read-only (true on success).
    bool makeReadOnly() {
        return mounted_ &&
               ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace reliability
