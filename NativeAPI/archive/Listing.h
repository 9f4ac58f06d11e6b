#pragma once

#include <string>

#include "names/EntryNameEncoding.h"

// The listing of the archive at `archivePath` as a JSON array in UTF-8, one object per entry in
// central-directory order:
//   {"Name": "...", "Folder": false, "Size": 0, "CompressedSize": 0,
//    "Modified": "YYYY-MM-DDTHH:MM:SS" or null, "Crc32": 0, "Method": 8, "Encrypted": false,
//    "Encryption": null}
// "Method" is the method of the data (an AES entry's inside its encryption, not 99);
// "Encryption" is "zipcrypto", "aes128", "aes192", "aes256", or null for plain entries and for
// encryptions that are not read.
// Names are decoded as the unpacker writes them, with what is no UTF-8 in them as U+FFFD
// (replaceInvalidUtf8), the form "Entries" names them by; "Modified" is local time. The text is
// written entry by entry into `out` (cleared first), so nothing but the text itself grows with the
// archive. Raises MakeUnZip's records for an archive that cannot be read (ArchiveEntries.h).
void listArchive(const std::string& archivePath, NameEncoding encoding, std::string& out);
