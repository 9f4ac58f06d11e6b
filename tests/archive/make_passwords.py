#!/usr/bin/env python3
"""Makes the password-protected archives of the password tests with 7-Zip, Info-ZIP's zip and
bsdtar, and the broken ones made from them, and says in OUT/cases.json what each holds.

usage: make_passwords.py OUT
       make_passwords.py --wrong ARCHIVE PASSWORD
       make_passwords.py --passes ARCHIVE HEX

--passes prints "passes" or "fails": whether the password whose UTF-8 bytes are HEX passes the
check byte or the AES verifier of the archive's first encrypted entry. --wrong prints a password
other than PASSWORD that fails that check: a test's wrong password that never draws the 1 in 256
that passes.

OUT/tree/ holds the files packed: doc.txt (text that deflates), empty.txt, noise.bin (random,
stored by the tools that store), d/ with d/in.txt (3 bytes: bsdtar writes AE-2 below 20 bytes and
AE-1 above) and big.bin (over 4 MiB, so that the reader streams it).

cases.json:
  archives  [{archive, password, wrong_password, entries}]: archives that extract with
            `password`; `wrong_password` fails the first encrypted entry's check byte or AES
            verifier (checked here, so that no run draws the 1 in 256 that passes); `entries` are
            encrypted_headers.py's facts with `source`, the file of tree/ it holds (null for a
            folder).
  faults    [{archive, password, code, entry, why}]: one-entry archives and the record their
            entry must get with that password.
  search    what finding the colliding passwords took.
  pages     [{archive, password, encoding, extracts, why}]: bsdtar archives of pages/ whose
            password's bytes are those of `password` in a code page, as older Windows tools
            derived keys; with `password` (UTF-8) and `encoding` (null: none asked), the archive
            `extracts`, or fails at its first entry (454).

The colliding passwords are wrong ones that pass the first check: for ZipCrypto the last byte of
the decrypted 12-byte header equals the CRC's high byte (or the DOS time's when bit 3 is set);
for AES the 2-byte verifier that PBKDF2 derives from the entry's own salt matches. The search
for AES runs about 65,536 derivations, in a few processes; it runs once per build tree.
"""
import hashlib
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import encrypted_headers  # noqa: E402
import zip_records as zr  # noqa: E402

PASSWORD = "pass"
CYRILLIC = "пароль"
FILES = ["doc.txt", "empty.txt", "d", "noise.bin", "big.bin"]
SEVEN = ["7z", "a", "-tzip", "-bd", "-bso0", "-bsp0"]


def bsdtar(options, password=PASSWORD):
    return ["bsdtar", "--format", "zip", "--options", options, "--passphrase", password, "-cf"]


