#include "Request.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "Utf8.h"
#include "crypto/SecretBytes.h"

namespace {

// The parser's id for a number beyond a double's range.
constexpr int kNumberOverflow = 406;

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

// What a method reads of its request, for telling the numbers it reads from those it never
// looks at. A value is read for its type at least; `keys` are the keys read of an object there
// and `items` what is read of an array's items.
struct KeyShape;
struct Shape {
    const KeyShape* keys = nullptr;
    std::size_t keyCount = 0;
    const Shape* items = nullptr;
};
struct KeyShape {
    const char* key;
    const Shape* value;
};

constexpr Shape kValue{};
constexpr KeyShape kFileItemKeys[] = {{"Path", &kValue}, {"Name", &kValue}};
constexpr Shape kFileItem{kFileItemKeys, std::size(kFileItemKeys), nullptr};
constexpr Shape kFileItems{nullptr, 0, &kFileItem};
constexpr KeyShape kPackKeys[] = {{"PathFileZip", &kValue}, {"FilePaths", &kFileItems},
                                  {"Level", &kValue},       {"Threads", &kValue},
                                  {"Password", &kValue},    {"Encryption", &kValue}};
constexpr Shape kPackShape{kPackKeys, std::size(kPackKeys), nullptr};
constexpr Shape kNames{nullptr, 0, &kValue};
constexpr KeyShape kUnpackKeys[] = {{"PathFileZip", &kValue}, {"Path", &kValue},
                                    {"Encoding", &kValue},    {"Entries", &kNames},
                                    {"Threads", &kValue},     {"Password", &kValue}};
constexpr Shape kUnpackShape{kUnpackKeys, std::size(kUnpackKeys), nullptr};
constexpr KeyShape kListKeys[] = {
    {"PathFileZip", &kValue}, {"Encoding", &kValue}, {"Password", &kValue}};
constexpr Shape kListShape{kListKeys, std::size(kListKeys), nullptr};

// A place in the request: the shape the method reads there (null where it reads nothing), and
// whether a key on the way to it is one the method does not read.
struct Place {
    const Shape* shape;
    bool unread;
};

Place keyPlace(const Place& object, const std::string& key) {
    if (!object.unread && object.shape != nullptr) {
        for (std::size_t i = 0; i < object.shape->keyCount; ++i) {
            if (key == object.shape->keys[i].key) {
                return {object.shape->keys[i].value, false};
            }
        }
    }
    return {nullptr, true};
}

// The key as the parser reads it: escapes are decoded by the parser itself. A key it refuses
// stays as written; the parse fails there anyway.
std::string keyText(const std::string& text, std::size_t open, std::size_t close) {
    std::string raw = text.substr(open, close - open + 1);
    if (raw.find('\\') == std::string::npos) {
        return raw.substr(1, raw.size() - 2);
    }
    try {
        return nlohmann::json::parse(raw).get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return raw;
    }
}

// Whether `c` is one of `set`'s characters; never for the zero byte.
bool isIn(const char* set, char c) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// Whether text[at, end) is one JSON number, as the grammar of RFC 8259 has it.
bool isJsonNumber(const std::string& text, std::size_t at, std::size_t end) {
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < end && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at > from;
    };
    if (at < end && text[at] == '-') {
        ++at;
    }
    if (at < end && text[at] == '0') {
        ++at;
    } else if (!digits()) {
        return false;
    }
    if (at < end && text[at] == '.' && (++at, !digits())) {
        return false;
    }
    if (at < end && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < end && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (!digits()) {
            return false;
        }
    }
    return at == end;
}

// Where the string opened by the quote at `open` ends: its closing quote, found as the parser finds
// it (a backslash takes the character behind it), or at or past the text's end when it has none.
std::size_t stringEnd(const std::string& text, std::size_t open) {
    std::size_t at = open + 1;
    for (; at < text.size() && text[at] != '"'; ++at) {
        at += text[at] == '\\' ? 1 : 0;
    }
    return at;
}

