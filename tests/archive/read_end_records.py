#!/usr/bin/env python3
"""Prints how Python's zipfile reads ARCHIVE and what its end records hold:

  entries N damaged NAME|none zip64 yes|no end-count N

"entries" and "damaged" are zipfile's own count and testzip(); "zip64" tells whether a ZIP64
end record locator lies right in front of the 32-bit end record (the last 22 bytes: no comment),
"end-count" is the total count of the 32-bit end record.

usage: read_end_records.py ARCHIVE
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import END_RECORD, ZIP64_LOCATOR  # noqa: E402


def main():
    path = sys.argv[1]
    with zipfile.ZipFile(path) as archive:
        entries = len(archive.infolist())
        damaged = archive.testzip() or "none"
    data = open(path, "rb").read()
    end = len(data) - END_RECORD.size
    zip64 = "yes" if ZIP64_LOCATOR.found_at(data, end - ZIP64_LOCATOR.size) else "no"
    count = END_RECORD.read(data, end, "entries")
    print(f"entries {entries} damaged {damaged} zip64 {zip64} end-count {count}")


if __name__ == "__main__":
    main()
