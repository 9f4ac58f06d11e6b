/*
 * Copies the front of an open reader's state and uses its read function to tell what kind of
 * stream lies beneath, before anything is done with that stream.
 */
#include "ReaderStatePeek.h"

#include <cstdio>
#include <cstring>

#include "minizip/ArchiveFile.h"

namespace {

// Filled by a plain byte copy, so the order and types of the members must match the reader's own;
// a change here would shift stream.
struct ReaderHead {
    zlib_filefunc64_32_def functions;
    int is64bitOpenFunction;
    voidpf stream;
};

}  // namespace

int peekReaderDescriptor(unzFile archive) {
    if (archive == nullptr) {
        return -1;
    }
    ReaderHead head{};
    std::memcpy(&head, archive, sizeof head);
    if (head.stream == nullptr) {
        return -1;
    }
    const read_file_func read = head.functions.zfile_func64.zread_file;
    const int ours = bufferedFileDescriptor(read, head.stream);
    if (ours >= 0) {
        return ours;
    }
    zlib_filefunc64_def stdio{};
    fill_fopen64_filefunc(&stdio);  // unzOpen's and unzOpen64's functions
    // Only a match proves that stream is a FILE*, which the cast relies on.
    if (read == stdio.zread_file) {
        return ::fileno(static_cast<FILE*>(head.stream));
    }
    return -1;
}

ZPOS64_T peekReaderStart(unzFile archive) {
    if (archive == nullptr) {
        return 0;
    }
    ReaderHead head{};
    std::memcpy(&head, archive, sizeof head);
    return bufferedFileStart(head.functions.zfile_func64.zread_file, head.stream);
}