# (archive, password, commands; "{out}" is the archive's path, the tree is the working folder)
ARCHIVES = [
    ("7z_aes256.zip", PASSWORD, [SEVEN + ["-ppass", "-mem=AES256", "{out}"] + FILES]),
    ("7z_aes192.zip", PASSWORD, [SEVEN + ["-ppass", "-mem=AES192", "{out}"] + FILES]),
    ("7z_aes128.zip", PASSWORD, [SEVEN + ["-ppass", "-mem=AES128", "{out}"] + FILES]),
    ("7z_aes256_stored.zip", PASSWORD,
     [SEVEN + ["-ppass", "-mem=AES256", "-mx=0", "{out}"] + FILES]),
    ("7z_aes128_copy.zip", PASSWORD,
     [SEVEN + ["-ppass", "-mem=AES128", "-mm=Copy", "{out}"] + FILES]),
    ("7z_zipcrypto.zip", PASSWORD, [SEVEN + ["-ppass", "-mem=ZipCrypto", "{out}"] + FILES]),
    ("7z_zipcrypto_stored.zip", PASSWORD,
     [SEVEN + ["-ppass", "-mem=ZipCrypto", "-mx=0", "{out}"] + FILES]),
    # Plain folder and empty file first, encrypted files added by a second command.
    ("7z_mixed.zip", PASSWORD,
     [SEVEN + ["{out}", "empty.txt", "d"],
      SEVEN + ["-ppass", "-mem=AES256", "{out}", "doc.txt", "noise.bin"]]),
    # Info-ZIP sets bit 3 and writes a data descriptor for every encrypted entry.
    ("zip_P.zip", PASSWORD, [["zip", "-q", "-r", "-P", PASSWORD, "{out}"] + FILES]),
    ("zip_P_stored.zip", PASSWORD, [["zip", "-q", "-r", "-0", "-P", PASSWORD, "{out}"] + FILES]),
    # Written to a pipe, and read from one (the entry is named "-").
    ("zip_P_stdout.zip", PASSWORD,
     [["sh", "-c", "zip -q -P pass - doc.txt empty.txt noise.bin big.bin > \"$0\"", "{out}"]]),
    ("zip_P_stdin.zip", PASSWORD, [["sh", "-c", "zip -q -P pass \"$0\" - < doc.txt", "{out}"]]),
    # The first encrypted entry is empty: its 12-byte header is all there is to check.
    ("zip_P_empty_first.zip", PASSWORD,
     [["zip", "-q", "-P", PASSWORD, "{out}", "empty.txt", "doc.txt"]]),
    ("zip_mixed.zip", PASSWORD,
     [["zip", "-q", "{out}", "empty.txt", "d", "d/in.txt"],
      ["zip", "-q", "-P", PASSWORD, "{out}", "doc.txt", "noise.bin"]]),
    # bsdtar leaves empty files plain and writes AE-1 for files of 20 bytes and more.
    ("bsdtar_aes256.zip", PASSWORD, [bsdtar("zip:encryption=aes256") + ["{out}"] + FILES]),
    ("bsdtar_aes128.zip", PASSWORD, [bsdtar("zip:encryption=aes128") + ["{out}"] + FILES]),
    ("bsdtar_aes256_stored.zip", PASSWORD,
     [bsdtar("zip:compression=store,zip:encryption=aes256") + ["{out}"] + FILES]),
    ("bsdtar_zipcrypt.zip", PASSWORD, [bsdtar("zip:encryption=zipcrypt") + ["{out}"] + FILES]),
    # The password's UTF-8 bytes as given (7-Zip refuses to write a non-ASCII password).
    ("bsdtar_aes256_cyrillic.zip", CYRILLIC,
     [bsdtar("zip:encryption=aes256", CYRILLIC) + ["{out}", "doc.txt", "d"]]),
    ("bsdtar_zipcrypt_cyrillic.zip", CYRILLIC,
     [bsdtar("zip:encryption=zipcrypt", CYRILLIC) + ["{out}", "doc.txt", "d"]]),
    ("zip_P_cyrillic.zip", CYRILLIC,
     [["zip", "-q", "-r", "-P", CYRILLIC, "{out}", "doc.txt", "d"]]),
]

# Files with Cyrillic names, packed with their names and the password in a code page.
PAGE_FILES = {"Отчёт за декабрь.txt": b"report\n" * 300, "Счета/январь.txt": b"invoices\n" * 5}
PAGE_PASSWORD = "Пароль-2026"

# (archive, bsdtar's options, page of the password's bytes, [(encoding asked, extracts, why)])
PAGE_ARCHIVES = [
    ("bsdtar_aes256_cp866.zip", "zip:hdrcharset=CP866,zip:encryption=aes256", "cp866",
     [(None, True, "names in CP866 (chosen), the password's CP866 bytes tried after UTF-8"),
      ("cp866", True, "names in CP866 as asked"),
      ("cp1251", False, "names read in CP1251, whose bytes of the password are others")]),
    ("bsdtar_aes256_cp1251.zip", "zip:hdrcharset=CP1251,zip:encryption=aes256", "cp1251",
     [(None, True, "names in CP1251 (chosen)")]),
    ("bsdtar_zipcrypt_cp866.zip", "zip:hdrcharset=CP866,zip:encryption=zipcrypt", "cp866",
     [(None, False, "the traditional cipher's check byte is too weak to try a second password")]),
    ("bsdtar_aes256_utf8_names.zip", "zip:hdrcharset=UTF-8,zip:encryption=aes256", "cp866",
     [(None, False, "UTF-8 names name no page"),
      ("cp866", False, "UTF-8 names are read as UTF-8 whatever the page asked")]),
]

# One-entry archives that the faults are made from.
SINGLES = [
    ("one_7z_aes128.zip", [SEVEN + ["-ppass", "-mem=AES128", "{out}", "doc.txt"]]),
    ("one_7z_aes256_big.zip", [SEVEN + ["-ppass", "-mem=AES256", "{out}", "big.bin"]]),
    ("one_7z_zipcrypto_stored.zip",
     [SEVEN + ["-ppass", "-mem=ZipCrypto", "-mx=0", "{out}", "doc.txt"]]),
    ("one_7z_zipcrypto_big.zip", [SEVEN + ["-ppass", "-mem=ZipCrypto", "-mx=0", "{out}",
                                            "big.bin"]]),
    ("one_zip_P.zip", [["zip", "-q", "-P", PASSWORD, "{out}", "doc.txt"]]),
    ("one_bsdtar_aes256.zip", [bsdtar("zip:encryption=aes256") + ["{out}", "doc.txt"]]),
]


