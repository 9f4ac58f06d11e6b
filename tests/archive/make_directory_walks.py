#!/usr/bin/env python3
"""Archives of two deflated entries whose end record disagrees with their central directory.

usage: make_directory_walks.py OUTDIR

Python's zipfile writes sound.zip; each other archive changes one field of its end record (the
fault no tool writes): the entry counts, the directory's size or its offset; or cuts the file
short inside its end record; or lets the last central record's name run past the archive.
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zip_records import CENTRAL_RECORD, END_RECORD  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
sound = os.path.join(out, "sound.zip")
with zipfile.ZipFile(sound, "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("a.txt", b"alpha " * 100)
    archive.writestr("b.txt", b"beta " * 100)
with open(sound, "rb") as f:
    data = f.read()
end = data.rfind(END_RECORD.signature)


def variant(name, **fields):
    damaged = bytearray(data)
    for field, value in fields.items():
        END_RECORD.write(damaged, end, field, value)
    with open(os.path.join(out, name), "wb") as f:
        f.write(damaged)


size = END_RECORD.read(data, end, "directory_size")
offset = END_RECORD.read(data, end, "directory_offset")
variant("count_0.zip", disk_entries=0, entries=0)
variant("count_1.zip", disk_entries=1, entries=1)
variant("count_3.zip", disk_entries=3, entries=3)
variant("count_ffff.zip", disk_entries=0xffff, entries=0xffff)
variant("counts_differ.zip", disk_entries=1)
variant("size_minus_1.zip", directory_size=size - 1)
variant("size_plus_1.zip", directory_size=size + 1)
variant("offset_plus_1.zip", directory_offset=offset + 1)
variant("other_disk.zip", disk=1)

# Cut inside the end record: behind the offset (only the comment's length is lost), and inside
# the offset, whose missing bytes repeat the last byte read.
for name, cut in (("cut_comment_length.zip", 2), ("cut_offset.zip", 4)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data[:-cut])
last = data.rfind(CENTRAL_RECORD.signature)
damaged = bytearray(data)
CENTRAL_RECORD.write(damaged, last, "name_length", 200)
with open(os.path.join(out, "name_past_end.zip"), "wb") as f:
    f.write(damaged)
