#!/usr/bin/env python3
"""Packs and unpacks the benchmark data sets with the tools a user would pick instead of the
add-in, and with the add-in through our command-line host, and writes the figures into
docs/performance.md, between its markers "<!-- benchmarks -->" and "<!-- /benchmarks -->" (the
page's own text around them stays as it is), and the chart docs/benchmarks.png.

Every tool runs single-threaded on the same files, round-robin (the order turns each round), at
least five rounds; each figure is the median with the minimum and maximum. Wall time is taken
around the process, CPU time and peak resident memory come from /usr/bin/time -v. In the same
run, bench/archive_bench measures the limit of the same bytes (raw deflate and inflate in memory
with zlib, which the peers run, and with libdeflate, which the add-in runs; plain writes of the
files) and the add-in inside one process, so the ratios of the goals are figures of one sitting.

  scripts/setup-deps.sh --bench              # pigz, cjpeg and gnuplot besides the usual tools
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
  bench/compare.py [--sets small,mixed,big,media] [--works pack,unpack,listing] [--runs 5]
                   [--build build-bench] [--cpu N]

The unpackers all read one reference archive per set, written by Python's zipfile at level 6
(zlib's streams, as the peers write them), so they inflate the same streams. pigz packs a ZIP of
one entry only, so it runs on the big set alone (on every set of one file), and there counts
among the peers of the goals.

The media set (a phone's media folder: JPEG, PNG, archives, video-like files) is where a packer
that stores what does not deflate gains: its page shows every packer's archive size beside
Info-ZIP's at -6, and it is not set against the limit in process, which deflates every file.

The listing work sets ListZip (through velmora-host, which prints the listing) against Python's
zipfile.ZipFile(path).infolist() and json.dumps of the same fields per entry, written to standard
output, on the generator's listing archive (200,000 tiny entries). Both print the same text;
that is checked once before the rounds, in UTC, where a DOS time the add-in turns into a moment
and back to local time cannot fall into a daylight-saving gap. `--works listing` runs it alone:
it then prints its section of the page instead of writing the page.

`--threads 1,2,4,6` measures the scaling instead: the add-in with "Threads" at each count (and
without the key), pigz -K -pN (on sets of one file) and 7-Zip -mmt=N (on sets of many; it
compresses one file on one thread) on the same cores, N threads pinned to the N CPUs from
--first-cpu on (4 threads on 8-11 by default). It checks that every archive the add-in writes
is byte-identical to its Threads 1 archive, and writes the section between the markers
"<!-- threads -->" and "<!-- /threads -->" of docs/performance.md and docs/benchmarks-threads.png.

  bench/compare.py --threads 1,2,4,6 --sets small,mixed,big [--runs 5] [--first-cpu 8]
"""

import argparse
import datetime
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# The page the figures go into, and the markers of its two generated sections: the run of the
# tools (write_report) and the scaling with "Threads" (threads_report). The text around them is
# the page's own.
PAGE = "performance.md"
BENCH_START = "<!-- benchmarks -->"
BENCH_END = "<!-- /benchmarks -->"
THREAD_START = "<!-- threads -->"
THREAD_END = "<!-- /threads -->"


