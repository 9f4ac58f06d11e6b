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
import struct
import sys
import zipfile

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


def change_field(data, local_offset, central_offset, change):
    local = data.find(b"PK\x03\x04")
    central = data.rfind(b"PK\x01\x02")
    for at in (local + local_offset, central + central_offset):
        (value,) = struct.unpack_from("<I", data, at)
        struct.pack_into("<I", data, at, change(value))
    return data


def patched(entry, local_offset, central_offset, change):
    return change_field(sound(entry), local_offset, central_offset, change)


def trailing(entry):
    data = sound(entry)
    (name_length, extra_length) = struct.unpack_from("<HH", data, 26)
    (compressed,) = struct.unpack_from("<I", data, 18)
    end = 30 + name_length + extra_length + compressed
    data[end:end] = b"trailing"
    change_field(data, 18, 20, lambda v: v + 8)
    record = data.rfind(b"PK\x05\x06")
    (directory,) = struct.unpack_from("<I", data, record + 16)
    struct.pack_into("<I", data, record + 16, directory + 8)
    return data


def archives(entry):
    return {
        "sound.zip": lambda: sound(entry),
        # CRC-32 (local +14, central +16) with its lowest bit flipped.
        "bad_crc.zip": lambda: patched(entry, 14, 16, lambda v: v ^ 1),
        # Compressed size (+18, +20) 8 bytes short: the stream is cut before its end.
        "short_data.zip": lambda: patched(entry, 18, 20, lambda v: v - 8),
        # Uncompressed size (+22, +24) one more, then one less, than the data holds.
        "size_plus_one.zip": lambda: patched(entry, 22, 24, lambda v: v + 1),
        "size_minus_one.zip": lambda: patched(entry, 22, 24, lambda v: v - 1),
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
