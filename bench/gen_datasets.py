#!/usr/bin/env python3
"""Writes the benchmark data sets, the same bytes on every machine for the same options.

  small  many small text files (default 5,000 of 1 to 16 KiB, about 44 MB)
  mixed  fewer larger files, every other one text, the rest random bytes (default 200 files,
         318 MB in all)
  big    one log file (default 1 GiB); only when asked for, since it takes a while and the disk
  listing  one archive written by Python's zipfile, OUT/listing.zip, of many tiny entries
         (default 200,000, folders included) under names a project tree would have, a few of
         them Cyrillic; only when asked for. It is what ListZip is measured on: the entries'
         bytes hardly matter, their number and their names do

Each set goes to OUT/<set>/ as files named e<number>.<ext>, with a file list OUT/<set>.list (one
path per line, relative to OUT) and a stamp OUT/<set>.stamp holding the options it was made with;
a set whose stamp matches is left as it is.

The archive set goes to OUT/<set>.zip beside its stamp; it is written under a temporary name
and renamed, so a stopped run leaves no half archive behind.

  bench/gen_datasets.py [--out DIR] [--sets small,mixed,big,listing] [size options]
"""

import argparse
import json
import os
import random
import shutil
import sys
import zipfile

WORDS = (
    "request response session client server archive entry folder buffer stream deflate inflate "
    "record index offset length header footer status ready waiting closed opened failed retry "
    "timeout worker thread queue event handler config value option user device battery network "
    "signal storage memory cache disk page block chunk packet frame update install remove check "
    "alpha beta gamma delta north south east west red green blue yellow small large medium first "
    "last next previous begin end start stop pause resume connect disconnect send receive read "
    "write open close create delete rename move copy list find sort merge split join parse print"
).split()
LEVELS = ("INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "ERROR")
MODULES = ("net.Socket", "db.Pool", "ui.Screen", "io.Files", "app.Sync", "auth.Token", "zip.Pack")


def text_lines(rng, approx_bytes, clock):
    """Log-like lines: a time stamp that moves on, a level, a module and a few words and
    numbers. Compresses about as well as real logs and prose (3 to 5 times with deflate)."""
    out = []
    size = 0
    choices = rng.choices
    randrange = rng.randrange
    while size < approx_bytes:
        clock[0] += randrange(1, 2500)
        ms = clock[0]
        words = " ".join(choices(WORDS, k=randrange(3, 14)))
        line = "2024-%02d-%02d %02d:%02d:%02d.%03d %s [%s] %s id=%d n=%d\n" % (
            1 + ms // 2_592_000_000 % 12, 1 + ms // 86_400_000 % 28, ms // 3_600_000 % 24,
            ms // 60_000 % 60, ms // 1000 % 60, ms % 1000, choices(LEVELS)[0],
            choices(MODULES)[0], words, randrange(1 << 32), randrange(100000))
        out.append(line)
        size += len(line)
    return "".join(out).encode("ascii")


def text_bytes(rng, size, clock):
    data = text_lines(rng, size, clock)
    return data[:size]


def write_set(out, name, files, options):
    """files: a list of (file name, callable giving its bytes)."""
    folder = os.path.join(out, name)
    stamp_path = os.path.join(out, name + ".stamp")
    stamp = json.dumps(options, sort_keys=True)
    if os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
        print(f"{name}: up to date in {folder}")
        return
    if os.path.exists(stamp_path):
        os.remove(stamp_path)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    total = 0
    names = []
    for file_name, make in files:
        data = make()
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)
        total += len(data)
        names.append(f"{name}/{file_name}")
    with open(os.path.join(out, name + ".list"), "w") as f:
        f.write("\n".join(names) + "\n")
    with open(stamp_path, "w") as f:
        f.write(stamp)
    print(f"{name}: {len(names)} files, {total:,} bytes in {folder}")


def small_set(args):
    rng = random.Random(1001)
    clock = [0]
    sizes = [rng.randint(args.small_min, args.small_max) for _ in range(args.small_count)]
    width = len(str(args.small_count))
    return [(f"e{i:0{width}d}.txt", (lambda s=s: text_bytes(rng, s, clock)))
            for i, s in enumerate(sizes)]


def mixed_set(args):
    rng = random.Random(2002)
    clock = [0]
    # Sizes spread from a quarter to one and three quarters of the mean, scaled to the total.
    weights = [rng.uniform(0.25, 1.75) for _ in range(args.mixed_count)]
    scale = args.mixed_bytes / sum(weights)
    sizes = [int(w * scale) for w in weights]
    sizes[-1] += args.mixed_bytes - sum(sizes)
    width = len(str(args.mixed_count))
    files = []
    for i, s in enumerate(sizes):
        if i % 2 == 0:
            files.append((f"e{i:0{width}d}.log", (lambda s=s: text_bytes(rng, s, clock))))
        else:
            files.append((f"e{i:0{width}d}.bin", (lambda s=s: rng.randbytes(s))))
    return files


def big_set(args):
    rng = random.Random(3003)
    clock = [0]

    def make():
        parts = []
        left = args.big_bytes
        while left > 0:
            part = text_bytes(rng, min(left, 8 << 20), clock)
            parts.append(part)
            left -= len(part)
        return b"".join(parts)

    return [("e0.log", make)]


