#include "CallerReader.h"

#include <dlfcn.h>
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

// A function of minizip's as the process has it loaded, or null.
template <typename Function>
Function* loaded(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool locateCallerEntry(void* archive, CallerEntry& out) {
    if (archive == nullptr) {
        return false;
    }
    const auto fillStdio = loaded<decltype(fill_fopen64_filefunc)>("fill_fopen64_filefunc");
    const auto offsetOf = loaded<decltype(unzGetOffset64)>("unzGetOffset64");
    if (fillStdio == nullptr || offsetOf == nullptr) {
        return false;
    }
    ReaderHead head{};
    std::memcpy(&head, archive, sizeof head);
    zlib_filefunc64_def stdio{};
    fillStdio(&stdio);  // unzOpen's and unzOpen64's functions
    if (head.stream == nullptr || head.functions.zfile_func64.zread_file != stdio.zread_file) {
        return false;
    }
    // 0 when the reader stands on no entry; no record lies there in an archive with entries,
    // whose local headers come first.
    const ZPOS64_T position = offsetOf(archive);
    if (position == 0) {
        return false;
    }
    out.descriptor = ::fileno(static_cast<FILE*>(head.stream));
    out.recordOffset = position;
    return out.descriptor >= 0;
}