def write_tree(tree):
    os.makedirs(os.path.join(tree, "d"))
    rng = random.Random(24)
    contents = {
        "doc.txt": "".join(f"{i} line of the report\n" for i in range(1, 2001)).encode(),
        "empty.txt": b"",
        "noise.bin": rng.randbytes(30000),
        "d/in.txt": b"in\n",
        # 100 KiB past the 4 MiB up to which entries are read whole.
        "big.bin": b"".join(b"%08d %s\n" % (i, rng.choice([b"alpha", b"beta", b"gamma"]))
                            for i in range(300000))[:4 * 1024 * 1024 + 100 * 1024],
    }
    for name, data in contents.items():
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    # One time for every file, so that the DOS time is the same in every run.
    for name in list(contents) + ["d"]:
        os.utime(os.path.join(tree, name), (1625399106, 1625399106))


def make(out, tree, name, commands):
    path = os.path.join(out, name)
    for command in commands:
        subprocess.run([part.replace("{out}", path) for part in command], cwd=tree, check=True)
    with open(path, "rb") as f:
        return bytearray(f.read())


# -- ZipCrypto's header, as the format defines the cipher -----------------------------------

CRC_TABLE = []
for _n in range(256):
    _c = _n
    for _ in range(8):
        _c = (_c >> 1) ^ 0xEDB88320 if _c & 1 else _c >> 1
    CRC_TABLE.append(_c)


def _crc_byte(crc, byte):
    return CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8)


def zipcrypto_header(password, header):
    """The 12 bytes of `header` decrypted with `password`."""
    k0, k1, k2 = 0x12345678, 0x23456789, 0x34567890

    def update(byte):
        nonlocal k0, k1, k2
        k0 = _crc_byte(k0, byte)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = _crc_byte(k2, k1 >> 24)

    for byte in password:
        update(byte)
    plain = bytearray()
    for byte in header:
        temp = (k2 | 2) & 0xFFFF
        plain.append(byte ^ (((temp * (temp ^ 1)) >> 8) & 0xFF))
        update(plain[-1])
    return bytes(plain)


def zipcrypto_check(data, entry):
    """The check byte the entry's header must end in: the DOS time's high byte when bit 3 is
    set (Info-ZIP, bsdtar), else the CRC's."""
    if entry["central"]["flags"] & 0x8:
        local_at = zr.CENTRAL_RECORD.read(data, entry["central_offset"], "local_offset")
        return zr.LOCAL_HEADER.read(data, local_at, "dos_time") >> 8
    return entry["central"]["crc"] >> 24


# -- WinZip AES's verifier ------------------------------------------------------------------

KEY_SIZES = {1: 16, 2: 24, 3: 32}


def aes_verifier(password, salt, strength):
    key = KEY_SIZES[strength]
    return hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key + 2)[2 * key:]


def passes_first_check(data, entry, password):
    at = entry["data_offset"]
    if entry["aes"]:
        strength = entry["aes"]["strength"]
        salt_size = encrypted_headers.SALT_SIZES[strength]
        salt, verifier = data[at:at + salt_size], data[at + salt_size:at + salt_size + 2]
        return aes_verifier(password, salt, strength) == verifier
    return zipcrypto_header(password, data[at:at + 12])[11] == zipcrypto_check(data, entry)


def _aes_candidates(task):
    salt, verifier, strength, start, count = task
    for i in range(start, start + count):
        candidate = b"collide%d" % i
        if aes_verifier(candidate, salt, strength) == verifier:
            return i
    return None


def colliding_password(data, entry):
    """A password other than the right one that passes the entry's first check, and the number
    of candidates tried."""
    at = entry["data_offset"]
    if not entry["aes"]:
        for i in range(100000):
            candidate = b"collide%d" % i
            if passes_first_check(data, entry, candidate):
                return candidate.decode(), i + 1
        raise RuntimeError("no colliding ZipCrypto password")
    strength = entry["aes"]["strength"]
    salt_size = encrypted_headers.SALT_SIZES[strength]
    salt, verifier = bytes(data[at:at + salt_size]), bytes(data[at + salt_size:at + salt_size + 2])
    chunk = 2048
    with multiprocessing.Pool(4) as pool:
        for batch in range(0, 64):  # 64 × 8192 candidates: missing all is beyond 1 in 10^3
            tasks = [(salt, verifier, strength, (batch * 4 + k) * chunk, chunk) for k in range(4)]
            for found in pool.map(_aes_candidates, tasks):
                if found is not None:
                    return "collide%d" % found, found + 1
    raise RuntimeError("no colliding AES password")


