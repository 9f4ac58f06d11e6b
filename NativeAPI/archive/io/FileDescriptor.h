#pragma once

#include <utility>

// A move-only owner of one POSIX file descriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Closes now, reporting a failed close (where a delayed write error can show).
    [[nodiscard]] bool close();
    // Hands the descriptor to a new owner (fdopendir's stream, for one) and holds none.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};
