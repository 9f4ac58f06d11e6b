#!/usr/bin/env python3
"""Writes the benchmark data sets, the same bytes on every machine for the same options.

  small  many small text files (default 5,000 of 1 to 16 KiB, about 44 MB)
  mixed  fewer larger files, every other one text, the rest random bytes (default 200 files,
         318 MB in all)
  big    one log file (default 1 GiB); only when asked for, since it takes a while and the disk
  media  a phone's media folder (default 200 files of 100 KiB to 5 MiB, about 330 MB): JPEG
         photos (cjpeg), PNG screenshots, archives (.zip, .gz, .xz, .7z from Info-ZIP zip,
         gzip, xz and 7-Zip over log text) and video-like files (a small box header before an
         incompressible stream); only when asked for. Almost nothing in it deflates by more
         than a few percent, as in a real one
  listing  one archive written by Python's zipfile, OUT/listing.zip, of many tiny entries
         (default 200,000, folders included) under names a project tree would have, a few of
         them Cyrillic; only when asked for. It is what ListZip is measured on: the entries'
         bytes hardly matter, their number and their names do

Each set goes to OUT/<set>/ as files named e<number>.<ext>, with a file list OUT/<set>.list (one
path per line, relative to OUT) and a stamp OUT/<set>.stamp holding the options it was made with;
a set whose stamp matches is left as it is.

The media set's files are made by Debian's tools (scripts/setup-deps.sh --bench); each file has
a random generator of its own, and the tools run on one thread in UTC with fixed times and modes,
so the bytes depend only on the options and the tools' versions.

The archive set goes to OUT/<set>.zip beside its stamp; it is written under a temporary name
and renamed, so a stopped run leaves no half archive behind.

  bench/gen_datasets.py [--out DIR] [--sets small,mixed,big,media,listing] [size options]
"""

import argparse
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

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


# The media set. Every maker takes its own generator and a target size; sizes land near the
# target, not on it, as the tools decide the last bytes. Only plain arithmetic decides sizes, so
# that another machine's C library cannot move them.
MEDIA_TOOLS = ("cjpeg", "zip", "gzip", "xz", "7z")
# A fixed moment for the files the archivers read (2024-05-17 10:20:30 UTC): they store it.
MEDIA_MTIME = 1715941230


