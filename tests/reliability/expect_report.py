#!/usr/bin/env python3
"""Runs a program that must fail with a sanitizer report and checks the report.

usage: expect_report.py --expect TEXT [--expect TEXT ...] -- PROGRAM [ARGS...]

Passes when the program ends with a status other than 0 and its output holds every TEXT.
"""
import subprocess
import sys


def main():
    args = sys.argv[1:]
    split = args.index("--")
    expected = [args[i + 1] for i in range(split) if args[i] == "--expect"]
    command = args[split + 1:]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    output = run.stdout.decode("utf-8", "replace")
    missing = [text for text in expected if text not in output]
    if run.returncode == 0 or missing:
        print(output)
        print(f"exit status {run.returncode}; missing from the report: {missing}")
        return 1
    print(f"reported as expected (exit status {run.returncode}): {expected}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
