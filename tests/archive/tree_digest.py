#!/usr/bin/env python3
"""Prints what a folder tree or an archive holds, one line an item, for comparing them.

usage: tree_digest.py tree FOLDER [--as-packed]
       tree_digest.py names ARCHIVE

tree: every item below FOLDER, sorted by its path's bytes: "path/" for a folder, "path sha256"
for a file, "path link" or "path other" for anything else. With --as-packed the tree is shown as
MakeZip is to pack it: a symbolic link to a file is that file, and links to anything else, FIFOs,
sockets and devices are left out.

names: the archive's entry names in central directory order, as their bytes (UTF-8 when flag bit
11 is set, code page 437 otherwise, as Python's zipfile decoded them), one a line.
"""
import hashlib
import os
import stat
import sys
import zipfile


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(folder, as_packed):
    lines = []
    root = os.fsencode(folder)
    for here, folders, files in os.walk(root):
        for name in folders + files:
            full = os.path.join(here, name)
            rel = os.path.relpath(full, root).decode("utf-8", "surrogateescape")
            mode = os.lstat(full).st_mode
            if stat.S_ISLNK(mode) and as_packed:
                if os.path.isfile(full):
                    lines.append(f"{rel} {digest(full)}")
            elif stat.S_ISLNK(mode):
                lines.append(f"{rel} link")
            elif stat.S_ISDIR(mode):
                lines.append(f"{rel}/")
            elif stat.S_ISREG(mode):
                lines.append(f"{rel} {digest(full)}")
            elif not as_packed:
                lines.append(f"{rel} other")
    lines.sort(key=lambda line: line.encode("utf-8", "surrogateescape"))
    return lines


def names(archive):
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            encoding = "utf-8" if info.flag_bits & 0x800 else "cp437"
            yield info.filename.encode(encoding).decode("utf-8", "surrogateescape")


def main():
    if sys.argv[1] == "tree":
        lines = tree(sys.argv[2], "--as-packed" in sys.argv[3:])
    else:
        lines = list(names(sys.argv[2]))
    out = "".join(line + "\n" for line in lines)
    sys.stdout.buffer.write(out.encode("utf-8", "surrogateescape"))


if __name__ == "__main__":
    main()
