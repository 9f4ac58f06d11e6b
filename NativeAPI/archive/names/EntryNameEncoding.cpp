/*
 * Converts entry names between their stored bytes and UTF-8, guesses the code page of names that
 * carry no marking, and judges whether a finished name may be extracted. Reading and guessing both
 * rest on readPageCharacter, so a page is weighed on the same characters that decoding would later
 * give. For an archive of several names, CodePageChooser takes them one by one through add, choice
 * then settles a page, and entryName is called with that page. checkEntryName comes last, since it
 * looks for "/" and so needs the separators already converted.
 */
#include "EntryNameEncoding.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "CodePageTables.h"
#include "Utf8.h"
#include "ZipExtraFields.h"

namespace {

constexpr std::uint16_t kUtf8Flag = 1u << 11;

// Null means the page has no single-byte table; callers then try doubleByteTableOf, and Auto and
// Raw come back null from both. The cases are listed without a default so that a compiler which
// warns about unhandled enumerators points here when a page is added.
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

// The tables mark a hole with U+FFFD, so a hole comes out with `defined` false but still with the
// length passed in.
PageCharacter defined(char32_t point, std::size_t length = 1) {
    return PageCharacter{point, length, point != 0xFFFD};
}

// Worked example for two bytes: U+0444 gives 0xC0 | 0x11 = D1 and 0x80 | 0x04 = 84.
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

// The stored bytes go along with the field's data because the Info-ZIP field carries a CRC-32 of
// the header name it was written for, which can only be compared with that name at hand.
std::optional<std::string> validUnicodePath(const StoredName& name) {
    if (const auto data = zipextra::findField(name.extra, zipextra::kUnicodePath)) {
        return zipextra::unicodePath(*data, name.bytes);
    }
    return std::nullopt;
}

// The high byte is the host: 0x0B14 gives 11 and is true, 0x031E gives 3 (Unix) and is false.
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
    // The table starts at byte 0x80, so 0xE1 in CP866 takes entry 0x61, the Cyrillic "с".
    if (const codepages::UpperHalf* table = tableOf(page)) {
        return defined(table->point[first - 0x80]);
    }
    const codepages::DoubleByte* table = doubleByteTableOf(page);
    if (table == nullptr) {
        return PageCharacter{};
    }
    // Zero here means the byte is no character by itself, and only then is it looked up as a lead.
    // Testing this first keeps a single-byte character from swallowing the byte behind it.
    if (const char16_t single = table->single[first - 0x80]; single != 0) {
        return defined(single);
    }
    const codepages::LeadSpan& span = table->lead[first - 0x80];
    if (bytes.size() < 2) {
        return PageCharacter{};
    }
    // With a first trail of 0x40, a trail of 0x2F gives 0xFFFFFFEF in unsigned arithmetic, so one
    // comparison refuses both ends of the range. A span with a count of 0 refuses all trails, so a
    // byte that leads nothing needs no test of its own.
    const unsigned at = static_cast<unsigned char>(bytes[1]) - unsigned{span.first};
    if (at >= span.count) {  // below the first trail too, as the difference wraps
        return PageCharacter{};
    }
    const char32_t point = table->points[span.offset + at];
    // A hole inside the span must report length 1, not 2, or the byte after the bad lead would be
    // lost; that is why it does not go through defined(point, 2).
    return point == 0xFFFD ? PageCharacter{} : defined(point, 2);
}

std::string decodeCodePage(std::string_view bytes, NameEncoding page) {
    // chooseCodePage answers with a real page, never Auto or Raw, so the loop below always has a
    // table to read from.
    if (page == NameEncoding::Auto) {
        page = chooseCodePage({std::string(bytes)});
    }
    if (page == NameEncoding::Raw) {
        return std::string(bytes);
    }
    std::string out;
    // Only a first guess: a half-width kana of CP932 is one byte there and three in UTF-8, as is
    // U+FFFD, and the string then grows by itself.
    out.reserve(bytes.size() * 2);
    while (!bytes.empty()) {
        const PageCharacter c = readPageCharacter(bytes, page);
        appendUtf8(out, c.point);
        bytes.remove_prefix(c.length);
    }
    return out;
}

