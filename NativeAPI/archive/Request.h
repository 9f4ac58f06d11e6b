#pragma once

// The JSON requests of MakeZip and MakeUnZip as the service reads them. A reader returns what is
// wrong with a request; the service raises the record for it.

#include <string>
#include <vector>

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
    UnknownEncoding,  // "Encoding" is no string or names no code page the service knows
};

struct PackRequest {
    std::string archivePath;
    std::vector<std::string> filePaths;  // an item that is not a string gives the empty path
};

struct UnpackRequest {
    std::string archivePath;
    std::string destination;
    NameEncoding encoding =
        NameEncoding::Auto;  // "Encoding": how names without the UTF-8 mark read
};

// Both read `request` and release its text as soon as it is converted: a request may be
// hundreds of megabytes, and its wide form takes four bytes a character. On NotObject,
// `parserText` holds the parser's description of the fault (empty for valid JSON that is no
// object).
RequestFault readPackRequest(std::wstring& request, PackRequest& out, std::string& parserText);
RequestFault readUnpackRequest(std::wstring& request, UnpackRequest& out, std::string& parserText);