def replace_section(page, start, end, section):
    """Puts section (which begins with start and ends with end) in place of the page's text
    from start to end, or at the page's end when the page has no such markers yet."""
    text = open(page).read() if os.path.exists(page) else ""
    os.makedirs(os.path.dirname(page) or ".", exist_ok=True)
    if start in text and end in text.split(start, 1)[1]:
        head, rest = text.split(start, 1)
        text = head + section + rest.split(end, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    with open(page, "w") as f:
        f.write(text)

PY_PACK = ("import sys, zipfile, os\n"
           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:\n"
           "    for p in open(sys.argv[2]).read().split():\n"
           "        z.write(p, os.path.basename(p))\n")
PY_UNPACK = "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n"
# ListZip's fields from zipfile's reading; the DOS fields are already local time, as stored.
PY_LIST = ("import json, sys, zipfile\n"
           "entries = [{'Name': i.filename, 'Folder': i.is_dir(), 'Size': i.file_size,\n"
           "            'CompressedSize': i.compress_size,\n"
           "            'Modified': '%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time,\n"
           "            'Crc32': i.CRC, 'Method': i.compress_type,\n"
           "            'Encrypted': bool(i.flag_bits & 1), 'Encryption': None}\n"
           "           for i in zipfile.ZipFile(sys.argv[1]).infolist()]\n"
           "sys.stdout.write(json.dumps(entries, ensure_ascii=False, separators=(',', ':')))\n")


def tools(host):
    """name -> (pack command, unpack command); {a} archive, {l} list file, {d} destination,
    {j} the add-in's request."""
    return {
        "Velmora (velmora-host)": (
            [host, "MakeZip", "{jz}"],
            [host, "MakeUnZip", "{ju}"]),
        # The same with a password: packing encrypts with AES-256, unpacking reads an archive
        # that the add-in itself encrypted so.
        OURS_AES: (
            [host, "MakeZip", "{jza}"],
            [host, "MakeUnZip", "{jua}"]),
        "Info-ZIP zip/unzip": (
            ["zip", "-q", "-X", "-j", "-6", "{a}", "-@", "<{l}"],
            ["unzip", "-q", "-o", "{a}", "-d", "{d}"]),
        "bsdtar": (
            ["bsdtar", "-c", "-f", "{a}", "--format", "zip", "--options",
             "zip:compression-level=6", "-T", "{l}"],
            ["bsdtar", "-x", "-f", "{a}", "-C", "{d}"]),
        "Python zipfile": (
            [PYTHON, "-c", PY_PACK, "{a}", "{l}"],
            [PYTHON, "-c", PY_UNPACK, "{a}", "{d}"]),
        "7-Zip (1 thread)": (
            ["7z", "a", "-tzip", "-mx=5", "-mmt=1", "-bd", "-bso0", "-bsp0", "{a}", "@{l}"],
            ["7z", "x", "-mmt=1", "-bd", "-bso0", "-bsp0", "-y", "-o{d}", "{a}"]),
        # -K writes a ZIP of one entry; to standard output (-c), as it would otherwise replace
        # the data set's file by it. unpigz reads the first entry of any ZIP, the reference
        # archive's included, and writes it to standard output under the name we give it.
        PIGZ: (
            ["pigz", "-p1", "-K", "-6", "-c", "{f}", ">{a}"],
            ["unpigz", "-p1", "-c", "{a}", ">{d}/{n}"]),
    }


OURS = "Velmora (velmora-host)"
OURS_AES = "Velmora AES-256 (velmora-host)"
BENCH_PASSWORD = "bench-пароль-2026"
# Encryption's own cost: packing and unpacking with a password within this multiple of the same
# without one.
AES_GOAL = 1.3
PY_TOOL = "Python zipfile"
INFO_ZIP = "Info-ZIP zip/unzip"
PIGZ = "pigz/unpigz (1 thread)"
SINGLE_FILE_TOOLS = {PIGZ}  # run only on sets of one file
# The bounds of each set's goals against the fastest peer, by wall time: at most these multiples
# (None: ahead of every peer). A set's work without a row here has no such goal.
PEER_GOALS = {
    "small": (("pack", 0.7), ("unpack", 0.7)),
    "mixed": (("pack", 0.7), ("unpack", 0.55)),
    "big": (("pack", 0.8), ("unpack", None), ("unpack", 0.55)),
    "media": (("pack", 0.25),),
}
# Sets whose time is set against the limit in process. The media set's files are mostly
# incompressible: a packer that stores them does less than the limit's deflate of everything.
LIMIT_SETS = ("small", "mixed", "big")


def listers(host):
    """name -> the command that prints the listing of {a}; {jl} is the add-in's request."""
    return {OURS: [host, "ListZip", "{jl}"], PY_TOOL: [PYTHON, "-c", PY_LIST, "{a}"]}


def parse_time_v(path):
    out = {}
    for line in open(path, errors="replace"):
        key, _, value = line.strip().rpartition(": ")
        if key == "User time (seconds)":
            out["user"] = float(value)
        elif key == "System time (seconds)":
            out["sys"] = float(value)
        elif key == "Maximum resident set size (kbytes)":
            out["rss_kib"] = int(value)
        elif key == "Exit status":
            out["status"] = int(value)
    return out


def measure(argv, cwd, cpu, scratch):
    """Runs one command under /usr/bin/time -v; returns wall, cpu, rss (KiB). A last argument
    "<path" is its standard input, ">path" its standard output."""
    stdin, stdout = None, subprocess.DEVNULL
    if argv[-1].startswith("<"):
        stdin = open(argv[-1][1:], "rb")
        argv = argv[:-1]
    elif argv[-1].startswith(">"):
        stdout = open(argv[-1][1:], "wb")
        argv = argv[:-1]
    time_file = os.path.join(scratch, "time.txt")
    full = ["/usr/bin/time", "-v", "-o", time_file]
    if cpu is not None:
        full += ["taskset", "-c", str(cpu)]
    full += argv
    os.sync()  # the previous run's dirty pages are not this run's cost
    start = time.perf_counter()
    done = subprocess.run(full, cwd=cwd, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if stdin:
        stdin.close()
    if stdout is not subprocess.DEVNULL:
        stdout.close()
    info = parse_time_v(time_file)
    if done.returncode != 0 or info.get("status", 0) != 0:
        raise RuntimeError(f"{argv[0]} failed ({done.returncode}): "
                           f"{done.stderr.decode(errors='replace')[-400:]}")
    return {"wall": wall, "cpu": info["user"] + info["sys"], "rss_kib": info["rss_kib"]}


def expand(argv, values):
    """Fills the {key} places; other braces (Python's code given with -c) stay as they are."""
    place = re.compile(r"\{(\w+)\}")
    return [place.sub(lambda m: values.get(m.group(1), m.group(0)), a) for a in argv]


def list_paths(data, name):
    return [p for p in open(os.path.join(data, name + ".list")).read().split("\n") if p]


def reference_archive(data, name, scratch):
    path = os.path.join(scratch, name + "-reference.zip")
    if not os.path.exists(path):
        subprocess.run([PYTHON, "-c", PY_PACK, path, os.path.join(data, name + ".list")],
                       cwd=data, check=True)
    return path


def encrypted_reference(data, name, scratch, host):
    """The set packed by the add-in with a password, for the AES unpacking rounds."""
    path = os.path.join(scratch, name + "-reference-aes.zip")
    if not os.path.exists(path):
        request = {"PathFileZip": path, "FilePaths": list_paths(data, name),
                   "Password": BENCH_PASSWORD}
        subprocess.run([host, "MakeZip", json.dumps(request)], cwd=data, check=True,
                       stdout=subprocess.DEVNULL)
    return path


def fresh_outputs(scratch):
    """The archive and the folder a tool writes into, with nothing left by the last run."""
    archive = os.path.join(scratch, "out.zip")
    dest = os.path.join(scratch, "out")
    if os.path.exists(archive):
        os.remove(archive)
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    return archive, dest


def check_unpacked(data, name, dest):
    """The first round of every unpacker is compared with the originals."""
    for path in list_paths(data, name):
        out = os.path.join(dest, os.path.basename(path))
        with open(out, "rb") as a, open(os.path.join(data, path), "rb") as b:
            while True:
                x, y = a.read(1 << 20), b.read(1 << 20)
                if x != y:
                    raise RuntimeError(f"{out} differs from {path}")
                if not x:
                    break


def run_tools(data, sets, runs, host, cpu, scratch, only):
    table = tools(host)
    names = [n for n in table if not only or n in only]
    results = {}
    for name in sets:
        list_file = os.path.join(data, name + ".list")
        paths = list_paths(data, name)
        reference = reference_archive(data, name, scratch)
        encrypted = encrypted_reference(data, name, scratch, host) if OURS_AES in names else None
        here = [t for t in names if len(paths) == 1 or t not in SINGLE_FILE_TOOLS]
        for run in range(runs):
            order = here[run % len(here):] + here[:run % len(here)]
            for work in ("pack", "unpack"):
                for tool in order:
                    archive, dest = fresh_outputs(scratch)
                    values = {
                        "a": archive if work == "pack" else reference,
                        "l": list_file,
                        "f": paths[0],
                        "n": os.path.basename(paths[0]),
                        "d": dest,
                        "jz": json.dumps({"PathFileZip": archive, "FilePaths": paths}),
                        "ju": json.dumps({"PathFileZip": reference, "Path": dest + "/"}),
                        "jza": json.dumps({"PathFileZip": archive, "FilePaths": paths,
                                           "Password": BENCH_PASSWORD}),
                        "jua": json.dumps({"PathFileZip": encrypted, "Path": dest + "/",
                                           "Password": BENCH_PASSWORD}),
                    }
                    argv = expand(table[tool][0 if work == "pack" else 1], values)
                    sample = measure(argv, data, cpu, scratch)
                    if work == "pack":
                        sample["bytes"] = os.path.getsize(archive)
                    if work == "unpack" and run == 0:
                        check_unpacked(data, name, dest)
                    results.setdefault((name, work, tool), []).append(sample)
                    print(f"{name:5} {work:6} {tool:24} run {run + 1}: {sample['wall']:.3f} s, "
                          f"{sample['rss_kib'] / 1024:.1f} MiB", flush=True)
        shutil.rmtree(os.path.join(scratch, "out"), ignore_errors=True)
    # The host's own footprint: the same process answering a call that does no archive work.
    base = [measure([host, "GetVersion"], data, cpu, scratch) for _ in range(runs)]
    return results, statistics.median(s["rss_kib"] for s in base)


def check_listing(host, archive):
    """Both listers must print the same text; returns the number of entries."""
    env = dict(os.environ, TZ="UTC")
    texts = {}
    for tool, argv in listers(host).items():
        argv = expand(argv, {"a": archive, "jl": json.dumps({"PathFileZip": archive})})
        done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise RuntimeError(f"{tool} failed: {done.stderr.decode(errors='replace')[-400:]}")
        texts[tool] = done.stdout.removesuffix(b"\n")  # velmora-host ends the line
    if texts[OURS] != texts[PY_TOOL]:
        ours, theirs = json.loads(texts[OURS]), json.loads(texts[PY_TOOL])
        first = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), None)
        raise RuntimeError(f"the listings differ: {len(ours)} entries against {len(theirs)}"
                           + (f"; entry {first}: {ours[first]} against {theirs[first]}"
                              if first is not None else ""))
    return len(json.loads(texts[OURS]))


