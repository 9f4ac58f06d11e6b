#pragma once

#include <minizip/ioapi.h>

// Where the file functions below report the descriptor of the file they opened, handed to
// minizip as the functions' `opaque`: the owner of a reader knows its file without looking into
// minizip's state. -1 while no file is open.
struct OpenedArchiveFile {
    int descriptor = -1;
    ZPOS64_T start = 0;  // where minizip's offset 0 lies in the file
};

// File functions for minizip over a descriptor with buffers of kArchiveBufferSize of our own:
// two read windows (the reader alternates between the central directory and the entries' data)
// and a write buffer in which going back to complete a local header costs nothing. An archive
// opened for reading ends, for minizip, right behind its end record, which these functions find
// themselves: minizip 1.1's own search misses it behind a comment longer than 65,513 bytes.
// Data in front of the archive (EndRecords::archiveStart) is hidden from minizip: the file
// starts, for it, where the archive does, so the offsets stored in the archive hold as they
// are (minizip 1.1 finds no ZIP64 end record behind such data, see minizip11/EndRecords.h).
zlib_filefunc64_def bufferedFileFunctions(OpenedArchiveFile* opened = nullptr);

// The descriptor of a stream that these functions opened, or -1 when `read` is not theirs.
int bufferedFileDescriptor(read_file_func read, voidpf stream);
// Where minizip's offset 0 lies in that stream's file; 0 when `read` is not theirs.
ZPOS64_T bufferedFileStart(read_file_func read, voidpf stream);
