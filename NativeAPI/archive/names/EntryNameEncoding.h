#pragma once

// Entry names as the tools of other systems write them: the ZIP format marks UTF-8 names with
// general-purpose bit 11, and every other name is in whatever code page its author's system used
// (on DOS and Windows the OEM page: CP866 in Russia, CP437 in the US), unless a Unicode Path
// field gives the UTF-8 form beside it. These functions turn stored names into UTF-8 and judge
// the result; they decide nothing for the caller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PageEvidence.h"
#include "Utf8.h"

enum class NameEncoding {
    Auto,  // one code page per archive, chosen from its names (chooseCodePage)
    Raw,   // names as stored, neither field nor code page consulted
    Cp866,
    Cp1251,
    Koi8R,
    Cp437,
    Cp850,
    Cp1252,
    Cp737,   // Greek, DOS
    Cp1253,  // Greek, Windows
    Cp857,   // Turkish, DOS
    Cp1254,  // Turkish, Windows
    Cp862,   // Hebrew, DOS
    Cp1255,  // Hebrew, Windows
    Cp720,   // Arabic, DOS
    Cp1256,  // Arabic, Windows
    Cp932,   // Japanese (Shift-JIS as Windows writes it), double-byte
    Cp936,   // Simplified Chinese (GBK), double-byte
    Cp949,   // Korean (Unified Hangul), double-byte
    Cp950,   // Traditional Chinese (Big5 as Windows writes it), double-byte
};

// "auto", "raw", "koi8-r" or "cp" and the number of one of the pages above ("cp866", "cp936"),
// matched exactly (lower case); "gbk" too, which Python's codecs read as cp936. False for
// anything else; `out` is then left as it was.
bool parseNameEncoding(std::string_view text, NameEncoding& out);

// True for the pages whose characters take one or two bytes (CP932, CP936, CP949, CP950).
bool isDoubleBytePage(NameEncoding page);

// One character read from the front of a name in a code page, as Python's codec reads it with
// errors="replace".
struct PageCharacter {
    char32_t point = 0xFFFD;  // in the Basic Multilingual Plane; U+FFFD when undefined
    std::size_t length = 1;   // bytes taken: 2 for a defined pair, else 1
    bool defined = false;     // false for a byte or pair the page leaves undefined
};

// The character at the front of `bytes` (not empty) in `page`. Bytes below 0x80 are ASCII in
// every page. In a double-byte page a lead byte whose trail is missing, outside the lead's range
// or undefined there is one undefined character of length 1: the next byte is read afresh, so an
// ASCII byte behind a bad lead ("\x81/") stays itself. Auto and Raw are no pages: there every
// byte from 0x80 up is undefined.
PageCharacter readPageCharacter(std::string_view bytes, NameEncoding page);

// `bytes` read in a code page, as UTF-8, one readPageCharacter after another: each undefined
// character becomes U+FFFD, so a caller judging a reading counts the U+FFFD of the result (no
// page defines U+FFFD itself) or walks readPageCharacter for more. Raw returns the bytes as they
// are; Auto reads them in the page chooseCodePage picks for this one name.
std::string decodeCodePage(std::string_view bytes, NameEncoding page);

// `utf8` written in `page` into `out`, which has room for utf8.size() bytes: no character of
// these pages takes more bytes in them than in UTF-8. Each character becomes the byte or pair
// that readPageCharacter reads as it; where a page has several, the one Python's encoder writes.
// Returns the bytes written, or 0 when `page` is Auto or Raw, when `utf8` is empty or no valid
// UTF-8, or when it holds a character the page lacks (or U+FFFD).
std::size_t encodeCodePage(std::string_view utf8, NameEncoding page, unsigned char* out);

// The page for an archive whose names are `rawNames` (stored bytes; names that are valid UTF-8
// are passed over, as they are never decoded). Every candidate page reads every other name and
// is weighed by how plausible its readings are as text of the page's language (PageEvidence):
// a page drops out at the first name it reads with a character nobody types or with a word of
// two scripts (CP437's "Résumé" is "RВsumВ" in CP866). CP866 and CP1251 start with a small
// prior, as the pages met most. The page of most evidence and prior wins when its evidence is
// positive and it beats every other page still in by kClearMargin; otherwise, and when no name
// needs a page, the answer is CP437, as Python's zipfile and unzip read such names, so a close
// call never turns names into another script. A page that Windows writes several languages in
// is weighed as each of them apart and counts with the one of most evidence. CP437 also stands
// as a candidate, for Western names: "Köln" and "voilà" are "K”ln" and "voil…" in CP1251, but
// "Köln" and "voilà" in CP437. Candidates: CP866, CP1251 (Russian, Ukrainian, Belarusian,
// Bulgarian, Serbian and Macedonian), CP437 (English, German, French), CP737, CP1253
// (Greek), CP857, CP1254 (Turkish), CP862, CP1255 (Hebrew), CP720, CP1256 (Arabic), CP932
// (Japanese), CP936 (Simplified Chinese), CP949 (Korean) and CP950 (Traditional Chinese).
// KOI8-R, CP850 and CP1252 are read by name only: KOI8-R names come from Unix tools, which write
// UTF-8 now, and Western names in CP850 or CP1252 read as CP437 as Python and unzip read them.
NameEncoding chooseCodePage(const std::vector<std::string>& rawNames);

