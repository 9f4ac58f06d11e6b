#!/usr/bin/env python3
"""Writes the hostile archives of the reliability tests into OUTDIR and lists what is wrong with
each (also into OUTDIR/LIST.txt).

usage: make_reliability_archives.py OUTDIR [--small]

The damaged archives of tests/archive/make_hostile.py come first, then the ones that attack
resources or the archive's structure. All are written by Python's zipfile; where the fault is a
value that the writer would not put there, the script changes that value in the writer's own
records before it writes the central directory, so the local headers stay as the writer made
them. --small leaves out the large ones (65,535 and 70,000 entries, the zip bomb, the
overlapping entries): the fuzz corpora take the others as seeds.

The output is made once per version of this script: a stamp holding the script's hash lets a
second build reuse it.
"""
import hashlib
import io
import os
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "archive"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import make_hostile  # noqa: E402
import zip_records  # noqa: E402
from zip_records import END_RECORD, ZIP64_LOCATOR  # noqa: E402

GOOD = make_hostile.GOOD
GIB = 1 << 30
MIB = 1 << 20


def finish(writer, buffer):
    writer.close()
    return buffer.getvalue()


def file_then_folder():
    # "x" is written as a file, then an entry needs "x" to be a folder.
    return make_hostile.build([("x", GOOD), ("x/inner.txt", GOOD)])


def folder_then_file():
    # "d/" is a folder entry, then a file entry has the same name without the slash.
    return make_hostile.build([("d/", b""), ("d", GOOD)])


def _lying_central(change):
    buffer = io.BytesIO()
    writer = zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED)
    writer.writestr("first.txt", GOOD)
    writer.writestr("lie.txt", GOOD)
    change(writer.getinfo("lie.txt"))
    return finish(writer, buffer)


def dot_first():
    return make_hostile.build([("./evil.txt", GOOD)])


def central_size_lies():
    # The central directory says 1 MiB; the local header and the data say 500 bytes.
    return _lying_central(lambda info: setattr(info, "file_size", MIB))


def central_offset_lies():
    # The central directory puts "lie.txt" in the middle of the first entry's data.
    return _lying_central(lambda info: setattr(info, "header_offset", 40))


def central_offset_beyond():
    return _lying_central(lambda info: setattr(info, "header_offset", 0x7FFFFFF0))


def declared_10gib():
    # A deflated entry of 1 KiB whose central directory declares 10 GiB (as a zip64 size).
    buffer = io.BytesIO()
    writer = zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED)
    with writer.open("huge.bin", "w", force_zip64=True) as entry:
        entry.write(b"small data " * 100)
    writer.getinfo("huge.bin").file_size = 10 * GIB
    return finish(writer, buffer)


def zip_bomb(total=5 * GIB):
    # One entry of zeros, deflated by zlib at level 9 in the writer: about 5 MB that really
    # inflate to 5 GiB (zip64 sizes). The data is sound; only its size is hostile.
    buffer = io.BytesIO()
    writer = zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=9)
    chunk = bytes(64 * MIB)
    with writer.open("bomb.bin", "w", force_zip64=True) as entry:
        for _ in range(total // len(chunk)):
            entry.write(chunk)
    return finish(writer, buffer)


def overlapping(copies=400, kernel=16 * MIB):
    # One deflated block of 16 MiB of zeros (about 16 KiB) and 400 central directory records
    # that all point at it under names of the same length: 6 GiB written from 16 KiB.
    buffer = io.BytesIO()
    writer = zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=9)
    writer.writestr("k0000.bin", bytes(kernel))
    first = writer.getinfo("k0000.bin")
    for number in range(1, copies):
        info = zipfile.ZipInfo(f"k{number:04d}.bin", first.date_time)
        for field in ("compress_type", "CRC", "compress_size", "file_size", "header_offset",
                      "flag_bits", "create_system", "external_attr", "extract_version",
                      "create_version", "volume", "internal_attr", "extra"):
            setattr(info, field, getattr(first, field))
        writer.filelist.append(info)
        writer.NameToInfo[info.filename] = info
    return finish(writer, buffer)


def overlapping_small():
    return overlapping(copies=8, kernel=64 * 1024)


