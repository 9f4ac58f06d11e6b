#!/usr/bin/env python3
"""Prints what ListZip should answer for an archive, as Python's zipfile reads it.

    zip_listing.py ARCHIVE [PAGE]

One JSON object per entry of zipfile.infolist(), in its (the central directory's) order, with
the listing's keys. Names: zipfile decodes a name without the UTF-8 flag as CP437; its stored
bytes are taken back and read as UTF-8 when they are UTF-8, else in PAGE (default cp437), and
backslashes become slashes for archives made on FAT, NTFS or VFAT when the name holds no slash.
The modification time, in local time, is the first of: the extended timestamp field's (0x5455,
with its modification time), the NTFS field's (0x000a, tag 1 of 24 bytes, not zero), Info-ZIP's
old Unix field's (0x5855 of 8 or 12 bytes); else the DOS fields, null when they name no
possible date.
"""

import datetime
import json
import struct
import sys
import time
import zipfile


def fields(extra):
    """The extra block's fields by id, the first of each; the walk ends at a damaged record."""
    found = {}
    at = 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        if at + 4 + size > len(extra):
            break
        found.setdefault(kind, extra[at + 4:at + 4 + size])
        at += 4 + size
    return found


def ntfs_mtime(data):
    at = 4
    while at + 4 <= len(data):
        tag, size = struct.unpack_from("<HH", data, at)
        if at + 4 + size > len(data):
            return None
        if tag == 1:
            if size != 24:
                return None
            filetime = struct.unpack_from("<Q", data, at + 4)[0]
            return filetime // 10**7 - 11644473600 if filetime else None
        at += 4 + size
    return None


def field_mtime(extra):
    found = fields(extra)
    ut = found.get(0x5455)
    if ut is not None and len(ut) >= 5 and ut[0] & 1:
        return struct.unpack_from("<I", ut, 1)[0]
    if 0x000a in found:
        mtime = ntfs_mtime(found[0x000a])
        if mtime is not None:
            return mtime
    unix = found.get(0x5855)
    if unix is not None and len(unix) in (8, 12):
        return struct.unpack_from("<I", unix, 4)[0]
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
    mtime = field_mtime(info.extra)
    if mtime is not None:
        return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(mtime))
    try:
        return datetime.datetime(*info.date_time).strftime("%Y-%m-%dT%H:%M:%S")
    except ValueError:
        return None


AES_STRENGTHS = {1: "aes128", 2: "aes192", 3: "aes256"}


def encryption(info):
    """The listing's "Encryption" and "Method": an AES entry's (method 99) real method is in its
    0x9901 field, with the key's strength."""
    if not info.flag_bits & 1:
        return None, info.compress_type
    if info.flag_bits & 0x40:
        return None, info.compress_type
    if info.compress_type != 99:
        return "zipcrypto", info.compress_type
    field = fields(info.extra).get(0x9901)
    if field is None or len(field) < 7 or field[2:4] != b"AE" or \
            struct.unpack_from("<H", field)[0] not in (1, 2) or field[4] not in AES_STRENGTHS:
        return None, info.compress_type
    return AES_STRENGTHS[field[4]], struct.unpack_from("<H", field, 5)[0]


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
            "Method": encryption(info)[1],
            "Encrypted": bool(info.flag_bits & 1),
            "Encryption": encryption(info)[0],
        } for info in archive.infolist()]
    json.dump(listing, sys.stdout, ensure_ascii=False)


main()