def run_listing(data, runs, host, cpu, scratch):
    """The listing rounds, round-robin, keyed as ("listing", "list", tool)."""
    archive = os.path.join(data, "listing.zip")
    entries = check_listing(host, archive)
    values = {"a": archive, "jl": json.dumps({"PathFileZip": archive})}
    table = listers(host)
    names = list(table)
    results = {}
    for run in range(runs):
        for tool in names[run % len(names):] + names[:run % len(names)]:
            sample = measure(expand(table[tool], values), data, cpu, scratch)
            results.setdefault(("listing", "list", tool), []).append(sample)
            print(f"listing {tool:24} run {run + 1}: {sample['wall']:.3f} s, "
                  f"{sample['rss_kib'] / 1024:.1f} MiB", flush=True)
    return results, {"entries": entries, "bytes": os.path.getsize(archive)}


def run_bench(bench, data, sets, runs, cpu, works):
    """The limits and the add-in in one process: archive_bench's medians, by name."""
    out = os.path.join(data, "scratch", "bench.json")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    wanted = []
    if sets:
        wanted.append(f"^(limit_deflate|limit_inflate_crc|limit_libdeflate|"
                      f"limit_libdeflate_inflate_crc|limit_write|MakeZip|MakeUnZip)/"
                      f"({'|'.join(sets)})/")
    # The fresh-stream figure only tells something where entries are many and small.
    if "small" in sets:
        wanted.append("^limit_deflate_fresh_stream/small/")
    if "listing" in works:
        wanted.append("^ListZip/listing/")
    wanted = "|".join(wanted)
    argv = [bench, f"--data={data}", f"--benchmark_filter={wanted}",
            f"--benchmark_repetitions={runs}", "--benchmark_report_aggregates_only=true",
            "--benchmark_format=console", f"--benchmark_out={out}", "--benchmark_out_format=json"]
    if cpu is not None:
        argv = ["taskset", "-c", str(cpu)] + argv
    subprocess.run(argv, check=True)
    figures = {}
    for row in json.load(open(out))["benchmarks"]:
        # One repetition gives the plain row; more give their median.
        if row.get("aggregate_name", "median") == "median" and "error_occurred" not in row:
            figures[row["run_name"].replace("/manual_time", "")] = row
    return figures


def fmt_s(samples, key="wall"):
    values = [s[key] for s in samples]
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def med(samples, key="wall"):
    return statistics.median(s[key] for s in samples)


def listing_report(results, bench, info, runs, bench_runs, load):
    """The listing's section of the page and its row of the goals, or nothing when it did not
    run. The section says when it was measured, as it may come from a run of its own."""
    ours, theirs = results.get(("listing", "list", OURS)), results.get(("listing", "list", PY_TOOL))
    if not ours or not theirs or not info:
        return [], []
    lines = ["### Listing: {:,} entries, {:.1f} MB archive".format(info["entries"],
                                                                 info["bytes"] / 1e6), "",
             "`ListZip` (velmora-host, which prints the listing) against Python's "
             "`zipfile.ZipFile(path).infolist()` and `json.dumps` of the same fields per entry "
             "(Name, Folder, Size, CompressedSize, Modified as local time, Crc32, Method, "
             "Encrypted, and Encryption null: the archive is plain), written to standard "
             "output; both print the same text, checked before "
             "the rounds. The archive is `bench/gen_datasets.py --sets listing`: Python's "
             "zipfile, tiny entries under project-like names in sub-folders, 5 % of them "
             "Cyrillic.", "",
             f"- measured {info['date']}; {runs} rounds, round-robin; medians with (min-max) in "
             f"seconds; load average right after: {', '.join(f'{x:.1f}' for x in load)}"
             if load else f"- measured {info['date']}; {runs} rounds, round-robin", "",
             "| tool | wall | CPU | peak RSS |", "|---|---|---|---|"]
    for tool, samples in ((OURS, ours), (PY_TOOL, theirs)):
        lines.append(f"| {tool} | {fmt_s(samples)} | {med(samples, 'cpu'):.3f} | "
                     f"{med(samples, 'rss_kib') / 1024:.1f} MiB |")
    row = bench.get("ListZip/listing")
    if row:
        lines += ["", f"In process (`bench/archive_bench`, `ListZip/listing`, the call up to the "
                      f"text in the host's block; median of {bench_runs}): "
                      f"{row['real_time'] / 1000:.3f} s, {row['us_per_entry']:.2f} µs per entry."]
    lines.append("")
    cpu = med(theirs, "cpu")
    cpu_text = f"{med(ours, 'cpu') / cpu:.3f}" if cpu else "-"
    goal = (f"| listing {info['entries']:,} entries <= 0.5 x Python zipfile's "
            f"(infolist + json.dumps) | {med(ours) / med(theirs):.3f} | {cpu_text} | "
            f"{'yes' if med(ours) <= 0.5 * med(theirs) else 'no'} |")
    return lines, [goal]


