#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "NoteSink.h"
#include "crypto/SecretBytes.h"
#include "names/EntryNameEncoding.h"

// Extracts every entry of the archive at `archivePath` below `destination`, a text prefix (see
// EntryPlace), in the order of the central directory, each name decoded by entryName in
// `encoding` (Auto: one page for the whole archive, chosen from the names that need one) and
// each file and folder dated by its entry; with `entries`, only the entries that EntrySelection
// chooses by those names. An archive without entries writes nothing. Raises the service's
// records (ArchiveRecord.h) on failure; entries before a failing one stay extracted. A name of
// `entries` that the archive does not hold fails the call before anything is written. With
// `threads` above 1, files are written by that many workers (ParallelUnpacking.h) with the same
// outcome. Encrypted entries are read with `password`, and refused without one; WinZip AES
// entries of an archive whose names are in a code page are tried with the password in that page
// too (EntryPassword).
void unpack(const std::string& archivePath, const std::string& destination, NameEncoding encoding,
            const NoteSink& note,
            const std::optional<std::vector<std::string>>& entries = std::nullopt, int threads = 1,
            const SecretBytes* password = nullptr);