// The parser refuses a number beyond a double's range wherever it stands. Every such number
// below a key the method does not read is written over with "0" and blanks, which keeps the
// places the parser names in a later fault; returns how many were. One pass that follows the
// nesting, so a request of millions of them costs one more parse, not one for each. Up to the
// place where a parse stops, the text is valid JSON and the pass sees what the parser sees;
// behind it nothing it writes can matter.
std::size_t quietUnreadOverflows(std::string& text, const Shape& shape) {
    struct Frame {
        Place place;
        bool object;
        Place member;  // an object's: where the value of its latest key stands
    };
    std::vector<Frame> frames;
    const auto valuePlace = [&]() -> Place {
        if (frames.empty()) {
            return {&shape, false};
        }
        const Frame& top = frames.back();
        if (top.object) {
            return top.member;
        }
        return {top.place.shape != nullptr ? top.place.shape->items : nullptr, top.place.unread};
    };
    const auto isDelimiter = [&](std::size_t at) {
        return at == text.size() || isIn(" \t\r\n,]}", text[at]);
    };
    std::size_t quieted = 0;
    bool keyNext = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            const std::size_t open = at;
            at = stringEnd(text, at);
            if (keyNext && at < text.size()) {
                frames.back().member = keyPlace(frames.back().place, keyText(text, open, at));
            }
            keyNext = false;
        } else if (c == '{' || c == '[') {
            frames.push_back({valuePlace(), c == '{', {nullptr, true}});
            keyNext = c == '{';
        } else if (c == '}' || c == ']') {
            if (!frames.empty()) {
                frames.pop_back();
            }
            keyNext = false;
        } else if (c == ',') {
            keyNext = !frames.empty() && frames.back().object;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = at;
            bool exponent = false;
            while (end < text.size() && isIn("0123456789+-.eE", text[end])) {
                exponent = exponent || isIn("eE", text[end]);
                ++end;
            }
            // Only an exponent or some 309 digits take a number past a double's range; the
            // parser itself tells whether they do.
            const bool mayOverflow = exponent || end - at > 300;
            if (valuePlace().unread && mayOverflow && isDelimiter(end) &&
                isJsonNumber(text, at, end) &&
                !nlohmann::json::accept(text.substr(at, end - at), false)) {
                text.replace(at, end - at, end - at, ' ');
                text[at] = '0';
                ++quieted;
            }
            at = end - 1;
        }
    }
    return quieted;
}

// A string token of the text as the parser would spell it out, loosely: every escape that can
// stand for a letter is decoded, any other escape or character becomes a character no key of
// ours holds. Enough to tell whether a token may be a key we know, however it is escaped.
std::string looselyUnescaped(const std::string& text, std::size_t open, std::size_t close) {
    std::string out;
    for (std::size_t at = open + 1; at < close; ++at) {
        if (text[at] != '\\') {
            out += text[at];
            continue;
        }
        ++at;
        if (at < close && text[at] == 'u' && close - at > 4) {
            unsigned unit = 0;
            bool hex = true;
            for (std::size_t digit = at + 1; digit <= at + 4; ++digit) {
                const char c = text[digit];
                const int value = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                hex = hex && value >= 0;
                unit = unit * 16 + static_cast<unsigned>(value < 0 ? 0 : value);
            }
            out += hex && unit < 0x80 ? static_cast<char>(unit) : '\x01';
            at += 4;
        } else {
            out += '\x01';
        }
    }
    return out;
}

// Whether any string token of the text, a broken or cut one too, may be read as "Password"
// (`"Pass\u0077ord"` is that key to the parser). Strings are found as the parser finds them, so
// up to the place where a parse stops this sees every token the parser saw.
bool mayHoldPasswordKey(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '"') {
            continue;
        }
        const std::size_t open = at;
        at = stringEnd(text, at);
        const std::size_t close = std::min(at, text.size());
        if (looselyUnescaped(text, open, close) == "Password") {
            return true;
        }
    }
    return false;
}

// Objects and arrays nested deeper than this are refused before the parser builds them: a
// worker thread's stack on a phone is small, and no request of ours nests beyond three.
constexpr std::size_t kMaxNesting = 200;

