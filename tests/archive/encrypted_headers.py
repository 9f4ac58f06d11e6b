#!/usr/bin/env python3
"""Prints, as JSON, what each entry's headers say about its encryption.

usage: encrypted_headers.py ARCHIVE

One object an entry, in central directory order:
    name, folder            the name as Python's zipfile decoded it; whether it ends in "/"
    central, local          {flags, method, crc, compressed_size, size} of each header
    descriptor              {crc, compressed_size, size} of the data descriptor with its signature
                            right after the data, or null when bit 3 is clear
    aes                     the WinZip AES field (0x9901) of the central record as
                            {version, vendor, strength, method}, or null
    local_aes               the same field of the local header, or null
    encryption              "zipcrypto", "aes128", "aes192", "aes256" or null, from flag bit 0
                            and the AES field: what a listing must say; "unknown" for an AES
                            strength other than 1 to 3 or method 99 without the field
    method                  the real compression method: the AES field's where it has one
    salt                    the AES salt in hex (8, 12 or 16 bytes by strength), or null
    data_offset             where the entry's stored bytes start in the file
    central_offset          where its central record starts

The module is also imported by make_passwords.py for the same facts.
"""
import io
import json
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import zip_records as zr  # noqa: E402

AES_TAG = 0x9901
AES_NAMES = {1: "aes128", 2: "aes192", 3: "aes256"}
SALT_SIZES = {1: 8, 2: 12, 3: 16}
SALT_NAMES = set(AES_NAMES.values())


def aes_field(extra):
    """The WinZip AES field of an extra block as a dict, or None."""
    at = 0
    while at + zr.EXTRA_HEADER.size <= len(extra):
        tag = zr.EXTRA_HEADER.read(extra, at, "tag")
        size = zr.EXTRA_HEADER.read(extra, at, "size")
        body = extra[at + zr.EXTRA_HEADER.size:at + zr.EXTRA_HEADER.size + size]
        if tag == AES_TAG and size >= 7:
            version, vendor, strength, method = struct.unpack_from("<H2sBH", body)
            return dict(version=version, vendor=vendor.decode("latin-1"), strength=strength,
                        method=method)
        at += zr.EXTRA_HEADER.size + size
    return None


def entries(data):
    """The facts of every entry of the archive whose bytes are `data`."""
    found = []
    infos = zipfile.ZipFile(io.BytesIO(data)).infolist()
    at = zr.offsets(data, zr.CENTRAL_RECORD)[0] if infos else 0
    for info in infos:
        central = zr.CENTRAL_RECORD.unpack(data, at)
        extra_at = zr.central_extra_at(data, at)
        aes = aes_field(data[extra_at:extra_at + central["extra_length"]])
        local_at = central["local_offset"]
        local = zr.LOCAL_HEADER.unpack(data, local_at)
        local_extra_at = local_at + zr.LOCAL_HEADER.size + local["name_length"]
        local_aes = aes_field(data[local_extra_at:local_extra_at + local["extra_length"]])
        data_at = zr.local_data_at(data, local_at)
        descriptor = None
        if central["flags"] & 0x8:
            end = data_at + central["compressed_size"]
            if zr.DATA_DESCRIPTOR.found_at(data, end):
                descriptor = {k: v for k, v in zr.DATA_DESCRIPTOR.unpack(data, end).items()}
        encryption = None
        if central["flags"] & 0x1:
            if aes:
                encryption = AES_NAMES.get(aes["strength"], "unknown")
            else:
                encryption = "unknown" if central["method"] == 99 else "zipcrypto"
        salt = None
        if encryption in SALT_NAMES and aes:
            salt = data[data_at:data_at + SALT_SIZES[aes["strength"]]].hex()
        keys = ("flags", "method", "crc", "compressed_size", "size")
        found.append(dict(
            name=info.filename, folder=info.filename.endswith("/"),
            central={k: central[k] for k in keys}, local={k: local[k] for k in keys},
            descriptor=descriptor, aes=aes, local_aes=local_aes, encryption=encryption,
            method=aes["method"] if aes else central["method"], salt=salt,
            data_offset=data_at, central_offset=at))
        at = zr.next_central(data, at)
    return found


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(json.dumps(entries(f.read()), ensure_ascii=False, indent=1))
