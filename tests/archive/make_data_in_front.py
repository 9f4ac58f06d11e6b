#!/usr/bin/env python3
"""Archives with data in front of them, over every way an entry is read.

usage: make_data_in_front.py OUTDIR

The bodies, each written by a real tool:
  deflated.zip      Python's zipfile: small.txt (deflated, read whole), big.txt (deflated, 5 MB:
                    past the bound of entries read whole, streamed), stored.bin (stored),
                    d/ and d/inner.txt
  wide.zip          tests/archive/make_zip64.py: entries that defer sizes and offsets to their
                    64-bit fields (read past minizip); wide_shared_data.zip is its entry that
                    shares another's data
  mixed.zip         Python's zipfile with its ZIP64 limit lowered to 4 KiB: a.txt (3,000 bytes at
                    offset 0) keeps 32-bit fields, b.txt (50 KB) defers its sizes
  mixed_shared.zip  mixed.zip with b.txt's central record pointing at a.txt's local header,
                    with a.txt's method, CRC-32 and sizes: data shared by an entry of each kind
  overlap.zip       8 entries share one deflated block of 64 KiB
                    (tests/reliability/make_reliability_archives.py)

Each body is written again behind data whose length its offsets do not count:
  NAME_jm.zip       the 4 bytes "JM\\1\\0" a JDK's .jmod files start with
  NAME_far.zip      700 KiB of noise
and deflated_sfx.zip is a shell stub in front of deflated.zip, its offsets adjusted by Info-ZIP's
`zip -A` to count from the file's start.

module.jmod is the JDK's own: `jmod create` of a module with big.txt and small.txt in its
configuration files. It is left out when javac or jmod is missing.
"""

import os
import random
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reliability"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import make_reliability_archives  # noqa: E402
from zip_records import (CENTRAL_RECORD, DEFERRED, EXTRA_HEADER, next_central,  # noqa: E402
                         write_zip64_value, zip64_values)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(0xF407)
KIB = 1024


def text(size):
    words = [b"archive", b"entry", b"offset", b"prefix", b"stub", b"data", b"front", b"\n"]
    words += [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=6)) for _ in range(200)]
    return b" ".join(rng.choices(words, k=size // 4 + 1))[:size]


def path(name):
    return os.path.join(out, name)


BIG = text(5 * 1000 * 1000)
SMALL = text(200 * KIB)

with zipfile.ZipFile(path("deflated.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("small.txt", SMALL)
    z.writestr("big.txt", BIG)
    z.writestr("stored.bin", rng.randbytes(5000), compress_type=zipfile.ZIP_STORED)
    z.writestr("d/", b"")
    z.writestr("d/inner.txt", text(700))
with zipfile.ZipFile(path("deflated.zip")) as z:
    big = z.getinfo("big.txt")
    assert big.file_size > 4 * KIB * KIB > big.compress_size, "big.txt streams"

wide = path("wide")
subprocess.run([sys.executable, os.path.join(HERE, "make_zip64.py"), wide], check=True)
for name in ("wide.zip", "wide_shared_data.zip"):
    shutil.copyfile(os.path.join(wide, name), path(name))
shutil.rmtree(wide)

saved = zipfile.ZIP64_LIMIT
zipfile.ZIP64_LIMIT = 4 * KIB
try:
    with zipfile.ZipFile(path("mixed.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", text(3000))
        z.writestr("b.txt", text(50 * KIB))
finally:
    zipfile.ZIP64_LIMIT = saved

data = bytearray(open(path("mixed.zip"), "rb").read())
with zipfile.ZipFile(path("mixed.zip")) as z:
    a, b = z.getinfo("a.txt"), z.getinfo("b.txt")
    directory = z.start_dir
a_at = directory
assert CENTRAL_RECORD.found_at(data, a_at)
b_at = next_central(data, a_at)
assert CENTRAL_RECORD.found_at(data, b_at)
a_record, b_record = CENTRAL_RECORD.unpack(data, a_at), CENTRAL_RECORD.unpack(data, b_at)
assert (a_record["compressed_size"], a_record["size"]) == (a.compress_size, a.file_size), \
    "a: 32-bit"
assert (b_record["compressed_size"], b_record["size"]) == (DEFERRED, DEFERRED), "b: deferred"
b_extra = b_at + CENTRAL_RECORD.size + b_record["name_length"]
assert EXTRA_HEADER.unpack(data, b_extra) == dict(tag=1, size=16), \
    "b's 64-bit block holds its sizes"
shared = bytearray(data)
for field in ("method", "crc"):
    CENTRAL_RECORD.write(shared, b_at, field, a_record[field])
for (where, _), value in zip(zip64_values(data, b_at), (a.file_size, a.compress_size)):
    write_zip64_value(shared, where, value)
CENTRAL_RECORD.write(shared, b_at, "local_offset", a.header_offset)
with open(path("mixed_shared.zip"), "wb") as f:
    f.write(shared)

with open(path("overlap.zip"), "wb") as f:
    f.write(make_reliability_archives.overlapping_small())

far = rng.randbytes(700 * KIB)
for body in ("deflated", "wide", "wide_shared_data", "mixed", "mixed_shared", "overlap"):
    with open(path(body + ".zip"), "rb") as f:
        content = f.read()
    for suffix, front in (("jm", b"JM\x01\x00"), ("far", far)):
        with open(path(f"{body}_{suffix}.zip"), "wb") as f:
            f.write(front + content)

stub = b"#!/bin/sh\n# self-extracting archive\nexec unzip -o \"$0\"\n"
with open(path("deflated.zip"), "rb") as f:
    body = f.read()
with open(path("deflated_sfx.zip"), "wb") as f:
    f.write(stub + body)
subprocess.run(["zip", "-q", "-A", path("deflated_sfx.zip")], check=True)
adjusted = open(path("deflated_sfx.zip"), "rb").read()
first = adjusted.find(CENTRAL_RECORD.signature)
assert CENTRAL_RECORD.read(adjusted, first, "local_offset") == len(stub), \
    "zip -A moved the offsets"

if shutil.which("javac") and shutil.which("jmod"):
    work = path("module")
    os.makedirs(os.path.join(work, "src"))
    os.makedirs(os.path.join(work, "conf"))
    with open(os.path.join(work, "src", "module-info.java"), "w") as f:
        f.write("module velmora.front {}\n")
    for name, content in (("big.txt", BIG), ("small.txt", SMALL)):
        with open(os.path.join(work, "conf", name), "wb") as f:
            f.write(content)
    subprocess.run(["javac", "-d", os.path.join(work, "classes"),
                    os.path.join(work, "src", "module-info.java")], check=True)
    subprocess.run(["jmod", "create", "--class-path", os.path.join(work, "classes"), "--config",
                    os.path.join(work, "conf"), path("module.jmod")], check=True)
    shutil.rmtree(work)
    with open(path("module.jmod"), "rb") as f:
        assert f.read(4) == b"JM\x01\x00"
