/*
 * Gives archive failures their fixed codes and texts through a compile-time table indexed by
 * enumerator. Code that detects a failure names an ArchiveError, and archiveErrorInfo turns its
 * numeric value straight into a row, with no search. That works only while rows and enumerators
 * stand in the same order, so two static assertions stop the build when order or count disagree.
 * The table is constant data with no other state, and a change to a row's wording also touches the
 * documentation that the tests compare with it.
 */
#pragma once

// Every error record that the archive service makes: code, message and what causes it, in one
// table, so the code that raises a record and the script developers' documentation (checked
// against this table by the archive tests) cannot drift apart.

#include <array>
#include <cstddef>

// Enumerators take their implicit values from 0 upwards, and those values are the row numbers of
// kArchiveErrors. Inserting, removing or moving one therefore needs the same change in the table.
// EntryUnexpected has to stay last, because the expected row count is derived from it. Giving an
// enumerator an explicit value would break the indexing.
enum class ArchiveError {
    // MakeZip and MakeUnZip, before the archive work starts
    RequestNotObject,
    // Shares code 200 with RequestNotObject but has a fixed text: here the JSON parsed into an
    // object and one of its values is unacceptable.
    RequestFormat,
    // Has the same code and message as ZipUnexpected, so a caller cannot tell the two apart from
    // these; the enumerator separates a failure while reading the request from one while packing.
    RequestUnexpected,
    // zipPackage
    ZipCreate,
    ZipOpenFile,
    // Covers too few bytes only. A file that grows while it is packed is read to its end and is no
    // failure of this kind.
    ZipReadFile,
    ZipOpenEntry,
    ZipWrite,
    ZipUnexpected,
    // unzPackage, and ListZip's reading of the archive
    UnzOpenArchive,
    // For the start of the directory walk; a later record that cannot be reached is UnzEntryInfo
    // instead, as is a first record whose name or extra field runs past the archive's end.
    UnzFirstEntry,
    UnzEntryNotFound,
    // Carries the same code and text as UnzOpenArchive, 452 and "Fail to open zip file", although
    // here the archive itself did open and one entry is at fault.
    UnzOpenEntry,
    UnzEntryInfo,
    // Shares its text with UnzEntryInfo, so the code is what tells them apart: 453 for damaged
    // data, 451 for damaged information about the entry.
    UnzEntryData,
    // Raised by the check in front of the data. A wrong password that happens to pass that check
    // surfaces later as UnzEntryData.
    UnzWrongPassword,
    UnzOpenOut,
    UnzWriteOut,
    UnzUnexpected,
    // unzipFile
    EntryInfo,
    EntryOpen,
    // The one kind whose row holds no usable code: 0 stands there because the negative result, -1
    // or -3, is known only at run time.
    EntryRead,
    EntryData,
    EntryUnexpected,
};

// One row of the table. The strings are literals, so the pointers stay valid for the whole run and
// nobody frees them.
struct ArchiveErrorInfo {
    ArchiveError id;
    int code;             // EntryRead carries the reader's own negative result instead
    const char* message;  // the exact text; some records append a detail (see `detail`)
    // Describes the detail in words, such as "the file's path"; the actual text is passed in when
    // the record is made. Messages that take a detail end in a space where needed, so "Fail to
    // open file " and "/a/b" join without further formatting.
    const char* detail;   // what follows the message, or "" when nothing does
    // The service methods that can give this record, separated by commas when there are several.
    const char* raisedBy;
    const char* cause;
};

