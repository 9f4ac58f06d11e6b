/*
 * Turns an archive's central directory into JSON text, appended piece by piece to one string that
 * the caller owns. The entries are walked up to twice: first, only if the name decoder asks for
 * it, to let it see the stored names, then to write one object per entry. The survey has to come
 * before the first decode. The helpers only append, so their order of calls is the order of the
 * keys in the text.
 */
#include "Listing.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

#include "ArchiveEntries.h"
#include "Utf8.h"
#include "names/ArchiveNames.h"
#include "names/DosTime.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryEncryption.h"

namespace {

// A JSON string. Names are UTF-8 here (what was no UTF-8 in them is U+FFFD already); only the
// quote, the backslash and the controls need escaping.
void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test
        // below 0x20; as unsigned it is 195 and is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Writes null, without quotes, when the entry gives no time or the time has no local form.
void appendModified(std::string& out, const EntryRecord& record) {
    const std::optional<std::time_t> moment = entryModificationTime(record.modified, record.extra);
    std::tm local{};
    if (!moment || localtime_r(&*moment, &local) == nullptr) {
        out += "null";
        return;
    }
    // Holds even six ints of 11 characters with their seven marks and the null, 74 in all.
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give 2024-01.
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d\"", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    out += text;
}

void appendEntry(std::string& out, const EntryRecord& record, const std::string& name) {
    out += "{\"Name\":";
    appendString(out, name);
    out += ",\"Folder\":";
    out += !name.empty() && name.back() == '/' ? "true" : "false";
    out += ",\"Size\":";
    out += std::to_string(record.uncompressedSize);
    out += ",\"CompressedSize\":";
    out += std::to_string(record.compressedSize);
    out += ",\"Modified\":";
    appendModified(out, record);
    out += ",\"Crc32\":";
    out += std::to_string(record.crc);
    // An AES entry's method field says 99; the data inside has the method its field names.
    const EntryEncryption encryption = entryEncryption(record);
    out += ",\"Method\":";
    out += std::to_string(encryption.method);
    out += ",\"Encrypted\":";
    out += record.encrypted() ? "true" : "false";
    out += ",\"Encryption\":";
    const char* const encryptionText = encryptionName(encryption.kind);
    if (encryptionText != nullptr) {
        out += '"';
        out += encryptionText;
        out += '"';
    } else {
        out += "null";
    }
    out += '}';
}

}  // namespace

void listArchive(const std::string& archivePath, NameEncoding encoding, std::string& out) {
    out.clear();
    CentralDirectory archive;
    if (!openArchive(archive, archivePath)) {
        // Still valid JSON: an empty list, not empty text.
        out = "[]";
        return;
    }
    ArchiveNames names(encoding);
    if (names.needsSurvey()) {
        forEachReadableEntry(archive,
                             [&](const EntryRecord& record) { names.survey(record.stored()); });
    }
    out += '[';
    bool first = true;
    forEachEntry(archive, [&](const EntryRecord& record) {
        // The comma goes before each entry but the first, so none trails before the closing
        // bracket.
        if (!first) {
            out += ',';
        }
        first = false;
        // In the form "Entries" chooses by: a raw or falsely marked name's bytes that are no
        // UTF-8 as U+FFFD, as the host would show them.
        appendEntry(out, record, replaceInvalidUtf8(names.decode(record.stored())));
    });
    out += ']';
}
