#pragma once

#include <sys/types.h>

#include <string>

#include "FileDescriptor.h"

// The way new content reaches a file, so that a failure never leaves a half-written file behind
// or damages what was at the target:
// - nothing at the target (`Fresh::UnderItsName`): the file is created under its own name; a
//   failure removes it only while that name still refers to the file created here (another call
//   may have written the name since). A killed process leaves it half-written there;
// - nothing at the target (`Fresh::Beside`): as for a regular file below, a new file beside it
//   takes the content and gets the target's name at commit(); a killed process leaves only that
//   file. A file made at the target meanwhile is replaced;
// - nothing at the target (`Fresh::Unnamed`): an unnamed file in the folder (O_TMPFILE) takes
//   the content and is linked under the name at commit() through /proc/self/fd (linkat with
//   AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH): a killed process leaves nothing at all, and a
//   file made at the target meanwhile stays (commit() fails with EEXIST). Where the file system
//   makes no unnamed files (EOPNOTSUPP, EISDIR, EINVAL: FAT, FUSE, older kernels) or /proc is
//   absent, as `Beside`;
// - a regular file that may be written: a new file beside it, under a short name of its own
//   (the target's name may be as long as the file system allows), takes the content and the old
//   file's mode, and replaces the target at commit();
// - the same, but in a folder that refuses new files: the target itself is emptied and written
//   in place. Nothing can protect its old content then; a failure leaves it damaged.
// A new file gets the mode that creating the target itself would give: 0666 less the umask.
class TempFile {
  public:
    enum class Links {
        Follow,  // a symbolic link at the target is written through: its final target is replaced
        Refuse,  // a symbolic link at the target fails with ELOOP
    };
    // Where the content of a target that does not exist yet is written.
    enum class Fresh {
        UnderItsName,  // one creation and no rename, for many small files
        Beside,        // the target's name never shows a file that is not whole
        Unnamed,       // nor does any other name, where the file system allows
    };

    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    // Closes the descriptor and removes the file unless it was committed or is the target.
    ~TempFile();

    // Opens the way to `name` in the folder `folder` (a descriptor, or AT_FDCWD for a path from
    // the working folder; it must stay open while this object works in it). False with errno
    // set when the target may not be written (EACCES), is not a regular file (EISDIR, ENXIO),
    // is a link that `links` refuses (ELOOP), or no file can be created.
    bool open(int folder, const std::string& name, Links links, Fresh fresh = Fresh::UnderItsName);

    int fd() const { return fd_.get(); }
    // The file being written, relative to the folder: the target itself or the file beside it;
    // empty for an unnamed file.
    const std::string& path() const { return path_; }

    // Closes the descriptor, reporting a failed close (where a full disk can show).
    [[nodiscard]] bool close();
    // Closes, moves the file over its target where it is a file beside it or links it there
    // where it is unnamed, and keeps it.
    [[nodiscard]] bool commit();

  private:
    bool createExclusive(const std::string& name);
    bool createBeside();
    enum class Unnamed { Opened, Failed, Unavailable };
    Unnamed createUnnamed();
    void discard() noexcept;

    int folder_ = -1;
    std::string path_;    // the file being written
    std::string target_;  // the name it has when committed
    FileDescriptor fd_;
    dev_t device_ = 0;  // of the file created here, so that a failure removes nothing else
    ino_t inode_ = 0;
    bool created_ = false;  // path_ is a file created here, not the target written in place
    bool unnamed_ = false;  // fd_ is an unnamed file, linked under target_ at commit()
    // The unnamed file's descriptor once fd_ is closed: closing its last one would free it.
    FileDescriptor held_;
    bool committed_ = false;
};
