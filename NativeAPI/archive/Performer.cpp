/*
 * Runs the pack, unpack and list calls and turns exceptions from that work into a false answer
 * plus a record in `lastError`. A JSON request is read into a request struct, a fault found there
 * is raised as a record, and a sound request goes on to the archive functions. Both stages run
 * inside `guarded`, nested one in the other, so the inner stage's failure reaches the outer as a
 * plain false and its record stays as it is. `lastError` is shared by the calls on one object, so
 * `GetLastError` tells of the latest one.
 */
#include "Performer.h"

#include <utility>

#include "ArchiveRecord.h"
#include "Listing.h"
#include "Packer.h"
#include "Request.h"
#include "Unpacker.h"
#include "Utf8.h"
#include "names/EntryNameEncoding.h"

namespace {

// The record for what is wrong with a request; each fault is raised from a line of its own.
[[noreturn]] void raiseRequestFault(RequestFault fault, const std::string& parserText) {
    switch (fault) {
        case RequestFault::NotObject:
            // The one fault that carries the parser's text; that text is empty when the request
            // parsed but is no object, as with `[]`.
            raise(VELMORA_HERE, ArchiveError::RequestNotObject, parserText);
        case RequestFault::LoneSurrogate:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::ArchivePathNotString:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::FilePathsNotArray:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::DestinationNotString:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::ZeroInArchivePath:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::ZeroInFilePath:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::ZeroInDestination:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::FileItemNotStrings:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::UnsafeEntryName:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::LevelInvalid:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::EntriesNotArray:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::EntryNotString:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::UnknownEncoding:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::PasswordInvalid:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::EncryptionInvalid:
        case RequestFault::ThreadsInvalid:
            raise(VELMORA_HERE, ArchiveError::RequestFormat);
        case RequestFault::None:
            break;
    }
    // Reached for `None` or a value outside the enumerators. The function is `[[noreturn]]`, so
    // falling off its end would be undefined behaviour.
    raise(VELMORA_HERE, ArchiveError::RequestUnexpected);
}

}  // namespace

Performer::Performer() = default;

Performer::~Performer() = default;

void Performer::note(const std::string& /*text*/) {}

std::wstring Performer::GetLastError() {
    try {
        return str2wstr(lastError.message());
    } catch (...) {
        // Building the text can itself throw, for instance when memory runs out. An empty answer
        // therefore does not prove success; the call's own bool does.
        return std::wstring();
    }
}

// Success leaves `lastError` untouched, so whoever calls this has to clear it beforehand or be
// sure that nested work does.
template <typename Work>
bool Performer::guarded(ArchiveError unexpected, RaiseSite site, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const PError& error) {
        lastError = error;
    } catch (...) {
        storeRecord(lastError, unexpected, site);
    }
    // `note` is virtual and an override may throw; without this second try its exception would
    // escape to the caller.
    try {
        note(describeRecord(lastError));
    } catch (...) {
        // The record is kept; only its line in the log is lost.
    }
    return false;
}

bool Performer::MakeZip(std::wstring request) {
    // `request` is this call's own copy, which the reader may wipe and empty while parsing.
    return guarded(ArchiveError::RequestUnexpected, VELMORA_HERE, [&] {
        PackRequest parsed;
        std::string parserText;
        const RequestFault fault = readPackRequest(request, parsed, parserText);
        if (fault != RequestFault::None) {
            raiseRequestFault(fault, parserText);
        }
        // Clears `lastError` itself, so a record from an earlier call goes once the request has
        // been read.
        return zipPackage(parsed.archivePath, parsed.sources, parsed.options);
    });
}

bool Performer::MakeUnZip(std::wstring request) {
    return guarded(ArchiveError::RequestUnexpected, VELMORA_HERE, [&] {
        UnpackRequest parsed;
        std::string parserText;
        const RequestFault fault = readUnpackRequest(request, parsed, parserText);
        if (fault != RequestFault::None) {
            raiseRequestFault(fault, parserText);
        }
        // An empty password can only mean the key was absent, as `"Password": ""` is already
        // refused as `PasswordInvalid`. The pointer refers into `parsed`, which outlives the call.
        return unzPackage(parsed.archivePath, parsed.destination, parsed.encoding, parsed.entries,
                          parsed.threads, parsed.password.empty() ? nullptr : &parsed.password);
    });
}

bool Performer::ListZip(std::wstring request, std::string& listing) {
    // Swapping with a temporary releases the old buffer too, where `clear()` may keep its
    // capacity.
    std::string().swap(listing);
    // `listArchive` is called directly below, with no package method in between to do this.
    lastError.clear();
    const bool listed = guarded(ArchiveError::RequestUnexpected, VELMORA_HERE, [&] {
        ListRequest parsed;
        std::string parserText;
        const RequestFault fault = readListRequest(request, parsed, parserText);
        if (fault != RequestFault::None) {
            raiseRequestFault(fault, parserText);
        }
        // A second guard, so that an unexpected exception while listing is recorded as
        // `UnzUnexpected` and not as a request error.
        return guarded(ArchiveError::UnzUnexpected, VELMORA_HERE, [&] {
            listArchive(parsed.archivePath, parsed.encoding, listing);
            return true;
        });
    });
    // `listArchive` writes straight into the caller's string, so a failure midway could leave part
    // of a listing there.
    if (!listed) {
        std::string().swap(listing);
    }
    return listed;
}

bool Performer::zipPackage(const std::string& archivePath,
                           const std::vector<std::string>& filePaths) {
    lastError.clear();
    return guarded(ArchiveError::ZipUnexpected, VELMORA_HERE, [&] {
        std::vector<PackSource> sources;
        sources.reserve(filePaths.size());
        for (const std::string& path : filePaths) {
            // The empty name matches what a plain string in "FilePaths" yields; only object items
            // choose a name.
            sources.push_back(PackSource{path, std::string()});
        }
        pack(archivePath, sources, PackOptions(), [this](const std::string& text) { note(text); });
        return true;
    });
}

bool Performer::zipPackage(const std::string& archivePath, const std::vector<PackSource>& sources,
                           const PackOptions& options) {
    lastError.clear();
    return guarded(ArchiveError::ZipUnexpected, VELMORA_HERE, [&] {
        pack(archivePath, sources, options, [this](const std::string& text) { note(text); });
        // `pack` tells of failure by throwing, so getting here is what counts as success.
        return true;
    });
}

bool Performer::unzPackage(const std::string& archivePath, const std::string& destination) {
    // The defaults in the header add one thread and no password. Clearing and guarding are left to
    // the overload called here.
    return unzPackage(archivePath, destination, NameEncoding::Auto, std::nullopt);
}

bool Performer::unzPackage(const std::string& archivePath, const std::string& destination,
                           NameEncoding encoding,
                           const std::optional<std::vector<std::string>>& entries, int threads,
                           const SecretBytes* password) {
    lastError.clear();
    return guarded(ArchiveError::UnzUnexpected, VELMORA_HERE, [&] {
        unpack(
            archivePath, destination, encoding, [this](const std::string& text) { note(text); },
            entries, threads, password);
        return true;
    });
}