// The explicit size 24 makes a surplus row a compile error, while a missing one leaves a zeroed
// row at the end, whose id reads as RequestNotObject and fails the order check. Being inline, the
// table is one object shared by the sources that include it.
inline constexpr std::array<ArchiveErrorInfo, 24> kArchiveErrors{{
    {ArchiveError::RequestNotObject, 200, "", "the parser's description of the fault",
     "MakeZip, MakeUnZip, ListZip",
     "the request is not valid JSON (the message tells where parsing stopped): text behind the "
     "object, a zero character (U+0000) there too, a number beyond a double's range (\"number "
     "overflow parsing '1e999'\") where the method reads it, a lone surrogate written as a JSON "
     "escape (\"\\ud800\") in any text, or objects and arrays nested more than 200 levels deep; "
     "or it is valid JSON but not an object (the message is then empty). When any key of the "
     "request may read as \"Password\", however it is escaped, the message quotes no part of "
     "the text: \"(not shown: the request holds a password)\" stands in its place"},
    {ArchiveError::RequestFormat, 200, "bad input data format", "", "MakeZip, MakeUnZip, ListZip",
     "\"PathFileZip\" is not a string, \"FilePaths\" (MakeZip) is not an array, \"Path\" "
     "(MakeUnZip) is not a string, \"Entries\" (MakeUnZip) is present but not an array of "
     "strings, or \"Encoding\" (MakeUnZip, ListZip) is present but is no string or names no "
     "known encoding (keys are case-sensitive), or \"Password\" is present but no string or "
     "empty, or \"Encryption\" (MakeZip) is present without a \"Password\" or is neither "
     "\"aes256\" nor \"zipcrypto\"; or \"PathFileZip\", \"Path\" or a path of "
     "\"FilePaths\" holds a zero character (\\u0000), or the request's text holds a lone "
     "surrogate (half of a UTF-16 pair without its other half, as the host passed it); or an "
     "object item of \"FilePaths\" has a "
     "\"Path\" or \"Name\" that is no string, or a \"Name\" that is empty, starts with \"/\" "
     "or a drive letter (\"C:\", \"C:/x\"), ends with \"/\", is \".\" or ends with \"/.\", has "
     "a \"..\" part or holds a zero character; or \"Level\" is not an integer from 0 to 9; "
     "nothing is touched"},
    {ArchiveError::RequestUnexpected, 101, "Unexpected error: json data may be corrupted", "",
     "MakeZip, MakeUnZip, ListZip",
     "an unforeseen failure while reading the request (out of memory)"},
    {ArchiveError::ZipCreate, 452, "Fail to create zip file", "", "MakeZip",
     "the archive cannot be written: its folder is missing, the path is empty or a folder (or "
     "no regular file), an existing file there may not be written, or the new archive cannot "
     "replace it"},
    {ArchiveError::ZipOpenFile, 452, "Fail to open file ", "the file's path", "MakeZip",
     "a listed file is missing, may not be read, is not a regular file or folder (a FIFO, a "
     "device), or the item of \"FilePaths\" is neither a string nor an object (the path is then "
     "empty); or a listed file is the archive being replaced or written, by any path (a link to "
     "it included): the old archive stays as it was and no archive appears; or a file or folder "
     "below a listed folder cannot be opened or listed (its path is given)"},
    {ArchiveError::ZipReadFile, 400, "Fail to read all data from file ", "the file's path",
     "MakeZip",
     "a listed file delivered fewer bytes than its size (it shrank or a read failed); every "
     "file is read to its end, so one that grows meanwhile is packed as read"},
    {ArchiveError::ZipOpenEntry, 452, "Fail to open file in zip file ", "", "MakeZip",
     "the archive writer refused to start the file's entry"},
    {ArchiveError::ZipWrite, 453, "Fail to write data to zip ", "", "MakeZip",
     "writing the archive failed (a full disk, for instance), or a file grew past 4 GiB while "
     "it was packed into an entry started without the 64-bit extension; the old archive is "
     "untouched"},
    {ArchiveError::ZipUnexpected, 101, "Unexpected error: json data may be corrupted", "",
     "MakeZip", "an unforeseen failure while packing (out of memory, a compressor fault)"},
    {ArchiveError::UnzOpenArchive, 452, "Fail to open zip file", "", "MakeUnZip, ListZip",
     "the archive is missing, may not be read, is not a regular file (a FIFO, a device, a "
     "folder: refused at once, never waited on), or is not a ZIP archive (its central directory "
     "cannot be found or is damaged)"},
    {ArchiveError::UnzFirstEntry, 452, "Fail go to first zip file", "", "MakeUnZip, ListZip",
     "the archive's first entry cannot be reached, or it declares no entries in front of a "
     "central directory that is not empty (an archive without entries is no fault: nothing is "
     "written, and its listing is empty)"},
    {ArchiveError::UnzEntryNotFound, 452, "Entry not found in zip file ", "the name", "MakeUnZip",
     "a name of \"Entries\" is neither an entry of the archive nor, ending with \"/\", a folder "
     "that holds entries; the first such name is given and nothing is written"},
    {ArchiveError::UnzOpenEntry, 452, "Fail to open zip file", "", "MakeUnZip",
     "an entry cannot be opened for reading: its method is neither stored (0) nor deflated (8) "
     "(bzip2, LZMA, ...), it is encrypted and the request has no \"Password\", it is encrypted "
     "by a method other than ZipCrypto or WinZip's AES (strong encryption), or its "
     "local header is damaged; nothing is written for it, and the Android log names the entry "
     "and the method or \"encrypted\""},
    {ArchiveError::UnzEntryInfo, 451, "fail to read proper data", "", "MakeUnZip, ListZip",
     "an entry's information or name cannot be read, the archive's list of entries is "
     "damaged behind an entry (ListZip: these two only), or the entry's data overlaps an earlier "
     "entry's (one block that would be written many times); nothing is written for it"},
    {ArchiveError::UnzEntryData, 453, "fail to read proper data", "", "MakeUnZip",
     "an entry's data is damaged: it cannot be decompressed, delivers a different number of "
     "bytes than its size, or fails its CRC-32 check or, encrypted with AES, its authentication "
     "code (the data was changed, or a wrong password passed the check in front of it); no "
     "file is written for it"},
    {ArchiveError::UnzWrongPassword, 454, "Wrong password for zip file ", "the entry's name",
     "MakeUnZip",
     "the \"Password\" does not open an encrypted entry: the check in front of its data "
     "(ZipCrypto's check byte, AES's password verifier) fails; no file is written for it, the "
     "entries in front of it stay extracted"},
    {ArchiveError::UnzOpenOut, 401, "fail to open out file", "", "MakeUnZip",
     "an output file or folder cannot be created (no permission, a file where a folder must "
     "be), another writer took a new file's name while it was written, an existing file there "
     "may not be written or is no regular file, the way to it "
     "passes a symbolic link below the destination, or the entry's name, decoded and with the "
     "\"\\\" of FAT and NTFS archives read as \"/\" where it holds no \"/\", starts "
     "with \"/\" or a drive letter (\"C:/\"), has a \"..\" part or holds a zero byte, is "
     "empty, or names a file whose last part is \".\""},
    {ArchiveError::UnzWriteOut, 401, "fail to write out file", "", "MakeUnZip",
     "writing an output file failed (a full disk); the partial file is removed (a time that "
     "cannot be set is no failure: see the dates above)"},
    {ArchiveError::UnzUnexpected, 101, "Unexpected error", "", "MakeUnZip, ListZip",
     "an unforeseen failure while unpacking or listing (out of memory)"},
    {ArchiveError::EntryInfo, 451, "Fail to get zip file info", "", "unzipFile",
     "the current entry's information cannot be read, or the reader is not one that minizip's own "
     "unzOpen or unzOpen64 opened (the file beneath it cannot be known)"},
    {ArchiveError::EntryOpen, 452, "Fail to open zip file", "", "unzipFile",
     "the current entry cannot be opened for reading (a method other than stored or deflated, "
     "an encrypted entry, a damaged local header)"},
    {ArchiveError::EntryRead, 0, "Read zip file data error", "", "unzipFile",
     "the entry's data cannot be read: -1 when the file cannot be read there or ends inside it, -3 "
     "when it does not inflate (the codes of minizip's own reader)"},
    {ArchiveError::EntryData, 453, "fail to read proper data", "", "unzipFile",
     "the entry delivered fewer bytes than its size, or failed its CRC-32 check"},
    {ArchiveError::EntryUnexpected, 101, "Unexpected error", "", "unzipFile",
     "an unforeseen failure (out of memory for the entry)"},
}};

