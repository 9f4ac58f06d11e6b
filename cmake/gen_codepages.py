#!/usr/bin/env python3
"""Writes the C++ header of the code pages that entry names are decoded from.

usage: gen_codepages.py OUTPUT.h

Each page is read from Python's own codecs, so the build needs no iconv (Android's C library has
none before API 28) and no table is typed by hand. Only the upper half is emitted: the generator
checks that every page maps 0x00-0x7F to the same ASCII character. A byte that the page leaves
undefined becomes U+FFFD. Beside each code point of a single-byte page stands the script of a
letter (from unicodedata), which the choice of a page for an archive relies on.

A double-byte page gives each byte from 0x80 up either a character of its own (CP932's
half-width katakana) or the role of a lead byte; per lead byte only the span from its first to
its last valid trail is stored, undefined pairs inside it as U+FFFD, which keeps the four pages
near 130 KB. The generator checks that a reader taking one byte for a bad pair (the lead, so
that a trail that is ASCII stays itself) reads every pair as Python's codec does with
errors="replace".

Text is also written in a page (a password in the page of its archive's names): each character
as the first byte, then the first pair in byte order that reads as it, except where Python's
encoder writes another of several (CP950's "十" is A451, not the Suzhou numeral's A2CC); those
characters are listed per page with the pair the encoder writes. The generator checks that the
single-byte pages have no such character.
"""
import codecs
import sys
import unicodedata

# (C++ name, Python codec)
PAGES = [
    ("kCp866", "cp866"),
    ("kCp1251", "cp1251"),
    ("kKoi8R", "koi8_r"),
    ("kCp437", "cp437"),
    ("kCp850", "cp850"),
    ("kCp1252", "cp1252"),
    ("kCp737", "cp737"),
    ("kCp1253", "cp1253"),
    ("kCp857", "cp857"),
    ("kCp1254", "cp1254"),
    ("kCp862", "cp862"),
    ("kCp1255", "cp1255"),
    ("kCp720", "cp720"),
    ("kCp1256", "cp1256"),
]

# (C++ name, Python codec) of the double-byte pages.
DOUBLE_BYTE_PAGES = [
    ("kCp932", "cp932"),
    ("kCp936", "cp936"),
    ("kCp949", "cp949"),
    ("kCp950", "cp950"),
]

# Must match enum class LetterScript in EntryNameEncoding.cpp.
NOT_A_LETTER, LATIN, CYRILLIC, GREEK, OTHER_LETTER = range(5)


def script(char):
    if not unicodedata.category(char).startswith("L"):
        return NOT_A_LETTER
    name = unicodedata.name(char, "")
    for prefix, value in (("LATIN ", LATIN), ("CYRILLIC ", CYRILLIC), ("GREEK ", GREEK)):
        if name.startswith(prefix):
            return value
    return OTHER_LETTER


def check_ascii(codec, decoder):
    for byte in range(0x80):
        if decoder.decode(bytes([byte]))[0] != chr(byte):
            sys.exit(f"{codec}: byte {byte:#04x} is not ASCII")


def upper_half(codec):
    decoder = codecs.lookup(codec)
    check_ascii(codec, decoder)
    points, scripts = [], []
    for byte in range(0x80, 0x100):
        try:
            char = decoder.decode(bytes([byte]))[0]
        except UnicodeDecodeError:
            char = "\ufffd"
        if len(char) != 1:
            sys.exit(f"{codec}: byte {byte:#04x} gives {len(char)} characters")
        points.append(ord(char))
        scripts.append(NOT_A_LETTER if char == "\ufffd" else script(char))
    return points, scripts


def double_byte(codec):
    """The single characters, the lead bytes' spans (first trail, count, offset) and the pairs."""
    decoder = codecs.lookup(codec)
    check_ascii(codec, decoder)

    def strict(data):
        try:
            return decoder.decode(data)[0]
        except UnicodeDecodeError:
            return None

    singles, leads, points = [], [], []
    for lead in range(0x80, 0x100):
        alone = strict(bytes([lead]))
        if alone is not None:
            if len(alone) != 1 or ord(alone) > 0xFFFF:
                sys.exit(f"{codec}: byte {lead:#04x} gives {alone!r}")
            singles.append(ord(alone))
            leads.append((0, 0, 0))
            continue
        pairs = {}
        for trail in range(0x100):
            text = strict(bytes([lead, trail]))
            if text is not None and len(text) == 1:
                if ord(text) > 0xFFFF or text == "\ufffd":
                    sys.exit(f"{codec}: {lead:#04x} {trail:#04x} gives {text!r}")
                pairs[trail] = ord(text)
                continue
            # A bad pair: U+FFFD for the lead alone, then the trail read on its own.
            single = decoder.decode(bytes([trail]), "replace")[0]
            if decoder.decode(bytes([lead, trail]), "replace")[0] != "\ufffd" + single:
                sys.exit(f"{codec}: {lead:#04x} {trail:#04x} takes more than the lead byte")
        if decoder.decode(bytes([lead]), "replace")[0] != "\ufffd":
            sys.exit(f"{codec}: lead byte {lead:#04x} at the end is not one U+FFFD")
        singles.append(0 if pairs else 0xFFFD)
        if not pairs:
            leads.append((0, 0, 0))
            continue
        first, last = min(pairs), max(pairs)
        leads.append((first, last - first + 1, len(points)))
        points += [pairs.get(trail, 0xFFFD) for trail in range(first, last + 1)]
    return singles, leads, points