namespace {

// The bytes of `point` (from U+0080 up) in `page` written to `out`, as Python's encoder writes
// them; 0 when the page lacks it.
std::size_t pageBytesOf(char32_t point, NameEncoding page, unsigned char* out) {
    // The reverse of readPageCharacter by linear search: "с" is found at entry 0x61 and becomes
    // 0x80 + 0x61 = 0xE1. The caller has to turn U+FFFD away beforehand, because the search would
    // match a hole and return an undefined byte.
    if (const codepages::UpperHalf* table = tableOf(page)) {
        const auto* found = std::find(std::begin(table->point), std::end(table->point), point);
        if (found == std::end(table->point)) {
            return 0;
        }
        out[0] = static_cast<unsigned char>(0x80 + (found - std::begin(table->point)));
        return 1;
    }
    const codepages::DoubleByte* table = doubleByteTableOf(page);
    // The double-byte points are 16 bits wide, so a character above U+FFFF cannot match; leaving
    // here saves searching all the spans.
    if (table == nullptr || point > 0xFFFF) {
        return 0;
    }
    const codepages::PreferredPair* const preferredEnd = table->preferred + table->preferredCount;
    // Has to come before the searches below: they stop at the first match, which for a character
    // with several codes need not be the one wanted.
    const auto* preferred = std::find_if(table->preferred, preferredEnd,
                                         [point](const auto& pair) { return pair.point == point; });
    if (preferred != preferredEnd) {
        out[0] = preferred->lead;
        out[1] = preferred->trail;
        return 2;
    }
    // Zero entries mean "no single character", and `point` is at least U+0080, so it cannot match
    // one of them.
    const auto* single = std::find(std::begin(table->single), std::end(table->single), point);
    if (single != std::end(table->single)) {
        out[0] = static_cast<unsigned char>(0x80 + (single - std::begin(table->single)));
        return 1;
    }
    // Tries the leads in rising order. The pair is rebuilt from positions: lead index 1 is byte
    // 0x81, and the trail is the span's first trail plus the distance into the span.
    for (unsigned lead = 0; lead < 128; ++lead) {
        const codepages::LeadSpan& span = table->lead[lead];
        const char16_t* first = table->points + span.offset;
        const char16_t* found = std::find(first, first + span.count, point);
        if (found != first + span.count) {
            out[0] = static_cast<unsigned char>(0x80 + lead);
            out[1] = static_cast<unsigned char>(span.first + (found - first));
            return 2;
        }
    }
    return 0;
}

}  // namespace

std::size_t encodeCodePage(std::string_view utf8, NameEncoding page, unsigned char* out) {
    // Checked up front because ASCII characters are copied below without looking at the page; pure
    // ASCII text would otherwise succeed for Auto and Raw.
    if (tableOf(page) == nullptr && !isDoubleBytePage(page)) {
        return 0;
    }
    // On a later failure `out` already holds the characters written so far, so its content counts
    // only when the result is not 0.
    std::size_t written = 0;
    while (!utf8.empty()) {
        const Utf8Character c = readUtf8Character(utf8);
        if (!c.valid || c.point == 0xFFFD) {
            return 0;
        }
        if (c.point < 0x80) {
            out[written++] = static_cast<unsigned char>(c.point);
        } else {
            // At most two bytes are written here, and a character from U+0080 up took at least two
            // in `utf8`, so `written` never overtakes the input already consumed.
            const std::size_t length = pageBytesOf(c.point, page, out + written);
            if (length == 0) {
                return 0;
            }
            written += length;
        }
        utf8.remove_prefix(c.length);
    }
    return written;
}

namespace {

// The alphabet of a letter below U+0800, where a pair of page bytes read as UTF-8 lands; 0 for
// anything else.
int alphabetOf(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= 0x00C0 && c <= 0x02AF && c != 0x00D7 && c != 0x00F7)) {
        return 1;
    }
    static constexpr std::pair<char32_t, char32_t> kBlocks[] = {
        {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x0530, 0x058F}, {0x0590, 0x05FF}, {0x0600, 0x06FF}};
    // Numbering starts at 2 because 0 is "no letter" and 1 is Latin. The numbers are only compared
    // for equality, so Greek as 2 and Cyrillic as 3 imply no order.
    for (std::size_t i = 0; i < std::size(kBlocks); ++i) {
        if (c >= kBlocks[i].first && c <= kBlocks[i].second) {
            return static_cast<int>(i) + 2;
        }
    }
    return 0;
}

}  // namespace

bool readsAsUtf8(std::string_view bytes) {
    // The loop below does not look at `valid`; it relies on the whole text having passed here.
    if (!isUtf8(bytes)) {
        return false;
    }
    // For D1 A7 CF B0 the first pair is U+0467, alphabet 3, and the second U+03F0, alphabet 2; the
    // word already stands at 3, so the answer is false.
    int word = 0;  // the alphabet of the word's letters so far
    while (!bytes.empty()) {
        const Utf8Character c = readUtf8Character(bytes);
        bytes.remove_prefix(c.length);
        const int alphabet = alphabetOf(c.point);
        // Combining marks belong to the letter before them.
        const bool mark = c.point >= 0x0300 && c.point <= 0x036F;
        // Digits, punctuation and ideographs end a word, so "mp3Ж" passes while "mpЖ" does not. A
        // combining mark takes neither branch and leaves the word as it was.
        if (alphabet == 0 && !mark) {
            word = 0;
        } else if (alphabet != 0) {
            if (word != 0 && word != alphabet) {
                return false;
            }
            word = alphabet;
        }
    }
    return true;
}

