#!/usr/bin/env python3
"""Prints the table of hostile archives and what the add-in does with each: the answer of
"MakeUnZip" through the command-line host, the text of "GetLastError", what is on disk in the
destination afterwards, and the peak resident memory of the whole host process.

usage: hostile_table.py VELMORA_HOST FIXTURES_DIR

Files may not grow beyond 64 MiB (RLIMIT_FSIZE, SIGXFSZ ignored), the cap the reliability tests
set, so the zip bomb meets a full disk. Made for the documentation; the tests check the same outcomes.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

CAP = 64 << 20


def capped():
    # A write beyond the cap fails with EFBIG instead of killing the host with SIGXFSZ.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (CAP, CAP))


def on_disk(folder):
    found = []
    for base, dirs, files in os.walk(folder):
        for name in sorted(dirs):
            found.append(os.path.relpath(os.path.join(base, name), folder) + "/")
        for name in sorted(files):
            path = os.path.join(base, name)
            found.append(f"{os.path.relpath(path, folder)} ({os.path.getsize(path)} B)")
    if len(found) > 3:
        return f"{len(found)} files"
    return ", ".join(found) or "nothing"


def main():
    host, fixtures = sys.argv[1], sys.argv[2]
    faults = dict(line.split(": ", 1) for line in open(os.path.join(fixtures, "LIST.txt"))
                  .read().splitlines())
    print("| archive | what is wrong | answer | GetLastError | on disk afterwards | peak RSS |")
    print("|---|---|---|---|---|---|")
    for name, fault in faults.items():
        work = tempfile.mkdtemp(prefix="velmora-table-")
        dest = os.path.join(work, "deep", "out") + "/"
        os.makedirs(dest)
        request = ('{"PathFileZip":"%s","Path":"%s"}' % (os.path.join(fixtures, name), dest))
        run = subprocess.run(["/usr/bin/time", "-f", "PEAK %M", host, "MakeUnZip", request],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=capped)
        output = run.stdout.decode("utf-8", "replace")
        answer = "true" if "MakeUnZip: true" in output else "false"
        message = ""
        for line in output.splitlines():
            if line.startswith("GetLastError: "):
                message = line[len("GetLastError: "):]
        peak = [line.split()[1] for line in output.splitlines() if line.startswith("PEAK ")]
        outside = [n for n in os.listdir(os.path.join(work, "deep")) if n != "out"]
        disk = on_disk(dest) + (f"; OUTSIDE: {outside}" if outside else "")
        print(f"| {name} | {fault} | {answer} | {message or '(empty)'} | {disk} | "
              f"{int(peak[0]) // 1024 if peak else '?'} MiB |")
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