def run_tool(argv, data=None, cwd=None):
    env = dict(os.environ, TZ="UTC", LC_ALL="C")
    done = subprocess.run(argv, input=data, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: {done.stderr.decode(errors='replace')[-400:]}")
    return done.stdout


def gradient_rows(rng, width, height, noise):
    """Rows of RGB pixels as a camera sees a scene: bands of smooth horizontal colour ramps,
    each lightening down its height, with sensor noise of `noise` levels on every byte. The
    noise is what keeps a JPEG of it from deflating by more than a few percent."""
    top = 255 - noise
    noise_table = bytes(i * (noise + 1) // 256 for i in range(256))
    rows = []
    while len(rows) < height:
        band = min(rng.randrange(height // 8 + 1, height // 2 + 2), height - len(rows))
        stops = [[rng.randrange(256) * top // 255 for _ in range(3)] for _ in range(5)]
        ramp = bytearray(3 * width)
        for x in range(width):
            t = x * 4 / width
            i = int(t)
            a, b = stops[i], stops[min(i + 1, 4)]
            for c in range(3):
                ramp[3 * x + c] = int(a[c] + (b[c] - a[c]) * (t - i))
        ramp = bytes(ramp)
        for j in range(band):
            shift = 20 * j // band - 10
            rows.append(ramp.translate(bytes(max(0, min(top, v + shift)) for v in range(256))))
    # Adding the noise as two big integers: no byte carries, as no sum passes 255.
    base = b"".join(rows)
    noisy = int.from_bytes(base, "big") + int.from_bytes(
        rng.randbytes(len(base)).translate(noise_table), "big")
    pixels = noisy.to_bytes(len(base), "big")
    stride = 3 * width
    return [pixels[y * stride:(y + 1) * stride] for y in range(height)]


def media_photo(rng, target):
    """A camera's JPEG: cjpeg at quality 90 with its standard Huffman tables, as phones
    write them, on a noisy picture sized so that the file comes near `target`."""
    noise = rng.randint(10, 28)
    pixels = target / (0.015 + 0.0096 * noise)  # bytes per pixel of cjpeg -quality 90 on it
    long_side = max(64, (math.isqrt(int(pixels * 4 / 3)) + 8) // 16 * 16)
    short_side = max(48, round(long_side * 3 / 4 / 16) * 16)
    width, height = (long_side, short_side) if rng.random() < 0.7 else (short_side, long_side)
    ppm = b"P6\n%d %d\n255\n" % (width, height) + b"".join(
        gradient_rows(rng, width, height, noise))
    # The integer DCT, cjpeg's default, gives the same bytes with or without the CPU's SIMD.
    return run_tool(["cjpeg", "-quality", "90", "-dct", "int"], ppm)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data))


def media_screenshot(rng, target):
    """A phone's screenshot as PNG: panels of flat colour, lines of text in a made-up font,
    and pictures (noisy, as photos are) filling as much of the screen as brings the file near
    `target`. Written with zlib at level 6, as image encoders default to, in 8 KiB IDAT
    chunks, every row unfiltered."""
    width, height = rng.choice(((720, 1600), (1080, 1920), (1080, 2400), (1440, 3200)))
    ink = bytes((rng.randrange(20, 70),) * 3)
    glyphs = []
    for _ in range(48):
        glyphs.append([bytes(rng.choices((0, 1), (7, 3), k=9)) for _ in range(14)])
    # Pictures deflate to about two thirds of their bytes; the rest of a screen nearly vanishes.
    picture_rows = min(int(height * 0.85), int(target / (width * 3 * 0.62)))
    rows = []
    while len(rows) < height:
        left = height - len(rows)
        background = bytes(rng.choice(((250, 250, 250), (242, 242, 247), (33, 33, 36),
                                       (255, 255, 255))))
        blank = background * width
        kind = rng.random()
        if picture_rows > 0 and kind < 0.4:
            band = min(left, picture_rows, rng.randrange(120, 900))
            picture_rows -= band
            margin = rng.randrange(0, 48)
            inner = gradient_rows(rng, width - 2 * margin, band, rng.randint(8, 20))
            rows += [background * margin + row + background * margin for row in inner]
        elif kind < 0.75:  # a few lines of text
            pixel = {0: background, 1: ink}
            for _ in range(rng.randrange(1, 6)):
                line = [rng.randrange(48) if rng.random() < 0.85 else None
                        for _ in range((width - 64) // 10)]
                for r in range(14):
                    cells = b"".join(
                        b"".join(pixel[bit] for bit in glyphs[g][r]) + background
                        if g is not None else background * 10 for g in line)
                    rows.append(background * 32 + cells + background * (width - 32 -
                                                                         len(cells) // 3))
                rows += [blank] * 10
        else:  # a bar, a button, a gap
            rows += [blank] * rng.randrange(8, 60)
            rows += [bytes(rng.randrange(256) for _ in range(3)) * width] * rng.randrange(2, 120)
    raw = b"".join(b"\0" + row for row in rows[:height])
    idat = zlib.compress(raw, 6)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + b"".join(png_chunk(b"IDAT", idat[i:i + 8192]) for i in range(0, len(idat), 8192))
            + png_chunk(b"IEND", b""))


def media_video(rng, target):
    """A video-like file: a type box, a movie box whose table of frame sizes is the only
    structure, then the frames: bytes no compressor shrinks, as coded video is."""
    frames = max(1, target // 40_000)
    sizes = [rng.randrange(8_000, 72_000) for _ in range(frames)]
    ftyp = b"ftyp" + b"isom" + struct.pack(">I", 512) + b"isomiso2avc1mp41"
    table = b"stsz" + struct.pack(">III", 0, 0, frames) + b"".join(
        struct.pack(">I", s) for s in sizes)
    header = struct.pack(">I", 100_000 + frames * 1001)  # time scale and duration
    moov = b"moov" + struct.pack(">I", 8 + len(header)) + b"mvhd" + header + struct.pack(
        ">I", 4 + len(table)) + table
    boxes = struct.pack(">I", 4 + len(ftyp)) + ftyp + struct.pack(">I", 4 + len(moov)) + moov
    stream = max(0, target - len(boxes) - 8)
    return boxes + struct.pack(">I", 8 + stream) + b"mdat" + rng.randbytes(stream)


def media_archive(rng, target, ext):
    """An archive of log text as a phone downloads one, made by the tool of its kind on one
    thread; its input is sized by the tool's ratio on this text to come near `target`."""
    ratio = 0.22 if ext in ("xz", "7z") else 0.29
    with tempfile.TemporaryDirectory() as work:
        names = []
        left = int(target / ratio)
        clock = [rng.randrange(1 << 40)]
        single = ext in ("gz", "xz")  # these compress one file
        while left > 0:
            size = left if single else min(left, rng.randrange(20_000, 2_000_000))
            name = f"log{len(names):02d}.txt"
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(text_bytes(rng, size, clock))
            os.chmod(path, 0o644)
            os.utime(path, (MEDIA_MTIME, MEDIA_MTIME))
            names.append(name)
            left -= size
        if ext == "gz":  # -n leaves out the name and the time
            return run_tool(["gzip", "-n", "-6", "-c", names[0]], cwd=work)
        if ext == "xz":
            return run_tool(["xz", "-6", "-T1", "-c", names[0]], cwd=work)
        out = os.path.join(work, "out." + ext)
        if ext == "zip":
            run_tool(["zip", "-q", "-X", "-6", out] + names, cwd=work)
        else:
            run_tool(["7z", "a", "-t7z", "-mx=5", "-mmt=1", "-bd", "-bso0", "-bsp0", out]
                     + names, cwd=work)
        with open(out, "rb") as f:
            return f.read()


def media_set(args):
    missing = [t for t in MEDIA_TOOLS if not shutil.which(t)]
    if missing:
        sys.exit(f"media: {', '.join(missing)} missing: scripts/setup-deps.sh --bench")
    rng = random.Random(5005)
    low, high = args.media_min, args.media_max
    width = len(str(args.media_count))
    archives = ("zip", "gz", "xz", "7z")
    files = []
    for i in range(args.media_count):
        # Photos most, then screenshots, archives and videos, each within a range of its own.
        kind = rng.choices(("jpg", "png", "archive", "mp4"), (45, 25, 18, 12))[0]
        span = {"jpg": (0.25, 0.8), "png": (0, 0.35), "archive": (0, 0.5), "mp4": (0.2, 1)}[kind]
        top = max(low, int(high * span[1]))
        bottom = max(low, int(high * span[0]))
        # Most files near the bottom of the range, a few near its top, in integers alone: a
        # power of floats may differ in its last bit from one C library to another.
        target = bottom + (top - bottom) * rng.randrange(1 << 30) ** 2 // (1 << 60)
        seed = rng.randrange(1 << 63)
        if kind == "archive":
            kind = archives[i % 4]
            make = lambda s=seed, t=target, e=kind: media_archive(random.Random(s), t, e)
        else:
            maker = {"jpg": media_photo, "png": media_screenshot, "mp4": media_video}[kind]
            make = lambda s=seed, t=target, m=maker: m(random.Random(s), t)
        files.append((f"e{i:0{width}d}.{kind}", make))
    return files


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
                        help="comma-separated: small, mixed, big, media, listing "
                        "(default small,mixed)")
    parser.add_argument("--small-count", type=int, default=5000)
    parser.add_argument("--small-min", type=int, default=1024)
    parser.add_argument("--small-max", type=int, default=16384)
    parser.add_argument("--mixed-count", type=int, default=200)
    parser.add_argument("--mixed-bytes", type=int, default=318_000_000)
    parser.add_argument("--big-bytes", type=int, default=1 << 30)
    parser.add_argument("--media-count", type=int, default=200)
    parser.add_argument("--media-min", type=int, default=100 << 10,
                        help="the smallest size a media file aims at")
    parser.add_argument("--media-max", type=int, default=5 << 20,
                        help="the largest size a media file aims at")
    parser.add_argument("--listing-count", type=int, default=200_000,
                        help="entries of the listing archive, folders included")
    args = parser.parse_args()
    sets = [s for s in args.sets.split(",") if s]
    makers = {
        "small": (small_set, ("small_count", "small_min", "small_max")),
        "mixed": (mixed_set, ("mixed_count", "mixed_bytes")),
        "big": (big_set, ("big_bytes",)),
        "media": (media_set, ("media_count", "media_min", "media_max")),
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
