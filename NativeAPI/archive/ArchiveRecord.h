#pragma once

// How the archive service makes its records. Every record carries one module text, whichever
// of the service's files raised it; the file and line of the raise and the system's error
// number behind the failure travel beside it (PError::origin, PError::systemError), for the
// platform log.

#include <string>

#include "ArchiveErrors.h"
#include "PError.h"

inline constexpr const char* kArchiveModule = "jni/../../NativeAPI/Performer.cpp";

struct RaiseSite {
    const char* file;
    int line;
};
// The place where it is written. The build names source files from the project's root.
#define VELMORA_HERE (RaiseSite{__FILE__, __LINE__})

// The record `id` for a failure found at `site`: its message followed by `detail`.
PError makeRecord(ArchiveError id, RaiseSite site, const std::string& detail = std::string(),
                  int systemError = 0);

[[noreturn]] void raise(RaiseSite site, ArchiveError id, const std::string& detail = std::string(),
                        int systemError = 0);

// The same for the system's error number of the moment (errno) beside the record.
[[noreturn]] void raiseWithCause(RaiseSite site, ArchiveError id,
                                 const std::string& detail = std::string());

// A record made inside a catch-all must not throw itself: without memory for it the target
// keeps what it held, which is the best a caller can still be told.
void storeRecord(PError& target, ArchiveError id, RaiseSite site) noexcept;

// One line for the platform log: the message, the code, where it was raised and, when there is
// one, the system's cause ("fail to open out file (401, NativeAPI/archive/Unpacker.cpp:120):
// Permission denied").
std::string describeRecord(const PError& record);
