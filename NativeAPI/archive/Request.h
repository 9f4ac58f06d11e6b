#pragma once

// The JSON requests of MakeZip, MakeUnZip and ListZip as the service reads them. A reader returns
// what is wrong with a request; the service raises the record for it.

#include <optional>
#include <string>
#include <vector>

#include "Packer.h"
#include "names/EntryNameEncoding.h"

enum class RequestFault {
    None,
    LoneSurrogate,         // the text holds a surrogate unit without its pair
    NotObject,             // not JSON, or JSON of another type (the parser's text is kept)
    ArchivePathNotString,  // "PathFileZip"
    FilePathsNotArray,     // "FilePaths"
    DestinationNotString,  // "Path"
    ZeroInArchivePath,     // a zero character would cut a path short at the file system,
    ZeroInFilePath,        // silently naming another file
    ZeroInDestination,
    FileItemNotStrings,  // an object item of "FilePaths" whose "Path" or "Name" is no string
    UnsafeEntryName,     // its "Name" could not be extracted where it says
    LevelInvalid,        // "Level" is present but no integer from 0 to 9
    EntriesNotArray,     // "Entries" (MakeUnZip), when present
    EntryNotString,      // an item of "Entries"
    UnknownEncoding,     // "Encoding" is no string or names no code page the service knows
    PasswordInvalid,     // "Password" is present but no string, or empty
    EncryptionInvalid,   // "Encryption" is without "Password", or names no encryption
    ThreadsInvalid,      // "Threads" is present but neither an integer from 1 to 64 nor "auto"
};

struct PackRequest {
    std::string archivePath;
    // A string item gives its path with the name taken from it; an object item its "Path" and
    // "Name"; an item of another type the empty path.
    std::vector<PackSource> sources;
    PackOptions options;
};

struct UnpackRequest {
    std::string archivePath;
    std::string destination;
    NameEncoding encoding =
        NameEncoding::Auto;  // "Encoding": how names without the UTF-8 mark read
    // The names of the entries to extract, as the listing shows them; every entry when absent.
    std::optional<std::vector<std::string>> entries;
    SecretBytes password;  // "Password": empty when absent
    int threads = 1;       // "Threads", resolved as for PackOptions::threads
};

struct ListRequest {
    std::string archivePath;
    NameEncoding encoding = NameEncoding::Auto;  // "Encoding", when present
    // "Password", checked like MakeUnZip's: a listing reads no data and needs none.
    SecretBytes password;
};

// Each reads `request` and releases its text as soon as it is converted: a request may be
// hundreds of megabytes, and its wide form takes four bytes a character. Every form of the text
// is wiped before it is released, and so is the password's text in the parsed request: only
// the request's SecretBytes keep it. On NotObject,
// `parserText` holds the parser's description of the fault (empty for valid JSON that is no
// object).
RequestFault readPackRequest(std::wstring& request, PackRequest& out, std::string& parserText);
RequestFault readUnpackRequest(std::wstring& request, UnpackRequest& out, std::string& parserText);
RequestFault readListRequest(std::wstring& request, ListRequest& out, std::string& parserText);