NameEncoding chooseCodePage(const std::vector<std::string>& rawNames) {
    CodePageChooser chooser;
    for (const std::string& name : rawNames) {
        chooser.add(name);
    }
    return chooser.choice();
}

namespace {

// CP866 and CP1251 were the pages auto knew first, and their archives are the ones this add-in's
// users meet most: a short Russian name ("Счёт" in CP1251 reads as two Big5 characters) keeps
// the page it had, at odds of 8 to 1 before the evidence.
constexpr std::int64_t kCyrillicPrior = 6;
// The other languages of the Cyrillic pages are met less, and each is one more chance for a
// short name of another page to look like a word: they start without the prior.
constexpr std::int64_t kOtherCyrillicPrior = -2;

}  // namespace

// Rows of one page must stay adjacent: add reuses the last reading while the page stays the same,
// and choice merges a row only with the page just before it. A new row also needs kCandidates
// raised. Priors are in half-bits, two to a doubling, so 6 stands for 8 to 1 and -2 for 1 to 2.
CodePageChooser::CodePageChooser()
    : candidates_{
          {{NameEncoding::Cp866, PageEvidence(NameLanguage::Russian), kCyrillicPrior},
           {NameEncoding::Cp866, PageEvidence(NameLanguage::Ukrainian), kOtherCyrillicPrior},
           {NameEncoding::Cp866, PageEvidence(NameLanguage::Belarusian), kOtherCyrillicPrior},
           {NameEncoding::Cp866, PageEvidence(NameLanguage::Bulgarian), kOtherCyrillicPrior},
           {NameEncoding::Cp866, PageEvidence(NameLanguage::Serbian), kOtherCyrillicPrior},
           {NameEncoding::Cp1251, PageEvidence(NameLanguage::Russian), kCyrillicPrior},
           {NameEncoding::Cp1251, PageEvidence(NameLanguage::Ukrainian), kOtherCyrillicPrior},
           {NameEncoding::Cp1251, PageEvidence(NameLanguage::Belarusian), kOtherCyrillicPrior},
           {NameEncoding::Cp1251, PageEvidence(NameLanguage::Bulgarian), kOtherCyrillicPrior},
           {NameEncoding::Cp1251, PageEvidence(NameLanguage::Serbian), kOtherCyrillicPrior},
           {NameEncoding::Cp437, PageEvidence(NameLanguage::Western), 0},
           {NameEncoding::Cp737, PageEvidence(NameLanguage::Greek), 0},
           {NameEncoding::Cp1253, PageEvidence(NameLanguage::Greek), 0},
           {NameEncoding::Cp857, PageEvidence(NameLanguage::Turkish), 0},
           {NameEncoding::Cp1254, PageEvidence(NameLanguage::Turkish), 0},
           {NameEncoding::Cp862, PageEvidence(NameLanguage::Hebrew), 0},
           {NameEncoding::Cp1255, PageEvidence(NameLanguage::Hebrew), 0},
           {NameEncoding::Cp720, PageEvidence(NameLanguage::Arabic), 0},
           {NameEncoding::Cp1256, PageEvidence(NameLanguage::Arabic), 0},
           {NameEncoding::Cp932, PageEvidence(NameLanguage::Japanese), 0},
           {NameEncoding::Cp936, PageEvidence(NameLanguage::SimplifiedChinese), 0},
           {NameEncoding::Cp949, PageEvidence(NameLanguage::Korean), 0},
           {NameEncoding::Cp950, PageEvidence(NameLanguage::TraditionalChinese), 0}}} {}

void CodePageChooser::add(std::string_view rawName) {
    if (readsAsUtf8(rawName)) {
        return;
    }
    // Set only past the check above, so an archive of nothing but UTF-8 names leaves it false and
    // choice falls back to CP437.
    any_ = true;
    // Read into one buffer, reused: no allocation per page once the longest name has been seen,
    // and one reading for a page's languages side by side.
    NameEncoding read = NameEncoding::Auto;
    for (Candidate& candidate : candidates_) {
        // Dropping out is final, so a page whose languages are all out is not even read any more.
        if (!candidate.evidence.readable()) {
            continue;
        }
        // `read` changes only when a page is really read. If a page's first language is already
        // out, its next one still triggers the reading; the starting Auto matches no candidate.
        if (candidate.page != read) {
            points_.clear();
            for (std::string_view rest = rawName; !rest.empty();) {
                const PageCharacter c = readPageCharacter(rest, candidate.page);
                // Undefined bytes arrive as U+FFFD, which the weighing treats as unreadable, so
                // one of them rules the candidate out.
                points_.push_back(c.point);
                rest.remove_prefix(c.length);
            }
            read = candidate.page;
        }
        candidate.evidence.add(points_.data(), points_.size());
    }
}

