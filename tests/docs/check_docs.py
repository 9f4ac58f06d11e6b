#!/usr/bin/env python3
"""Checks README.md and the pages of docs/ against each other and against the command-line host.

  check_docs.py --root SOURCE_DIR --host VELMORA_HOST [--emulator "qemu-aarch64;..."] [--update]

Links: every relative link between the pages ([text](page.md), [text](page.md#anchor),
[text](#anchor)) names a file that exists and, where it has an anchor, a heading of that page
(anchors are made from headings as the repository's viewer makes them). Every page of docs/ is
reached from README.md, directly or through other pages.

Examples: every ```console block is a run of the command-line host. Its lines starting with
"$ velmora-host " are commands (the rest of the line is split as a POSIX shell would), and the
lines up to the next command or the end of the block are what the command prints, standard output
and standard error together, exactly. The blocks of one page run in their order, in one scratch
folder made fresh for the page, holding the tree that the README's examples start from:

  docs/report.txt            760 bytes, one line of text twenty times
  docs/letters/отчёт.txt     32 bytes of Russian text

every file and folder modified 2026-03-14 12:26:52 UTC, with TZ=UTC, so that listings are the
same on every machine. A request is shown as such an example, never as a ```json block, so that
no request in the pages goes unrun.

--update writes what the host printed back into the pages instead of comparing: the answers the
pages show are always those of a real run.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unicodedata

FIXTURE_TIME = 1773491212  # 2026-03-14 12:26:52 UTC
FIXTURE_FILES = {
    "docs/report.txt": "Quarterly report: every figure is in.\n" * 20,
    "docs/letters/отчёт.txt": "Отчёт за квартал.\n",
}
COMMAND = "$ velmora-host "
FENCE = re.compile(r"^(\s*)(```+|~~~+)\s*([\w+-]*)")
LINK = re.compile(r"(?<!!)\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)\)|!\[[^\]]*\]\(([^)\s]+)\)")


def pages(root):
    found = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    found += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return found


def split_blocks(text):
    """The page's lines outside fences, and its fenced blocks as (language, first line, lines)."""
    prose, blocks = [], []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            prose.append(lines[i])
            i += 1
            continue
        indent, fence, language = match.groups()
        start, body = i + 1, []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        blocks.append((language, start, body))
        prose.append("")
        i += 1
    return prose, blocks


def slug(heading):
    """The anchor the viewer gives a heading: lower case, punctuation dropped, blanks to '-'."""
    text = re.sub(r"`|\*\*|\[([^\]]*)\]\([^)]*\)", r"\1", heading).strip().lower()
    kept = "".join(c for c in text
                   if c in " -_" or unicodedata.category(c)[0] in "LNM")
    return kept.replace(" ", "-")


def anchors(prose):
    seen, result = {}, set()
    for line in prose:
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        base = slug(match.group(1))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else f"{base}-{count}")
    return result


def check_links(root, texts):
    problems, reached, edges = [], set(), {}
    page_anchors = {path: anchors(split_blocks(text)[0]) for path, text in texts.items()}
    for path, text in texts.items():
        prose, _ = split_blocks(text)
        edges[path] = set()
        for number, line in enumerate(prose, 1):
            for match in LINK.finditer(re.sub(r"`[^`]*`", "", line)):
                target = match.group(1) or match.group(2)
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # a web address or mail link
                    continue
                where = f"{os.path.relpath(path, root)}:{number}"
                file_part, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                    if file_part else path
                if not os.path.exists(linked):
                    problems.append(f"{where}: the link {target} names no file")
                    continue
                if linked in texts:
                    edges[path].add(linked)
                if anchor:
                    if linked not in page_anchors:
                        problems.append(f"{where}: the link {target} has an anchor into no page")
                    elif anchor not in page_anchors[linked]:
                        problems.append(f"{where}: the link {target} names no heading of "
                                        f"{os.path.relpath(linked, root)}")
    todo = [os.path.join(root, "README.md")]
    while todo:
        page = todo.pop()
        if page not in reached:
            reached.add(page)
            todo += sorted(edges.get(page, ()))
    for page in texts:
        if page not in reached:
            problems.append(f"{os.path.relpath(page, root)}: no link from README.md leads here")
    return problems