def write_report(out_dir, data, sets, runs, bench_runs, results, base_rss, bench, sizes, cpu,
                 host, load=None, listing=None):
    names = [t for t in tools(host) if any(k[2] == t for k in results)]
    lines = [BENCH_START, "## Benchmarks", "",
             "Packing and unpacking the generated data sets with the add-in and with the tools a "
             "user would pick instead. Made by `bench/compare.py` (see its header for the "
             "commands); the data sets come from `bench/gen_datasets.py`. On a fresh machine:",
             "", "```sh",
             "scripts/setup-deps.sh --bench      # the build's packages, 7-Zip, pigz, cjpeg, "
             "gnuplot",
             "cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release",
             "cmake --build build-bench",
             "bench/gen_datasets.py --sets small,mixed,big,media,listing   # into "
             "docs/bench-data/ (git-ignored, 1.8 GB), 3 min",
             "build-bench/bench/archive_bench --benchmark_repetitions=3 "
             "--benchmark_report_aggregates_only=true   # the add-in against the limit, in one "
             "process",
             "nice -n -20 bench/compare.py --sets small,mixed,big,media --runs 5 --bench-runs 3"
             "   # this section and its chart, about 60 min",
             "bench/compare.py --report-only     # redraw them from the last run's figures",
             "bench/compare.py --works listing   # the listing section alone, printed",
             "```", "",
             f"- machine: {platform.processor() or platform.machine()}, {os.cpu_count()} cores"
             f"{f', every tool pinned to CPU {cpu}' if cpu is not None else ''}, "
             f"{platform.system()} {platform.release()}",
             f"- date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; "
             f"{runs} rounds, round-robin; medians with (min-max) in seconds",
             "- every tool single-threaded; level 6 (7-Zip: -mx=5, its own deflate encoder); "
             "pigz (`pigz -p1 -K -6`, a ZIP of one entry) packs only a set of one file (big), "
             "and `unpigz -p1` unpacks it",
             "- unpacking: every tool reads the same reference archive (Python zipfile, level 6)",
             f"- the host's own peak memory (velmora-host GetVersion): {base_rss / 1024:.1f} MiB",
             ""]
    if load:  # other work on a shared machine moves wall times; CPU times less so
        lines[-1:] = [f"- load average (1, 5, 15 min) right after the run: "
                      f"{', '.join(f'{x:.1f}' for x in load)} on {os.cpu_count()} cores", ""]
    lines += ["### The limit, measured in the same run (`bench/archive_bench`, in memory)", "",
              f"Medians of {bench_runs} repetitions.", "",
              "| data set | size | entries | zlib deflate, level 6, one stream reset per entry "
              "| zlib deflate, fresh stream per entry | zlib inflate + CRC-32 "
              "| libdeflate 6, 1 MiB chunks, + CRC-32 | libdeflate inflate + CRC-32, whole files "
              "| create/write floor |",
              "|---|---|---|---|---|---|---|---|---|"]
    for name in sets:
        def b(kind):
            row = bench.get(f"{kind}/{name}")
            return f"{row['real_time'] / 1000:.3f} s" if row else "-"
        lines.append(f"| {name} | {sizes[name][0] / 1e6:.1f} MB | {sizes[name][1]} | "
                     f"{b('limit_deflate')} | {b('limit_deflate_fresh_stream')} | "
                     f"{b('limit_inflate_crc')} | {b('limit_libdeflate')} | "
                     f"{b('limit_libdeflate_inflate_crc')} | {b('limit_write')} |")
    lines += ["", "In the same process the add-in (through the host simulator) took the following. "
              "Each MakeZip run follows a libdeflate pass of the same bytes, and its ratio is the "
              "median of the ratios of these pairs; beside it the ratio to zlib's deflate row. "
              "MakeUnZip is set against the libdeflate limit rows "
              "above: a limit pass paired with it, creating the same files again right after the "
              "add-in's were removed, took up to twice as long as the repeated limit passes of "
              "the table, so a paired ratio would flatter it.", "",
              "| data set | MakeZip | x libdeflate limit | x zlib deflate | per entry | MakeUnZip | "
              "x (libdeflate inflate + write floor) | per entry |",
              "|---|---|---|---|---|---|---|---|"]
    for name in sets:
        z, u = bench.get(f"MakeZip/{name}"), bench.get(f"MakeUnZip/{name}")
        if not z or not u:
            continue
        a, b = bench.get(f"limit_libdeflate_inflate_crc/{name}"), bench.get(f"limit_write/{name}")
        apart = u["real_time"] / (a["real_time"] + b["real_time"]) if a and b else 0
        lines.append(f"| {name} | {z['real_time'] / 1000:.3f} s | {z.get('x_limit', 0):.3f} | "
                     f"{z.get('x_zlib_apart', 0):.3f} | "
                     f"{z['us_per_entry']:.0f} µs | {u['real_time'] / 1000:.3f} s | "
                     f"{apart:.3f} | {u['us_per_entry']:.0f} µs |")

    def archive_bytes(name, tool):  # every round writes the same archive: the first one's size
        samples = results.get((name, "pack", tool))
        return samples[0].get("bytes") if samples else None

    for name in sets:
        lines += ["", f"### {name}: {sizes[name][1]} files, {sizes[name][0] / 1e6:.1f} MB", "",
                  "| tool | pack wall | pack CPU | pack peak RSS | archive bytes | x Info-ZIP -6 "
                  "| unpack wall | unpack CPU | unpack peak RSS |",
                  "|---|---|---|---|---|---|---|---|---|"]
        info_zip = archive_bytes(name, INFO_ZIP)
        for tool in names:
            p, u = results.get((name, "pack", tool)), results.get((name, "unpack", tool))
            if not p or not u:
                continue
            size = archive_bytes(name, tool)
            size_text = f"{size:,}" if size else "-"
            x_text = f"{size / info_zip:.4f}" if size and info_zip else "-"
            lines.append(f"| {tool} | {fmt_s(p)} | {med(p, 'cpu'):.3f} | "
                         f"{med(p, 'rss_kib') / 1024:.1f} MiB | {size_text} | {x_text} | "
                         f"{fmt_s(u)} | {med(u, 'cpu'):.3f} | {med(u, 'rss_kib') / 1024:.1f} MiB |")
    listing_lines, listing_goal = listing_report(results, bench, listing, runs, bench_runs, load)
    if listing_lines:
        lines += [""] + listing_lines[:-1]
    lines += ["", "### Goals", "",
              "Judged on wall time, as a user waits for it; the same ratio of CPU time (user + "
              "system) stands beside it, less moved by other work on the machine. A "
              "velmora-host row against the limit sets two figures side by side that were taken "
              "up to an hour apart (the limit first, then the rounds of the tools); where other "
              "work on the machine changed in between, the in-process rows, taken minutes or "
              "(for MakeZip) seconds apart, are the closer ones.", "",
              "| goal | wall | CPU | met |", "|---|---|---|---|"]

    def peers(name, work, key):
        return {t: med(results[(name, work, t)], key) for t in names
                if t not in (OURS, OURS_AES) and (name, work, t) in results}

    def ratio(a, b):  # /usr/bin/time counts CPU in hundredths: a tiny run may show 0
        return a / b if b else None

    def goal(text, wall, cpu, bound, strict=False):
        ok = wall < bound if strict else wall <= bound
        cpu_text = f"{cpu:.3f}" if cpu is not None else "-"
        lines.append(f"| {text} | {wall:.3f} | {cpu_text} | {'yes' if ok else 'no'} |")

    worst_memory = None  # (MiB above the host's, work, set)
    for name in sets:
        if (name, "pack", OURS) not in results:
            continue
        ours = {(w, k): med(results[(name, w, OURS)], k)
                for w in ("pack", "unpack") for k in ("wall", "cpu")}
        for work, bound in PEER_GOALS.get(name, ()):
            wall, cpu = peers(name, work, "wall"), peers(name, work, "cpu")
            if not wall:
                continue
            best = min(wall, key=wall.get)
            best_cpu = min(cpu.values())
            if bound is not None:
                goal(f"{work} {name} <= {bound} x the fastest peer ({best})",
                     ours[(work, "wall")] / wall[best], ratio(ours[(work, "cpu")], best_cpu),
                     bound)
            else:
                goal(f"{work} {name} ahead of every peer (fastest: {best})",
                     ours[(work, "wall")] / wall[best], ratio(ours[(work, "cpu")], best_cpu),
                     1.0, strict=True)
        zlib6 = results.get((name, "pack", "Python zipfile"))
        if name in ("small", "mixed") and zlib6 and "bytes" in zlib6[0]:
            mine, theirs = results[(name, "pack", OURS)][0]["bytes"], zlib6[0]["bytes"]
            lines.append(f"| archive {name} no larger than zlib level 6's (Python zipfile, "
                         f"{theirs:,} bytes) | {mine / theirs:.4f} ({mine:,} bytes) | - | "
                         f"{'yes' if mine <= theirs else 'no'} |")
        mine, theirs = archive_bytes(name, OURS), archive_bytes(name, INFO_ZIP)
        if name == "media" and mine and theirs:
            lines.append(f"| archive {name} <= 1.01 x Info-ZIP -6's ({theirs:,} bytes) | "
                         f"{mine / theirs:.4f} ({mine:,} bytes) | - | "
                         f"{'yes' if mine <= 1.01 * theirs else 'no'} |")
        for work in ("pack", "unpack"):
            if (name, work, OURS_AES) in results:
                goal(f"{work} {name} with AES-256 <= {AES_GOAL} x without a password",
                     med(results[(name, work, OURS_AES)]) / ours[(work, "wall")],
                     ratio(med(results[(name, work, OURS_AES)], "cpu"), ours[(work, "cpu")]),
                     AES_GOAL)
        in_process = name in LIMIT_SETS
        z, u = bench.get("MakeZip/" + name), bench.get("MakeUnZip/" + name)
        engine = bench.get(f"limit_libdeflate/{name}")
        inflate = bench.get(f"limit_libdeflate_inflate_crc/{name}")
        write = bench.get(f"limit_write/{name}")
        if in_process and z and engine:
            goal(f"pack {name} <= 1.05 x the libdeflate limit (in process)", z["x_limit"],
                 ratio(z["cpu_time"], engine["cpu_time"]), 1.05)
        if in_process and u and inflate and write:
            goal(f"unpack {name} <= 1.15 x the libdeflate limit + write floor (in process)",
                 u["real_time"] / (inflate["real_time"] + write["real_time"]),
                 ratio(u["cpu_time"], inflate["cpu_time"] + write["cpu_time"]), 1.15)
        for work in ("pack", "unpack"):
            rss = med(results[(name, work, OURS)], "rss_kib")
            over = (rss - base_rss) / 1024
            lines.append(f"| peak memory {work}ing {name} within 16 MiB above the host's "
                         f"({base_rss / 1024:.1f} MiB) | +{over:.1f} MiB | - | "
                         f"{'yes' if over <= 16 else 'no'} |")
            worst_memory = max(worst_memory or (over, work, name), (over, work, name))
    if worst_memory:
        over, work, name = worst_memory
        lines.append(f"| peak memory, any set, within 16 MiB above the host's (highest: "
                     f"{work}ing {name}) | +{over:.1f} MiB | - | {'yes' if over <= 16 else 'no'} |")
    lines += listing_goal
    lines += ["", "![time as a multiple of the limit](benchmarks.png)", "",
              "The chart shows each tool's median wall time divided by the limit of the same "
              "bytes: libdeflate in chunks for packing, its inflate + CRC-32 plus the create/write "
              "floor for unpacking. Most of the media set's files do not deflate: a packer that "
              "stores them can stay well under a limit that deflates them all.", BENCH_END]
    replace_section(os.path.join(out_dir, PAGE), BENCH_START, BENCH_END, "\n".join(lines))

    # The chart: one group per data set and work, one bar per tool.
    dat = os.path.join(data, "scratch", "chart.dat")
    groups = 0
    with open(dat, "w") as f:
        f.write("group " + " ".join(f'"{t}"' for t in names) + "\n")
        for name in sets:
            for work in ("pack", "unpack"):
                if work == "pack":
                    row = bench.get(f"limit_libdeflate/{name}")
                    limit = row["real_time"] / 1000 if row else None
                else:
                    a = bench.get(f"limit_libdeflate_inflate_crc/{name}")
                    b = bench.get(f"limit_write/{name}")
                    limit = (a["real_time"] + b["real_time"]) / 1000 if a and b else None
                if not limit:
                    continue
                cells = [f"{med(results[(name, work, t)]) / limit:.3f}"
                         if (name, work, t) in results else "NaN" for t in names]
                f.write(f'"{name} {work}" ' + " ".join(cells) + "\n")
                groups += 1
    if groups == 0:
        print("compare: no limit figures, so no chart", file=sys.stderr)
        return
    script = f"""
set terminal pngcairo size 1300,560 font "sans,10"
set output "{os.path.join(out_dir, 'benchmarks.png')}"
set title "Wall time as a multiple of the limit (median of {runs} runs, single thread)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top right
set grid ytics
set ylabel "x limit (lower is better)"
set yrange [0:*]
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "black"
plot for [i=2:{len(names) + 1}] "{dat}" using i:xtic(1) title columnheader(i)
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


SEVEN_MT = "7-Zip -mmt=N"
PIGZ_MT = "pigz -K -pN"
OURS_MT = "Velmora, Threads N"
SHOWN = {OURS_MT: "Velmora (velmora-host)", PIGZ_MT: "pigz -K", SEVEN_MT: "7-Zip (-tzip)"}


def file_hash(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def thread_tools(host, count, one_file):
    """name -> (pack, unpack) commands for `count` threads (None: the key left out); {jz} and
    {ju} are the add-in's requests."""
    n = str(count or 1)
    table = {OURS_MT: ([host, "MakeZip", "{jz}"], [host, "MakeUnZip", "{ju}"])}
    if one_file:
        table[PIGZ_MT] = (["pigz", "-p" + n, "-K", "-6", "-c", "{f}", ">{a}"],
                          ["unpigz", "-p" + n, "-c", "{a}", ">{d}/{n}"])
    else:
        table[SEVEN_MT] = (
            ["7z", "a", "-tzip", "-mx=5", "-mmt=" + n, "-bd", "-bso0", "-bsp0", "{a}", "@{l}"],
            ["7z", "x", "-mmt=" + n, "-bd", "-bso0", "-bsp0", "-y", "-o{d}", "{a}"])
    return table


