#!/usr/bin/env python3
"""Checks that libdeflate is inside the add-in: the library needs no libdeflate at run time,
holds the engine's functions itself and exports none of them (the version script keeps them
local), and needs no text relocations (the archive linked in was position-independent)."""
import subprocess
import sys

ENGINE = ["libdeflate_alloc_compressor", "libdeflate_deflate_compress", "libdeflate_crc32",
          "libdeflate_deflate_decompress"]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main():
    library = sys.argv[1]
    problems = []
    dynamic = run("readelf", "-d", library)
    needed = [line for line in dynamic.splitlines() if "(NEEDED)" in line]
    problems += [f"needs at run time: {line.split()[-1]}" for line in needed
                 if "libdeflate" in line]
    if "TEXTREL" in dynamic:
        problems.append("text relocations")
    local = {}
    for line in run("nm", library).splitlines():
        parts = line.split()
        if len(parts) == 3:
            local[parts[2]] = parts[1]
    for name in ENGINE:
        if local.get(name) != "t":
            problems.append(f"{name} is not a local function of the library: "
                            f"{local.get(name, 'missing')}")
    exported = run("nm", "-D", "--defined-only", library)
    problems += [f"exports {line.split()[-1]}" for line in exported.splitlines()
                 if "libdeflate" in line]
    for problem in problems:
        print(problem)
    print(f"libdeflate linked in statically: {'FAIL' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
