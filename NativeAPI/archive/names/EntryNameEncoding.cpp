#include "EntryNameEncoding.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "CodePageTables.h"
#include "Utf8.h"
#include "ZipExtraFields.h"

namespace {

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
        case NameEncoding::Auto:
        case NameEncoding::Raw:
            break;
    }
    return nullptr;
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
    };
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            out = value;
            return true;
        }
    }
    return false;
}

std::string decodeCodePage(std::string_view bytes, NameEncoding page) {
    if (page == NameEncoding::Auto) {
        page = chooseCodePage({std::string(bytes)});
    }
    const codepages::UpperHalf* table = tableOf(page);
    if (table == nullptr) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        appendUtf8(out, value < 0x80 ? char32_t{value} : table->point[value - 0x80]);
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

CodePageChooser::CodePageChooser()
    : candidates_{{{NameEncoding::Cp866, PageEvidence(NameLanguage::Russian)},
                   {NameEncoding::Cp1251, PageEvidence(NameLanguage::Russian)},
                   {NameEncoding::Cp437, PageEvidence(NameLanguage::Western)}}} {}

void CodePageChooser::add(std::string_view rawName) {
    if (isUtf8(rawName)) {
        return;
    }
    any_ = true;
    for (Candidate& candidate : candidates_) {
        if (candidate.evidence.readable()) {
            candidate.evidence.add(decodeCodePage(rawName, candidate.page));
        }
    }
}

NameEncoding CodePageChooser::choice() const {
    const Candidate* best = nullptr;
    const Candidate* runnerUp = nullptr;
    for (const Candidate& candidate : candidates_) {
        if (!candidate.evidence.readable()) {
            continue;
        }
        if (best == nullptr || candidate.evidence.score() > best->evidence.score()) {
            runnerUp = best;
            best = &candidate;
        } else if (runnerUp == nullptr ||
                   candidate.evidence.score() > runnerUp->evidence.score()) {
            runnerUp = &candidate;
        }
    }
    const bool clear =
        any_ && best != nullptr && best->evidence.score() > 0 &&
        (runnerUp == nullptr ||
         best->evidence.score() - runnerUp->evidence.score() >= kClearMargin);
    return clear ? best->page : NameEncoding::Cp437;
}

bool needsCodePage(const StoredName& name) {
    return (name.flags & kUtf8Flag) == 0 && !validUnicodePath(name) && !isUtf8(name.bytes);
}

std::string entryName(const StoredName& name, NameEncoding page) {
    std::string decoded;
    if (page == NameEncoding::Raw || (name.flags & kUtf8Flag) != 0) {
        decoded = std::string(name.bytes);
    } else if (auto unicode = validUnicodePath(name)) {
        decoded = std::move(*unicode);
    } else if (isUtf8(name.bytes)) {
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
