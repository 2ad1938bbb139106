#!/usr/bin/env python3
"""Checks that the C++ sources under the given folders are formatted as the
checkout's .clang-format says.

usage: check_format.py ROOT [FOLDER ...]   (folders default to src and tests)

Prints every file clang-format would change, with its first differing
lines, and exits 1 when there is one; exits 0 when all are formatted. The
formatter is Debian's clang-format (scripts/install-deps installs it); one
major version formats the whole tree, so the check runs the one on PATH.
"""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

EXTENSIONS = (".cpp", ".h", ".c")


def sources(root, folders):
    for folder in folders:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(dirpath, name)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[1]
    folders = argv[2:] or ["src", "tests"]
    style = "--style=file:" + os.path.join(root, ".clang-format")
    paths = list(sources(root, folders))

    def formatted(path):
        with open(path, "rb") as f:
            before = f.read()
        after = subprocess.run(["clang-format", style, path], check=True, capture_output=True).stdout
        return path, before, after

    bad = 0
    # As many workers as the cores this process may run on (CI may pin it
    # to two of a larger machine's).
    with ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0)) or 2) as pool:
        for path, before, after in pool.map(formatted, paths):
            if after == before:
                continue
            bad += 1
            rel = os.path.relpath(path, root)
            old, new = before.decode(errors="replace").splitlines(), after.decode(errors="replace").splitlines()
            line = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
            print(f"{rel}:{line + 1}: not formatted (clang-format {style} -i {rel})")
    if bad:
        print(f"check_format: {bad} file(s) not formatted", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
