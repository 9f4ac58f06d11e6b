#pragma once

// An archive's central directory, read once per call: the end records found (a comment of up to
// 65,535 bytes, ZIP64 records, data in front of the archive whether its offsets count it or
// not), then one record after the other, walked the way the archives in use need:
//
// - by the declared count, whatever the directory's declared size says;
// - a count of 0xffff, which writers let the 16-bit field saturate at, ends where the directory
//   ends or at the first record that cannot be read;
// - a count of 0 in front of a directory that holds records ends only at a record that cannot
//   be read, so the records in front of it are read;
// - the records are read from the directory's start up to the end of the 32-bit end record:
//   one that runs past it cannot be read.
//
// The directory's bytes are held in one window over the file, as large as the directory (up to
// a bound), so the passes a call makes over it (names, selection, extraction) read the file
// once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "EntryRecord.h"
#include "format/ZipFormat.h"
#include "io/FileDescriptor.h"

class CentralDirectory {
  public:
    enum class Opening {
        Archive,       // entries to walk, starting with first()
        Empty,         // an archive without entries: nothing but an end record, or none declared
                       // in front of an empty directory
        Unopenable,    // the file cannot be opened or is no regular file (openCause() tells why)
        NotAnArchive,  // no end record, an archive of several parts, or offsets that cannot be
    };
    enum class Step {
        Entry,    // `out` holds the record
        End,      // the walk is over
        Damaged,  // no record there: a wrong signature, or its fixed part lies past the end
        Cut,      // the record's name or extra field runs past the archive's end
    };
    // Where the walk stands: the next record's place and how many were read.
    struct Cursor {
        std::uint64_t offset = 0;  // as stored
        std::uint64_t index = 0;
    };

    CentralDirectory();
    ~CentralDirectory();
    CentralDirectory(const CentralDirectory&) = delete;
    CentralDirectory& operator=(const CentralDirectory&) = delete;

    // Opens the archive at `path` and finds its end records. Throws std::bad_alloc.
    Opening open(const std::string& path);
    // The same over a descriptor the caller keeps open.
    Opening openDescriptor(int fd);
    // The failing system call's errno for Unopenable and NotAnArchive; 0 when the file opened
    // and holds no archive.
    int openCause() const { return cause_; }

    int descriptor() const { return fd_; }
    // Where the archive's offsets start in the file: behind data in front of it that they do not
    // count.
    std::uint64_t archiveStart() const { return records_.archiveStart; }
    // Where the records of the archive end in the file: behind the 32-bit end record.
    std::uint64_t archiveEnd() const { return records_.archiveEnd; }

    Cursor begin() const;
    // Reads the record at `at` into `out` and moves `at` behind it. After the last record, End.
    Step next(Cursor& at, EntryRecord& out);
    // The record at `offset`, as stored, wherever the walk is: false when it cannot be read.
    bool readAt(std::uint64_t offset, EntryRecord& out);

  private:
    Opening locate();
    // Reads ahead up to `ahead` bytes when the record is not in the window already.
    Step readRecord(std::uint64_t offset, std::size_t ahead, EntryRecord& out);
    // The `length` bytes at `offset` in the file, from the window, which is refilled from
    // `offset` with up to `ahead` bytes when they are not in it; null when they lie past the
    // archive's end or cannot be read.
    const unsigned char* bytesAt(std::uint64_t offset, std::size_t length, std::size_t ahead);

    FileDescriptor owned_;
    int fd_ = -1;
    int cause_ = 0;
    EndRecords records_;
    std::unique_ptr<unsigned char[]> window_;
    std::size_t windowCapacity_ = 0;
    std::uint64_t windowStart_ = 0;  // in the file
    std::size_t windowLength_ = 0;
    std::size_t recordLength_ = 0;  // of the record read last, its comment counted
};
