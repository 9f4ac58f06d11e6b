#include "Request.h"

#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "Utf8.h"

namespace {

// The parser's text without its "[json.exception.<kind>.<id>] " tag.
std::string parserDescription(const char* what) {
    std::string text = what;
    if (text.rfind("[json.exception.", 0) == 0) {
        const std::string::size_type end = text.find("] ");
        if (end != std::string::npos) {
            text.erase(0, end + 2);
        }
    }
    return text;
}

// Strict parsing: no comments, nothing but blanks behind the value. Each form of the text is
// released as soon as the next one exists: the wide text when the UTF-8 text is made, the UTF-8
// text when it is parsed.
RequestFault parseObject(std::wstring& request, nlohmann::json& object, std::string& parserText) {
    parserText.clear();
    // Checked before the conversion, which drops a lone surrogate: what is left of a path may
    // name another one (".<low>./" would become "../").
    if (holdsLoneSurrogate(request)) {
        return RequestFault::LoneSurrogate;
    }
    std::string text = wstr2str(request);
    std::wstring().swap(request);
    try {
        object = nlohmann::json::parse(text, nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        parserText = parserDescription(e.what());
        return RequestFault::NotObject;
    }
    return object.is_object() ? RequestFault::None : RequestFault::NotObject;
}

nlohmann::json* member(nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The text of a string member, moved out of the parsed request rather than copied; false when
// the member is missing or no string.
bool takeString(nlohmann::json& object, const char* key, std::string& out) {
    nlohmann::json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return false;
    }
    out = std::move(value->get_ref<std::string&>());
    return true;
}

// "Encoding", Auto when absent; false when it is no string or names no encoding.
bool readEncoding(nlohmann::json& object, NameEncoding& out) {
    out = NameEncoding::Auto;
    const nlohmann::json* encoding = member(object, "Encoding");
    return encoding == nullptr || (encoding->is_string() &&
                                   parseNameEncoding(encoding->get_ref<const std::string&>(), out));
}

bool holdsZero(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// A chosen entry name must extract where it says, by the policy unpacking applies to every name
// (checkEntryName: no drive letter, no "." as the last part, ...); nor may it end with "/", which
// would make a file's entry read as a folder (and a folder's prefix end in "//"). Whether the
// item is a file or a folder is not known yet; the name is judged as a file's, which also covers
// the names a folder's walk makes of it: "N/" and "N/child/..." pass whenever "N" does, as the
// walk's parts are never empty, ".", ".." or hold a "/" or zero byte.
bool isAcceptableName(const std::string& name) {
    return !name.empty() && name.back() != '/' && checkEntryName(name) == NameFault::None;
}

RequestFault readFileItem(nlohmann::json& item, PackSource& out) {
    if (item.is_string()) {
        out.path = std::move(item.get_ref<std::string&>());
        return holdsZero(out.path) ? RequestFault::ZeroInFilePath : RequestFault::None;
    }
    if (!item.is_object()) {
        return RequestFault::None;  // the empty path, which no file has
    }
    nlohmann::json* path = member(item, "Path");
    nlohmann::json* name = member(item, "Name");
    if (path == nullptr || !path->is_string() || name == nullptr || !name->is_string()) {
        return RequestFault::FileItemNotStrings;
    }
    out.path = std::move(path->get_ref<std::string&>());
    out.name = std::move(name->get_ref<std::string&>());
    if (holdsZero(out.path)) {
        return RequestFault::ZeroInFilePath;
    }
    return isAcceptableName(out.name) ? RequestFault::None : RequestFault::UnsafeEntryName;
}

// Absent: the default level. JSON's 3.0 is a number with a fraction to the parser, and is
// refused like 3.5: the key takes integers only.
RequestFault readLevel(nlohmann::json& object, PackOptions& out) {
    const nlohmann::json* level = member(object, "Level");
    if (level == nullptr) {
        return RequestFault::None;
    }
    // An unsigned number beyond the signed range turns negative here, and is refused too.
    const std::int64_t value = level->is_number_integer() ? level->get<std::int64_t>() : -1;
    if (value >= 0 && value <= 9) {
        out.level = static_cast<int>(value);
        return RequestFault::None;
    }
    return RequestFault::LevelInvalid;
}

}  // namespace

RequestFault readPackRequest(std::wstring& request, PackRequest& out, std::string& parserText) {
    nlohmann::json object;
    const RequestFault parsed = parseObject(request, object, parserText);
    if (parsed != RequestFault::None) {
        return parsed;
    }
    // Both keys are checked before anything is taken out, so a missing key tells the same
    // fault whatever the other holds.
    nlohmann::json* archivePath = member(object, "PathFileZip");
    if (archivePath == nullptr || !archivePath->is_string()) {
        return RequestFault::ArchivePathNotString;
    }
    nlohmann::json* files = member(object, "FilePaths");
    if (files == nullptr || !files->is_array()) {
        return RequestFault::FilePathsNotArray;
    }
    takeString(object, "PathFileZip", out.archivePath);
    if (holdsZero(out.archivePath)) {
        return RequestFault::ZeroInArchivePath;
    }
    out.sources.clear();
    out.sources.reserve(files->size());
    for (nlohmann::json& item : *files) {
        out.sources.emplace_back();
        const RequestFault fault = readFileItem(item, out.sources.back());
        if (fault != RequestFault::None) {
            return fault;
        }
    }
    return readLevel(object, out.options);
}

RequestFault readUnpackRequest(std::wstring& request, UnpackRequest& out, std::string& parserText) {
    nlohmann::json object;
    const RequestFault parsed = parseObject(request, object, parserText);
    if (parsed != RequestFault::None) {
        return parsed;
    }
    if (!takeString(object, "PathFileZip", out.archivePath)) {
        return RequestFault::ArchivePathNotString;
    }
    if (!takeString(object, "Path", out.destination)) {
        return RequestFault::DestinationNotString;
    }
    if (holdsZero(out.archivePath)) {
        return RequestFault::ZeroInArchivePath;
    }
    if (holdsZero(out.destination)) {
        return RequestFault::ZeroInDestination;
    }
    if (!readEncoding(object, out.encoding)) {
        return RequestFault::UnknownEncoding;
    }
    out.entries.reset();
    nlohmann::json* entries = member(object, "Entries");
    if (entries == nullptr) {
        return RequestFault::None;
    }
    if (!entries->is_array()) {
        return RequestFault::EntriesNotArray;
    }
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (nlohmann::json& item : *entries) {
        if (!item.is_string()) {
            return RequestFault::EntryNotString;
        }
        names.push_back(std::move(item.get_ref<std::string&>()));
    }
    out.entries = std::move(names);
    return RequestFault::None;
}

RequestFault readListRequest(std::wstring& request, ListRequest& out, std::string& parserText) {
    nlohmann::json object;
    const RequestFault parsed = parseObject(request, object, parserText);
    if (parsed != RequestFault::None) {
        return parsed;
    }
    if (!takeString(object, "PathFileZip", out.archivePath)) {
        return RequestFault::ArchivePathNotString;
    }
    if (holdsZero(out.archivePath)) {
        return RequestFault::ZeroInArchivePath;
    }
    if (!readEncoding(object, out.encoding)) {
        return RequestFault::UnknownEncoding;
    }
    return RequestFault::None;
}
