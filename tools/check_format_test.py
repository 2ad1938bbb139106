#!/usr/bin/env python3
"""Tests of check_format.py on small planted trees: a formatted file
passes, a misformatted line fails and is named, files outside the checked
folders are not looked at."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_format.py")
STYLE = os.path.join(HERE, "..", ".clang-format")

CASES = [
    # (files, expected exit status, text expected in the output)
    ({"src/a/ok.cpp": "int f(int x) { return x + 1; }\n"}, 0, ""),
    ({"src/a/ok.cpp": "int f(int x) { return x + 1; }\n", "src/a/bad.cpp": "int  g( int x ){return x;}\n"}, 1,
     "src/a/bad.cpp:1: not formatted"),
    ({"tests/b/bad_test.h": "#pragma once\nint  h();\n"}, 1, "tests/b/bad_test.h:2: not formatted"),
    ({"tools/elsewhere.cpp": "int  g( int x ){return x;}\n"}, 0, ""),
]


def run_case(files, status, text):
    root = tempfile.mkdtemp(prefix="qv-format-")
    try:
        shutil.copy(STYLE, os.path.join(root, ".clang-format"))
        for rel, body in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(body)
        got = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        ok = got.returncode == status and text in got.stdout
        if not ok:
            print(f"FAIL {sorted(files)}: status {got.returncode} (want {status})\n{got.stdout}{got.stderr}")
        return ok
    finally:
        shutil.rmtree(root)


def main():
    if shutil.which("clang-format") is None:
        print("clang-format is not installed")
        return 1
    failed = sum(not run_case(*case) for case in CASES)
    print(f"{len(CASES) - failed} of {len(CASES)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
