#pragma once

#include <sys/types.h>

#include <string>

#include "FileDescriptor.h"

// The way content reaches a name that nothing holds yet, so that a process killed at any moment
// (as phones kill apps) never leaves a partly written file under that name:
// - an unnamed file in the folder (O_TMPFILE), linked under the name at commit() through
//   /proc/self/fd (linkat with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH): a killed process
//   leaves nothing at all;
// - where the file system makes no unnamed files (EOPNOTSUPP, EISDIR, EINVAL: FAT, FUSE, older
//   kernels) or /proc is absent, a file beside it under a short name of its own (SiblingName.h),
//   renamed to the name at commit(): a killed process can leave that sibling behind.
// Either file gets the mode that creating the name itself would give: 0666 less the umask.
class NewFile {
  public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Closes the descriptor; a sibling is removed unless it was committed.
    ~NewFile();

    // Opens the way to `name` in the folder `folder` (a descriptor, or AT_FDCWD; it must stay
    // open while this object works in it). False with errno EEXIST when anything is at the name,
    // a dangling link included (TempFile decides what happens to it then), or with the errno of
    // the creation (EACCES: the folder takes no new file).
    bool open(int folder, const std::string& name);
    int fd() const { return fd_.get(); }

    // Closes the descriptor, reporting a failed close (where a full disk can show).
    [[nodiscard]] bool close();
    // Closes and gives the file its name. False with errno EEXIST when the unnamed file's name
    // was taken meanwhile (what took it stays); a sibling is renamed over whatever took it.
    [[nodiscard]] bool commit();

  private:
    enum class Unnamed {
        Opened,
        Failed,       // errno tells why (ENOENT: the folder is gone)
        Unavailable,  // the file system or /proc makes none: a sibling is made instead
    };
    Unnamed openUnnamed();
    bool openSibling();
    void discard() noexcept;

    int folder_ = -1;
    std::string name_;
    std::string sibling_;  // the sibling's name, empty for an unnamed file
    FileDescriptor fd_;
    // The unnamed file's descriptor once fd_ is closed: linkat names the file through it.
    FileDescriptor held_;
    dev_t device_ = 0;  // of the sibling, so that a failure removes nothing else
    ino_t inode_ = 0;
    bool unnamed_ = false;
    bool committed_ = false;
};