def run_threads(data, sets, runs, host, counts, first_cpu, scratch):
    """Round-robin over (count, tool) within each round; keyed (set, work, tool, count), count
    0 standing for the key left out (which only the add-in has)."""
    results, hashes = {}, {}
    for name in sets:
        list_file = os.path.join(data, name + ".list")
        paths = list_paths(data, name)
        reference = reference_archive(data, name, scratch)
        one_file = len(paths) == 1
        plan = [(0, OURS_MT)] + [(c, t) for c in counts
                                 for t in thread_tools(host, c, one_file)]
        for run in range(runs):
            order = plan[run % len(plan):] + plan[:run % len(plan)]
            for work in ("pack", "unpack"):
                for count, tool in order:
                    archive, dest = fresh_outputs(scratch)
                    zip_request = {"PathFileZip": archive, "FilePaths": paths}
                    unzip_request = {"PathFileZip": reference, "Path": dest + "/"}
                    if count:
                        zip_request["Threads"] = count
                        unzip_request["Threads"] = count
                    values = {"a": archive if work == "pack" else reference, "l": list_file,
                              "f": paths[0], "n": os.path.basename(paths[0]), "d": dest,
                              "jz": json.dumps(zip_request), "ju": json.dumps(unzip_request)}
                    command = thread_tools(host, count, one_file)[tool][0 if work == "pack"
                                                                       else 1]
                    cpus = f"{first_cpu}-{first_cpu + max(count, 1) - 1}"
                    sample = measure(expand(command, values), data, cpus, scratch)
                    if work == "pack":
                        sample["bytes"] = os.path.getsize(archive)
                        if tool == OURS_MT:
                            hashes.setdefault((name, count), set()).add(file_hash(archive))
                    if work == "unpack" and run == 0:
                        check_unpacked(data, name, dest)
                    results.setdefault((name, work, tool, count), []).append(sample)
                    label = f"{tool.replace('N', str(count or '-'))}"
                    print(f"{name:5} {work:6} {label:24} run {run + 1}: {sample['wall']:.3f} s, "
                          f"{sample['rss_kib'] / 1024:.1f} MiB", flush=True)
        shutil.rmtree(os.path.join(scratch, "out"), ignore_errors=True)
    base = [measure([host, "GetVersion"], data, str(first_cpu), scratch) for _ in range(runs)]
    return results, hashes, statistics.median(s["rss_kib"] for s in base)