def preferred_pairs(codec, singles, leads, points):
    """The characters whose first byte or pair in byte order is not what the encoder writes."""
    first = {}
    for byte, single in enumerate(singles, 0x80):
        if single not in (0, 0xFFFD):
            first.setdefault(single, bytes([byte]))
    for lead, (trail, count, offset) in enumerate(leads, 0x80):
        for at in range(count):
            point = points[offset + at]
            if point != 0xFFFD:
                first.setdefault(point, bytes([lead, trail + at]))
    preferred = []
    for point, data in sorted(first.items()):
        encoded = chr(point).encode(codec)
        if encoded != data:
            if len(encoded) != 2:
                sys.exit(f"{codec}: U+{point:04X} is written as {encoded.hex()}")
            preferred.append((point, encoded[0], encoded[1]))
    return preferred


def check_written_as_read(codec, points):
    for byte, point in enumerate(points, 0x80):
        if point != 0xFFFD and chr(point).encode(codec) != bytes([byte]):
            sys.exit(f"{codec}: U+{point:04X} is not written as {byte:#04x}")


def rows(values, width, per_line):
    text = [", ".join(f"0x{v:0{width}X}" for v in values[i:i + per_line])
            for i in range(0, len(values), per_line)]
    return ",\n        ".join(text)


def main():
    out = [
        "// Generated by cmake/gen_codepages.py from Python's codecs; do not edit.",
        "#pragma once",
        "",
        "namespace codepages {",
        "",
        "// Bytes 0x80-0xFF of one page: the code point and the script of a letter.",
        "struct UpperHalf {",
        "    char32_t point[128];",
        "    unsigned char script[128];",
        "};",
        "",
        "// Bytes 0x80-0xFF of a double-byte page. single[b] is the character of byte b alone, 0 when",
        "// b leads a pair; a pair (b, t) is defined when t - lead[b].first < lead[b].count and",
        "// points[lead[b].offset + t - lead[b].first] is not U+FFFD.",
        "struct LeadSpan {",
        "    unsigned char first;",
        "    unsigned char count;",
        "    unsigned short offset;",
        "};",
        "// A character written as `lead`, `trail` where an earlier byte or pair reads as it too.",
        "struct PreferredPair {",
        "    char16_t point;",
        "    unsigned char lead;",
        "    unsigned char trail;",
        "};",
        "struct DoubleByte {",
        "    char16_t single[128];",
        "    LeadSpan lead[128];",
        "    const char16_t* points;",
        "    const PreferredPair* preferred;",
        "    unsigned preferredCount;",
        "};",
        "",
    ]
    for cpp_name, codec in PAGES:
        points, scripts = upper_half(codec)
        check_written_as_read(codec, points)
        out += [
            f"// {codec}",
            f"constexpr UpperHalf {cpp_name} = {{",
            "    {" + rows(points, 4, 8) + "},",
            "    {" + rows(scripts, 2, 16) + "},",
            "};",
            "",
        ]
    for cpp_name, codec in DOUBLE_BYTE_PAGES:
        singles, leads, points = double_byte(codec)
        if len(points) > 0xFFFF or any(count > 0xFF for _, count, _ in leads):
            sys.exit(f"{codec}: the pairs do not fit the spans")
        spans = ", ".join(f"{{0x{f:02X}, {c}, {o}}}" for f, c, o in leads)
        preferred = preferred_pairs(codec, singles, leads, points)
        out += [
            f"// {codec}: {sum(p != 0xFFFD for p in points)} pairs",
            f"constexpr char16_t {cpp_name}Pairs[] = {{",
            "    " + rows(points, 4, 8) + "};",
        ]
        if preferred:
            out += [
                f"constexpr PreferredPair {cpp_name}Preferred[] = {{",
                "    " + ", ".join(f"{{0x{p:04X}, 0x{l:02X}, 0x{t:02X}}}"
                                   for p, l, t in preferred) + "};",
            ]
        out += [
            f"constexpr DoubleByte {cpp_name} = {{",
            "    {" + rows(singles, 4, 8) + "},",
            "    {" + spans + "},",
            f"    {cpp_name}Pairs,",
            f"    {cpp_name + 'Preferred' if preferred else 'nullptr'}, {len(preferred)},",
            "};",
            "",
        ]
    out += ["}  // namespace codepages", ""]
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
