#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets in OUTDIR/<target>/.

usage: make_corpora.py OUTDIR

fuzz_unzip_archive gets archives written by the real tools (Info-ZIP zip, Python's zipfile,
bsdtar) from a small tree of files, and the hostile archives of
tests/reliability/make_reliability_archives.py without the three large ones. fuzz_entry_data gets
the same and the archives of small.txt of tests/archive/make_engine_damage.py (each entry's data
damaged in one way no header shows). fuzz_encrypted_entries gets archives with the password "pass"
from 7-Zip, Info-ZIP's zip and bsdtar. fuzz_unzip_threads gets fuzz_unzip_archive's. The other
targets get texts and records that reach each
branch of what they call.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "reliability"))
ENGINE_DAMAGE = os.path.join(HERE, "..", "tests", "archive", "make_engine_damage.py")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import make_reliability_archives  # noqa: E402
from zip_records import (extra_field, ntfs_field, old_unix_field,  # noqa: E402
                         timestamp_field, unicode_path_field)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def make_tree(root):
    os.makedirs(os.path.join(root, "sub", "deeper"))
    write(root, "a.txt", "alpha\n" * 20)
    write(root, "empty", b"")
    write(root, "b.bin", bytes(range(256)) * 4)
    write(os.path.join(root, "sub"), "c.txt", "gamma")
    write(os.path.join(root, "sub", "deeper"), "Пе.txt", "кириллица")


def archives(out):
    target = os.path.join(out, "fuzz_unzip_archive")
    os.makedirs(target, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        make_tree(tree)
        tools = [
            ("infozip_deflate.zip", ["zip", "-q", "-r", "-X"]),
            ("infozip_stored.zip", ["zip", "-q", "-r", "-X", "-0"]),
            ("infozip_nodirs.zip", ["zip", "-q", "-r", "-X", "-D"]),
            ("infozip_best.zip", ["zip", "-q", "-r", "-X", "-9"]),
        ]
        for name, command in tools:
            subprocess.run(command + [os.path.join(target, name), "."], cwd=tree, check=True)
        subprocess.run(["bsdtar", "--format", "zip", "-cf", os.path.join(target, "bsdtar.zip"),
                        "."], cwd=tree, check=True)
        subprocess.run(["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf",
                        os.path.join(target, "bsdtar_stored.zip"), "."], cwd=tree, check=True)
        for name, method in (("python_deflate.zip", zipfile.ZIP_DEFLATED),
                             ("python_stored.zip", zipfile.ZIP_STORED),
                             ("python_bzip2.zip", zipfile.ZIP_BZIP2)):
            with zipfile.ZipFile(os.path.join(target, name), "w", method) as z:
                for folder, _, files in os.walk(tree):
                    for file in sorted(files):
                        path = os.path.join(folder, file)
                        z.write(path, os.path.relpath(path, tree))
        with zipfile.ZipFile(os.path.join(target, "python_zip64.zip"), "w") as z:
            with z.open("forced.txt", "w", force_zip64=True) as entry:
                entry.write(b"zip64 records for a small entry")
        hostile = os.path.join(work, "hostile")
        subprocess.run([sys.executable, make_reliability_archives.__file__, hostile, "--small"],
                       check=True, stdout=subprocess.DEVNULL)
        for name in os.listdir(hostile):
            if name.endswith(".zip"):
                shutil.copy(os.path.join(hostile, name), os.path.join(target, "hostile_" + name))


def entry_data(out):
    target = os.path.join(out, "fuzz_entry_data")
    shutil.copytree(os.path.join(out, "fuzz_unzip_archive"), target)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, ENGINE_DAMAGE, work], check=True)
        for name in os.listdir(work):
            # The large entries and the zeros are megabytes, beyond what a fuzz input may hold.
            if name.endswith(".zip") and not name.startswith(("large_", "zeros_")):
                shutil.copy(os.path.join(work, name), os.path.join(target, "damage_" + name))