def many_entries(count=70000):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as writer:
        for number in range(count):
            writer.writestr(f"e{number:05d}", b"x")
    return buffer.getvalue()


def full_count():
    # Exactly 65,535 entries: the 32-bit end record holds 0xffff, which some readers take for
    # "unknown", and no ZIP64 end record follows (the writer adds one only above 65,535).
    return many_entries(65535)


def saturated_count(count=70000):
    # 70,000 entries behind an end record that claims 0xffff, without the ZIP64 end record and
    # locator the writer put in front of it: what a writer makes that saturates the count.
    data = many_entries(count)
    end = data.rfind(END_RECORD.signature)
    zip64_end = ZIP64_LOCATOR.read(data, end - ZIP64_LOCATOR.size, "end_offset")
    record = bytearray(data[end:end + END_RECORD.size])
    END_RECORD.write(record, 0, "disk_entries", 0xFFFF)
    END_RECORD.write(record, 0, "entries", 0xFFFF)
    return data[:zip64_end] + bytes(record)


def long_comment(length):
    def make():
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as writer:
            writer.writestr("a.txt", GOOD)
            writer.comment = bytes(ord("a") + i % 26 for i in range(length))
        return buffer.getvalue()
    return make


EXTRA = [
    # (file, fault, maker, large)
    ("file_then_folder.zip", "'x' is a file, then 'x/inner.txt' needs 'x' to be a folder",
     file_then_folder, False),
    ("folder_then_file.zip", "folder entry 'd/', then a file entry 'd'", folder_then_file, False),
    ("dot_first.zip", "entry './evil.txt': harmless below 'out/', climbs out below 'out/.'",
     dot_first, False),
    ("central_size_lies.zip",
     "central directory declares 1 MiB for stored 'lie.txt' of 500 bytes (local header: 500)",
     central_size_lies, False),
    ("central_offset_lies.zip",
     "central directory puts 'lie.txt' at offset 40, inside the first entry's data",
     central_offset_lies, False),
    ("central_offset_beyond.zip", "central directory puts 'lie.txt' at 2 GiB, past the end",
     central_offset_beyond, False),
    ("declared_10gib.zip", "central directory declares 10 GiB (zip64) for 1 KiB of data",
     declared_10gib, False),
    ("overlap_small.zip", "8 entries share one deflated block of 64 KiB", overlapping_small,
     False),
    ("overlap.zip", "400 entries share one deflated block: 16 KiB that would write 6 GiB",
     overlapping, True),
    ("many_entries.zip", "70,000 entries of one byte (zip64 end record)", many_entries, True),
    ("full_count.zip", "exactly 65,535 entries of one byte, 32-bit end record only (count 0xffff)",
     full_count, True),
    ("saturated_count.zip",
     "70,000 entries, the end record claims 65,535 and no ZIP64 end record says more",
     saturated_count, True),
    ("comment_65535.zip", "archive comment of 65,535 bytes, the longest there is",
     long_comment(65535), False),
    ("comment_65514.zip", "archive comment of 65,514 bytes, one past the end record's reach "
     "for a search of the last 0xffff bytes", long_comment(65514), False),
    ("zip_bomb.zip", "one sound entry of 5 MB that inflates to 5 GiB of zeros", zip_bomb, True),
]


def all_archives(small):
    for name, fault, make in make_hostile.HOSTILE:
        yield name, fault, make
    for name, fault, make, large in EXTRA:
        if not (small and large):
            yield name, fault, make


def main():
    outdir = sys.argv[1]
    small = "--small" in sys.argv[2:]
    # The records module shapes the archives too, so a change to it must remake them.
    with open(__file__, "rb") as me, open(make_hostile.__file__, "rb") as base, \
            open(zip_records.__file__, "rb") as records:
        version = hashlib.sha256(me.read() + base.read() + records.read() +
                                 str(small).encode()).hexdigest()
    stamp = os.path.join(outdir, "STAMP")
    if os.path.exists(stamp) and open(stamp).read() == version:
        return
    os.makedirs(outdir, exist_ok=True)
    lines = []
    for name, fault, make in all_archives(small):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(make())
        lines.append(f"{name}: {fault}")
    with open(os.path.join(outdir, "LIST.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(stamp, "w") as f:
        f.write(version)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
