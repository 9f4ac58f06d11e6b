#!/usr/bin/env python3
"""Writes hostile and damaged archives into OUTDIR, one fault per file.

usage: make_hostile.py OUTDIR

Each archive is written by Python's zipfile, the encrypted ones by Info-ZIP's zip and 7-Zip
(their passwords on the command line, so neither asks for one); where the fault is a byte that
no tool writes, the script changes that byte afterwards and says so. The list below is printed
as it is written.
"""
import io
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import CENTRAL_RECORD, LOCAL_HEADER, local_data_at, offsets  # noqa: E402

GOOD = b"good data " * 50


def build(entries, stored=False):
    buffer = io.BytesIO()
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, content in entries:
            archive.writestr(zipfile.ZipInfo(name), content, compress_type=method)
    return bytearray(buffer.getvalue())


def build_method(entries, method):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, content in entries:
            archive.writestr(name, content)
    return bytearray(buffer.getvalue())


def zero_byte_name():
    # zipfile cuts names at a zero byte, so the byte is put into both headers afterwards.
    data = build([("a_b.txt", GOOD)])
    for record in (LOCAL_HEADER, CENTRAL_RECORD):
        for at in offsets(data, record):
            data[at + record.size + 1] = 0
    return data


def flipped_crc():
    data = build([("crc.txt", GOOD)])
    for record in (LOCAL_HEADER, CENTRAL_RECORD):
        for at in offsets(data, record):
            record.write(data, at, "crc", record.read(data, at, "crc") ^ 0x01)
    return data


def corrupt_data():
    data = build([("data.txt", GOOD)])
    start = local_data_at(data, offsets(data, LOCAL_HEADER)[0])
    # Bits 1-2 of the first byte are the block type; 3 is reserved, so inflate must fail.
    data[start] |= 0x07
    return data


def size_too_large():
    # A stored entry that declares one byte more than it holds, in both headers.
    data = build([("short.txt", GOOD)], stored=True)
    for record in (LOCAL_HEADER, CENTRAL_RECORD):
        for at in offsets(data, record):
            record.write(data, at, "size", len(GOOD) + 1)
    return data


def truncated():
    data = build([("one.txt", GOOD), ("two.txt", GOOD)])
    return data[: len(data) // 2]


def corrupt_central_first():
    data = build([("one.txt", GOOD), ("two.txt", GOOD)])
    data[offsets(data, CENTRAL_RECORD)[0] + 1] = ord("X")
    return data


def corrupt_central_second():
    data = build([("one.txt", GOOD), ("two.txt", GOOD)])
    data[offsets(data, CENTRAL_RECORD)[1] + 1] = ord("X")
    return data


def with_tool(command):
    # The tool packs "a.txt" holding GOOD in a folder of its own and answers the archive's bytes.
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "a.txt"), "wb") as f:
            f.write(GOOD)
        subprocess.run(command + ["out.zip", "a.txt"], cwd=work, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "out.zip"), "rb") as f:
            return f.read()


def method12_unchecked():
    # A stored entry relabelled as bzip2 (method 12) with CRC-32 0: both sizes stay equal, so a
    # reader that hands out the stored bytes without decoding them sees nothing amiss.
    data = build([("a.txt", b"junk that replaces a.txt")], stored=True)
    for record in (LOCAL_HEADER, CENTRAL_RECORD):
        for at in offsets(data, record):
            record.write(data, at, "method", 12)
            record.write(data, at, "crc", 0)
    return data


# Entries that the reader cannot decode or decrypt, each named "a.txt" (lzma.zip above is one
# more).
UNSUPPORTED = [
    ("bzip2.zip", "entry 'a.txt' uses method 12 (bzip2), which the reader does not know",
     lambda: build_method([("a.txt", GOOD)], zipfile.ZIP_BZIP2)),
    ("method12_crc0.zip",
     "stored 'a.txt' relabelled method 12 with CRC-32 0 and equal sizes (patched into both headers)",
     method12_unchecked),
    ("zipcrypto.zip", "entry 'a.txt' is encrypted with a password (ZipCrypto, Info-ZIP zip -P)",
     lambda: with_tool(["zip", "-q", "-P", "SECRET"])),
    ("aes.zip", "entry 'a.txt' is encrypted with AES-256 (method 99, 7-Zip)",
     lambda: with_tool(["7z", "a", "-bd", "-tzip", "-pSECRET", "-mem=AES256"])),
]


HOSTILE = [
    ("traversal.zip", "entry '../escape.txt' climbs out of the destination",
     lambda: build([("../escape.txt", GOOD)])),
    ("traversal_inner.zip", "entry 'sub/../../escape.txt' climbs out through a sub-folder",
     lambda: build([("sub/../../escape.txt", GOOD)])),
    ("absolute.zip", "entry '/velmora-absolute.txt' is an absolute path",
     lambda: build([("/velmora-absolute.txt", GOOD)])),
    ("zero_byte.zip", "entry name 'a\\0b.txt' holds a zero byte (patched into both headers)",
     zero_byte_name),
    ("flipped_crc.zip", "CRC-32 of 'crc.txt' has one bit flipped in both headers",
     flipped_crc),
    ("corrupt_data.zip", "the deflated data of 'data.txt' starts a block of the reserved type 3", corrupt_data),
    ("size_too_large.zip", "stored 'short.txt' declares one byte more than it holds",
     size_too_large),
    ("lzma.zip", "entry 'b.txt' uses method 14 (LZMA), which the reader does not know",
     lambda: build_method([("b.txt", GOOD)], zipfile.ZIP_LZMA)),
    ("truncated.zip", "the file is cut in half: the central directory is gone", truncated),
    ("corrupt_central_first.zip", "the first central directory record has a broken signature",
     corrupt_central_first),
    ("corrupt_central_second.zip",
     "the second central directory record has a broken signature ('one.txt' is sound)",
     corrupt_central_second),
] + UNSUPPORTED


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, fault, make in HOSTILE:
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(make())
        print(f"{name}: {fault}")


if __name__ == "__main__":
    main()
