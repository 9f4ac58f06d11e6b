#pragma once

// How plausible an archive's names are as text of one language, once read in a code page:
// the evidence that auto weighs (CodePageChooser) when it picks the page of an archive whose
// names carry none. A name is judged as decoded (UTF-8), one at a time; nothing of it is kept.
//
// The score is a log-likelihood ratio in half-bits: how much likelier the characters are as
// the language's text than as bytes drawn at random. Single-byte languages weigh each letter
// from the page's upper half by how often it follows the letter before it (or starts a word)
// in the language's words, and each such letter by how often a word ends on it; a letter
// outside the language's alphabet and a capital behind a small letter weigh against the
// reading. Double-byte languages weigh each character by its frequency tier (the common
// characters of the language) and a character beside a Latin letter against; CP932's half-width
// katakana are weighed by their pairs as the single-byte letters are, or as a common word. A
// name with a character that no one types (a control, U+FFFD, a box-drawing or private-use
// character) or a word that mixes two scripts makes the whole reading unreadable.

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class NameLanguage {
    Russian,             // CP866, CP1251
    Ukrainian,           // CP866, CP1251
    Belarusian,          // CP866, CP1251
    Bulgarian,           // CP866, CP1251
    Serbian,             // CP866, CP1251; Macedonian too, which has no word list of its own
    Western,             // CP437: English, German and French
    Greek,               // CP737, CP1253
    Turkish,             // CP857, CP1254
    Hebrew,              // CP862, CP1255
    Arabic,              // CP720, CP1256
    SimplifiedChinese,   // CP936
    Japanese,            // CP932
    Korean,              // CP949
    TraditionalChinese,  // CP950
};

class PageEvidence {
  public:
    explicit PageEvidence(NameLanguage language) : language_(language) {}

    // Weighs one name, read in the page as `decoded` (valid UTF-8).
    void add(std::string_view decoded);
    // The same for a name read as `count` code points (U+FFFD for what the page leaves
    // undefined).
    void add(const char32_t* points, std::size_t count);

    // False once a name held a character or word that rules the reading out.
    bool readable() const { return readable_; }
    // The sum over the names added, in half-bits; only meaningful while readable().
    std::int64_t score() const { return score_; }

  private:
    NameLanguage language_;
    bool readable_ = true;
    std::int64_t score_ = 0;
};
