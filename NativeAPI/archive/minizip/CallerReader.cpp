#include "CallerReader.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <cstring>

namespace {

struct ReaderHead {
    zlib_filefunc64_32_def functions;
    int is64bitOpenFunction;
    voidpf stream;
};

}  // namespace

bool locateCallerEntry(void* archive, CallerEntry& out) {
    if (archive == nullptr) {
        return false;
    }
    ReaderHead head{};
    std::memcpy(&head, archive, sizeof head);
    zlib_filefunc64_def stdio{};
    fill_fopen64_filefunc(&stdio);  // unzOpen's and unzOpen64's functions
    if (head.stream == nullptr || head.functions.zfile_func64.zread_file != stdio.zread_file) {
        return false;
    }
    // 0 when the reader stands on no entry; no record lies there in an archive with entries,
    // whose local headers come first.
    const ZPOS64_T position = unzGetOffset64(archive);
    if (position == 0) {
        return false;
    }
    out.descriptor = ::fileno(static_cast<FILE*>(head.stream));
    out.recordOffset = position;
    return out.descriptor >= 0;
}
