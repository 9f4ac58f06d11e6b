#!/usr/bin/env python3
"""Archives for unpacking on several threads, written by Python's zipfile at level 6 into the
folder named by the first argument:

  tree.zip       8 folders of files of 0 bytes to 5 MiB (one above the whole-entry bound, so it
                 streams), the folders' own entries, and one name twice with other contents
  crc-data.zip   tree.zip with the CRC-32 of entry 13 changed in both headers: its data fails
                 the check, on a worker
  crc-record.zip tree.zip with the CRC-32 of entry 13 changed in the central record alone: the
                 headers disagree, which the calling thread finds before handing it out
  climb.zip      tree.zip with entry 20 named "../climb.txt" in both headers
  refused.zip    30 files, then an entry compressed with bzip2, which the service refuses

From entry 18 on, entries go into folders no earlier entry uses, so a window handed out ahead of
a failure has made folders the single-threaded call never makes.
"""
import os
import random
import sys
import warnings
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import CENTRAL_RECORD, LOCAL_HEADER, offsets  # noqa: E402

FAILING = 13
CLIMBING = 20


def contents():
    """(name, bytes) of tree.zip's entries in order; folder names end with "/"."""
    rng = random.Random(26)
    entries = []
    sizes = [0, 17, 4096, 70000, 300000, (5 << 20) + 3]
    for folder in range(8):
        entries.append((f"f{folder}/", b""))
        for index in range(5):
            size = sizes[(folder + index) % len(sizes)] if folder != 7 or index != 4 else 9
            words = [b"alpha", b"beta", b"gamma", bytes([rng.randrange(256)])]
            data = b"".join(rng.choice(words) for _ in range(size // 4 + 1))[:size]
            entries.append((f"f{folder}/e{index}.bin", data))
    entries.append(("f7/twice.txt", b"the earlier entry"))
    entries.append(("f7/twice.txt", b"the later entry, which wins"))
    return entries


def write(path, entries, bzip_last=False):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for number, (name, data) in enumerate(entries):
            method = zipfile.ZIP_BZIP2 if bzip_last and number == len(entries) - 1 else None
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = method or zipfile.ZIP_DEFLATED
            info.external_attr = (0o40755 if name.endswith("/") else 0o100644) << 16
            if name.endswith("/"):
                info.compress_type = zipfile.ZIP_STORED
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # the duplicate name is the point
                archive.writestr(info, data)


def patched(source, target, number, central_only=False, name=None):
    data = bytearray(open(source, "rb").read())
    central = offsets(bytes(data), CENTRAL_RECORD)[number]
    local = CENTRAL_RECORD.read(data, central, "local_offset")
    if name is None:
        crc = CENTRAL_RECORD.read(data, central, "crc") ^ 0x5A5A5A5A
        CENTRAL_RECORD.write(data, central, "crc", crc)
        if not central_only:
            LOCAL_HEADER.write(data, local, "crc", crc)
    else:
        # A name of the same length, in both headers.
        for at, record in ((central, CENTRAL_RECORD), (local, LOCAL_HEADER)):
            start = at + record.size
            length = record.read(data, at, "name_length")
            assert len(name) == length, (name, length)
            data[start:start + length] = name
    open(target, "wb").write(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    entries = contents()
    tree = os.path.join(out, "tree.zip")
    write(tree, entries)
    patched(tree, os.path.join(out, "crc-data.zip"), FAILING)
    patched(tree, os.path.join(out, "crc-record.zip"), FAILING, central_only=True)
    climbing = entries[CLIMBING][0]
    patched(tree, os.path.join(out, "climb.zip"), CLIMBING,
            name=b"../" + b"x" * (len(climbing) - 3))
    small = [(f"s/{i:02}.txt", b"small file %d\n" % i * 40) for i in range(30)]
    write(os.path.join(out, "refused.zip"), small + [("s/bzip.txt", b"refused" * 100)],
          bzip_last=True)


if __name__ == "__main__":
    main()