def first_encrypted(entries):
    return next(e for e in entries if e["encryption"])


def wrong_password(data, entries, right=PASSWORD):
    entry = first_encrypted(entries)
    for i in range(1000):
        candidate = "wrong%d" % i
        if candidate != right and not passes_first_check(data, entry, candidate.encode()):
            return candidate
    raise RuntimeError("every wrong password passes")


def facts(data, tree):
    found = encrypted_headers.entries(bytes(data))
    for entry in found:
        source = "doc.txt" if entry["name"] == "-" else entry["name"]
        entry["source"] = None if entry["folder"] else source
        assert entry["folder"] or os.path.isfile(os.path.join(tree, source)), entry["name"]
    return found


def flip(data, at):
    broken = bytearray(data)
    broken[at] ^= 0x01
    return broken


def set_crc(data, entry, crc):
    """The entry's CRC in its central record, and in its local header or, where bit 3 defers it,
    its data descriptor."""
    broken = bytearray(data)
    at = entry["central_offset"]
    zr.CENTRAL_RECORD.write(broken, at, "crc", crc)
    local_at = zr.CENTRAL_RECORD.read(broken, at, "local_offset")
    if not entry["central"]["flags"] & 0x8:
        zr.LOCAL_HEADER.write(broken, local_at, "crc", crc)
    elif entry["descriptor"]:
        zr.DATA_DESCRIPTOR.write(broken, entry["data_offset"] + entry["central"]["compressed_size"],
                                 "crc", crc)
    return broken