def make_fixture(folder):
    for name, content in FIXTURE_FILES.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
    # Folders last, deepest first, so that writing their files does not move their times again.
    paths = set()
    for name in FIXTURE_FILES:
        while name:
            paths.add(os.path.join(folder, name))
            name = os.path.dirname(name)
    paths = sorted(paths, key=lambda p: p.count(os.sep), reverse=True)
    for path in paths:
        os.utime(path, (FIXTURE_TIME, FIXTURE_TIME))


def first_difference(shown, printed):
    """Where the shown answer first departs from the printed one: listings are long lines."""
    for number, (a, b) in enumerate(zip(shown, printed), 1):
        if a != b:
            column = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            return (f"line {number} of the answer differs from column {column + 1}: the page has "
                    f"{a[column:column + 30]!r}, the host {b[column:column + 30]!r}")
    return f"the page shows {len(shown)} lines of answer, the host printed {len(printed)}"


def run_examples(root, path, text, tool, update):
    """Runs the page's console blocks; returns the problems and the page as the host answered."""
    problems, lines = [], text.split("\n")
    _, blocks = split_blocks(text)
    env = {k: v for k, v in os.environ.items() if k not in ("VELMORA_LOG",)}
    env["TZ"] = "UTC"
    replacements = []
    with tempfile.TemporaryDirectory(prefix="velmora-docs-") as scratch:
        make_fixture(scratch)
        for language, start, body in blocks:
            where = f"{os.path.relpath(path, root)}:{start}"
            if language == "json":
                problems.append(f"{where}: a request is shown as a console example of "
                                "velmora-host, not as a json block")
                continue
            if language != "console":
                continue
            if not body or not body[0].startswith(COMMAND):
                problems.append(f"{where}: a console block starts with '{COMMAND}...'")
                continue
            answered = []
            i = 0
            while i < len(body):
                command = body[i]
                i += 1
                shown = []
                while i < len(body) and not body[i].startswith("$ "):
                    shown.append(body[i])
                    i += 1
                if not command.startswith(COMMAND):
                    problems.append(f"{where}: a command of a console block is not velmora-host: "
                                    f"{command}")
                    answered += [command] + shown
                    continue
                try:
                    args = shlex.split(command[len(COMMAND):])
                except ValueError as error:
                    problems.append(f"{where}: {command}: {error}")
                    answered += [command] + shown
                    continue
                run = subprocess.run(tool + args, cwd=scratch, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=600)
                printed = run.stdout.decode("utf-8", "replace").rstrip("\n").split("\n")
                if printed == [""]:
                    printed = []
                answered += [command] + printed
                if printed != shown:
                    problems.append(f"{where}: {command}\n  {first_difference(shown, printed)}"
                                    "\n  the page shows:\n    " + "\n    ".join(shown)
                                    + "\n  the host printed:\n    " + "\n    ".join(printed))
            indent = re.match(r"^\s*", lines[start - 1]).group(0)
            replacements.append((start, start + len(body), [indent + x for x in answered]))
    for first, end, new in reversed(replacements):
        lines[first:end] = new
    return problems, "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True)
    parser.add_argument("--host", required=True, help="the velmora-host executable")
    parser.add_argument("--emulator", default="", help="the emulator, a CMake list, or empty")
    parser.add_argument("--update", action="store_true",
                        help="write the host's answers into the pages instead of comparing")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    tool = [part for part in args.emulator.split(";") if part] + [os.path.abspath(args.host)]
    texts = {path: open(path, encoding="utf-8").read() for path in pages(root)}
    problems = check_links(root, texts)
    examples = 0
    for path, text in texts.items():
        found, answered = run_examples(root, path, text, tool, args.update)
        examples += sum(1 for line in text.split("\n") if line.lstrip().startswith(COMMAND))
        if args.update and answered != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(answered)
            print(f"wrote the host's answers into {os.path.relpath(path, root)}")
        elif not args.update:
            problems += found
    for problem in problems:
        print(problem)
    print(f"{len(texts)} pages, {examples} examples, {len(problems)} problems")
    if examples == 0:
        print("no example was run: the pages have lost their console blocks")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
