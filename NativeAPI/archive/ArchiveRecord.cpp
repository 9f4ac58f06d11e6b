/*
 * Builds the service's PError records from the table in ArchiveErrors.h, throws them, and renders
 * one as a log line. The raising functions and storeRecord all go through makeRecord, so their
 * records get the same module text and message form.
 */
#include "ArchiveRecord.h"

#include <cerrno>
#include <cstring>

PError makeRecord(ArchiveError id, RaiseSite site, const std::string& detail, int systemError) {
    const ArchiveErrorInfo& info = archiveErrorInfo(id);
    PError record(info.code, info.message + detail, kArchiveModule, std::string(), site.line);
    record.setCause(site.file, systemError);
    return record;
}

void raise(RaiseSite site, ArchiveError id, const std::string& detail, int systemError) {
    throw makeRecord(id, site, detail, systemError);
}

void raiseWithCause(RaiseSite site, ArchiveError id, const std::string& detail) {
    // Read first, because building the record's strings can change errno.
    const int cause = errno;
    throw makeRecord(id, site, detail, cause);
}

void storeRecord(PError& target, ArchiveError id, RaiseSite site) noexcept {
    try {
        target = makeRecord(id, site);
    } catch (...) {
    }
}

std::string describeRecord(const PError& record) {
    std::string line = record.message() + " (" + std::to_string(record.code());
    // With an empty origin only the code is shown, as in "Unexpected error (101)".
    if (!record.origin().empty()) {
        line += ", " + record.origin() + ":" + std::to_string(record.line());
    }
    line += ")";
    if (record.systemError() != 0) {
        line += ": " + std::string(std::strerror(record.systemError()));
    }
    return line;
}
