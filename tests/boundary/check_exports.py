#!/usr/bin/env python3
"""Checks the dynamic symbol table of the add-in: the host entry points are exported undecorated,
nothing is exported beyond the add-in's interface (no std, Boost, JSON or ZIP internals), and the
exports are exactly the names that the version script lists."""
import re
import subprocess
import sys

REQUIRED_C = ["GetClassNames", "GetClassObject", "DestroyObject", "SetPlatformCapabilities",
              "JNI_OnLoad", "JNI_OnUnload", "gDebugGlobal"]
# Demangled names that must be there: one of each exported family.
REQUIRED_CXX = ["PError::toString", "PByteArray::detach", "PLogger::addNote", "unzipFile(",
                "wstr2str", "str2wstr", "base64_encode", "trim", "str_tolower",
                "getCurrentTimeString", "pDebugLogger"]

# Demangled names (or prefixes of them) that belong to the exported interface.
ALLOWED = [
    r"(GetClassNames|GetClassObject|DestroyObject|SetPlatformCapabilities)$",
    r"(JNI_OnLoad|JNI_OnUnload|gDebugGlobal)$",
    r"(PError|PByteArray|PLogger|PCurrentThread)::",
    r"(typeinfo|typeinfo name|vtable) for (PError|PByteArray|PLogger|PCurrentThread)$",
    r"(std::\S+ )?(unzipFile|pInstallDebugMessageHandler|pDebugMessageHandler|"
    r"pInstallDebugLogger|pDebugLogger|base64_encode|base64_decode|raw2\w+|\w+2Raw|trim|trimed|"
    r"str_tolower|getLogFileName|getCurrentTimeString|wstr2str|wstrtostr|wba2ba|str2wstr|"
    r"strtowstr|ba2wba)(\[abi:cxx11\])?\(",
    r"(_init|_fini|__bss_start|_edata|_end)$",
]


def exported(library, demangle):
    args = ["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) + [library]
    lines = subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()
    names = []
    for line in lines:
        parts = line.split(maxsplit=2)
        if len(parts) == 3:
            names.append(parts[2])
    return names


# The linker's own symbols, in every shared library whatever the version script says.
LINKER_SYMBOLS = {"_init", "_fini", "__bss_start", "_edata", "_end"}


def listed(version_script):
    """The names of the script's global: section (comments dropped, one name to a statement)."""
    text = re.sub(r"/\*.*?\*/", "", open(version_script, encoding="utf-8").read(), flags=re.S)
    section = text.split("global:", 1)[1].split("local:", 1)[0]
    names = [name.strip() for name in section.split(";")]
    return {name for name in names if name}


def main():
    library, version_script = sys.argv[1], sys.argv[2]
    raw = set(exported(library, demangle=False))
    problems = [f"missing export {name}" for name in REQUIRED_C if name not in raw]
    names = listed(version_script)
    problems += [f"listed but not exported: {name}" for name in sorted(names - raw)]
    problems += [f"exported but not listed: {name}" for name in sorted(raw - names - LINKER_SYMBOLS)]
    allowed = [re.compile(pattern) for pattern in ALLOWED]
    demangled = [name.split("@")[0] for name in exported(library, demangle=True)]
    for wanted in REQUIRED_CXX:
        if not any(name.startswith(wanted) for name in demangled):
            problems.append(f"missing export {wanted}...")
    for name in demangled:
        if not any(pattern.match(name) for pattern in allowed):
            problems.append(f"unexpected export: {name}")
    for problem in problems:
        print(problem)
    print(f"{len(raw)} exported symbols checked: {'FAIL' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
