#include "EntryNameEncoding.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "CodePageTables.h"
#include "Utf8.h"
#include "ZipExtraFields.h"

namespace {

// The values of the script column of the generated tables.
enum class LetterScript : unsigned char { None, Latin, Cyrillic, Greek, Other };

constexpr std::uint16_t kUtf8Flag = 1u << 11;

const codepages::UpperHalf* tableOf(NameEncoding page) {
    switch (page) {
        case NameEncoding::Cp866:
            return &codepages::kCp866;
        case NameEncoding::Cp1251:
            return &codepages::kCp1251;
        case NameEncoding::Koi8R:
            return &codepages::kKoi8R;
        case NameEncoding::Cp437:
            return &codepages::kCp437;
        case NameEncoding::Cp850:
            return &codepages::kCp850;
        case NameEncoding::Cp1252:
            return &codepages::kCp1252;
        case NameEncoding::Cp737:
            return &codepages::kCp737;
        case NameEncoding::Cp1253:
            return &codepages::kCp1253;
        case NameEncoding::Cp857:
            return &codepages::kCp857;
        case NameEncoding::Cp1254:
            return &codepages::kCp1254;
        case NameEncoding::Cp862:
            return &codepages::kCp862;
        case NameEncoding::Cp1255:
            return &codepages::kCp1255;
        case NameEncoding::Cp720:
            return &codepages::kCp720;
        case NameEncoding::Cp1256:
            return &codepages::kCp1256;
        case NameEncoding::Cp932:
        case NameEncoding::Cp936:
        case NameEncoding::Cp949:
        case NameEncoding::Cp950:
        case NameEncoding::Auto:
        case NameEncoding::Raw:
            break;
    }
    return nullptr;
}

const codepages::DoubleByte* doubleByteTableOf(NameEncoding page) {
    switch (page) {
        case NameEncoding::Cp932:
            return &codepages::kCp932;
        case NameEncoding::Cp936:
            return &codepages::kCp936;
        case NameEncoding::Cp949:
            return &codepages::kCp949;
        case NameEncoding::Cp950:
            return &codepages::kCp950;
        default:
            return nullptr;
    }
}

PageCharacter defined(char32_t point, std::size_t length = 1) {
    return PageCharacter{point, length, point != 0xFFFD};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // The pages reach no further than the Basic Multilingual Plane.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The marks a page may yield from its upper half in a name that reads well. Quotation marks of
// the low kind („ ‚), daggers, the bullet and the per-mille sign are left out on purpose: in
// CP1251 they sit on the bytes of CP437's ä, é, å, ç, ò and ë.
bool isCommonMark(char32_t c) {
    static constexpr char32_t kMarks[] = {0x00A7, 0x00A9, 0x00AB, 0x00AE, 0x00B0, 0x00BB, 0x2013,
                                          0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2116};
    return std::find(std::begin(kMarks), std::end(kMarks), c) != std::end(kMarks);
}

// What one character of a decoded name counts as when judging a page.
enum class Reading { Unreadable, Letter, Mark, Neutral };

struct Character {
    Reading reading = Reading::Unreadable;
    LetterScript script = LetterScript::None;
    bool upper = false;  // from a byte of 0x80 or above
};

Character characterOf(unsigned char byte, const codepages::UpperHalf& table) {
    Character c;
    if (byte < 0x80) {
        if (byte < 0x20 || byte == 0x7F) {
            return c;
        }
        const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        c.reading = letter ? Reading::Letter : Reading::Neutral;
        c.script = letter ? LetterScript::Latin : LetterScript::None;
        return c;
    }
    c.upper = true;
    const auto script = static_cast<LetterScript>(table.script[byte - 0x80]);
    if (script != LetterScript::None) {
        c.reading = Reading::Letter;
        c.script = script;
    } else if (isCommonMark(table.point[byte - 0x80])) {
        c.reading = Reading::Mark;
    }
    return c;
}

// True when `name` reads well in the page (see chooseCodePage); `upperLetter` is set when a byte
// of the upper half was read as a letter.
bool readsWell(std::string_view name, const codepages::UpperHalf& table, bool& upperLetter) {
    LetterScript wordScript = LetterScript::None;
    for (const char byte : name) {
        const Character c = characterOf(static_cast<unsigned char>(byte), table);
        if (c.reading == Reading::Unreadable) {
            return false;
        }
        if (c.reading == Reading::Letter) {
            const bool scripted = c.script == LetterScript::Latin ||
                                  c.script == LetterScript::Cyrillic ||
                                  c.script == LetterScript::Greek;
            if (scripted) {
                if (wordScript != LetterScript::None && wordScript != c.script) {
                    return false;
                }
                wordScript = c.script;
            }
            upperLetter = upperLetter || c.upper;
        } else {
            wordScript = LetterScript::None;
        }
    }
    return true;
}

std::optional<std::string> validUnicodePath(const StoredName& name) {
    if (const auto data = zipextra::findField(name.extra, zipextra::kUnicodePath)) {
        return zipextra::unicodePath(*data, name.bytes);
    }
    return std::nullopt;
}

bool usesBackslash(std::uint16_t versionMadeBy) {
    const unsigned host = versionMadeBy >> 8;
    return host == 0 || host == 11 || host == 14;  // FAT, NTFS, VFAT
}

}  // namespace

bool parseNameEncoding(std::string_view text, NameEncoding& out) {
    static constexpr std::pair<std::string_view, NameEncoding> kNames[] = {
        {"auto", NameEncoding::Auto},    {"raw", NameEncoding::Raw},
        {"cp866", NameEncoding::Cp866},  {"cp1251", NameEncoding::Cp1251},
        {"koi8-r", NameEncoding::Koi8R}, {"cp437", NameEncoding::Cp437},
        {"cp850", NameEncoding::Cp850},  {"cp1252", NameEncoding::Cp1252},
        {"cp737", NameEncoding::Cp737},  {"cp1253", NameEncoding::Cp1253},
        {"cp857", NameEncoding::Cp857},  {"cp1254", NameEncoding::Cp1254},
        {"cp862", NameEncoding::Cp862},  {"cp1255", NameEncoding::Cp1255},
        {"cp720", NameEncoding::Cp720},  {"cp1256", NameEncoding::Cp1256},
        {"cp932", NameEncoding::Cp932},  {"cp936", NameEncoding::Cp936},
        {"gbk", NameEncoding::Cp936},    {"cp949", NameEncoding::Cp949},
        {"cp950", NameEncoding::Cp950},
    };
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            out = value;
            return true;
        }
    }
    return false;
}

