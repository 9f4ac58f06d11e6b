#!/usr/bin/env python3
"""Writes deflated archives into OUTDIR, each with one fault in both of its headers.

usage: make_engine_damage.py OUTDIR

Python's zipfile writes one entry: "small.txt" of about 25 KB, read whole by the unpacker, and
(the archives named large_*) "large.txt" of about 5 MiB, past the bound of entries read whole,
so streamed. The script then changes the header fields named below (the fault no tool writes)
in the local header and the central record alike, so that no reader can tell the damage from
the headers alone. The trailing archives carry 8 bytes behind the DEFLATE stream, counted in
the compressed size, as minizip's reader has always let pass.
"""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import CENTRAL_RECORD, END_RECORD, LOCAL_HEADER, local_data_at  # noqa: E402

ENTRIES = {
    "small.txt": b"".join(b"line %05d of a text that deflates well\n" % i for i in range(600)),
    "large.txt": b"".join(b"line %07d of a text that deflates well, %08x\n" % (i, i * 2654435761 % 2**32)
                          for i in range(100000)),
}


def sound(entry):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(entry, ENTRIES[entry])
    return bytearray(buffer.getvalue())


def change_field(data, field, change):
    # The same field of the entry's local header and of its central record.
    for record, at in ((LOCAL_HEADER, data.find(LOCAL_HEADER.signature)),
                       (CENTRAL_RECORD, data.rfind(CENTRAL_RECORD.signature))):
        record.write(data, at, field, change(record.read(data, at, field)))
    return data


def patched(entry, field, change):
    return change_field(sound(entry), field, change)


def trailing(entry):
    data = sound(entry)
    end = local_data_at(data, 0) + LOCAL_HEADER.read(data, 0, "compressed_size")
    data[end:end] = b"trailing"
    change_field(data, "compressed_size", lambda v: v + 8)
    record = data.rfind(END_RECORD.signature)
    END_RECORD.write(data, record, "directory_offset",
                     END_RECORD.read(data, record, "directory_offset") + 8)
    return data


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


if __name__ == "__main__":
    main()