def threads_report(out_dir, data, sets, runs, counts, first_cpu, results, hashes, base_rss, sizes,
                   load):
    """The section of the page between its markers, and its picture."""
    lines = [THREAD_START, "## Several threads", "",
             "Made by `bench/compare.py --threads " + ",".join(map(str, counts)) + " --sets " +
             ",".join(sets) + "`: the add-in with `\"Threads\"` at each count and without the "
             "key, and the multi-core peers on the same cores: pigz -K -pN on the set of one "
             "file, 7-Zip -mmt=N on the sets of many (7-Zip compresses one file on one thread, "
             "so it is left out of the big set: its single-threaded figure is above; it extracts "
             "ZIP on one thread whatever -mmt says). A run with N threads is pinned to CPUs "
             f"{first_cpu} to {first_cpu}+N-1; one thread and the key left out to CPU "
             f"{first_cpu}.", "",
             f"- date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; {runs} rounds, "
             "round-robin; medians with (min-max) in seconds; ratios are to the add-in with "
             "Threads 1 in the same run",
             f"- the host's own peak memory (velmora-host GetVersion): {base_rss / 1024:.1f} MiB"]
    if load:
        lines.append(f"- load average (1, 5, 15 min) right after the run: "
                     f"{', '.join(f'{x:.1f}' for x in load)} on {os.cpu_count()} cores "
                     "(other work shared the machine's other CPUs)")
    lines.append("")
    goals = []

    def med_of(name, work, tool, count, key="wall"):
        samples = results.get((name, work, tool, count))
        return med(samples, key) if samples else None

    for name in sets:
        lines += [f"### {name}: {sizes[name][1]} files, {sizes[name][0] / 1e6:.1f} MB", "",
                  "| tool | threads | pack wall | x 1 thread | pack CPU | pack peak RSS | "
                  "archive bytes | unpack wall | x 1 thread | unpack peak RSS |",
                  "|---|---|---|---|---|---|---|---|---|---|"]
        one = {w: med_of(name, w, OURS_MT, 1) for w in ("pack", "unpack")}
        tools_here = [t for t in (OURS_MT, PIGZ_MT, SEVEN_MT)
                      if any((name, "pack", t, c) in results for c in counts)]
        for tool in tools_here:
            for count in ([0] if tool == OURS_MT else []) + counts:
                p, u = results.get((name, "pack", tool, count)), results.get(
                    (name, "unpack", tool, count))
                if not p or not u:
                    continue
                x_p = med(p) / one["pack"] if one["pack"] else 0
                x_u = med(u) / one["unpack"] if one["unpack"] else 0
                lines.append(f"| {SHOWN[tool]} | "
                             f"{count or 'key absent'} | {fmt_s(p)} | {x_p:.3f} | "
                             f"{med(p, 'cpu'):.3f} | {med(p, 'rss_kib') / 1024:.1f} MiB | "
                             f"{p[0]['bytes']:,} | {fmt_s(u)} | {x_u:.3f} | "
                             f"{med(u, 'rss_kib') / 1024:.1f} MiB |")
        lines.append("")
        four = {w: med_of(name, w, OURS_MT, 4) for w in ("pack", "unpack")}
        if four["pack"] and one["pack"]:
            ratio_p = four["pack"] / one["pack"]
            goals.append((f"pack {name} with Threads 4 <= 0.35 x Threads 1", f"{ratio_p:.3f}",
                          ratio_p <= 0.35))
            peer = PIGZ_MT if name == "big" else SEVEN_MT if name == "mixed" else None
            theirs = med_of(name, "pack", peer, 4) if peer else None
            if theirs:
                goals.append((f"pack {name} with Threads 4 ahead of "
                              f"{peer.replace('N', '4')} ({theirs:.3f} s)",
                              f"{four['pack'] / theirs:.3f}", four["pack"] < theirs))
        if name in ("small", "mixed") and four["unpack"] and one["unpack"]:
            ratio_u = four["unpack"] / one["unpack"]
            goals.append((f"unpack {name} with Threads 4 <= 0.6 x Threads 1", f"{ratio_u:.3f}",
                          ratio_u <= 0.6))
        absent = med_of(name, "pack", OURS_MT, 0)
        if absent and one["pack"]:
            goals.append((f"pack {name} with the key absent as with Threads 1",
                          f"{absent / one['pack']:.3f}", abs(absent / one["pack"] - 1) <= 0.05))
        identical = len(set().union(*(hashes.get((name, c), set()) for c in [0] + counts))) == 1
        goals.append((f"archives of {name} byte-identical at every count "
                      f"({', '.join(map(str, counts))} and absent)",
                      "one digest" if identical else "several digests", identical))
        for count in counts:
            for work in ("pack", "unpack"):
                rss = med_of(name, work, OURS_MT, count, "rss_kib")
                if rss is None:
                    continue
                over = (rss - base_rss) / 1024
                bound = 16 + 8 * count
                goals.append((f"peak memory {work}ing {name} at {count} threads <= 16 MiB + "
                              f"8 MiB x {count} above the host's", f"+{over:.1f} MiB",
                              over <= bound))
    lines += ["### Goals of the threads", "", "| goal | figure | met |", "|---|---|---|"]
    lines += [f"| {text} | {figure} | {'yes' if ok else 'no'} |" for text, figure, ok in goals]
    lines += ["", "What limits each: packing shares only the deflating; the calling thread reads every "
              "file, chooses its method from samples of its chunks and writes the archive, so "
              "sets of stored or tiny files "
              "scale least. Unpacking many small files is bound by creating them in one folder, "
              "which the file system serialises (its folder's lock), so the small set gains "
              "about 2 x from 4 threads and little more. The big set's one entry is inflated by "
              "one worker: an entry's DEFLATE stream cannot be split, so it unpacks at the speed "
              "of one thread whatever the count. The peak memory grows with the threads, not "
              "with the files: three chunks in flight per worker when packing, a window of "
              "entries and each worker's buffers (an entry up to 4 MiB is held whole, compressed "
              "and inflated) when unpacking.", "",
              "![wall time against Threads 1](benchmarks-threads.png)", "", THREAD_END]

    replace_section(os.path.join(out_dir, PAGE), THREAD_START, THREAD_END, "\n".join(lines))

    # The picture: the add-in's wall time at each count as a multiple of Threads 1's.
    dat = os.path.join(data, "scratch-threads", "threads.dat")
    columns = [(name, work) for name in sets for work in ("pack", "unpack")
               if results.get((name, work, OURS_MT, 1))]
    with open(dat, "w") as f:
        f.write("threads " + " ".join(f'"{n} {w}"' for n, w in columns) + "\n")
        for count in counts:
            cells = []
            for name, work in columns:
                mine = med_of(name, work, OURS_MT, count)
                cells.append(f"{mine / med_of(name, work, OURS_MT, 1):.3f}" if mine else "NaN")
            f.write(f"{count} " + " ".join(cells) + "\n")
    script = f"""
set terminal pngcairo size 900,520 font "sans,10"
set output "{os.path.join(out_dir, 'benchmarks-threads.png')}"
set title "Wall time with Threads N as a multiple of Threads 1 (median of {runs} runs)"
set key left bottom
set grid
set xlabel "threads (pinned to as many CPUs)"
set ylabel "x Threads 1 (lower is better)"
set xrange [0.8:{max(counts) + 0.2}]
set yrange [0:1.1]
set xtics ({", ".join(str(c) for c in counts)})
plot for [i=2:{len(columns) + 1}] "{dat}" using 1:i with linespoints lw 2 title columnheader(i), \\
     1/x with lines dt 2 lc rgb "gray" title "1/N"
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", default=os.path.join(ROOT, "docs", "bench-data"))
    parser.add_argument("--sets", default="small,mixed")
    parser.add_argument("--works", default="pack,unpack,listing",
                        help="pack,unpack (always together, over --sets) and listing")
    parser.add_argument("--runs", type=int, default=5, help="rounds of the tools")
    parser.add_argument("--bench-runs", type=int, default=3,
                        help="repetitions of bench/archive_bench (the limit, in process)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--cpu", type=int, help="pin every run to this CPU")
    parser.add_argument("--tools", help="comma-separated subset of the tool names")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    parser.add_argument("--threads", help="thread counts for the scaling run, e.g. 1,2,4,6")
    parser.add_argument("--first-cpu", type=int, default=8,
                        help="the scaling run pins N threads to the N CPUs from this one on")
    parser.add_argument("--report-only", action="store_true",
                        help="write the page and chart again from the last run's saved figures")
    args = parser.parse_args()
    if args.runs < 5:
        print("compare: fewer than five rounds; the report says how many", file=sys.stderr)
    works = set(w for w in args.works.split(",") if w)
    if works - {"pack", "unpack", "listing"} or ("pack" in works) != ("unpack" in works):
        sys.exit("compare: --works takes pack,unpack (both or neither) and listing")
    sets = [s for s in args.sets.split(",") if s] if "pack" in works else []
    data = os.path.abspath(args.data)
    missing = [s for s in sets if not os.path.exists(os.path.join(data, s + ".list"))]
    if "listing" in works and not os.path.exists(os.path.join(data, "listing.zip")):
        missing.append("listing")
    if missing:  # sets already there are used as they are, whatever sizes they were made with
        subprocess.run([sys.executable, os.path.join(HERE, "gen_datasets.py"), "--out", data,
                        "--sets", ",".join(missing)], check=True)
    host = os.path.join(os.path.abspath(args.build), "hostsim", "velmora-host")
    bench = os.path.join(os.path.abspath(args.build), "bench", "archive_bench")
    for program in (host, bench):
        if not os.access(program, os.X_OK):
            sys.exit(f"compare: {program} is missing: build {args.build} first")
    needed = ("zip", "unzip", "bsdtar", "7z", "gnuplot") if sets else ()
    if "big" in sets:
        needed += ("pigz", "unpigz")
    for tool in needed:
        if not shutil.which(tool):
            sys.exit(f"compare: {tool} is missing: scripts/setup-deps.sh --bench")
    scratch = os.path.join(data, "scratch-threads" if args.threads else "scratch-compare")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    sizes = {}
    for name in sets:
        paths = list_paths(data, name)
        sizes[name] = (sum(os.path.getsize(os.path.join(data, p)) for p in paths), len(paths))
    if args.threads:
        counts = sorted({int(c) for c in args.threads.split(",") if c})
        if 1 not in counts:
            sys.exit("compare: --threads needs 1 among its counts, the ratios' base")
        results, hashes, base_rss = run_threads(data, sets, args.runs, host, counts,
                                                args.first_cpu, scratch)
        threads_report(args.out, data, sets, args.runs, counts, args.first_cpu, results, hashes,
                       base_rss, sizes, os.getloadavg())
        # The scratch folder keeps the picture's data; the archives and trees go.
        for name in os.listdir(scratch):
            if name != "threads.dat":
                path = os.path.join(scratch, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        print(f"wrote the threads section of {os.path.join(args.out, PAGE)} and "
              "benchmarks-threads.png")
        return
    only = set(args.tools.split(",")) if args.tools else None
    saved = os.path.join(data, "compare-figures.json")
    if args.report_only:
        last = json.load(open(saved))
        figures, base_rss, sizes = last["bench"], last["base_rss"], last["sizes"]
        sets, args.runs, args.bench_runs, args.cpu = (last["sets"], last["runs"],
                                                      last["bench_runs"], last["cpu"])
        results = {tuple(k.split("|")): v for k, v in last["results"].items()}
        load, listing = last.get("load"), last.get("listing")
    else:
        figures = run_bench(bench, data, sets, args.bench_runs, args.cpu, works)
        results, base_rss, listing = {}, 0, None
        if sets:
            results, base_rss = run_tools(data, sets, args.runs, host, args.cpu, scratch, only)
        if "listing" in works:
            found, listing = run_listing(data, args.runs, host, args.cpu, scratch)
            results.update(found)
            listing["date"] = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        load = os.getloadavg()
        if not sets:  # the page needs the packing figures: print the listing's part of it
            section, goal = listing_report(results, figures, listing, args.runs,
                                           args.bench_runs, load)
            print("\n".join(["", *section, "| goal | wall | CPU | met |", "|---|---|---|---|",
                             *goal]))
            shutil.rmtree(scratch, ignore_errors=True)
            return
        with open(saved, "w") as f:
            json.dump({"bench": figures, "base_rss": base_rss, "sizes": sizes, "sets": sets,
                       "load": load, "listing": listing,
                       "runs": args.runs, "bench_runs": args.bench_runs, "cpu": args.cpu,
                       "results": {"|".join(k): v for k, v in results.items()}}, f)
    write_report(args.out, data, sets, args.runs, args.bench_runs, results, base_rss, figures,
                 sizes, args.cpu, host, load, listing)
    shutil.rmtree(scratch, ignore_errors=True)
    print(f"wrote the benchmarks section of {os.path.join(args.out, PAGE)} and benchmarks.png")


if __name__ == "__main__":
    main()
