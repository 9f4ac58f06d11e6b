#include "Request.h"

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

bool holdsZero(const std::string& path) {
    return path.find('\0') != std::string::npos;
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
    out.filePaths.clear();
    out.filePaths.reserve(files->size());
    for (nlohmann::json& item : *files) {
        out.filePaths.push_back(item.is_string() ? std::move(item.get_ref<std::string&>())
                                                 : std::string());
        if (holdsZero(out.filePaths.back())) {
            return RequestFault::ZeroInFilePath;
        }
    }
    return RequestFault::None;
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
    out.encoding = NameEncoding::Auto;
    if (const nlohmann::json* encoding = member(object, "Encoding")) {
        if (!encoding->is_string() ||
            !parseNameEncoding(encoding->get_ref<const std::string&>(), out.encoding)) {
            return RequestFault::UnknownEncoding;
        }
    }
    return RequestFault::None;
}