// The place of the first bracket that opens a level beyond kMaxNesting, as "line L, column C"
// in the parser's counting; empty when the text nests no deeper.
std::string tooDeepPlace(const std::string& text) {
    std::size_t depth = 0;
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            at = stringEnd(text, at);
        } else if (c == '\n') {
            ++line;
            lineStart = at + 1;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxNesting) {
                return "line " + std::to_string(line) + ", column " +
                       std::to_string(at - lineStart + 1);
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return {};
}

// Strict parsing: no comments, nothing but blanks behind the value. Each form of the text is
// released as soon as the next one exists: the wide text when the UTF-8 text is made, the UTF-8
// text when it is parsed.
RequestFault parseText(std::string& text, const Shape& shape, nlohmann::json& object,
                       std::string& parserText) {
    const std::string deepAt = tooDeepPlace(text);
    if (!deepAt.empty()) {
        parserText = "parse error at " + deepAt +
                     ": syntax error while parsing value - nesting deeper than " +
                     std::to_string(kMaxNesting) + " levels";
        return RequestFault::NotObject;
    }
    try {
        object = nlohmann::json::parse(text, nullptr, true, false);
    } catch (const nlohmann::json::out_of_range& e) {
        if (e.id != kNumberOverflow || quietUnreadOverflows(text, shape) == 0) {
            parserText = parserDescription(e.what());
            return RequestFault::NotObject;
        }
        try {
            object = nlohmann::json::parse(text, nullptr, true, false);
        } catch (const nlohmann::json::exception& again) {
            parserText = parserDescription(again.what());
            return RequestFault::NotObject;
        }
    } catch (const nlohmann::json::exception& e) {
        parserText = parserDescription(e.what());
        return RequestFault::NotObject;
    }
    // The parser takes a zero byte for the end of its text (its input may be a C string), so a
    // value followed by one passed with whatever stands behind it. A zero anywhere else fails,
    // so this one follows the value and blanks: parsed again with a control character there, it
    // fails where other trailing text does, and the zero is put back into the parser's excerpt.
    const std::string::size_type zero = text.find('\0');
    if (zero != std::string::npos) {
        object = nlohmann::json();
        text[zero] = '\x01';
        try {
            object = nlohmann::json::parse(text, nullptr, true, false);
        } catch (const nlohmann::json::exception& e) {
            parserText = parserDescription(e.what());
            const std::string::size_type shown = parserText.rfind("<U+0001>'");
            if (shown != std::string::npos) {
                parserText.replace(shown, 8, "<U+0000>");
            }
        }
        return RequestFault::NotObject;
    }
    return object.is_object() ? RequestFault::None : RequestFault::NotObject;
}

// The parser's excerpt of the text where it stopped ("last read: '...'") may be a piece of a
// password, which no record may show: it goes, the rest of the description stays. So does the
// number an overflow quotes, which may be a password written without quotes.
void hideExcerpt(std::string& description) {
    const std::string hidden = "(not shown: the request holds a password)";
    const std::string marker = "; last read: '";
    const std::string::size_type from = description.find(marker);
    if (from == std::string::npos) {
        const std::string overflow = "number overflow parsing '";
        const std::string::size_type number = description.find(overflow);
        if (number != std::string::npos) {
            description.replace(number + overflow.size() - 1, std::string::npos, hidden);
        }
        return;
    }
    // The excerpt runs to the end, or to the parser's "; expected <token>": a password may hold
    // "'; expected " itself, so only a suffix that names one of the parser's tokens is kept.
    static const char* const kTokens[] = {"true literal",
                                          "false literal",
                                          "null literal",
                                          "string literal",
                                          "number literal",
                                          "'['",
                                          "'{'",
                                          "']'",
                                          "'}'",
                                          "':'",
                                          "','",
                                          "end of input",
                                          "'[', '{', or a literal",
                                          "<parse error>",
                                          "unknown token"};
    std::string kept;
    for (const char* token : kTokens) {
        const std::string suffix = std::string("'; expected ") + token;
        if (description.size() >= from + marker.size() + suffix.size() &&
            description.compare(description.size() - suffix.size(), suffix.size(), suffix) == 0) {
            kept = suffix.substr(1);
        }
    }
    description.replace(from, std::string::npos, "; last read: " + hidden + kept);
}

