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
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

EXTENSIONS = (".cpp", ".h", ".c")
VIOLATION = re.compile(r"^(.*?):(\d+):\d+: error: code should be clang-formatted")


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

    # clang-format takes a good part of a second to start, more than most
    # files take to format, so each run checks a batch of files and names
    # the first line of each that it would change.
    workers = len(os.sched_getaffinity(0)) or 2
    size = max(1, min(64, -(-len(paths) // (workers * 4))))
    batches = [paths[i:i + size] for i in range(0, len(paths), size)]

    def first_changes(batch):
        got = subprocess.run(["clang-format", style, "--dry-run", "--Werror"] + batch, capture_output=True, text=True,
                             errors="replace")
        found = {}
        for line in got.stderr.splitlines():
            m = VIOLATION.match(line)
            if m and m.group(1) not in found:
                found[m.group(1)] = int(m.group(2))
        if got.returncode != 0 and not found:
            raise RuntimeError(f"clang-format failed: {got.stderr.strip()}")
        return found

    bad = 0
    # As many workers as the cores this process may run on (CI may pin it
    # to two of a larger machine's).
    with ThreadPoolExecutor(max_workers=workers) as pool:
        for found in pool.map(first_changes, batches):
            for path in sorted(found):
                bad += 1
                rel = os.path.relpath(path, root)
                print(f"{rel}:{found[path]}: not formatted (clang-format {style} -i {rel})")
    if bad:
        print(f"check_format: {bad} file(s) not formatted", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
