#!/usr/bin/env python3
"""Writes small deflated archives into OUTDIR, each with one fault in both of its headers.

usage: make_engine_damage.py OUTDIR

Python's zipfile writes one entry "small.txt" of about 25 KB; the script then changes the
header fields named below (the fault no tool writes) in the local header and the central
record alike, so that no reader can tell the damage from the headers alone.
"""
import io
import os
import struct
import sys
import zipfile

CONTENT = b"".join(b"line %05d of a text that deflates well\n" % i for i in range(600))


def sound():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("small.txt", CONTENT)
    return bytearray(buffer.getvalue())


def patched(local_offset, central_offset, change):
    data = sound()
    local = data.find(b"PK\x03\x04")
    central = data.rfind(b"PK\x01\x02")
    for at in (local + local_offset, central + central_offset):
        (value,) = struct.unpack_from("<I", data, at)
        struct.pack_into("<I", data, at, change(value))
    return data


ARCHIVES = {
    "sound.zip": sound,
    # CRC-32 (local +14, central +16) with its lowest bit flipped.
    "bad_crc.zip": lambda: patched(14, 16, lambda v: v ^ 1),
    # Compressed size (+18, +20) 8 bytes short: the stream is cut before its end.
    "short_data.zip": lambda: patched(18, 20, lambda v: v - 8),
    # Uncompressed size (+22, +24) one more, then one less, than the data holds.
    "size_plus_one.zip": lambda: patched(22, 24, lambda v: v + 1),
    "size_minus_one.zip": lambda: patched(22, 24, lambda v: v - 1),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in ARCHIVES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(make())
    with open(os.path.join(out, "small.txt"), "wb") as f:
        f.write(CONTENT)


if __name__ == "__main__":
    main()