// chooseCodePage one name at a time, for archives whose names are too many to hold: what it
// keeps does not grow with the names seen (one score per candidate page and language, and room
// for the longest name).
class CodePageChooser {
  public:
    // Half-bits of evidence by which the best page must beat the runner-up: 2^5 to one.
    static constexpr std::int64_t kClearMargin = 10;

    CodePageChooser();
    void add(std::string_view rawName);
    NameEncoding choice() const;

  private:
    struct Candidate {
        NameEncoding page;
        PageEvidence evidence;
        std::int64_t prior;  // half-bits added to the evidence when pages are compared
    };
    bool any_ = false;  // a name that is not UTF-8 was seen
    // A page per language it is weighed as; a page's languages stand side by side.
    static constexpr std::size_t kCandidates = 23;
    std::array<Candidate, kCandidates> candidates_;
    std::vector<char32_t> points_;  // the name being weighed, as one page reads it
};

// What a header says about an entry's name.
struct StoredName {
    std::string_view bytes;           // the name as stored
    std::uint16_t flags = 0;          // general-purpose bits
    std::uint16_t versionMadeBy = 0;  // the high byte is the host system
    std::string_view extra;           // the header's extra-field block
};

// True when `bytes` are valid UTF-8 and no word of the text mixes letters of two alphabets (Latin,
// Greek, Cyrillic, Armenian, Hebrew, Arabic): bytes of a code page that merely happen to form
// UTF-8 mostly do (GBK's 学习 is D1 A7 CF B0, "ѧϰ" in UTF-8, a Cyrillic letter beside a Greek
// one), text that someone wrote in UTF-8 hardly ever. Such names are read as their archive's
// page names are.
bool readsAsUtf8(std::string_view bytes);

// True when neither bit 11 nor a valid Unicode Path field gives the name: its bytes are read as
// the rest of its archive's such names are, all as UTF-8 or all in one code page. These are the
// names to hand to CodePageChooser::add (which passes over those that are valid UTF-8).
bool readsAsItsArchive(const StoredName& name);

// readsAsItsArchive, and the bytes are not valid UTF-8: a name that reads in UTF-8 only if it
// is read in a code page, and so all of its archive's names that readsAsItsArchive are too.
bool needsCodePage(const StoredName& name);

// The entry's name in UTF-8, in this order: the stored bytes when bit 11 is set; else the name of
// a valid Unicode Path field; else the bytes read in `page`, even when they happen to form UTF-8
// (a CP866 "сон" = E1 AE AD reads as "сон" in CP866). Auto stands for an archive of this one
// name: the bytes when they are valid UTF-8, else the page chooseCodePage picks for them; an
// archive of several names wants ArchiveNames. Raw takes the stored bytes always.
// Then, for an archive made on FAT, NTFS or VFAT (hosts 0, 11, 14), each "\" of the decoded
// text becomes "/" when the text holds no "/": those systems separate folders with it. In a name
// that holds "/" (dir/a\b.txt), and elsewhere, "\" is a character.
std::string entryName(const StoredName& name, NameEncoding page);

// Why a decoded name may not be extracted below a destination.
enum class NameFault {
    None,
    Absolute,      // starts with "/"
    DriveLetter,   // starts with a letter and ":" followed by "/" or nothing ("C:/x")
    ParentPart,    // one of its "/"-separated parts is ".."
    ZeroByte,      // holds a zero byte, which would cut the path short
    Empty,         // names no file: the destination itself
    FolderItself,  // a file's last part is "." ("a/."), which names the folder it would be in
};

// Judges a name from entryName, after decoding and separator conversion, so "..\x" from a FAT
// archive and a Unicode Path field naming "../x" are caught as well. The one policy for names
// both ways: packing refuses a chosen name that unpacking would refuse. "." parts before the
// last ("./x", "a/./b") and folder names ending "./" name places below the destination and pass.
NameFault checkEntryName(std::string_view name);