RequestFault parseObject(std::wstring& request, const Shape& shape, nlohmann::json& object,
                         std::string& parserText) {
    parserText.clear();
    // Checked before the conversion, which drops a lone surrogate: what is left of a path may
    // name another one (".<low>./" would become "../").
    if (holdsLoneSurrogate(request)) {
        return RequestFault::LoneSurrogate;
    }
    std::string text = wstr2str(request);
    wipeString(request);
    std::wstring().swap(request);
    // The text may hold a password: it is wiped however the parse ends.
    struct WipedAtEnd {
        std::string& text;
        ~WipedAtEnd() { wipeString(text); }
    } wiped{text};
    const RequestFault fault = parseText(text, shape, object, parserText);
    if (!parserText.empty() && mayHoldPasswordKey(text)) {
        hideExcerpt(parserText);
    }
    return fault;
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

// "Password": empty when absent; false when it is no string or empty. Its text in the parsed
// request is wiped once copied.
bool readPassword(nlohmann::json& object, SecretBytes& out) {
    nlohmann::json* password = member(object, "Password");
    if (password == nullptr) {
        return true;
    }
    if (!password->is_string()) {
        return false;
    }
    std::string& text = password->get_ref<std::string&>();
    out = SecretBytes(text);
    wipeString(text);
    return !out.empty();
}

RequestFault readEncryption(nlohmann::json& object, PackOptions& out) {
    if (!readPassword(object, out.password)) {
        return RequestFault::PasswordInvalid;
    }
    const nlohmann::json* encryption = member(object, "Encryption");
    if (encryption == nullptr) {
        out.encryption = out.password.empty() ? PackEncryption::None : PackEncryption::Aes256;
        return RequestFault::None;
    }
    if (out.password.empty() || !encryption->is_string()) {
        return RequestFault::EncryptionInvalid;
    }
    const std::string& name = encryption->get_ref<const std::string&>();
    if (name == "aes256") {
        out.encryption = PackEncryption::Aes256;
    } else if (name == "zipcrypto") {
        out.encryption = PackEncryption::ZipCrypto;
    } else {
        return RequestFault::EncryptionInvalid;
    }
    return RequestFault::None;
}

// Absent: 1, the calling thread alone. "auto" takes the cores online, at most 8: past that a
// phone's cores are its slow ones, and the archive's one writer is the limit anyway.
RequestFault readThreads(nlohmann::json& object, int& out) {
    out = 1;
    const nlohmann::json* threads = member(object, "Threads");
    if (threads == nullptr) {
        return RequestFault::None;
    }
    if (threads->is_string()) {
        if (threads->get_ref<const std::string&>() != "auto") {
            return RequestFault::ThreadsInvalid;
        }
        out = static_cast<int>(std::clamp<long>(::sysconf(_SC_NPROCESSORS_ONLN), 1, 8));
        return RequestFault::None;
    }
    const std::int64_t value = threads->is_number_integer() ? threads->get<std::int64_t>() : 0;
    if (value < 1 || value > 64) {
        return RequestFault::ThreadsInvalid;
    }
    out = static_cast<int>(value);
    return RequestFault::None;
}

}  // namespace

RequestFault readPackRequest(std::wstring& request, PackRequest& out, std::string& parserText) {
    nlohmann::json object;
    const RequestFault parsed = parseObject(request, kPackShape, object, parserText);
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
    const RequestFault level = readLevel(object, out.options);
    if (level != RequestFault::None) {
        return level;
    }
    const RequestFault encryption = readEncryption(object, out.options);
    return encryption != RequestFault::None ? encryption : readThreads(object, out.options.threads);
}

RequestFault readUnpackRequest(std::wstring& request, UnpackRequest& out, std::string& parserText) {
    nlohmann::json object;
    const RequestFault parsed = parseObject(request, kUnpackShape, object, parserText);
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
    if (!readPassword(object, out.password)) {
        return RequestFault::PasswordInvalid;
    }
    if (readThreads(object, out.threads) != RequestFault::None) {
        return RequestFault::ThreadsInvalid;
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
    const RequestFault parsed = parseObject(request, kListShape, object, parserText);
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
    if (!readPassword(object, out.password)) {
        return RequestFault::PasswordInvalid;
    }
    return RequestFault::None;
}
