#!/usr/bin/env python3
"""Small archives whose entries defer their sizes and offsets to the 64-bit extra field.

Python's zipfile writes the 64-bit form only past ZIP64_LIMIT; with the limit lowered to 0 it
writes it for small entries, as it would for entries of 4 GiB and more: 0xffffffff in every
32-bit size field and every local header offset but the first (which is 0), the true values in
the extra field of the central directory and the local headers, and the 64-bit end records.
Derived archives each damage one thing (named in `damaged` below).

Writes into the folder given: wide.zip, wide.manifest (per entry: name, size, compressed size,
local header offset, CRC-32, central record offset, as zipfile reads them back), and the
damaged archives.
"""

import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import (CENTRAL_RECORD, EXTRA_HEADER, LOCAL_HEADER,  # noqa: E402
                         central_extra_at, next_central, write_zip64_value, zip64_values)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(64)


def noise(size):
    return rng.randbytes(size)


def text(size):
    words = [b"archive", b"entry", b"offset", b"extra", b"field", b"\n"]
    return b" ".join(rng.choices(words, k=size // 4 + 1))[:size]


# Entries above 256 KiB cross the reader's buffer edges; "d/" is a folder entry.
ENTRIES = [
    ("a.txt", text(600), zipfile.ZIP_DEFLATED),
    ("d/", b"", zipfile.ZIP_STORED),
    ("d/stored.bin", noise(300 * 1024 + 7), zipfile.ZIP_STORED),
    ("d/noise.bin", noise(600 * 1024 + 3), zipfile.ZIP_DEFLATED),
    ("d/text.txt", text(900 * 1024), zipfile.ZIP_DEFLATED),
    ("empty.txt", b"", zipfile.ZIP_DEFLATED),
    ("z.bin", noise(5000), zipfile.ZIP_STORED),
]

saved = zipfile.ZIP64_LIMIT
zipfile.ZIP64_LIMIT = 0
try:
    with zipfile.ZipFile(os.path.join(out, "wide.zip"), "w") as z:
        for name, data, method in ENTRIES:
            if name.endswith("/"):
                z.writestr(name, data)
                continue
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = method
            with z.open(info, "w", force_zip64=True) as member:
                member.write(data)
finally:
    zipfile.ZIP64_LIMIT = saved

data = bytearray(open(os.path.join(out, "wide.zip"), "rb").read())
with zipfile.ZipFile(os.path.join(out, "wide.zip")) as z:
    infos = z.infolist()
    start_dir = z.start_dir
    for info, (name, content, _) in zip(infos, ENTRIES):
        assert info.filename == name and z.read(name) == content

# The central records in order, and where each one's 64-bit block lies.
central = []
at = start_dir
for info in infos:
    assert CENTRAL_RECORD.found_at(data, at)
    extra_at = central_extra_at(data, at)
    assert EXTRA_HEADER.read(data, extra_at, "tag") == 1, "the 64-bit block comes first"
    central.append({"at": at, "extra": extra_at, "info": info})
    at = next_central(data, at)

with open(os.path.join(out, "wide.manifest"), "w") as manifest:
    for record in central:
        i = record["info"]
        manifest.write(f"{i.filename} {i.file_size} {i.compress_size} {i.header_offset} "
                       f"{i.CRC} {record['at']}\n")


def deferred_values(record):
    """(offset in the file, value) of each value of the record's 64-bit block, in order."""
    return zip64_values(data, record["at"])


def save(name, damaged_bytes):
    with open(os.path.join(out, name), "wb") as f:
        f.write(damaged_bytes)


def entry(name):
    return next(r for r in central if r["info"].filename == name)


# d/noise.bin's CRC-32, flipped in its central record and its local header alike.
flipped = bytearray(data)
record = entry("d/noise.bin")
for header, at in ((CENTRAL_RECORD, record["at"]), (LOCAL_HEADER, record["info"].header_offset)):
    header.write(flipped, at, "crc", header.read(flipped, at, "crc") ^ 0x01)
save("wide_flipped_crc.zip", flipped)

# d/text.txt's 64-bit block declares 8 bytes, fewer than its three deferred values need.
short = bytearray(data)
EXTRA_HEADER.write(short, entry("d/text.txt")["extra"], "size", 8)
save("wide_short_block.zip", short)

# d/stored.bin's deferred offset points 100 bytes into its data, where no local header is.
moved = bytearray(data)
where, value = deferred_values(entry("d/stored.bin"))[2]
write_zip64_value(moved, where, value + 100)
save("wide_bad_offset.zip", moved)

# z.bin, the last entry, stored: both sizes 1 MiB larger than what the file still holds.
grown = bytearray(data)
for where, value in deferred_values(entry("z.bin"))[:2]:
    write_zip64_value(grown, where, value + 1024 * 1024)
save("wide_truncated.zip", grown)

# d/text.txt declares half its size: its data inflates to more than that.
halved = bytearray(data)
where, value = deferred_values(entry("d/text.txt"))[0]
write_zip64_value(halved, where, value // 2)
save("wide_size_small.zip", halved)

# z.bin (a name as long as "a.txt") made a.txt's twin: method, CRC-32 and sizes of a.txt, and
# its deferred offset pointing at a.txt's local header. Alone it would extract; after a.txt its
# data is a.txt's, written a second time.
shared = bytearray(data)
twin, original = entry("z.bin"), entry("a.txt")
for field in ("method", "crc"):
    CENTRAL_RECORD.write(shared, twin["at"], field,
                         CENTRAL_RECORD.read(data, original["at"], field))
for (where, _), value in zip(deferred_values(twin), (original["info"].file_size,
                                                    original["info"].compress_size,
                                                    original["info"].header_offset)):
    write_zip64_value(shared, where, value)
save("wide_shared_data.zip", shared)
