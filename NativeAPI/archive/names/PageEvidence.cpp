#include "PageEvidence.h"

#include <algorithm>
#include <iterator>

#include "NameEvidenceTables.h"

namespace {

// The values of the script bits of nameevidence::kUpperLetters.
enum class Script : unsigned char { None, Latin, Cyrillic, Greek, Hebrew, Arabic, Other };

// Weights in half-bits beside the generated ones (see PageEvidence.h).
constexpr int kUnseenPair = -8;      // a pair the language's words hardly hold
constexpr int kForeignLetter = -12;  // a letter outside the language's alphabet
constexpr int kCapitalInside = -12;  // a capital from the upper half behind a small letter
constexpr int kEndBackground = 2;    // bytes at random end a word about every other time
// An upper-half letter is one of 128 bytes (7 bits); an ASCII letter behind one, one of 26.
constexpr int kUpperBackground = 14;
constexpr int kAsciiBackground = 9;
constexpr int kUncommon = -6;     // a character of the page beyond its common sets
constexpr int kBesideLatin = -6;  // a wide character beside a Latin letter

// The characters of a name as UTF-8 text.
class Utf8Points {
  public:
    explicit Utf8Points(std::string_view text) : text_(text) {}
    bool next(char32_t& point) {
        if (at_ >= text_.size()) {
            return false;
        }
        const auto lead = static_cast<unsigned char>(text_[at_++]);
        if (lead < 0x80) {
            point = lead;
            return true;
        }
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        point = lead & (0x3F >> (length - 1));
        for (int i = 1; i < length && at_ < text_.size(); ++i) {
            point = point << 6 | (static_cast<unsigned char>(text_[at_++]) & 0x3F);
        }
        return true;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The characters of a name as code points.
class CodePoints {
  public:
    CodePoints(const char32_t* points, std::size_t count) : at_(points), end_(points + count) {}
    bool next(char32_t& point) {
        if (at_ == end_) {
            return false;
        }
        point = *at_++;
        return true;
    }

  private:
    const char32_t* at_;
    const char32_t* end_;
};

bool asciiLetter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool unreadable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF);
}

// The marks a page may yield from its upper half in a name that reads well. Quotation marks of
// the low kind („ ‚), daggers, the bullet and the per-mille sign are left out on purpose: in
// CP1251 they sit on the bytes of CP437's ä, é, å, ç, ò and ë.
bool isCommonMark(char32_t c) {
    static constexpr char32_t kMarks[] = {0x00A7, 0x00A9, 0x00AB, 0x00AE, 0x00B0, 0x00BB, 0x2013,
                                          0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2116};
    return std::find(std::begin(kMarks), std::end(kMarks), c) != std::end(kMarks);
}

// The script bits and case of a letter from a single-byte page's upper half; 0 when it is none.
std::uint8_t upperLetter(char32_t c) {
    const auto* begin = std::begin(nameevidence::kUpperLetters);
    const auto* end = std::end(nameevidence::kUpperLetters);
    const auto* found = std::lower_bound(
        begin, end, c, [](const nameevidence::UpperLetter& l, char32_t p) { return l.point < p; });
    return found != end && found->point == c ? found->script : 0;
}

// The letter's index in the language's alphabet, either case; 0 when it is not in it.
int letterIndex(const nameevidence::Language& language, char32_t c) {
    const auto* begin = language.forms;
    const auto* end = language.forms + language.formCount;
    const auto* found = std::lower_bound(
        begin, end, c, [](const nameevidence::LetterForm& l, char32_t p) { return l.point < p; });
    return found != end && found->point == c ? found->index : 0;
}

int pairValue(const nameevidence::Language& language, int first, int second) {
    const int at = first * language.size + second;
    return (language.pairs[at / 2] >> (at % 2 * 4)) & 0x0F;
}

// Evidence of one pair, or kUnseenPair, given what a letter at random would be.
int pairWeight(const nameevidence::Language& language, int first, int second, int background) {
    const int value = pairValue(language, first, second);
    return value == 0 ? kUnseenPair : value - nameevidence::kPairBias + background;
}

const nameevidence::Language& alphabetOf(NameLanguage language) {
    switch (language) {
        case NameLanguage::Russian:
            return nameevidence::kRussian;
        case NameLanguage::Ukrainian:
            return nameevidence::kUkrainian;
        case NameLanguage::Belarusian:
            return nameevidence::kBelarusian;
        case NameLanguage::Bulgarian:
            return nameevidence::kBulgarian;
        case NameLanguage::Serbian:
            return nameevidence::kSerbian;
        case NameLanguage::Greek:
            return nameevidence::kGreek;
        case NameLanguage::Turkish:
            return nameevidence::kTurkish;
        case NameLanguage::Hebrew:
            return nameevidence::kHebrew;
        case NameLanguage::Arabic:
            return nameevidence::kArabic;
        default:
            return nameevidence::kWestern;
    }
}

const nameevidence::CommonSet* commonSetOf(NameLanguage language) {
    switch (language) {
        case NameLanguage::SimplifiedChinese:
            return &nameevidence::kCp936Common;
        case NameLanguage::Japanese:
            return &nameevidence::kCp932Common;
        case NameLanguage::Korean:
            return &nameevidence::kCp949Common;
        case NameLanguage::TraditionalChinese:
            return &nameevidence::kCp950Common;
        default:
            return nullptr;
    }
}

// A single-byte page's reading: false when it is ruled out, else `score` grows by its evidence.
template <class Points>
bool weighLetters(Points points, const nameevidence::Language& language, std::int64_t& score) {
    Script wordScript = Script::None;
    int previous = 0;            // index of the letter before, 0 at a word's start
    bool previousUpper = false;  // it came from the upper half
    bool previousSmall = false;  // it was a small letter
    const auto endWord = [&] {
        if (previousUpper && previous != 0) {
            score += pairWeight(language, previous, 0, kEndBackground);
        }
        wordScript = Script::None;
        previous = 0;
        previousUpper = previousSmall = false;
    };
    for (char32_t c = 0; points.next(c);) {
        if (unreadable(c)) {
            return false;
        }
        const bool upper = c >= 0x80;
        const std::uint8_t bits = upper            ? upperLetter(c)
                                  : asciiLetter(c) ? static_cast<std::uint8_t>(Script::Latin)
                                                   : 0;
        const auto script = static_cast<Script>(bits & 0x0F);
        if (script == Script::None) {
            if (upper && !isCommonMark(c)) {
                return false;
            }
            endWord();
            continue;
        }
        if (script != Script::Other) {
            if (wordScript != Script::None && wordScript != script) {
                return false;
            }
            wordScript = script;
        }
        const int index = letterIndex(language, c);
        if (upper && index == 0) {
            score += kForeignLetter;
        } else if (index != 0 && (upper || previousUpper) && !(previousUpper && previous == 0)) {
            score +=
                pairWeight(language, previous, index, upper ? kUpperBackground : kAsciiBackground);
        }
        const bool capital = upper ? (bits & nameevidence::kUpperCase) != 0 : c <= 'Z';
        if (upper && capital && previousSmall) {
            score += kCapitalInside;
        }
        previousSmall = upper ? (bits & nameevidence::kLowerCase) != 0 : !capital;
        previous = index;
        previousUpper = upper;
    }
    endWord();
    return true;
}

int commonWeight(const nameevidence::CommonSet& set, char32_t c) {
    for (std::uint8_t i = 0; i < set.windowCount; ++i) {
        const nameevidence::Window& w = set.windows[i];
        if (c >= w.first && c - w.first < w.count) {
            const std::uint32_t bit = c - w.first;
            if ((w.bits[bit / 8] >> (bit % 8)) & 1) {
                return w.weight;
            }
        }
    }
    return kUncommon;
}

bool isCommonKanaWord(std::uint32_t hash) {
    const std::uint8_t* words = nameevidence::kCommonKanaWords;
    std::uint32_t low = 0;
    std::uint32_t high = nameevidence::kCommonKanaWordCount;
    while (low < high) {
        const std::uint32_t middle = (low + high) / 2;
        const std::uint8_t* at = words + middle * 3;
        const std::uint32_t value = std::uint32_t{at[0]} << 16 | std::uint32_t{at[1]} << 8 | at[2];
        if (value == hash) {
            return true;
        }
        if (value < hash) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return false;
}

// Half-width katakana (CP932's single bytes A1-DF) in a run, weighed as the letters of a
// single-byte page are, by their pairs in Japanese words, or as one common word: CP1251's
// capitals and most bytes of short GBK and Big5 names fall on them too, and read as kana that
// seldom follow one another so.
class KanaRun {
  public:
    // Adds the kana of index `index` (from 1) to the run.
    void add(int index) {
        pairs_ += pairWeight(kana(), previous_, index, kUpperBackground);
        previous_ = index;
        ++length_;
        hash_ = (hash_ ^ static_cast<std::uint32_t>(index)) * 0x01000193u;
    }
    // Ends the run, if any, and adds its evidence to `score`.
    void end(std::int64_t& score) {
        if (length_ == 0) {
            return;
        }
        std::int64_t weight = pairs_ + pairWeight(kana(), previous_, 0, kEndBackground) +
                              nameevidence::kKanaPairShare;
        if (length_ >= nameevidence::kCommonKanaShortest &&
            length_ <= nameevidence::kCommonKanaLongest && isCommonKanaWord(hash_ & 0xFFFFFF)) {
            weight =
                std::max<std::int64_t>(weight, std::int64_t{kUpperBackground} * length_ +
                                                   kEndBackground + nameevidence::kCommonKanaWord);
        }
        score += weight;
        *this = KanaRun();
    }

  private:
    static const nameevidence::Language& kana() { return nameevidence::kHalfWidthKana; }
    std::int64_t pairs_ = 0;
    int previous_ = 0;  // index of the kana before, 0 at the run's start
    int length_ = 0;
    std::uint32_t hash_ = 0x811C9DC5u;  // FNV-1a of the indices so far
};

// A double-byte page's reading, as weighLetters.
template <class Points>
bool weighCharacters(Points points, const nameevidence::CommonSet& set, std::int64_t& score) {
    bool previousLatin = false;
    bool previousWide = false;
    KanaRun run;
    for (char32_t c = 0; points.next(c);) {
        if (unreadable(c)) {
            return false;
        }
        const int kanaIndex = letterIndex(nameevidence::kHalfWidthKana, c);
        if (kanaIndex != 0) {
            run.add(kanaIndex);
        } else {
            run.end(score);
        }
        if (c < 0x80) {
            const bool latin = asciiLetter(c);
            if (latin && previousWide) {
                score += kBesideLatin;
            }
            previousLatin = latin;
            previousWide = false;
            continue;
        }
        if (previousLatin) {
            score += kBesideLatin;
        }
        previousLatin = false;
        previousWide = true;
        if (kanaIndex != 0) {
            // Weighed above.
        } else if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF65)) {
            // Ideographic punctuation, full-width forms and their half-width marks: typed in
            // every such language.
        } else {
            score += commonWeight(set, c);
        }
    }
    run.end(score);
    return true;
}

template <class Points>
bool weigh(NameLanguage language, Points points, std::int64_t& score) {
    const nameevidence::CommonSet* set = commonSetOf(language);
    return set != nullptr ? weighCharacters(points, *set, score)
                          : weighLetters(points, alphabetOf(language), score);
}

}  // namespace

void PageEvidence::add(std::string_view decoded) {
    readable_ = readable_ && weigh(language_, Utf8Points(decoded), score_);
}

void PageEvidence::add(const char32_t* points, std::size_t count) {
    readable_ = readable_ && weigh(language_, CodePoints(points, count), score_);
}
