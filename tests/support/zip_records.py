"""The records of a ZIP archive, laid out once for the fixture scripts and the header readers.

Real tools (Python's zipfile, Info-ZIP zip, 7-Zip) make the archives; the scripts then change
single fields to show a fault, or build an extra field by hand where no tool writes it. Each
record's fields are named here with their sizes, so that no script counts bytes of its own.
Every number is little-endian, as the format has it.

The scripts are run from CMake and from the tests as `python3 <script>`, so each one finds this
folder relative to its own file:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
"""
import struct
import zlib


class Record:
    """A record of fixed size: its 4-byte signature, then its fields in order.

    pack() writes the whole record from keyword arguments (fields left out take `defaults`);
    read() and write() get and set one field of a record that starts at `at` in `data`;
    unpack() answers every field of it as a dict."""

    def __init__(self, signature, fields, defaults=None):
        self.signature = signature
        self.fields = fields
        self.defaults = defaults or {}
        self.offsets = {}
        at = len(signature)
        for name, form in fields:
            self.offsets[name] = (at, "<" + form)
            at += struct.calcsize("<" + form)
        self.size = at  # the variable parts (name, extra field, comment) follow at this offset

    def pack(self, **values):
        unknown = set(values) - set(self.offsets)
        assert not unknown, f"no such fields: {sorted(unknown)}"
        values = dict(self.defaults, **values)
        return self.signature + b"".join(struct.pack("<" + form, values[name])
                                         for name, form in self.fields)

    def read(self, data, at, name):
        offset, form = self.offsets[name]
        return struct.unpack_from(form, data, at + offset)[0]

    def write(self, data, at, name, value):
        offset, form = self.offsets[name]
        struct.pack_into(form, data, at + offset, value)

    def unpack(self, data, at):
        return {name: self.read(data, at, name) for name, _ in self.fields}

    def found_at(self, data, at):
        return data[at:at + len(self.signature)] == self.signature


# The local header in front of each entry's data; its name and extra field follow it.
LOCAL_HEADER = Record(b"PK\x03\x04", [
    ("version_needed", "H"), ("flags", "H"), ("method", "H"), ("dos_time", "H"),
    ("dos_date", "H"), ("crc", "I"), ("compressed_size", "I"), ("size", "I"),
    ("name_length", "H"), ("extra_length", "H"),
], defaults=dict(version_needed=20, flags=0, method=0, extra_length=0))

# An entry's record in the central directory; its name, extra field and comment follow it.
CENTRAL_RECORD = Record(b"PK\x01\x02", [
    ("version_made", "H"), ("version_needed", "H"), ("flags", "H"), ("method", "H"),
    ("dos_time", "H"), ("dos_date", "H"), ("crc", "I"), ("compressed_size", "I"),
    ("size", "I"), ("name_length", "H"), ("extra_length", "H"), ("comment_length", "H"),
    ("disk", "H"), ("internal_attributes", "H"), ("external_attributes", "I"),
    ("local_offset", "I"),
], defaults=dict(version_made=20, version_needed=20, flags=0, method=0, extra_length=0,
                 comment_length=0, disk=0, internal_attributes=0, external_attributes=0))

# The data descriptor after an entry's data when bit 3 defers its CRC-32 and sizes (the form
# with the signature, which every writer we test against puts there).
DATA_DESCRIPTOR = Record(b"PK\x07\x08", [
    ("crc", "I"), ("compressed_size", "I"), ("size", "I"),
])

# The end record, last in the archive but for its comment, which follows it.
END_RECORD = Record(b"PK\x05\x06", [
    ("disk", "H"), ("directory_disk", "H"), ("disk_entries", "H"), ("entries", "H"),
    ("directory_size", "I"), ("directory_offset", "I"), ("comment_length", "H"),
], defaults=dict(disk=0, directory_disk=0, comment_length=0))

# The ZIP64 end record, which holds the counts and offsets too large for the end record.
ZIP64_END_RECORD = Record(b"PK\x06\x06", [
    ("record_size", "Q"), ("version_made", "H"), ("version_needed", "H"), ("disk", "I"),
    ("directory_disk", "I"), ("disk_entries", "Q"), ("entries", "Q"),
    ("directory_size", "Q"), ("directory_offset", "Q"),
], defaults=dict(record_size=44, version_made=45, version_needed=45, disk=0,
                 directory_disk=0))