def encrypted_entries(out):
    """Archives with the password "pass" from each tool and each encryption it writes, one with
    plain and encrypted entries, one with another password (the check fails), and one whose
    authentication code is damaged."""
    target = os.path.join(out, "fuzz_encrypted_entries")
    os.makedirs(target, exist_ok=True)
    seven = ["7z", "a", "-tzip", "-bd", "-bso0", "-bsp0"]
    bsdtar = ["bsdtar", "--format", "zip", "--passphrase", "pass", "--options"]
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        make_tree(tree)
        made = [
            ("7z_aes256.zip", [seven + ["-ppass", "-mem=AES256", "{out}", "."]]),
            ("7z_aes128_stored.zip", [seven + ["-ppass", "-mem=AES128", "-mx=0", "{out}", "."]]),
            ("7z_aes192.zip", [seven + ["-ppass", "-mem=AES192", "{out}", "a.txt"]]),
            ("7z_zipcrypto.zip", [seven + ["-ppass", "-mem=ZipCrypto", "{out}", "."]]),
            ("7z_zipcrypto_stored.zip",
             [seven + ["-ppass", "-mem=ZipCrypto", "-mx=0", "{out}", "."]]),
            ("7z_mixed.zip", [seven + ["{out}", "empty", "sub"],
                              seven + ["-ppass", "-mem=AES256", "{out}", "a.txt", "b.bin"]]),
            ("7z_other_password.zip", [seven + ["-pother", "-mem=AES256", "{out}", "a.txt"]]),
            ("infozip.zip", [["zip", "-q", "-r", "-X", "-P", "pass", "{out}", "."]]),
            ("infozip_stored.zip", [["zip", "-q", "-r", "-X", "-0", "-P", "pass", "{out}", "."]]),
            ("bsdtar_aes256.zip", [bsdtar + ["zip:encryption=aes256", "-cf", "{out}", "."]]),
            ("bsdtar_aes128.zip", [bsdtar + ["zip:encryption=aes128", "-cf", "{out}", "."]]),
            ("bsdtar_zipcrypt.zip", [bsdtar + ["zip:encryption=zipcrypt", "-cf", "{out}", "."]]),
        ]
        for name, commands in made:
            path = os.path.join(target, name)
            for command in commands:
                subprocess.run([path if part == "{out}" else part for part in command], cwd=tree,
                               check=True)
        # The last byte of the first entry's authentication code: its data ends where the
        # central directory starts.
        with open(os.path.join(target, "7z_aes192.zip"), "rb") as f:
            data = bytearray(f.read())
        data[data.find(b"PK\x01\x02") - 1] ^= 0x01
        write(target, "7z_aes192_damaged_code.zip", bytes(data))


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def requests(out):
    target = os.path.join(out, "fuzz_requests")
    texts = [
        '{"PathFileZip":"o.zip","FilePaths":["a.txt","b.bin","e"],"Path":"x_"}',
        '{"PathFileZip":"s.zip","FilePaths":[],"Path":""}',
        '{"PathFileZip":"s.zip","FilePaths":["a.txt","a.txt",1,null,{},[]],"Path":"t"}',
        '{"PathFileZip":"o.zip","FilePaths":["sub","missing"],"Path":"sub"}',
        '{"PathFileZip":"","FilePaths":[""],"Path":"."}',
        '{"PathFileZip":"a.txt","FilePaths":["b.bin"],"Path":"q"}',
        '{"pathfilezip":"o.zip","FilePaths":"a.txt"}',
        '{"PathFileZip":"\\u0041.zip","FilePaths":["\\u0061.txt"],"Path":"\\u00e9"}',
        '{"PathFileZip":"o\\u0000.zip","FilePaths":["a.txt"],"Path":"z"}',
        '{"PathFileZip":"\ud83d\ude00.zip","FilePaths":["a.txt"],"Path":"\u041f"}',
        '[1,2,3]', '"text"', 'null', '', '{', '{"a":1} x', '{/*c*/}',
    ]
    for number, text in enumerate(texts):
        write(target, f"request{number:02d}", utf16(text))
    write(target, "lone_surrogate", utf16('{"PathFileZip":"\ud800.zip","FilePaths":[]}'))


