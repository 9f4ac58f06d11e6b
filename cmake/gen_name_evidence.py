#!/usr/bin/env python3
"""Writes the C++ header of the evidence that auto weighs when it chooses an archive's code page.

usage: gen_name_evidence.py OUTPUT.h [HUNSPELL_FOLDER [UNICODE_DATA_FOLDER [EDICT_FOLDER]]]

Four kinds of table, none typed by hand:
  - the letters that the single-byte candidate pages yield from their upper halves, with their
    script (from Python's codecs and unicodedata), so a decoded name can be judged without the
    page's own table;
  - per language of a single-byte page, its alphabet and how often each pair of its letters
    (and a letter at either end of a word) stands in its words: counted over the hunspell
    dictionaries that Debian ships (hunspell-ru, -uk, -be, -bg, -sr, -el, -tr, -he, -ar,
    -en-us, -de-de, -fr), stems and affixes, and kept as 4-bit log-probabilities of a letter
    after the one before it;
  - for CP932's half-width katakana (its single bytes A1-DF), the same pairs over the katakana
    words and the kana readings of Debian's Japanese-English dictionary (edict), written in
    half-width forms as old Japanese tools write names, and the hashes of its common katakana
    words;
  - per double-byte page, its common characters as bitsets over the code points they span:
    GB2312's level-1 hanzi for CP936, kana and JIS level-1 kanji for CP932, the hangul syllables
    of KS X 1001 for CP949, Big5's frequent set for CP950; each set is the characters that
    Python's codec decodes from the byte range the standard gives it.
The dictionaries are data read on the build machine only: a cross build reads the build
machine's copies.
"""
import codecs
import collections
import math
import os
import sys
import unicodedata

# Script values; must match enum class Script in PageEvidence.cpp.
SCRIPTS = ["None", "Latin", "Cyrillic", "Greek", "Hebrew", "Arabic", "Other"]
# Beside the script in UpperLetter::script.
UPPER_CASE, LOWER_CASE = 0x10, 0x20

# Every single-byte page whose letters a decoded name may hold (candidates and pages by name).
SINGLE_BYTE_CODECS = ["cp437", "cp850", "cp1252", "cp866", "cp1251", "koi8_r", "cp737", "cp1253",
                      "cp857", "cp1254", "cp862", "cp1255", "cp720", "cp1256"]

# (C++ name, dictionaries, script). Western stands for CP437's readers. Windows writes Russian,
# Ukrainian, Belarusian, Bulgarian, Serbian, Macedonian and Kazakh in the same two Cyrillic pages;
# each of them with a word list in Debian has its own table, as their letters and their pairs
# differ (Serbian has ђ ј љ њ ћ џ and no щ ъ ы). Debian has no Macedonian list: Macedonian names
# are weighed as Serbian and Bulgarian ones. Kazakh's own letters (ә ғ қ ң ө ұ ү һ) are in
# neither page, so a Kazakh name in them is spelt in Russian's letters, which Russian's table
# weighs; a table of its own only made short names of other pages look Cyrillic.
LANGUAGES = [
    ("kRussian", ["ru_RU"], "Cyrillic"),
    ("kUkrainian", ["uk_UA"], "Cyrillic"),
    ("kBelarusian", ["be_BY"], "Cyrillic"),
    ("kBulgarian", ["bg_BG"], "Cyrillic"),
    ("kSerbian", ["sr_RS"], "Cyrillic"),
    ("kWestern", ["en_US", "de_DE", "fr"], "Latin"),
    ("kGreek", ["el_GR"], "Greek"),
    ("kTurkish", ["tr_TR"], "Latin"),
    ("kHebrew", ["he_IL"], "Hebrew"),
    ("kArabic", ["ar"], "Arabic"),
]
PACKAGES = {"ko": "hunspell-ko", "ru_RU": "hunspell-ru", "uk_UA": "hunspell-uk",
            "be_BY": "hunspell-be", "bg_BG": "hunspell-bg", "sr_RS": "hunspell-sr",
            "en_US": "hunspell-en-us", "de_DE": "hunspell-de-de",
            "fr": "hunspell-fr", "el_GR": "hunspell-el", "tr_TR": "hunspell-tr",
            "he_IL": "hunspell-he", "ar": "hunspell-ar"}