# The locator right in front of the end record that says where the ZIP64 end record lies.
ZIP64_LOCATOR = Record(b"PK\x06\x07", [
    ("end_disk", "I"), ("end_offset", "Q"), ("disks", "I"),
], defaults=dict(end_disk=0, disks=1))

# The head of each field of an extra block; the field's body follows it.
EXTRA_HEADER = Record(b"", [("tag", "H"), ("size", "H")])

# A 32-bit field whose value lives in the entry's ZIP64 extra field instead.
DEFERRED = 0xFFFFFFFF


def offsets(data, record):
    """Where each copy of the record's signature starts in `data`, in order."""
    found, at = [], data.find(record.signature)
    while at >= 0:
        found.append(at)
        at = data.find(record.signature, at + 1)
    return found


def central_extra_at(data, at):
    """Where the extra field of the central record at `at` starts."""
    return at + CENTRAL_RECORD.size + CENTRAL_RECORD.read(data, at, "name_length")


def next_central(data, at):
    """Where the central record after the one at `at` starts."""
    return (central_extra_at(data, at) + CENTRAL_RECORD.read(data, at, "extra_length") +
            CENTRAL_RECORD.read(data, at, "comment_length"))


def local_data_at(data, at):
    """Where the data of the entry whose local header is at `at` starts."""
    return (at + LOCAL_HEADER.size + LOCAL_HEADER.read(data, at, "name_length") +
            LOCAL_HEADER.read(data, at, "extra_length"))


def zip64_values(data, at):
    """(position in `data`, value) of each 64-bit value of the central record at `at`, in the
    order the ZIP64 field holds them: one for each of size, compressed size and local offset
    that is DEFERRED. The ZIP64 field must come first in the extra block, as zipfile puts it."""
    deferred = [name for name in ("size", "compressed_size", "local_offset")
                if CENTRAL_RECORD.read(data, at, name) == DEFERRED]
    if not deferred:
        return []
    extra = central_extra_at(data, at)
    assert EXTRA_HEADER.read(data, extra, "tag") == 0x0001, "the ZIP64 field comes first"
    first = extra + EXTRA_HEADER.size
    return [(first + 8 * i, struct.unpack_from("<Q", data, first + 8 * i)[0])
            for i in range(len(deferred))]


def write_zip64_value(data, position, value):
    """Sets the 64-bit value at `position`, one that zip64_values() found."""
    struct.pack_into("<Q", data, position, value)


def extra_field(tag, body):
    """One field of an extra block: its tag, the body's length, the body."""
    return struct.pack("<HH", tag, len(body)) + body


def zip64_field(*values):
    """The ZIP64 extra field (0x0001): the 64-bit values of the fields set to DEFERRED, in the
    order size, compressed size, local offset, disk."""
    return extra_field(0x0001, struct.pack(f"<{len(values)}Q", *values))


def timestamp_field(mtime):
    """The extended timestamp (0x5455, "UT") with the modification time alone, as Info-ZIP
    writes it into the central directory."""
    return extra_field(0x5455, struct.pack("<BI", 1, mtime))


def unicode_path_field(raw_name, text):
    """The Info-ZIP Unicode Path field (0x7075, "up"): version 1, the CRC-32 of the stored name
    bytes it stands for, then the name in UTF-8."""
    return extra_field(0x7075, struct.pack("<BI", 1, zlib.crc32(raw_name)) + text.encode())


def ntfs_field(mtime, atime=0, ctime=0):
    """The NTFS field (0x000a): 4 reserved bytes, then attribute 1 with the three times in
    100-ns ticks since 1601."""
    return extra_field(0x000A, bytes(4) + extra_field(1, struct.pack("<QQQ", mtime, atime,
                                                                        ctime)))


def old_unix_field(atime, mtime, uid=None, gid=None):
    """The old Info-ZIP Unix field (0x5855, "UX"): access and modification times, and in the
    local header also the owner's uid and gid."""
    body = struct.pack("<II", atime, mtime)
    if uid is not None:
        body += struct.pack("<HH", uid, gid)
    return extra_field(0x5855, body)
