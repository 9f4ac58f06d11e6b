#!/usr/bin/env python3
"""Archives whose names and dates come as other systems write them, for WorldNamesTest.

usage: make_world_names.py FOLDER

Python's zipfile writes them; the stored name bytes, the host system and the attributes are set
by hand where only that shows the case (zipfile would store non-ASCII text as UTF-8 with bit 11).
Info-ZIP zip writes the ZIP64 archive, which gets a 713-byte shell stub in front of it, and
7-Zip the archive dated by its NTFS field, in New York's time zone.
Every entry's DOS time is 2021-03-04 05:06:06 unless named otherwise.
"""
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import (CENTRAL_RECORD, LOCAL_HEADER, old_unix_field,  # noqa: E402
                         timestamp_field, unicode_path_field)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
WHEN = (2021, 3, 4, 5, 6, 6)
FAT, UNIX = 0, 3


class RawName(zipfile.ZipInfo):
    # The stored bytes as given, no UTF-8 flag unless `mark` asks for it (zipfile clears
    # flag_bits when it writes the entry).
    mark = 0

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits | self.mark


def add(z, raw, system=FAT, data=b"x", extra=b"", attributes=0x20, when=WHEN, flags=0):
    info = RawName(raw.decode("cp437"), when)
    info.mark = flags
    info.create_system = system
    info.extra = extra
    info.external_attr = attributes
    z.writestr(info, data)


def archive(name, entries):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry in entries:
            add(z, *entry[:1], **entry[1])


reports = "Отчёты".encode("cp866")
# Windows' compressed folders: OEM names, made by FAT, folder 0x10 and file 0x20.
archive("windows_cp866.zip", [
    (reports + b"/", dict(attributes=0x10, data=b"")),
    (reports + b"/" + "План.txt".encode("cp866"), dict(data=b"plan")),
])
archive("cp1251.zip", [("Документ.txt".encode("cp1251"), dict(data=b"doc"))])
archive("cp437.zip", [("Résumé.txt".encode("cp437"), dict(data=b"cv"))])
# The field names the file; its stored OEM name is what a tool without the field shows.
archive("cp866_unicode_path.zip", [
    (reports + b".txt", dict(extra=unicode_path_field(reports + b".txt", "Отчёты.txt"))),
])
archive("utf8_no_flag.zip", [("Привет.txt".encode(), dict(system=UNIX))])
archive("backslash_fat.zip", [(b"docs\\sub\\a.txt", dict(data=b"a"))])
archive("backslash_unix.zip", [(b"docs\\sub\\a.txt", dict(system=UNIX, data=b"a"))])
# Behind a "/" a backslash is a character even in a FAT name; Shift-JIS 表 is 95 5C.
archive("backslash_in_folder_fat.zip", [
    (b"dir/a\\b.txt", dict(data=b"ab")),
    (b"dir/" + "表".encode("shift_jis") + b".txt", dict(data=b"sjis")),
    (b"top\\c.txt", dict(data=b"c")),
])
# One name in each page that only its "Encoding" names, as Windows tools of that language store
# it: none of these bytes form UTF-8.
NAMED_PAGES = {
    "cp737": "Φωτογραφίες.txt", "cp1253": "Φωτογραφίες.txt",
    "cp857": "Çalışmalar.txt", "cp1254": "Çalışmalar.txt",
    "cp862": "תמונות.txt", "cp1255": "תמונות.txt",
    "cp720": "صور.txt", "cp1256": "صور.txt",
    "cp932": "写真.txt", "cp936": "文件.txt", "cp949": "사진.txt", "cp950": "照片.txt",
}
for page, text in NAMED_PAGES.items():
    raw = text.encode(page)
    try:
        raw.decode("utf-8")
        sys.exit(f"{page}: {text} is UTF-8 too")
    except UnicodeDecodeError:
        pass
    archive(f"named_{page}.zip", [(raw, dict(data=page.encode()))])
# Folders whose names' bytes happen to form UTF-8 (GBK 图片 is CD BC C6 AC, "ͼƬ" in UTF-8;
# Shift-JIS 遙子 is EA A1 8E 71; CP737 όλα is E6 A2 98) with a file whose name does not: the
# archive's one page reads them all, or one folder would split in two.
for page, folder, file in (("cp936", "图片", "照片.jpg"), ("cp932", "遙子", "写真.jpg"),
                           ("cp737", "όλα", "εικόνα.jpg")):
    raw = folder.encode(page) + b"/"
    raw.decode("utf-8")
    archive(f"folder_{page}.zip", [
        (raw, dict(attributes=0x10, data=b"")),
        (raw + file.encode(page), dict(data=file.encode())),
    ])