bool isDoubleBytePage(NameEncoding page) {
    return doubleByteTableOf(page) != nullptr;
}

PageCharacter readPageCharacter(std::string_view bytes, NameEncoding page) {
    const auto first = static_cast<unsigned char>(bytes.front());
    if (first < 0x80) {
        return defined(first);
    }
    if (const codepages::UpperHalf* table = tableOf(page)) {
        return defined(table->point[first - 0x80]);
    }
    const codepages::DoubleByte* table = doubleByteTableOf(page);
    if (table == nullptr) {
        return PageCharacter{};
    }
    if (const char16_t single = table->single[first - 0x80]; single != 0) {
        return defined(single);
    }
    const codepages::LeadSpan& span = table->lead[first - 0x80];
    if (bytes.size() < 2) {
        return PageCharacter{};
    }
    const unsigned at = static_cast<unsigned char>(bytes[1]) - unsigned{span.first};
    if (at >= span.count) {  // below the first trail too, as the difference wraps
        return PageCharacter{};
    }
    const char32_t point = table->points[span.offset + at];
    return point == 0xFFFD ? PageCharacter{} : defined(point, 2);
}

std::string decodeCodePage(std::string_view bytes, NameEncoding page) {
    if (page == NameEncoding::Auto) {
        page = chooseCodePage({std::string(bytes)});
    }
    if (page == NameEncoding::Raw) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    while (!bytes.empty()) {
        const PageCharacter c = readPageCharacter(bytes, page);
        appendUtf8(out, c.point);
        bytes.remove_prefix(c.length);
    }
    return out;
}

NameEncoding chooseCodePage(const std::vector<std::string>& rawNames) {
    CodePageChooser chooser;
    for (const std::string& name : rawNames) {
        chooser.add(name);
    }
    return chooser.choice();
}

void CodePageChooser::add(std::string_view rawName) {
    if (isUtf8(rawName)) {
        return;
    }
    any_ = true;
    const std::pair<Candidate*, NameEncoding> candidates[] = {{&cp866_, NameEncoding::Cp866},
                                                              {&cp1251_, NameEncoding::Cp1251}};
    for (const auto& [candidate, page] : candidates) {
        if (candidate->all && !readsWell(rawName, *tableOf(page), candidate->upperLetter)) {
            candidate->all = false;
        }
    }
}

NameEncoding CodePageChooser::choice() const {
    if (any_ && cp866_.all && cp866_.upperLetter) {
        return NameEncoding::Cp866;
    }
    if (any_ && cp1251_.all && cp1251_.upperLetter) {
        return NameEncoding::Cp1251;
    }
    // CP437 comes last and is also what remains, so whether it reads well changes nothing.
    return NameEncoding::Cp437;
}

bool readsAsItsArchive(const StoredName& name) {
    return (name.flags & kUtf8Flag) == 0 && !validUnicodePath(name);
}

bool needsCodePage(const StoredName& name) {
    return readsAsItsArchive(name) && !isUtf8(name.bytes);
}

std::string entryName(const StoredName& name, NameEncoding page) {
    std::string decoded;
    if (page == NameEncoding::Raw || (name.flags & kUtf8Flag) != 0) {
        decoded = std::string(name.bytes);
    } else if (auto unicode = validUnicodePath(name)) {
        decoded = std::move(*unicode);
    } else if (page == NameEncoding::Auto && isUtf8(name.bytes)) {
        decoded = std::string(name.bytes);
    } else {
        decoded = decodeCodePage(name.bytes, page);
    }
    // A name that holds "/" was written by a tool that separates with it, so a "\\" there is a
    // character (or the second byte of a Shift-JIS letter); unzip and bsdtar judge it alike.
    if (usesBackslash(name.versionMadeBy) && decoded.find('/') == std::string::npos) {
        std::replace(decoded.begin(), decoded.end(), '\\', '/');
    }
    return decoded;
}

NameFault checkEntryName(std::string_view name) {
    if (name.empty()) {
        return NameFault::Empty;
    }
    if (name.find('\0') != std::string_view::npos) {
        return NameFault::ZeroByte;
    }
    if (!name.empty() && name.front() == '/') {
        return NameFault::Absolute;
    }
    const bool driveLetter =
        name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
        (name.size() == 2 || name[2] == '/');
    if (driveLetter) {
        return NameFault::DriveLetter;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return NameFault::ParentPart;
        }
        start = end + 1;
    }
    const bool folderItself =
        name == "." || (name.size() >= 2 && name.compare(name.size() - 2, 2, "/.") == 0);
    return folderItself ? NameFault::FolderItself : NameFault::None;
}