def records(out):
    target = os.path.join(out, "fuzz_host_values")
    def record(code, value, length, units=""):
        return struct.pack("<H", code) + value + struct.pack("<I", length) + utf16(units)
    seeds = {
        "empty": record(0, bytes(8), 0),
        "int": record(3, struct.pack("<q", -1), 0),
        "int_codes": record(14, struct.pack("<q", 7), 0),
        "double": record(5, struct.pack("<d", -2.9), 0),
        "double_big": record(4, struct.pack("<d", 1e300), 0),
        "double_nan": record(5, struct.pack("<d", float("nan")), 0),
        "bool": record(11, struct.pack("<q", 1), 0),
        "u32": record(16, struct.pack("<q", 0xFFFFFFFF), 0),
        "i64": record(18, struct.pack("<q", -5), 0),
        "text": record(22, bytes(8), 5, "hello"),
        "text_zero": record(22, bytes(8), 5, "he\0lo"),
        "text_cyrillic": record(22, bytes(8), 3, "Пе!"),
        "refused": bytes([0xFF]) + record(22, bytes(8), 3, "abc")[1:],
    }
    for name, data in seeds.items():
        write(target, name, data)


def calls(out):
    target = os.path.join(out, "fuzz_component_calls")
    def call(method, flags=0, language=0, probe="", params=()):
        data = bytes([method & 0xFF, flags, language & 0xFF, len(probe)]) + utf16(probe)
        for kind, payload in params:
            data += bytes(64) + bytes([kind])
            if kind != 0:
                units = utf16(payload)
                data += struct.pack("<H", len(units) // 2) + units
        return data + bytes(64)
    seeds = {
        "version": call(0, probe="GetVersion"),
        "version_refused": call(0, flags=1),
        "description": call(1, language=1, probe="ПолучитьОписание", params=[(0, "")] * 7),
        "last_error": call(2, params=[(1, "")]),
        "zip": call(3, params=[(1, '{"PathFileZip":"o.zip","FilePaths":["a.txt"]}')]),
        "zip_bool": call(3, params=[(0, "")]),
        "unzip": call(4, probe="MakeUnZip", params=[(1, '{"PathFileZip":"o.zip","Path":"x"}')]),
        "out_of_range": call(5, language=2),
        "negative": call(-1, language=-1),
    }
    for name, data in seeds.items():
        write(target, name, data)


def texts(out):
    target = os.path.join(out, "fuzz_text")
    seeds = {
        "base64": "YWJj", "base64_pad": "YWI=", "base64_stop": "YW Jj", "base64_mid": "YWJj=YWJj",
        "hrs": "a(009)b", "hrs_group": "(065066)", "hrs_open": "(065", "hrs_bad": "(06)",
        "hrs_nested": "((065))", "cyrillic": "Пе", "emoji": "\U0001F600",
    }
    for name, text in seeds.items():
        write(target, name, text)
    write(target, "invalid_utf8", b"\x80a\xe2\x82b\xf4\x90\x80\x80\xc0\xaf\xed\xa0\x80")
    write(target, "wide_units", struct.pack("<6I", 0x41, 0xD83D, 0xDE00, 0x110000, 0xDC00, 0x44F))


def deflate_chunks(out):
    # The first four bytes: level, mode (0 as is, 1 random, 2 text-like, 3 repeats) and chunk
    # bits, chunk size, piece size; the rest is the data. Raw streams by zlib and real files
    # from the tree give the walker's own check valid streams to start from.
    target = os.path.join(out, "fuzz_deflate_chunks")
    text = ("alpha beta gamma delta " * 40 + "Пе кириллица\n" * 20).encode("utf-8")
    seeds = {
        "empty_level6": bytes([5, 0, 0, 0]),
        "text_level1": bytes([0, 4 * 3, 40, 8]) + text,
        "text_level12_tiny_chunks": bytes([11, 4 * 1, 1, 0]) + text,
        "random_level6": bytes([5, 4 * 7 + 1, 200, 20]) + text[:300],
        "textlike_level9": bytes([8, 4 * 5 + 2, 90, 3]) + text,
        "repeats_level6": bytes([5, 4 * 9 + 3, 255, 255]) + text[:200],
        "bytes_level3": bytes([2, 4 * 2, 17, 1]) + bytes(range(256)) * 8,
    }
    for level in (1, 6, 9):
        z = zlib.compressobj(level, zlib.DEFLATED, -15)
        seeds[f"zlib_stream_{level}"] = bytes([5, 0, 30, 2]) + z.compress(text) + z.flush()
    for name, data in seeds.items():
        write(target, name, data)


def entry_names(out):
    """Header parts for fuzz_entry_names: page, flags, host, name length, name, extra block."""
    target = os.path.join(out, "fuzz_entry_names")
    def seed(page, flags, host, name, extra=b""):
        return struct.pack("<BHBB", page, flags, host, len(name)) + name + extra
    reports = "Отчёты".encode("cp866")
    upath = unicode_path_field(reports, "Отчёты")
    stamp = timestamp_field(1614834367)
    dos = struct.pack("<HH", (41 << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 3)
    seeds = {
        "cp866": seed(2, 0, 0, reports),
        "cp866_upath": seed(0, 0, 0, reports, stamp + upath),
        "cp866_upath_bad_crc": seed(0, 0, 0, reports, upath[:5] + b"\0" + upath[6:]),
        "cp1251_fat_backslash": seed(0, 0, 0, "Отчёты\\a".encode("cp1251")),
        "cp437_unix": seed(5, 0, 3, "Résumé\\x".encode("cp437")),
        "utf8_flag": seed(1, 0x800, 11, "..\\Отчёт".encode()),
        "drive": seed(0, 0, 14, b"C:\\x", extra_field(0x0001, b"")),
        "dos_date": seed(0, 0, 3, dos, stamp),
        "damaged_extra": seed(0, 0, 0, reports, stamp[:3] + upath),
        "fat_backslash_in_folder": seed(0, 0, 0, b"dir/a\\b"),
        "ntfs_times": seed(0, 0, 11, dos, ntfs_field(132593079675000000)),
        "old_unix_times": seed(0, 0, 3, dos, old_unix_field(1, 1614834367)),
        # Pages 16-19 of the target's table: CP932, CP936, CP949, CP950.
        "cp932_katakana_backslash": seed(16, 0, 0, "表\\ﾃｽﾄ".encode("cp932")),
        "cp936_folder": seed(17, 0, 0, "图片/照片.jpg".encode("cp936")),
        "cp949_lone_lead": seed(18, 0, 0, "사진".encode("cp949") + b"\xb0"),
        "cp950_bad_pair": seed(19, 0, 11, b"\xa1\x30" + "照片".encode("cp950")),
    }
    for name, data in seeds.items():
        write(target, name, data)


def pack_round_trip(out):
    """Files for fuzz_pack_round_trip: level + 1, then per file a kind (0 as given, 1 repeated,
    2 noise, 3 noise then text, 4 text then noise), its size in units of 41 bytes (16 bits) and
    up to 64 bytes that grow it."""
    target = os.path.join(out, "fuzz_pack_round_trip")
    os.makedirs(target, exist_ok=True)
    text = "Отчёт за день: строка журнала 42\n".encode("utf-8")[:64]

    def file(kind, size):
        units = size // 41
        return bytes([kind, units & 0xff, units >> 8]) + text

    seeds = {
        "text_default": bytes([0]) + file(1, 5000),
        "noise_level6": bytes([7]) + file(2, 100_000),
        "mixed_level1": bytes([2]) + file(3, 1_500_000) + file(4, 1_500_000),
        "stored_level0": bytes([1]) + file(1, 3000) + file(2, 70_000),
        "empty_and_tiny_level9": bytes([10]) + file(0, 0) + file(0, 41) + file(2, 2_000_000),
    }
    for name, data in seeds.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    archives(out)
    entry_data(out)
    encrypted_entries(out)
    shutil.copytree(os.path.join(out, "fuzz_unzip_archive"), os.path.join(out, "fuzz_unzip_threads"))
    requests(out)
    records(out)
    calls(out)
    texts(out)
    deflate_chunks(out)
    entry_names(out)
    pack_round_trip(out)


if __name__ == "__main__":
    main()