# CP866 сон.txt is E1 AE AD, valid UTF-8 (U+1BAD), beside a name that is not.
archive("cp866_sleep.zip", [
    ("сон.txt".encode("cp866"), dict(data=b"sleep")),
    (reports + b".txt", dict(data=b"reports")),
])
# Names that climb or are absolute only once decoded or converted.
archive("climb_fat.zip", [(b"..\\up.txt", {})])
archive("drive_fat.zip", [(b"C:\\up.txt", {})])
archive("climb_field.zip", [
    (b"fine.txt", dict(extra=unicode_path_field(b"fine.txt", "../up.txt"))),
])
# The UTF-8 mark over bytes that are no UTF-8, as this add-in packed a Latin-1 file name
# before: Python's zipfile cannot open it, the listing shows the E9 as U+FFFD.
archive("marked_latin1.zip", [
    (b"caf\xe9.txt", dict(system=UNIX, flags=0x800, data=b"latin-1")),
    (b"plain.txt", dict(system=UNIX)),
])
# An entry without a name, dated 1980: no file has its name (it would be the destination
# itself), and the entry behind it is never reached.
archive("empty_name.zip", [
    (b"", dict(system=UNIX, data=b"lost", when=(1980, 1, 1, 0, 0, 0))),
    (b"after.txt", dict(system=UNIX)),
])
# Dates: the extended timestamp (1614834367 = 2021-03-04 05:06:07 UTC, an odd second the DOS
# fields cannot hold) beside other DOS fields; DOS fields alone; an impossible DOS date; a
# folder entry dated before a file written into it.
archive("dates.zip", [
    (b"stamped.txt", dict(system=UNIX, extra=timestamp_field(1614834367),
                          when=(2000, 1, 1, 0, 0, 0))),
    (b"dos.txt", dict(system=UNIX)),
    (b"dated/", dict(system=UNIX, data=b"", attributes=0x10, when=(2010, 6, 7, 8, 9, 10))),
    (b"dated/inner.txt", dict(system=UNIX)),
])
# Info-ZIP's old Unix field (0x5855) as macOS's Archive Utility and ditto write it, alone beside
# DOS fields in New York's local time (2021-03-04 00:06:06 = 05:06:06 UTC): the central form of
# access and modification time, and the local form with uid and gid (zipfile writes one extra
# field into both headers).
NEW_YORK = (2021, 3, 4, 0, 6, 6)
archive("unix_field.zip", [
    (b"central.txt", dict(system=UNIX, when=NEW_YORK,
                          extra=old_unix_field(1, 1614834367))),
    (b"local.txt", dict(system=UNIX, when=NEW_YORK,
                        extra=old_unix_field(1, 1614834369, 501, 20))),
])
seven = os.path.join(out, "seven_source")
os.makedirs(os.path.join(seven, "d"), exist_ok=True)
with open(os.path.join(seven, "d", "a.txt"), "wb") as f:
    f.write(b"seven\n")
os.utime(os.path.join(seven, "d", "a.txt"), (1625406307, 1625406307))  # 2021-07-04 13:45:07 UTC
os.utime(os.path.join(seven, "d"), (1625400001, 1625400001))
seven_zip = os.path.abspath(os.path.join(out, "seven_ntfs.zip"))
if os.path.exists(seven_zip):
    os.remove(seven_zip)  # 7z would add to it
subprocess.run(["7z", "a", "-tzip", "-bd", "-bso0", "-bsp0", seven_zip, "d"], cwd=seven,
               check=True, env=dict(os.environ, TZ="America/New_York"))
with zipfile.ZipFile(os.path.join(out, "impossible_date.zip"), "w") as z:
    add(z, b"nodate.txt", UNIX, when=(1980, 1, 1, 0, 0, 0))
with open(os.path.join(out, "impossible_date.zip"), "r+b") as f:
    data = bytearray(f.read())
    for record in (LOCAL_HEADER, CENTRAL_RECORD):
        record.write(data, data.find(record.signature), "dos_date",
                     (0 << 9) | (0 << 5) | 0)  # 1980-00-00
    f.seek(0)
    f.write(data)
zipfile.ZipFile(os.path.join(out, "empty_python.zip"), "w").close()
with zipfile.ZipFile(os.path.join(out, "empty_comment.zip"), "w") as z:
    z.comment = b"nothing here"

# Info-ZIP's ZIP64 form of a small archive behind a self-extractor's shell stub.
source = os.path.join(out, "zip64_source")
os.makedirs(os.path.join(source, "d"), exist_ok=True)
with open(os.path.join(source, "a.txt"), "wb") as f:
    f.write(b"hello\n")
with open(os.path.join(source, "d", "b.txt"), "wb") as f:
    f.write(b"inner\n")
subprocess.run(["zip", "-q", "-r", "-fz", os.path.abspath(os.path.join(out, "zip64.zip")),
                "a.txt", "d"], cwd=source, check=True)
stub = b"#!/bin/sh\n# self-extracting archive\nexec unzip -o \"$0\"\n"
stub += b"#" * (713 - len(stub) - 1) + b"\n"
assert len(stub) == 713
with open(os.path.join(out, "zip64.zip"), "rb") as f:
    body = f.read()
with open(os.path.join(out, "zip64_stub.zip"), "wb") as f:
    f.write(stub + body)
