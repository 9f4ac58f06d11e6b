#!/usr/bin/env python3
"""Writes the archives at the edges of the format into OUTDIR, each by a real tool:

  files/             70,000 small files f00000 ... f69999; file N holds "N\\n"
  full_zip.zip       Info-ZIP zip: f00000 ... f65534, exactly 65,535 entries
  full_python.zip    Python's zipfile: the same 65,535 entries
  full_bsdtar.zip    bsdtar: the same 65,535 entries
  many_python.zip    Python's zipfile: all 70,000 files (it adds the ZIP64 end records)
  comment_N.zip      Python's zipfile: one entry "a.txt" and an archive comment of N bytes,
                     for N in 65535, 65514, 65513, 10 and 0

The three full archives must hold the 32-bit end record alone (count 0xffff, no ZIP64 end
record): the script fails if a tool wrote the ZIP64 form instead.

usage: make_limits.py OUTDIR
"""
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import END_RECORD, ZIP64_LOCATOR  # noqa: E402

FULL = 65535
MANY = 70000
COMMENTS = (65535, 65514, 65513, 10, 0)


def name(number):
    return f"f{number:05d}"


def content(number):
    return f"{number}\n".encode()


def end_record(path):
    data = open(path, "rb").read()
    at = data.rfind(END_RECORD.signature)
    count = END_RECORD.read(data, at, "entries")
    zip64 = data.rfind(ZIP64_LOCATOR.signature, 0, at) >= 0
    return count, zip64


def main():
    outdir = os.path.abspath(sys.argv[1])
    files = os.path.join(outdir, "files")
    os.makedirs(files, exist_ok=True)
    for number in range(MANY):
        with open(os.path.join(files, name(number)), "wb") as f:
            f.write(content(number))
    listing = "".join(name(number) + "\n" for number in range(FULL)).encode()

    # Both tools read the names from standard input.
    full = {
        "full_zip.zip": lambda target: ["zip", "-q", "-X", target, "-@"],
        "full_bsdtar.zip": lambda target: ["bsdtar", "--format", "zip", "-T", "-", "-cf", target],
    }
    for archive, command in full.items():
        target = os.path.join(outdir, archive)
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(command(target), cwd=files, input=listing, check=True)
    with zipfile.ZipFile(os.path.join(outdir, "full_python.zip"), "w") as writer:
        for number in range(FULL):
            writer.writestr(name(number), content(number))
    for archive in ("full_zip.zip", "full_bsdtar.zip", "full_python.zip"):
        count, zip64 = end_record(os.path.join(outdir, archive))
        if count != FULL or zip64:
            sys.exit(f"{archive}: count {count}, ZIP64 end record {zip64}: not the 32-bit form")

    with zipfile.ZipFile(os.path.join(outdir, "many_python.zip"), "w") as writer:
        for number in range(MANY):
            writer.writestr(name(number), content(number))

    for length in COMMENTS:
        with zipfile.ZipFile(os.path.join(outdir, f"comment_{length}.zip"), "w") as writer:
            writer.writestr("a.txt", b"behind a long comment\n")
            writer.comment = bytes((ord("a") + i % 26) for i in range(length))


if __name__ == "__main__":
    main()
