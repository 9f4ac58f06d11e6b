#!/usr/bin/env python3
"""Checks an archive written by MakeZip against the format the service promises.

usage: read_zip_headers.py ARCHIVE [NAME ...]

The names (UTF-8) must be the entries in central directory order. Every entry must have method 8,
or method 0 where deflating does not pay (the file is empty, its deflated form would be no
smaller, or its first 64 KiB shrink by less than 2 % at level 1), and never be larger deflated
than stored; made by Unix (host 3) with the version it needs, a possible DOS date and time that is the local
form of the extended timestamp field (0x5455, flags 1 and the modification time) that is the
only extra field in the central directory, and the local header's only extra field the same
with the modification time again as the access time (flags 3, the layout of Info-ZIP's zip), no
comment, internal attributes
0, a regular file's mode in the high 16 bits of the external attributes, flag bit 11 exactly
when the name has a byte of 0x80 or above and is valid UTF-8 (a name of other bytes is stored
unmarked), and no other flag bit set; the archive has no comment. Python's zipfile must also
read every entry back with a matching CRC (testzip). Prints each problem and exits 1 if any.
"""
import datetime
import os
import stat
import struct
import sys
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import LOCAL_HEADER  # noqa: E402


def deflated_size(data, level):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15)
    return len(packer.compress(data) + packer.flush())


def method_problem(info, content):
    if info.compress_type == 8:
        if len(content) <= 1 << 20 and info.compress_size >= max(len(content), 1):
            return f"deflated to {info.compress_size} bytes of {len(content)}"
        return None
    if info.compress_type != 0:
        return f"method {info.compress_type}"
    start = content[:64 << 10]
    if len(content) > len(start):
        pays = deflated_size(start, 1) * 1000 < len(start) * 980
    else:
        pays = deflated_size(content, 6) < len(content)
    return "stored, but deflating pays" if pays else None


def main():
    path = sys.argv[1]
    want = [n.encode("utf-8", "surrogateescape") for n in sys.argv[2:]]
    problems = []
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        if bad is not None:
            problems.append(f"testzip: bad entry {bad!r}")
        if archive.comment:
            problems.append("archive comment present")
        infos = archive.infolist()
        contents = [archive.read(info) for info in infos]
    names = []
    for info, content in zip(infos, contents):
        raw = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
        names.append(raw)
        label = raw.decode("utf-8", "replace")
        try:
            raw.decode("utf-8")
            wide = any(b >= 0x80 for b in raw)
        except UnicodeDecodeError:
            wide = False
        problem = method_problem(info, content)
        if problem:
            problems.append(f"{label}: {problem}")
        if info.flag_bits != (0x800 if wide else 0):
            problems.append(f"{label}: flag 0x{info.flag_bits:04x}")
        mtime = None
        if len(info.extra) != 9 or info.extra[:5] != b"UT\x05\x00\x01":
            problems.append(f"{label}: central extra field {info.extra!r}")
        else:
            mtime = struct.unpack_from("<I", info.extra, 5)[0]
        if info.comment:
            problems.append(f"{label}: entry comment")
        mode = info.external_attr >> 16
        if info.internal_attr != 0 or (info.external_attr & 0xFFFF) != 0 or not stat.S_ISREG(
                mode) or mode & ~(stat.S_IFMT(mode) | 0o7777):
            problems.append(f"{label}: attributes {info.internal_attr}/{info.external_attr:#x}")
        if info.create_system != 3 or info.create_version != info.extract_version:
            problems.append(f"{label}: made by {info.create_system}/{info.create_version}, "
                            f"needs {info.extract_version}")
        try:
            dos = datetime.datetime(*info.date_time)
        except ValueError as e:
            problems.append(f"{label}: date {info.date_time}: {e}")
            dos = None
        if dos is not None and mtime is not None:
            local = datetime.datetime(*time.localtime(mtime)[:6]).replace(
                second=time.localtime(mtime).tm_sec // 2 * 2)
            if max(local, datetime.datetime(1980, 1, 1)) != dos:
                problems.append(f"{label}: DOS {dos} for the timestamp's local {local}")
        # The local header, read directly: zipfile does not expose its fields.
        at = info.header_offset
        if not LOCAL_HEADER.found_at(data, at):
            problems.append(f"{label}: no local header at {at}")
            continue
        local = LOCAL_HEADER.unpack(data, at)
        dos_time, dos_date = local["dos_time"], local["dos_date"]
        local_date_time = ((dos_date >> 9) + 1980, (dos_date >> 5) & 15, dos_date & 31,
                           dos_time >> 11, (dos_time >> 5) & 63, (dos_time & 31) * 2)
        if local_date_time != info.date_time:
            problems.append(f"{label}: local DOS time/date 0x{dos_time:04x}/0x{dos_date:04x}")
        name_at = at + LOCAL_HEADER.size
        extra_at = name_at + local["name_length"]
        local_name = data[name_at:extra_at]
        local_extra = data[extra_at:extra_at + local["extra_length"]]
        if (len(local_extra) != 13 or local_extra[:5] != b"UT\x09\x00\x03" or
                local_extra[5:9] != info.extra[5:9] or local_extra[9:13] != info.extra[5:9]):
            problems.append(f"{label}: local extra field {local_extra!r}")
        if local_name != raw:
            problems.append(f"{label}: local name {local_name!r}")
    if want and names != want:
        problems.append(f"names {names!r}, expected {want!r}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
