#pragma once

#include <string>

#include "FileDescriptor.h"

// A file that this call created and that is removed again unless it is committed, so a failure
// never leaves a half-written file behind or damages what was at the target path.
class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    // Closes the descriptor and removes the file unless it was committed.
    ~TempFile();

    // Creates a new, empty file under a unique name in the folder of `target` (the same file
    // system, so commit() replaces the target in one step). False with errno set on failure.
    bool createBeside(const std::string& target);
    // Creates the file for `target`: the target itself when nothing is there yet (nothing to
    // protect, so no rename is needed), otherwise a file beside it as createBeside does.
    bool createFor(const std::string& target);

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Closes the descriptor, reporting a failed close (where a full disk can show).
    bool close();
    // Closes, moves the file over its target where it is a file beside it, and keeps it.
    bool commit();

  private:
    void discard() noexcept;

    std::string path_;    // the file we created
    std::string target_;  // where it goes at commit; equal to path_ when created in place
    FileDescriptor fd_;
    bool committed_ = false;
};