// Returns a reference into the table, so nothing is copied and the result does not expire.
// ZipCreate, for example, has the value 3 and yields row 3, with code 452 and "Fail to create zip
// file". The index is not checked at run time, so the argument must be a declared enumerator.
constexpr const ArchiveErrorInfo& archiveErrorInfo(ArchiveError id) {
    return kArchiveErrors[static_cast<std::size_t>(id)];
}

// The table is indexed by the enumeration; this keeps the two in the same order.
constexpr bool archiveErrorTableInOrder() {
    for (std::size_t i = 0; i < kArchiveErrors.size(); ++i) {
        // Compares the row's own id with its position. With the rows of ZipOpenFile (4) and
        // ZipReadFile (5) swapped, i = 4 finds id 5 and the check fails.
        if (static_cast<std::size_t>(kArchiveErrors[i].id) != i) {
            return false;
        }
    }
    return true;
}
// Evaluated by the compiler, so a misplaced row stops the build instead of giving callers another
// failure's code and message.
static_assert(archiveErrorTableInOrder(), "kArchiveErrors must follow ArchiveError's order");
// EntryUnexpected is 23, so 24 rows are expected. An enumerator inserted before it raises that to
// 25 until the table gets its row and its new size.
static_assert(kArchiveErrors.size() == static_cast<std::size_t>(ArchiveError::EntryUnexpected) + 1,
              "every ArchiveError needs a row");
