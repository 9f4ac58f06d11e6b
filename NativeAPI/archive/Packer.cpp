#include "Packer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include "ArchiveRecord.h"

#include "EntryWriter.h"
#include "PackItems.h"
#include "ParallelPacking.h"
#include "io/TempFile.h"
#include "zip/ArchiveWriter.h"
#include "zip/EntryEncryptor.h"

void pack(const std::string& archivePath, const std::vector<PackSource>& sources,
          const PackOptions& options, const NoteSink& note) {
    // An existing archive that may not be written fails as it always did, although the new
    // archive mostly replaces it by a rename.
    struct stat replaced {};
    const bool replacing = ::stat(archivePath.c_str(), &replaced) == 0;
    // The archive listed as an item is refused while its old content is still whole: opening
    // the way to it empties it where it is rewritten in place.
    if (replacing && S_ISREG(replaced.st_mode)) {
        for (const PackSource& source : sources) {
            struct stat listed {};
            if (::stat(source.path.c_str(), &listed) == 0 && listed.st_dev == replaced.st_dev &&
                listed.st_ino == replaced.st_ino) {
                raise(VELMORA_HERE, ArchiveError::ZipOpenFile, source.path);
            }
        }
    }
    // A new archive too is written beside its name, so that a killed call leaves nothing there.
    TempFile temporary;
    if (!temporary.open(AT_FDCWD, archivePath, TempFile::Links::Follow, TempFile::Fresh::Beside)) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    ArchiveWriter writer(temporary.fd());
    std::optional<EntryEncryptor> encryptor;
    if (options.encryption != PackEncryption::None) {
        encryptor.emplace(writer,
                          options.encryption == PackEncryption::Aes256 ? Encryption::Aes256
                                                                       : Encryption::ZipCrypto,
                          options.password);
    }
    EntryWriter entryWriter(writer, options.level, encryptor ? &*encryptor : nullptr);
    // Threads only where the request asks for them and there is compressing to share: stored
    // entries are the reading and writing that stay on the calling thread anyway.
    std::optional<ParallelPacking> parallel;
    if (options.threads > 1 && options.level != 0) {
        parallel.emplace(entryWriter, options.threads, note);
    }
    EntrySink& sink = parallel ? static_cast<EntrySink&>(*parallel) : entryWriter;
    PackItems items(sink, parallel ? parallel->notes() : note);
    struct stat written {};
    if (::fstat(temporary.fd(), &written) != 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    items.leaveOut(written);
    if (replacing) {
        items.leaveOut(replaced);
    }
    try {
        for (const PackSource& source : sources) {
            items.add(source);
        }
        if (parallel) {
            parallel->flush();
        }
    } catch (...) {
        if (parallel) {
            parallel->flushBeforeFailure();
        }
        throw;
    }
    items.finish();
    if (!writer.finish() || !temporary.close()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    if (!temporary.commit()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
}