def main(out):
    shutil.rmtree(out, ignore_errors=True)
    tree = os.path.join(out, "tree")
    write_tree(tree)
    cases = dict(tree="tree", archives=[], faults=[], search={})

    for name, password, commands in ARCHIVES:
        data = make(out, tree, name, commands)
        entries = facts(data, tree)
        cases["archives"].append(dict(archive=name, password=password,
                                      wrong_password=wrong_password(data, entries),
                                      entries=entries))

    # AE-1 at 192 bits, which no tool here writes: 7-Zip's AE-2 entries with version 1 and
    # the real CRC. The CRC then counts, and the entries still read.
    data = bytearray(open(os.path.join(out, "7z_aes192.zip"), "rb").read())
    for entry in encrypted_headers.entries(bytes(data)):
        if not entry["aes"]:
            continue
        with open(os.path.join(tree, entry["name"]), "rb") as f:
            data = set_crc(data, entry, zlib.crc32(f.read()))
        for marker in (b"\x01\x99\x07\x00\x02\x00AE\x02",):
            at = data.find(marker)
            while at >= 0:
                data[at + 4] = 1
                at = data.find(marker, at + 1)
    with open(os.path.join(out, "7z_aes192_ae1.zip"), "wb") as f:
        f.write(data)
    entries = facts(data, tree)
    assert all(e["aes"]["version"] == 1 for e in entries if e["aes"])
    cases["archives"].append(dict(archive="7z_aes192_ae1.zip", password=PASSWORD,
                                  wrong_password=wrong_password(data, entries), entries=entries))

    # AE-2 with a CRC field that is not 0: the authentication code stands for the CRC, which
    # readers ignore.
    data = bytearray(open(os.path.join(out, "7z_aes256_stored.zip"), "rb").read())
    for entry in encrypted_headers.entries(bytes(data)):
        if entry["aes"]:
            data = set_crc(data, entry, 0x12345678)
    with open(os.path.join(out, "7z_aes256_ae2_junk_crc.zip"), "wb") as f:
        f.write(data)
    entries = facts(data, tree)
    cases["archives"].append(dict(archive="7z_aes256_ae2_junk_crc.zip", password=PASSWORD,
                                  wrong_password=wrong_password(data, entries), entries=entries))

    singles = {}
    for name, commands in SINGLES:
        data = make(out, tree, name, commands)
        singles[name] = (data, facts(data, tree)[0])

    def fault(archive, data, password, code, why):
        with open(os.path.join(out, archive), "wb") as f:
            f.write(data)
        entry = encrypted_headers.entries(bytes(data))[0]
        cases["faults"].append(dict(archive=archive, password=password, code=code,
                                    entry=entry["name"], why=why))

    for single, why in [("one_7z_zipcrypto_stored.zip", "ZipCrypto, check byte from the CRC"),
                        ("one_zip_P.zip", "ZipCrypto, check byte from the DOS time (bit 3)"),
                        ("one_7z_aes128.zip", "AES-128 AE-2, the verifier matches")]:
        data, entry = singles[single]
        started = time.monotonic()
        password, tries = colliding_password(data, entry)
        cases["search"][single] = dict(password=password, tries=tries,
                                       seconds=round(time.monotonic() - started, 2))
        assert password != PASSWORD
        fault("colliding_" + single[4:], data, password, 453,
              why + ": a wrong password that passes the first check")
        fault("wrong_" + single[4:], data, wrong_password(data, [entry]), 454,
              why + ": a wrong password")

    for single in ("one_7z_aes128.zip", "one_7z_aes256_big.zip"):
        data, entry = singles[single]
        size = entry["central"]["compressed_size"]
        salt = encrypted_headers.SALT_SIZES[entry["aes"]["strength"]]
        middle = entry["data_offset"] + salt + 2 + (size - salt - 12) // 2
        fault("tampered_data_" + single[4:], flip(data, middle), PASSWORD, 453,
              "one ciphertext byte flipped")
        fault("tampered_mac_" + single[4:], flip(data, entry["data_offset"] + size - 1),
              PASSWORD, 453, "one byte of the authentication code flipped")
    for single in ("one_7z_zipcrypto_stored.zip", "one_7z_zipcrypto_big.zip"):
        data, entry = singles[single]
        middle = entry["data_offset"] + 12 + (entry["central"]["compressed_size"] - 12) // 2
        fault("tampered_data_" + single[4:], flip(data, middle), PASSWORD, 453,
              "one ciphertext byte flipped, the CRC decides")
    # Encryptions no unit reads, refused as before whatever the password: an AES strength of 4,
    # and method 99 without the AES field (its tag changed in both headers).
    data, entry = singles["one_7z_aes128.zip"]
    fault("aes_strength4.zip", bytes(data).replace(b"\x01\x99\x07\x00\x02\x00AE\x01",
                                                   b"\x01\x99\x07\x00\x02\x00AE\x04"),
          PASSWORD, 452, "an AES strength of 4")
    fault("aes_no_field.zip", bytes(data).replace(b"\x01\x99\x07\x00\x02\x00AE",
                                                 b"\x02\x99\x07\x00\x02\x00AE"),
          PASSWORD, 452, "method 99 without the AES field")
    data, entry = singles["one_bsdtar_aes256.zip"]
    assert entry["aes"]["version"] == 1, "bsdtar writes AE-1 for a file of this size"
    fault("ae1_wrong_crc.zip", set_crc(data, entry, entry["central"]["crc"] ^ 1), PASSWORD, 453,
          "AE-1 with a CRC that the sound data does not have")

    pages = os.path.join(out, "pages")
    for name, data in PAGE_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(pages, name)), exist_ok=True)
        with open(os.path.join(pages, name), "wb") as f:
            f.write(data)
    cases["pages"] = []
    for archive, options, page, rows in PAGE_ARCHIVES:
        subprocess.run(["bsdtar", "--format", "zip", "--options", options, "--passphrase",
                        PAGE_PASSWORD.encode(page), "-cf", os.path.join(out, archive)]
                       + sorted(PAGE_FILES), cwd=pages, check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        for encoding, extracts, why in rows:
            cases["pages"].append(dict(archive=archive, password=PAGE_PASSWORD,
                                       encoding=encoding, extracts=extracts, why=why))

    with open(os.path.join(out, "cases.json"), "w") as f:
        json.dump(cases, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    if sys.argv[1] in ("--wrong", "--passes"):
        with open(sys.argv[2], "rb") as f:
            archive = f.read()
        entries = encrypted_headers.entries(archive)
        if sys.argv[1] == "--wrong":
            print(wrong_password(archive, entries, sys.argv[3]))
        else:
            password = bytes.fromhex(sys.argv[3])
            passes = passes_first_check(archive, first_encrypted(entries), password)
            print("passes" if passes else "fails")
    else:
        main(sys.argv[1])
