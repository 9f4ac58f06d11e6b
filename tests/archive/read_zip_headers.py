#!/usr/bin/env python3
"""Checks an archive written by MakeZip against the format the service promises.

usage: read_zip_headers.py ARCHIVE [NAME ...]

The names (UTF-8) must be the entries in central directory order. Every entry must have method 8,
DOS time 0 and date 0x0020, no extra fields in the local header or the central directory, no
comment, internal and external attributes 0, flag bit 11 exactly when the name has a byte of
0x80 or above, and no other flag bit set; the archive has no comment. Python's zipfile must also
read every entry back with a matching CRC (testzip). Prints each problem and exits 1 if any.
"""
import struct
import sys
import zipfile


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
    names = []
    for info in infos:
        raw = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
        names.append(raw)
        label = raw.decode("utf-8", "replace")
        wide = any(b >= 0x80 for b in raw)
        if info.compress_type != 8:
            problems.append(f"{label}: method {info.compress_type}")
        if info.flag_bits != (0x800 if wide else 0):
            problems.append(f"{label}: flag 0x{info.flag_bits:04x}")
        if info.extra:
            problems.append(f"{label}: central extra field {info.extra!r}")
        if info.comment:
            problems.append(f"{label}: entry comment")
        if info.internal_attr != 0 or info.external_attr != 0:
            problems.append(f"{label}: attributes {info.internal_attr}/{info.external_attr}")
        # The local header, read directly: zipfile does not expose its fields.
        (sig, _ver, _flag, _method, dos_time, dos_date, _crc, _csize, _usize, name_len,
         extra_len) = struct.unpack_from("<IHHHHHIIIHH", data, info.header_offset)
        if sig != 0x04034B50:
            problems.append(f"{label}: no local header at {info.header_offset}")
            continue
        if dos_time != 0 or dos_date != 0x0020:
            problems.append(f"{label}: DOS time/date 0x{dos_time:04x}/0x{dos_date:04x}")
        if extra_len != 0:
            problems.append(f"{label}: local extra field of {extra_len} bytes")
        local_name = data[info.header_offset + 30:info.header_offset + 30 + name_len]
        if local_name != raw:
            problems.append(f"{label}: local name {local_name!r}")
    if want and names != want:
        problems.append(f"names {names!r}, expected {want!r}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
