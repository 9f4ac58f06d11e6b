#pragma once

#include <minizip/unzip.h>

#include <functional>
#include <string>

#include "names/EntryNameEncoding.h"

// Receives one line for the platform log about an input refused for a reason its record cannot
// tell (which entry, which method).
using NoteSink = std::function<void(const std::string&)>;

// Extracts every entry of the archive at `archivePath` below `destination`, a text prefix (see
// EntryPlace), in the order of the central directory, each name decoded by entryName in
// `encoding` (Auto: one page for the whole archive, chosen from the names that need one) and
// each file and folder dated by its entry. An archive without entries writes nothing. Raises the
// service's records (ArchiveRecord.h) on failure; entries before a failing one stay extracted.
void unpack(const std::string& archivePath, const std::string& destination, NameEncoding encoding,
            const NoteSink& note);

// Why an entry cannot be read faithfully, or empty when it can. minizip hands out the stored
// bytes of a method it cannot decode (bzip2, without checking the CRC-32) and of an encrypted
// entry read without a password, so only stored and deflated entries without encryption are
// let through. AES entries carry method 99 and bit 0 as well, and count as encrypted.
std::string unsupportedEntryReason(const unz_file_info64& info);