# A letter joins a language's alphabet when it is at least this share of the letters counted.
MIN_LETTER_SHARE = 1e-4
# Quantized conditional log-probability of a letter after the one before it (or after the start
# of a word): value = round(2 * log2(P(second | first))) + BIAS, clipped to 1..15; 0 means the
# pair stands in fewer than MIN_PAIR_COUNT places.
BIAS = 16
MIN_PAIR_COUNT = 3
# Stems counted per dictionary, at most (about; taken at an even stride).
MAX_STEMS = 100000

# Per double-byte page, its groups of common characters: (byte ranges (lead range, trail range)
# that the standard gives them, the name of the frequency tiers that split them). A group's
# characters are those Python's codec decodes from its ranges; each tier keeps those of its set
# and carries the share of a name's characters expected in it.
DOUBLE_BYTE = [
    ("kCp936Common", "gb2312", [([((0xB0, 0xD7), (0xA1, 0xFE))], "hanzi")]),
    ("kCp932Common", "cp932", [
        ([((0x81, 0x81), (0x5B, 0x5B)), ((0x82, 0x82), (0x9F, 0xF1)),
          ((0x83, 0x83), (0x40, 0x96))], "kana"),
        ([((0x88, 0x98), (0x40, 0xFC))], "kanji")]),
    ("kCp949Common", "cp949", [([((0xB0, 0xC8), (0xA1, 0xFE))], "hangul")]),
    ("kCp950Common", "cp950", [([((0xA4, 0xC5), (0x40, 0xFE)), ((0xC6, 0xC6), (0x40, 0x7E))],
                                "traditional")]),
]
# A hangul syllable counts as common when it is at least this share of the dictionary's.
MIN_SYLLABLE_SHARE = 1e-5
# The most frequent characters of a tiered set form its first tier.
FIRST_TIER = {"hanzi": 800, "hangul": 400}


def unihan(folder, part, key):
    import bz2
    path = os.path.join(folder, f"Unihan_{part}.txt.bz2")
    if not os.path.exists(path):
        sys.exit(f"gen_name_evidence: {path} is missing; install unicode-data")
    values = {}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("U+"):
                point, field, value = line.rstrip("\n").split("\t", 2)
                if field == key:
                    values[int(point[2:], 16)] = value
    return values


def counted_tiers(counts, first, share):
    """Two tiers of the counted characters, the `first` most frequent and the rest, each with
    its part of `share` as the counts give it."""
    ranked = sorted(counts, key=lambda p: -counts[p])
    total = sum(counts.values())
    top, rest = ranked[:first], ranked[first:]
    top_share = sum(counts[p] for p in top) / total
    return [(set(top), share * top_share), (set(rest), share * (1 - top_share))]


def frequency_tiers(unicode_folder, dictionaries):
    """Tier name -> [(characters, share)]: Unihan's fields (Debian's unicode-data) and the
    syllables of the Korean hunspell dictionary (hunspell-ko)."""
    # Simplified: the first level of the 2013 table of common characters ("2013:NNNN", up to
    # 3500), ranked by the counts of the modern Chinese frequency dictionary.
    tgh = unihan(unicode_folder, "OtherMappings", "kTGH")
    pinlu = unihan(unicode_folder, "Readings", "kHanyuPinlu")
    counts = {}
    for p, v in tgh.items():
        if int(v.split()[0].split(":")[1]) <= 3500:
            counts[p] = 1 + sum(int(r.split("(")[1].rstrip(")")) for r in pinlu.get(p, "").split())
    # Traditional: the frequency classes of Big5 text (1 most frequent .. 5) and the characters
    # taught in primary school.
    frequency = {p: int(v) for p, v in
                 unihan(unicode_folder, "DictionaryLikeData", "kFrequency").items()}
    grade = set(unihan(unicode_folder, "DictionaryLikeData", "kGradeLevel"))
    frequent = {p for p, v in frequency.items() if v <= 2}
    taught = ({p for p, v in frequency.items() if v <= 4} | grade) - frequent
    words, _ = dictionary_words(dictionaries, "ko")
    syllables = collections.Counter(
        ord(c) for c in unicodedata.normalize("NFC", "".join(words)) if 0xAC00 <= ord(c) <= 0xD7A3)
    total = sum(syllables.values())
    syllables = {p: n for p, n in syllables.items() if n / total >= MIN_SYLLABLE_SHARE}
    return {
        "hanzi": counted_tiers(counts, FIRST_TIER["hanzi"], 0.95),
        "traditional": [(frequent, 0.6), (taught, 0.35)],
        "kana": [(None, 0.35)],
        "kanji": [(set(unihan(unicode_folder, "OtherMappings", "kJoyoKanji")), 0.6)],
        "hangul": counted_tiers(syllables, FIRST_TIER["hangul"], 0.95),
    }