FOLDER_WORDS = (
    "src main test docs assets images icons fonts styles scripts config build lib vendor include "
    "core util net db ui io sync auth reports invoices orders clients archive backup logs export "
    "import templates locale migrations fixtures samples drafts 2023 2024 2025 q1 q2 q3 q4"
).split()
CYRILLIC_WORDS = ("Документы Отчёты Счета Договоры Акты Накладные Справочники Выгрузка Архив "
                  "Клиенты Поставщики Склад Касса Зарплата").split()
FILE_KINDS = (  # extension, stored as it is (already compressed) or deflated
    ("txt", False), ("json", False), ("xml", False), ("csv", False), ("cpp", False),
    ("h", False), ("py", False), ("md", False), ("log", False), ("html", False),
    ("png", True), ("jpg", True), ("pdf", True))


def write_archive(out, name, options, write):
    """Writes OUT/<name>.zip with write(zip file) unless its stamp matches `options`."""
    path = os.path.join(out, name + ".zip")
    stamp_path = os.path.join(out, name + ".stamp")
    stamp = json.dumps(options, sort_keys=True)
    if (os.path.exists(path) and os.path.exists(stamp_path)
            and open(stamp_path).read() == stamp):
        print(f"{name}: up to date in {path}")
        return
    if os.path.exists(stamp_path):
        os.remove(stamp_path)
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        count = write(archive)
    os.replace(partial, path)
    with open(stamp_path, "w") as f:
        f.write(stamp)
    print(f"{name}: {count} entries, {os.path.getsize(path):,} bytes in {path}")


def listing_archive(args):
    """A project tree: folders two to five levels deep, each listed before its files, which
    hold a line or two of text (some are empty). Every twentieth top folder is Cyrillic, which
    zipfile marks as UTF-8; the rest are ASCII and unmarked, as most archives' names are."""
    rng = random.Random(4004)

    def write(archive):
        count = 0
        folders_seen = set()
        moment = [2019, 1, 1, 8, 0, 0]

        def tick():
            # Dates that move on through the years, to the even second as DOS stores them.
            year, month, day, hour, minute, second = moment
            second += 2 * rng.randrange(1, 900)
            minute += second // 60
            hour += minute // 60
            day += hour // 24
            month += (day - 1) // 28
            year += (month - 1) // 12
            moment[:] = [year, (month - 1) % 12 + 1, (day - 1) % 28 + 1, hour % 24, minute % 60,
                         second % 60]
            return tuple(moment)

        top = 0
        while count < args.listing_count:
            top += 1
            words = CYRILLIC_WORDS if top % 20 == 0 else FOLDER_WORDS
            parts = [f"{rng.choice(words)}_{top:04d}"]
            for _ in range(rng.randrange(1, 5)):
                parts.append(rng.choice(FOLDER_WORDS if rng.random() < 0.8 else words))
            for depth in range(1, len(parts) + 1):
                folder = "/".join(parts[:depth]) + "/"
                if folder not in folders_seen and count < args.listing_count:
                    folders_seen.add(folder)
                    archive.writestr(zipfile.ZipInfo(folder, tick()), b"")
                    count += 1
            folder = "/".join(parts) + "/"
            for _ in range(rng.randrange(5, 120)):
                if count >= args.listing_count:
                    break
                ext, stored = rng.choice(FILE_KINDS)
                stem = "_".join(rng.choices(WORDS, k=rng.randrange(1, 4)))
                info = zipfile.ZipInfo(f"{folder}{stem}_{count}.{ext}", tick())
                info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
                text = " ".join(rng.choices(WORDS, k=rng.randrange(0, 30))).encode("ascii")
                archive.writestr(info, text)
                count += 1
        return count

    return write


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(here, "..", "docs", "bench-data"))
    parser.add_argument("--sets", default="small,mixed",
                        help="comma-separated: small, mixed, big, listing (default small,mixed)")
    parser.add_argument("--small-count", type=int, default=5000)
    parser.add_argument("--small-min", type=int, default=1024)
    parser.add_argument("--small-max", type=int, default=16384)
    parser.add_argument("--mixed-count", type=int, default=200)
    parser.add_argument("--mixed-bytes", type=int, default=318_000_000)
    parser.add_argument("--big-bytes", type=int, default=1 << 30)
    parser.add_argument("--listing-count", type=int, default=200_000,
                        help="entries of the listing archive, folders included")
    args = parser.parse_args()
    sets = [s for s in args.sets.split(",") if s]
    makers = {
        "small": (small_set, ("small_count", "small_min", "small_max")),
        "mixed": (mixed_set, ("mixed_count", "mixed_bytes")),
        "big": (big_set, ("big_bytes",)),
        "listing": (listing_archive, ("listing_count",)),
    }
    for name in sets:
        if name not in makers:
            sys.exit(f"unknown set {name!r}")
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    for name in sets:
        make, keys = makers[name]
        options = {k: getattr(args, k) for k in keys}
        options["version"] = 1
        if name == "listing":
            write_archive(out, name, options, make(args))
        else:
            write_set(out, name, make(args), options)


if __name__ == "__main__":
    main()
