// The extra-field walker, the field readers, name decoding and the DOS date conversions over
// arbitrary header bytes. The input is: a page selector, two bytes of general-purpose flags, the
// host byte of "version made by", a name length, the name, and the rest as the extra-field block.
// Checked: every field found lies inside the block, decoded names are UTF-8 with one character
// per byte or double-byte pair, a FAT name keeps a backslash only beside a "/", the name policy
// agrees with a reference written here, auto chooses a candidate page whatever the order of the
// names, what a page reads it writes back as bytes that read alike, and valid DOS fields survive
// the round trip (in UTC, which has no summer time).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "names/ArchiveNames.h"
#include "names/DosTime.h"
#include "names/EntryNameEncoding.h"
#include "names/ZipExtraFields.h"

namespace {

constexpr NameEncoding kPages[] = {
    NameEncoding::Auto,  NameEncoding::Raw,    NameEncoding::Cp866, NameEncoding::Cp1251,
    NameEncoding::Koi8R, NameEncoding::Cp437,  NameEncoding::Cp850, NameEncoding::Cp1252,
    NameEncoding::Cp737, NameEncoding::Cp1253, NameEncoding::Cp857, NameEncoding::Cp1254,
    NameEncoding::Cp862, NameEncoding::Cp1255, NameEncoding::Cp720, NameEncoding::Cp1256,
    NameEncoding::Cp932, NameEncoding::Cp936,  NameEncoding::Cp949, NameEncoding::Cp950,
};

std::size_t characters(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

bool hasParentPart(std::string_view name) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            if (name.substr(start, i - start) == "..") {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

void checkInside(std::string_view block, std::string_view part, const char* what) {
    FUZZ_CHECK(
        part.data() >= block.data() && part.data() + part.size() <= block.data() + block.size(),
        what);
}

void checkFields(std::string_view name, std::string_view block) {
    std::vector<std::uint16_t> ids = {zipextra::kExtendedTimestamp, zipextra::kUnicodePath,
                                      zipextra::kNtfsTimes, zipextra::kOldUnixTimes, 0x0001};
    if (block.size() >= 2) {
        ids.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(block[0]) |
                                                 static_cast<unsigned char>(block[1]) << 8));
    }
    for (const std::uint16_t id : ids) {
        const auto found = zipextra::findField(block, id);
        if (!found) {
            continue;
        }
        checkInside(block, *found, "field inside its block");
        FUZZ_CHECK(found->data() - block.data() >= 4, "field behind its head");
        (void)zipextra::modificationTime(*found);
        (void)zipextra::oldUnixModificationTime(*found);
        if (const auto seconds = zipextra::ntfsModificationTime(*found)) {
            constexpr std::int64_t kFrom1601 = 11'644'473'600;
            constexpr auto kLast = static_cast<std::int64_t>(~std::uint64_t{0} / 10'000'000);
            FUZZ_CHECK(*seconds >= -kFrom1601 && *seconds <= kLast - kFrom1601,
                       "a FILETIME lies between 1601 and its last tick");
        }
        if (const auto path = zipextra::unicodePath(*found, name)) {
            FUZZ_CHECK(isUtf8(*path) && !path->empty(), "Unicode Path gives UTF-8");
        }
    }
}

// Auto over the name and the block's "/"-separated parts as the names of one archive: the page is
// a candidate (never KOI8-R, CP850 or CP1252), the same whichever order the names come in, and
// the same fed one name at a time.
void checkChoice(std::string_view name, std::string_view block) {
    std::vector<std::string> names = {std::string(name)};
    for (std::size_t start = 0; start <= block.size();) {
        std::size_t end = block.find('/', start);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        names.emplace_back(block.substr(start, end - start));
        start = end + 1;
    }
    const NameEncoding chosen = chooseCodePage(names);
    FUZZ_CHECK(chosen != NameEncoding::Auto && chosen != NameEncoding::Raw &&
                   chosen != NameEncoding::Koi8R && chosen != NameEncoding::Cp850 &&
                   chosen != NameEncoding::Cp1252,
               "auto chooses a candidate page");
    const std::vector<std::string> reversed(names.rbegin(), names.rend());
    FUZZ_CHECK(chooseCodePage(reversed) == chosen, "the order of the names changes nothing");
    CodePageChooser chooser;
    for (const std::string& each : names) {
        chooser.add(each);
    }
    FUZZ_CHECK(chooser.choice() == chosen, "one name at a time as all at once");
}

void checkName(NameEncoding page, std::uint16_t flags, std::uint16_t versionMadeBy,
               std::string_view name, std::string_view block) {
    const StoredName stored{name, flags, versionMadeBy, block};
    const std::string decoded = entryName(stored, page);
    const bool utf8Flag = (flags & (1u << 11)) != 0;
    const unsigned host = versionMadeBy >> 8;
    const bool backslash = host == 0 || host == 11 || host == 14;
    if (page != NameEncoding::Raw && !utf8Flag) {
        FUZZ_CHECK(isUtf8(decoded), "a decoded name is UTF-8");
    }
    if ((page == NameEncoding::Raw || utf8Flag) && !backslash) {
        FUZZ_CHECK(decoded == name, "raw names stay as stored");
    }
    if (backslash && decoded.find('\\') != std::string::npos) {
        FUZZ_CHECK(decoded.find('/') != std::string::npos, "a backslash stays on FAT beside a /");
    }

    const NameFault fault = checkEntryName(decoded);
    const bool zero = decoded.find('\0') != std::string::npos;
    const bool absolute = !decoded.empty() && decoded[0] == '/';
    FUZZ_CHECK((fault == NameFault::ZeroByte) == zero, "zero byte");
    if (!zero) {
        FUZZ_CHECK((fault == NameFault::Absolute) == absolute, "absolute");
    }
    if (fault == NameFault::None) {
        FUZZ_CHECK(!hasParentPart(decoded), "no part climbs");
    }

    for (const NameEncoding table : kPages) {
        if (table == NameEncoding::Raw || table == NameEncoding::Auto) {
            continue;
        }
        const std::string text = decodeCodePage(name, table);
        // A double-byte page reads a character from each byte or defined pair, and a pair's
        // second byte is never read again as the front of one.
        std::size_t pairs = 0;
        std::size_t undefined = 0;
        for (std::string_view rest = name; !rest.empty();) {
            const PageCharacter c = readPageCharacter(rest, table);
            FUZZ_CHECK(c.length == 1 || (c.length == 2 && c.defined && rest.size() >= 2 &&
                                         isDoubleBytePage(table)),
                       "a pair only in a double-byte page");
            FUZZ_CHECK(c.defined == (c.point != 0xFFFD), "U+FFFD only where undefined");
            FUZZ_CHECK(c.length == 2 || static_cast<unsigned char>(rest[0]) >= 0x80 ||
                           c.point == static_cast<unsigned char>(rest[0]),
                       "ASCII stays itself");
            pairs += c.length == 2;
            undefined += !c.defined;
            rest.remove_prefix(c.length);
        }
        FUZZ_CHECK(isUtf8(text) && characters(text) == name.size() - pairs,
                   "one character per byte or pair");
        const std::string replacement = "\xEF\xBF\xBD";
        std::size_t replacements = 0;
        for (std::size_t at = text.find(replacement); at != std::string::npos;
             at = text.find(replacement, at + 3)) {
            ++replacements;
        }
        FUZZ_CHECK(replacements == undefined, "one U+FFFD per undefined character");
        // Text the page reads is written back in it as bytes that read as the same text (a
        // character of two pairs may come back as the other one), never longer than the UTF-8.
        // Only in the input's page: writing searches the page's table for each character.
        if (table != page) {
            continue;
        }
        std::string written(text.size(), '\0');
        const std::size_t length =
            encodeCodePage(text, table, reinterpret_cast<unsigned char*>(written.data()));
        FUZZ_CHECK((length == 0) == (undefined != 0 || name.empty()),
                   "what the page reads it writes");
        written.resize(length);
        FUZZ_CHECK(undefined != 0 || decodeCodePage(written, table) == text,
                   "written text reads back as itself");
    }
    // An archive of this name and one made of the block: both names read one way.
    const StoredName second{block, 0, versionMadeBy, ""};
    ArchiveNames names(page);
    if (names.needsSurvey()) {
        names.survey(stored);
        names.survey(second);
    }
    const std::string first = names.decode(stored);
    const std::string other = names.decode(second);
    if (page != NameEncoding::Raw) {
        FUZZ_CHECK(isUtf8(other) && (utf8Flag || isUtf8(first)), "an archive's names are UTF-8");
    }
    if (page != NameEncoding::Auto && (needsCodePage(stored) || needsCodePage(second))) {
        FUZZ_CHECK(first == entryName(stored, page) && other == entryName(second, page),
                   "a named page reads every name of an archive that needs it");
    }
    if (readsAsItsArchive(stored) && !needsCodePage(stored) && !needsCodePage(second)) {
        FUZZ_CHECK(first == entryName(stored, NameEncoding::Auto) || page == NameEncoding::Raw,
                   "an archive of UTF-8 names is read as UTF-8");
    }

    checkChoice(name, block);
}

void checkDates(std::string_view bytes, std::string_view block) {
    if (bytes.size() < 4) {
        return;
    }
    auto u16 = [&bytes](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    const DosDateTime fields{u16(0), u16(2)};
    if (const auto moment = dosToTime(fields)) {
        const DosDateTime again = timeToDos(*moment);
        FUZZ_CHECK(again.date == fields.date && again.time == fields.time, "DOS round trip");
    }
    (void)entryModificationTime(fields, block);
    std::time_t wide = 0;
    for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i) {
        wide = static_cast<std::time_t>(static_cast<std::uint64_t>(wide) << 8 |
                                        static_cast<unsigned char>(bytes[i]));
    }
    const DosDateTime clamped = timeToDos(wide);
    FUZZ_CHECK(dosToTime(clamped).has_value(), "every moment gives a possible DOS date");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const NameEncoding page = kPages[data[0] % std::size(kPages)];
    const auto flags = static_cast<std::uint16_t>(data[1] | data[2] << 8);
    const auto versionMadeBy = static_cast<std::uint16_t>(data[3] << 8 | 20);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 5, size - 5);
    const std::size_t nameLength = data[4] < rest.size() ? data[4] : rest.size();
    // Copies, so that a read past either part is a read past an allocation of its own.
    const std::string name(rest.substr(0, nameLength));
    const std::string block(rest.substr(nameLength));

    checkFields(name, block);
    checkName(page, flags, versionMadeBy, name, block);
    checkDates(name, block);
    return 0;
}