NameEncoding CodePageChooser::choice() const {
    const auto weight = [](const Candidate& c) { return c.evidence.score() + c.prior; };
    // A page counts with its language of most evidence: its other languages are no rivals.
    std::array<const Candidate*, kCandidates> pages{};
    std::size_t pageCount = 0;
    for (const Candidate& candidate : candidates_) {
        if (!candidate.evidence.readable()) {
            continue;
        }
        // A reference to the slot, so that assigning to it replaces the page's language in place.
        // While pageCount is 0 it names an empty slot, which the test below keeps from being
        // dereferenced.
        const Candidate*& last = pages[pageCount == 0 ? 0 : pageCount - 1];
        if (pageCount != 0 && last->page == candidate.page) {
            if (weight(candidate) > weight(*last)) {
                last = &candidate;
            }
        } else {
            pages[pageCount++] = &candidate;
        }
    }
    const Candidate* best = nullptr;
    const Candidate* runnerUp = nullptr;
    for (std::size_t i = 0; i < pageCount; ++i) {
        const Candidate& candidate = *pages[i];
        // One pass keeps the two heaviest pages. The old best has to move to runnerUp before it is
        // overwritten, or the margin would be measured against a lighter page.
        if (best == nullptr || weight(candidate) > weight(*best)) {
            runnerUp = best;
            best = &candidate;
        } else if (runnerUp == nullptr || weight(candidate) > weight(*runnerUp)) {
            runnerUp = &candidate;
        }
    }
    // The score is tested without the prior, so a prior alone cannot carry a page. Example: CP866
    // with score 12 and prior 6 weighs 18; against a runner-up of 8 the lead is 10 and CP866 wins,
    // against 9 it is too small and the answer is CP437. A page left without rivals needs only a
    // positive score, and if all have dropped out `best` is null.
    const bool clear = any_ && best != nullptr && best->evidence.score() > 0 &&
                       (runnerUp == nullptr || weight(*best) - weight(*runnerUp) >= kClearMargin);
    return clear ? best->page : NameEncoding::Cp437;
}

bool readsAsItsArchive(const StoredName& name) {
    // These are the same two tests entryName makes before it turns to the page. They have to
    // agree, or names would be weighed that are then decoded in some other way.
    return (name.flags & kUtf8Flag) == 0 && !validUnicodePath(name);
}

bool needsCodePage(const StoredName& name) {
    // readsAsUtf8 is stricter than validity: bytes that form UTF-8 but mix alphabets within a
    // word, such as D1 A7 CF B0, do need a page.
    return readsAsItsArchive(name) && !readsAsUtf8(name.bytes);
}

std::string entryName(const StoredName& name, NameEncoding page) {
    std::string decoded;
    if (page == NameEncoding::Raw || (name.flags & kUtf8Flag) != 0) {
        decoded = std::string(name.bytes);
    } else if (auto unicode = validUnicodePath(name)) {
        decoded = std::move(*unicode);
    } else if (page == NameEncoding::Auto && readsAsUtf8(name.bytes)) {
        decoded = std::string(name.bytes);
    } else {
        // With Auto still set, decodeCodePage picks the page from this name alone.
        decoded = decodeCodePage(name.bytes, page);
    }
    // A name that holds "/" was written by a tool that separates with it, so a "\\" there is a
    // character (or the second byte of a Shift-JIS letter); unzip and bsdtar judge it alike.
    if (usesBackslash(name.versionMadeBy) && decoded.find('/') == std::string::npos) {
        // Done after decoding because a double-byte page can use 0x5C as a trail byte (CP932 "ソ"
        // is 83 5C), while in UTF-8 the bytes of such a letter are all 0x80 or above. "dir\a.txt"
        // becomes "dir/a.txt".
        std::replace(decoded.begin(), decoded.end(), '\\', '/');
    }
    return decoded;
}

// Reports the first fault found, so a name with several gets the earliest in this order: "C:/../x"
// is DriveLetter, not ParentPart.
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
    // Whole parts are compared, so "a..b" passes while "a/.." fails at its second part. `start`
    // may equal the size, which reads the empty part behind a final "/"; one step further ends the
    // loop, before substr could throw.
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
    // The size test guards compare, which throws when its position lies past the end. "a/." is
    // caught, while "a/./" ends in "./" and passes.
    const bool folderItself =
        name == "." || (name.size() >= 2 && name.compare(name.size() - 2, 2, "/.") == 0);
    return folderItself ? NameFault::FolderItself : NameFault::None;
}