def script_of(char):
    if not unicodedata.category(char).startswith("L"):
        return "None"
    name = unicodedata.name(char, "")
    for prefix in ("LATIN", "CYRILLIC", "GREEK", "HEBREW", "ARABIC"):
        if name.startswith(prefix + " "):
            return prefix.capitalize()
    return "Other"


def upper_letters():
    """code point -> script of every letter the single-byte pages decode from 0x80-0xFF."""
    letters = {}
    for codec in SINGLE_BYTE_CODECS:
        for byte in range(0x80, 0x100):
            try:
                char = bytes([byte]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(char) == 1 and script_of(char) != "None":
                letters[ord(char)] = script_of(char)
    return letters


def dictionary_words(folder, name):
    """The stems of a hunspell dictionary and the strings its affix rules add."""
    aff, dic = (os.path.join(folder, name + ext) for ext in (".aff", ".dic"))
    if not os.path.exists(dic):
        sys.exit(f"gen_name_evidence: {dic} is missing; install {PACKAGES[name]}")
    encoding = "utf-8"
    with open(aff, "rb") as f:
        for line in f:
            if line.startswith(b"SET "):
                encoding = line.split()[1].decode("ascii")
                break
    words, affixes = [], []
    with open(dic, encoding=encoding, errors="replace") as f:
        next(f)
        for line in f:
            stem = line.split("/")[0].split("\t")[0].strip()
            if stem:
                words.append(stem)
    with open(aff, encoding=encoding, errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 4 and parts[0] in ("SFX", "PFX") and parts[3] != "0":
                affixes.append((parts[0], parts[3].split("/")[0]))
    return words, affixes


def lower(char, language):
    if language == "kTurkish" and char in "Iİ":
        return "ı" if char == "I" else "i"
    text = char.lower()
    return text if len(text) == 1 else char


EDGE, JOIN = "\0", "\1"  # the edge of a word; where an affix meets a stem


def pair_values(kept, index, size):
    """The 4-bit values of counted pairs (first, second), either of them EDGE or in `index`."""
    after = collections.Counter()
    for (a, b), n in kept.items():
        after[a] += n
    values = [0] * (size * size)
    for (a, b), n in kept.items():
        if n < MIN_PAIR_COUNT:
            continue
        value = round(2 * math.log2(n / after[a])) + BIAS
        values[index.get(a, 0) * size + index.get(b, 0)] = max(1, min(15, value))
    return values


def language_table(cpp_name, names, script, folder):
    chains = []
    for name in names:
        words, affixes = dictionary_words(folder, name)
        # Letter pairs settle long before the largest dictionaries end; a stride keeps the
        # build quick and still samples the whole alphabet.
        for word in words[::max(1, len(words) // MAX_STEMS)]:
            chains += [EDGE, word, EDGE, JOIN]
        for kind, text in affixes:
            # A suffix ends a word, a prefix starts one; its other side joins a stem.
            chains += [EDGE if kind == "PFX" else JOIN, text, EDGE if kind == "SFX" else JOIN,
                       JOIN]
    text = "".join(chains)
    if cpp_name == "kTurkish":
        text = text.replace("I", "ı").replace("İ", "i")
    text = text.lower()
    letters = collections.Counter({c: n for c, n in collections.Counter(text).items()
                                   if c.isalpha()})
    pairs = collections.Counter(zip(text, text[1:]))
    total = sum(letters.values())
    alphabet = sorted(c for c, n in letters.items()
                      if n / total >= MIN_LETTER_SHARE and
                      (script_of(c) == script or (script == "Latin" and "a" <= c <= "z")))
    if script == "Latin":
        alphabet = sorted(set(alphabet) | set("abcdefghijklmnopqrstuvwxyz"))
    if len(alphabet) > 62:
        sys.exit(f"gen_name_evidence: {cpp_name} has {len(alphabet)} letters")
    index = {c: i + 1 for i, c in enumerate(alphabet)}  # 0 is the edge of a word
    size = len(alphabet) + 1
    kept = {(a, b): n for (a, b), n in pairs.items()
            if (a == EDGE or a in index) and (b == EDGE or b in index) and a + b != EDGE * 2}
    values = pair_values(kept, index, size)
    # Upper case forms share the lower case letter's index.
    forms = {}
    for c in alphabet:
        forms[ord(c)] = index[c]
        upper = "İ" if (cpp_name == "kTurkish" and c == "i") else c.upper()
        if len(upper) == 1 and upper != c and lower(upper, cpp_name) == c:
            forms.setdefault(ord(upper), index[c])
    return alphabet, sorted(forms.items()), size, values


# CP932's half-width katakana letters, the prolonged sound mark and the two sound marks that follow
# a kana (U+FF66-U+FF9F); the marks U+FF61-U+FF65 before them are punctuation.
HALF_WIDTH_KANA = [chr(p) for p in range(0xFF66, 0xFFA0)]


# Half-width names are often one common loanword (ﾃﾞｰﾀ, ﾒｰﾙ, ｶﾀｶﾅ), which letter pairs alone tell
# from random bytes only weakly: the common katakana words of edict (marked (P)) of 3 to 6 kana
# are kept as the low 24 bits of the FNV-1a hash of their kana indices. A name's kana that form
# one of them are taken for that word with the share COMMON_KANA_SHARE, spread evenly over the
# words, or for letter pairs with the rest.
COMMON_KANA_LENGTHS = (3, 6)
COMMON_KANA_SHARE = 0.25


def kana_hash(indices):
    h = 0x811C9DC5
    for i in indices:
        h = ((h ^ i) * 0x01000193) & 0xFFFFFFFF
    return h & 0xFFFFFF


def edict_lines(folder):
    path = os.path.join(folder, "edict")
    if not os.path.exists(path):
        sys.exit(f"gen_name_evidence: {path} is missing; install edict")
    with open(path, "rb") as f:
        next(f)  # the file's own description
        for line in f:
            yield line.decode("euc_jp")


def edict_words(folder):
    """The katakana headwords and the kana readings of edict (EUC-JP), and apart its common
    katakana headwords, in half-width forms, sorted: hiragana become katakana, and a voiced kana
    its kana and sound mark, as NFKC joins them back. Words with a kana that has no half-width
    form (ヰ, ヵ) are left out."""
    half = {unicodedata.normalize("NFKC", c): c for c in HALF_WIDTH_KANA}

    def half_width(word):
        out = []
        for c in unicodedata.normalize("NFD", word):
            if "\u3041" <= c <= "\u3096":
                c = chr(ord(c) + 0x60)
            if c not in half:
                return None
            out.append(half[c])
        return "".join(out)

    # KANJI [READING] /GLOSS/ or KANA /GLOSS/; alternatives are split by ";".
    words, common = set(), set()
    for line in edict_lines(folder):
        head = line.split(" /")[0]
        for part in head.replace(" [", ";").rstrip("]").split(";"):
            word = half_width(part.split("(")[0])
            if word:
                words.add(word)
        if "/(P)/" in line:
            for part in head.split(" [")[0].split(";"):
                word = half_width(part.split("(")[0])
                if word and not any("\u3041" <= c <= "\u3096" for c in part):
                    common.add(word)
    return sorted(words), sorted(common)


def kana_tables(folder):
    """The pair table of half-width kana and the sorted hashes of the common words."""
    index = {c: i + 1 for i, c in enumerate(HALF_WIDTH_KANA)}
    size = len(HALF_WIDTH_KANA) + 1
    words, common = edict_words(folder)
    kept = collections.Counter()
    for word in words:
        chain = EDGE + word + EDGE
        kept.update(zip(chain, chain[1:]))
    forms = [(ord(c), i) for c, i in index.items()]
    low, high = COMMON_KANA_LENGTHS
    hashes = sorted({kana_hash([index[c] for c in w]) for w in common if low <= len(w) <= high})
    return (forms, size, pair_values(kept, index, size)), hashes


def common_set(codec, ranges, keep):
    points = set()
    for (lead_lo, lead_hi), (trail_lo, trail_hi) in ranges:
        for lead in range(lead_lo, lead_hi + 1):
            for trail in range(trail_lo, trail_hi + 1):
                try:
                    char = bytes([lead, trail]).decode(codec)
                except UnicodeDecodeError:
                    continue
                if len(char) == 1 and unicodedata.category(char).startswith("L") and \
                        (keep is None or ord(char) in keep):
                    points.add(ord(char))
    return points


def windows(points):
    """The set as bitsets over runs of code points, split where a gap outweighs a new window."""
    ordered = sorted(points)
    runs = [[ordered[0], ordered[0]]]
    for p in ordered[1:]:
        if p - runs[-1][1] > 512:
            runs.append([p, p])
        else:
            runs[-1][1] = p
    out = []
    for first, last in runs:
        bits = bytearray((last - first) // 8 + 1)
        for p in ordered:
            if first <= p <= last:
                bits[(p - first) // 8] |= 1 << ((p - first) % 8)
        out.append((first, last - first + 1, bytes(bits)))
    return out


def double_byte_windows(tiers):
    """(C++ name, [(first, count, bits, weight)]) per double-byte page. A group's weight is
    the evidence of one of its characters in half-bits: 2 * log2(share / characters in the
    group * 65536), against two bytes drawn at random."""
    pages = []
    for cpp_name, codec, groups in DOUBLE_BYTE:
        spans = []
        for ranges, tier_name in groups:
            for keep, share in tiers[tier_name]:
                points = common_set(codec, ranges, keep)
                weight = round(2 * math.log2(share / len(points) * 65536))
                spans += [(first, count, bits, weight) for first, count, bits in windows(points)]
        pages.append((cpp_name, spans))
    return pages


def case_bits(char):
    return UPPER_CASE if char.isupper() else LOWER_CASE if char.islower() else 0


def rows(values, form, per_line):
    return ",\n    ".join(", ".join(form.format(v) for v in values[i:i + per_line])
                          for i in range(0, len(values), per_line))


def main():
    folder = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/hunspell"
    unicode_folder = sys.argv[3] if len(sys.argv) > 3 else "/usr/share/unicode"
    edict_folder = sys.argv[4] if len(sys.argv) > 4 else "/usr/share/edict"
    out = [
        "// Generated by cmake/gen_name_evidence.py from Python's codecs and Debian's hunspell",
        "// dictionaries, Unihan data and edict; do not edit.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace nameevidence {",
        "",
        "// A letter that a single-byte page decodes from its upper half: its script in the low",
        "// four bits, kUpperCase or kLowerCase beside it.",
        "struct UpperLetter {",
        "    std::uint16_t point;",
        "    std::uint8_t script;",
        "};",
        "",
        "// A language's letters (both cases, sorted by code point) with their index in its",
        "// alphabet, from 1; index 0 is the edge of a word. `pairs` holds a 4-bit value per pair",
        "// (first * size + second), two to a byte, low half first: 0 for a pair its words",
        f"// hardly hold, else round(2 * log2(P(second | first))) + {BIAS}, at least 1.",
        "struct LetterForm {",
        "    std::uint16_t point;",
        "    std::uint8_t index;",
        "};",
        "struct Language {",
        "    const LetterForm* forms;",
        "    std::uint16_t formCount;",
        "    std::uint8_t size;",
        "    const std::uint8_t* pairs;",
        "};",
        "",
        "// Bits of the code points first .. first + count - 1, low bit first.",
        "struct Window {",
        "    char32_t first;",
        "    std::uint32_t count;",
        "    const std::uint8_t* bits;",
        "    int weight;",
        "};",
        "// `weight`: the evidence of one such character, in half-bits against random bytes.",
        "struct CommonSet {",
        "    const Window* windows;",
        "    std::uint8_t windowCount;",
        "};",
        "",
        f"constexpr int kPairBias = {BIAS};",
        f"constexpr std::uint8_t kUpperCase = 0x{UPPER_CASE:02X};",
        f"constexpr std::uint8_t kLowerCase = 0x{LOWER_CASE:02X};",
        "",
    ]
    letters = upper_letters()
    out += ["constexpr UpperLetter kUpperLetters[] = {",
            "    " + rows([(p, SCRIPTS.index(s) | case_bits(chr(p)))
                          for p, s in sorted(letters.items())],
                          "{{0x{0[0]:04X}, {0[1]}}}", 6),
            "};", ""]
    def language(cpp_name, comment, forms, size, values):
        packed = [values[i] | (values[i + 1] << 4 if i + 1 < len(values) else 0)
                  for i in range(0, len(values), 2)]
        return [f"// {comment}",
                f"constexpr LetterForm {cpp_name}Forms[] = {{",
                "    " + rows(forms, "{{0x{0[0]:04X}, {0[1]}}}", 6), "};",
                f"constexpr std::uint8_t {cpp_name}Pairs[] = {{",
                "    " + rows(packed, "0x{:02X}", 16), "};",
                f"constexpr Language {cpp_name} = {{{cpp_name}Forms, {len(forms)}, {size}, "
                f"{cpp_name}Pairs}};", ""]

    for cpp_name, names, script in LANGUAGES:
        alphabet, forms, size, values = language_table(
            cpp_name, names, script, folder)
        out += language(cpp_name, f"{' '.join(names)}: {len(alphabet)} letters", forms, size,
                        values)
    kana, hashes = kana_tables(edict_folder)
    out += language("kHalfWidthKana", "edict, in half-width katakana", *kana)
    low, high = COMMON_KANA_LENGTHS
    share = COMMON_KANA_SHARE
    out += [f"// The common katakana words of edict of {low} to {high} half-width kana: the low 24",
            "// bits of the FNV-1a hash of their indices in kHalfWidthKana, sorted, 3 bytes each,",
            "// high byte first. A run of kana that is one of them weighs kCommonKanaWord against",
            "// random bytes of its length, else its pairs plus kKanaPairShare (half-bits).",
            f"constexpr int kCommonKanaShortest = {low};",
            f"constexpr int kCommonKanaLongest = {high};",
            f"constexpr int kCommonKanaWord = {round(2 * math.log2(share / len(hashes)))};",
            f"constexpr int kKanaPairShare = {round(2 * math.log2(1 - share))};",
            f"constexpr std::uint32_t kCommonKanaWordCount = {len(hashes)};",
            "constexpr std::uint8_t kCommonKanaWords[] = {",
            "    " + rows([b for h in hashes for b in h.to_bytes(3, "big")], "0x{:02X}", 16),
            "};", ""]
    for cpp_name, spans in double_byte_windows(frequency_tiers(unicode_folder, folder)):
        names = []
        for i, (first, count, bits, weight) in enumerate(spans):
            names.append(f"{cpp_name}Bits{i}")
            out += [f"constexpr std::uint8_t {cpp_name}Bits{i}[] = {{",
                    "    " + rows(list(bits), "0x{:02X}", 16), "};"]
        out += [f"constexpr Window {cpp_name}Windows[] = {{",
                "    " + ",\n    ".join(f"{{0x{first:04X}, {count}, {n}, {weight}}}"
                                        for (first, count, _, weight), n in zip(spans, names)),
                "};",
                f"constexpr CommonSet {cpp_name} = {{{cpp_name}Windows, {len(spans)}}};", ""]
    out += ["}  // namespace nameevidence", ""]
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
