#!/usr/bin/env python3
"""Writes deflated archives into OUTDIR, each with one fault in both of its headers.

usage: make_engine_damage.py OUTDIR

Python's zipfile writes one entry: "small.txt" of about 25 KB, read whole by the unpacker, and
(the archives named large_*) "large.txt" of about 5 MiB, past the bound of entries read whole,
so streamed. The script then changes the header fields named below (the fault no tool writes)
in the local header and the central record alike, so that no reader can tell the damage from
the headers alone. The trailing archives carry 8 bytes behind the DEFLATE stream, counted in
the compressed size, as minizip's reader has always let pass; the deferred_* ones keep both sizes
in the 64-bit block (zipfile's own, made for every entry), where such bytes are refused. In
bad_stream.zip one byte of the stream is inverted: the first one from the middle on (then from
the start) where Python's zlib stops with an error of the data itself; an incomplete Huffman code
is not taken (igzip, the streaming inflater, lets one pass where no symbol needs its missing
codes).

The zeros_*.zip archives (zipfile, zlib's level 6) hold zeros.bin of about 20 x 256 KiB zero
bytes, streamed in pieces of 256 KiB: at 5,242,881 and 5,242,980 bytes a call fills the last
piece of output exactly as the compressed bytes run out, and the stream's end comes only in the
next call, which needs no input.
"""
import io
import os
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import (CENTRAL_RECORD, DEFERRED, END_RECORD, EXTRA_HEADER,  # noqa: E402
                         LOCAL_HEADER, ZIP64_END_RECORD, ZIP64_LOCATOR, local_data_at,
                         write_zip64_value, zip64_values)

ENTRIES = {
    "small.txt": b"".join(b"line %05d of a text that deflates well\n" % i for i in range(600)),
    "large.txt": b"".join(b"line %07d of a text that deflates well, %08x\n" % (i, i * 2654435761 % 2**32)
                          for i in range(100000)),
}


ZERO_SIZES = (5242879, 5242880, 5242881, 5242980)


def zipped(name, content):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name, content)
    return bytearray(buffer.getvalue())


def sound(entry):
    return zipped(entry, ENTRIES[entry])


def deferred(entry):
    limit = zipfile.ZIP64_LIMIT
    zipfile.ZIP64_LIMIT = 0  # every size in the 64-bit block, as past 4 GiB
    try:
        return sound(entry)
    finally:
        zipfile.ZIP64_LIMIT = limit


def change_field(data, field, change):
    # The same field of the entry's local header and of its central record.
    for record, at in ((LOCAL_HEADER, data.find(LOCAL_HEADER.signature)),
                       (CENTRAL_RECORD, data.rfind(CENTRAL_RECORD.signature))):
        record.write(data, at, field, change(record.read(data, at, field)))
    return data


def patched(entry, field, change):
    return change_field(sound(entry), field, change)


def stream_span(data):
    """Where the only entry's DEFLATE stream starts and ends."""
    start = local_data_at(data, 0)
    central = data.rfind(CENTRAL_RECORD.signature)
    size = CENTRAL_RECORD.read(data, central, "compressed_size")
    if size == DEFERRED:
        size = zip64_values(data, central)[1][1]
    return start, start + size


def trailing(entry, make=sound):
    data = make(entry)
    _, end = stream_span(data)
    data[end:end] = b"trailing"
    central = data.rfind(CENTRAL_RECORD.signature)
    if CENTRAL_RECORD.read(data, central, "compressed_size") == DEFERRED:
        where, value = zip64_values(data, central)[1]
        write_zip64_value(data, where, value + 8)
        # The local header's 64-bit block: the size, then the compressed size.
        local_extra = LOCAL_HEADER.size + LOCAL_HEADER.read(data, 0, "name_length")
        write_zip64_value(data, local_extra + EXTRA_HEADER.size + 8, value + 8)
    else:
        change_field(data, "compressed_size", lambda v: v + 8)
    # Everything after the data moved by 8 bytes: the directory, and the 64-bit end record
    # where zipfile wrote one.
    for record, field in ((END_RECORD, "directory_offset"), (ZIP64_END_RECORD, "directory_offset"),
                          (ZIP64_LOCATOR, "end_offset")):
        at = data.rfind(record.signature)
        if at >= 0:
            record.write(data, at, field, record.read(data, at, field) + 8)
    return data


# zlib's messages for damage that every inflater finds where zlib does.
DATA_ERRORS = ("invalid block type", "invalid stored block lengths", "invalid code -- missing end",
               "invalid literal/length code", "invalid distance code",
               "invalid distance too far back", "too many length or distance symbols",
               "invalid bit length repeat")


def bad_stream(entry):
    data = sound(entry)
    start, end = stream_span(data)
    middle = (start + end) // 2
    for at in list(range(middle, end)) + list(range(start, middle)):
        data[at] ^= 0xFF
        try:
            zlib.decompressobj(-zlib.MAX_WBITS).decompress(bytes(data[start:end]))
        except zlib.error as error:
            if any(message in str(error) for message in DATA_ERRORS):
                return data
        data[at] ^= 0xFF
    raise SystemExit(f"no byte of {entry}'s stream damages it")


def archives(entry):
    return {
        "sound.zip": lambda: sound(entry),
        # CRC-32 with its lowest bit flipped.
        "bad_crc.zip": lambda: patched(entry, "crc", lambda v: v ^ 1),
        # Compressed size 8 bytes short: the stream is cut before its end.
        "short_data.zip": lambda: patched(entry, "compressed_size", lambda v: v - 8),
        # Uncompressed size one more, then one less, than the data holds.
        "size_plus_one.zip": lambda: patched(entry, "size", lambda v: v + 1),
        "size_minus_one.zip": lambda: patched(entry, "size", lambda v: v - 1),
        "trailing.zip": lambda: trailing(entry),
        "bad_stream.zip": lambda: bad_stream(entry),
        "deferred_sound.zip": lambda: deferred(entry),
        "deferred_trailing.zip": lambda: trailing(entry, deferred),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for entry, prefix in (("small.txt", ""), ("large.txt", "large_")):
        for name, make in archives(entry).items():
            with open(os.path.join(out, prefix + name), "wb") as f:
                f.write(make())
        with open(os.path.join(out, entry), "wb") as f:
            f.write(ENTRIES[entry])
    for size in ZERO_SIZES:
        with open(os.path.join(out, f"zeros_{size}.zip"), "wb") as f:
            f.write(zipped("zeros.bin", bytes(size)))


if __name__ == "__main__":
    main()
