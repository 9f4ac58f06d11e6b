#!/usr/bin/env python3
"""Prints what ListZip should answer for an archive, as Python's zipfile reads it.

    zip_listing.py ARCHIVE [PAGE]

One JSON object per entry of zipfile.infolist(), in its (the central directory's) order, with
the listing's keys. Names: zipfile decodes a name without the UTF-8 flag as CP437; its stored
bytes are taken back and read as UTF-8 when they are UTF-8, else in PAGE (default cp437), and
backslashes become slashes for archives made on FAT, NTFS or VFAT when the name holds no slash.
The modification time is the extended timestamp field's (0x5455) in local time when the entry
has one, else the DOS fields, null when they name no possible date.
"""

import datetime
import json
import struct
import sys
import time
import zipfile


def extended_mtime(extra):
    at = 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        data = extra[at + 4:at + 4 + size]
        if at + 4 + size > len(extra):
            return None
        if kind == 0x5455:
            if len(data) >= 5 and data[0] & 1:
                return struct.unpack_from("<I", data, 1)[0]
            return None
        at += 4 + size
    return None


def name_of(info, page):
    if info.flag_bits & 0x800:
        name = info.filename
    else:
        raw = info.filename.encode("cp437")
        try:
            name = raw.decode("utf-8")
        except UnicodeDecodeError:
            name = raw.decode(page)
    if info.create_system in (0, 11, 14) and "/" not in name:
        name = name.replace("\\", "/")
    return name


def modified(info):
    mtime = extended_mtime(info.extra)
    if mtime is not None:
        return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(mtime))
    try:
        return datetime.datetime(*info.date_time).strftime("%Y-%m-%dT%H:%M:%S")
    except ValueError:
        return None


def main():
    page = sys.argv[2] if len(sys.argv) > 2 else "cp437"
    with zipfile.ZipFile(sys.argv[1]) as archive:
        listing = [{
            "Name": name_of(info, page),
            "Folder": name_of(info, page).endswith("/"),
            "Size": info.file_size,
            "CompressedSize": info.compress_size,
            "Modified": modified(info),
            "Crc32": info.CRC,
            "Method": info.compress_type,
            "Encrypted": bool(info.flag_bits & 1),
        } for info in archive.infolist()]
    json.dump(listing, sys.stdout, ensure_ascii=False)


main()
