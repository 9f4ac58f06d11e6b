#pragma once

// Checks of the archive service's records for the tests that call the service directly.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ArchiveErrors.h"
#include "PError.h"
#include "ScratchFiles.h"

namespace archivetest {

inline const char* const kArchiveModuleText = "jni/../../NativeAPI/Performer.cpp";

// The source line that raised `record`, from the file the record names as its origin.
inline std::string raisingLine(const PError& record) {
    std::ifstream in(testsupport::sourceDir() + "/" + record.origin());
    std::string text;
    for (int i = 0; i < record.line() && std::getline(in, text); ++i) {
    }
    return text;
}

// Whether another record of the service has the same message: only the raising line tells
// such records apart.
inline bool messageIsShared(const std::string& message) {
    int holders = 0;
    for (const ArchiveErrorInfo& info : kArchiveErrors) {
        holders += message == info.message ? 1 : 0;
    }
    return holders > 1;
}

// The record's code, message and fixed fields; where its message is shared with another record,
// also that the line it names raises the expected kind (`kind` as in "ArchiveError::<kind>").
inline void expectRecord(const PError& record, int code, const std::string& message,
                         const char* kind) {
    EXPECT_EQ(record.code(), code);
    EXPECT_EQ(record.message(), message);
    EXPECT_EQ(record.module(), kArchiveModuleText);
    EXPECT_EQ(record.method(), "");
    EXPECT_GT(record.line(), 0);
    if (messageIsShared(message)) {
        EXPECT_NE(raisingLine(record).find(std::string("ArchiveError::") + kind), std::string::npos)
            << record.origin() << ":" << record.line() << ": " << raisingLine(record);
    }
}

}  // namespace archivetest
