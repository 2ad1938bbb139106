#!/usr/bin/env python3
"""Checks the layering of the libraries under src/ over their include lines.

Each source file belongs to the library whose folder (the nearest one above
it with a qv_subsystem() call in its CMakeLists.txt) holds it, so files may
sit in sub-folders of a library. An include is resolved the way the compiler
resolves it (beside the including file, then src/ and include/) and belongs
to the library that holds the file it names; include/ is the public headers'
folder, open to every library. The rules:

  - src/vm includes nothing outside src/vm and include/;
  - src/platform includes nothing outside src/platform and include/, except
    the VM's public header (vm/vm.h);
  - src/runtime includes nothing from src/libs or src/plugins;
  - no library includes src/program, the program's wiring: it sits on top
    of every library and only the program's entry (src/main.cpp) uses it;
  - a library includes only its own files and the libraries that its CMake
    target declares (DEPS).

Prints one line per violation and exits 1 when there is any, else 0.
Usage: check_layers.py [SOURCE_ROOT]
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".inc")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SUBSYSTEM_CALL = re.compile(r"\bqv_subsystem\s*\(([^)]*)\)", re.S)
VM_PUBLIC_HEADER = "src/vm/vm.h"
PROGRAM = "src/program"
PUBLIC = "include"


def read_libraries(root):
    """Maps each library folder (relative to root) to (name, declared deps)."""
    libraries = {}
    for folder, _, files in os.walk(os.path.join(root, "src")):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        match = SUBSYSTEM_CALL.search(text)
        if match is None:
            continue
        words = match.group(1).split()
        deps, section = set(), None
        for word in words[1:]:
            if word in ("DEPS", "LIBS"):
                section = word
            elif section == "DEPS":
                deps.add(word)
        libraries[os.path.relpath(folder, root)] = (words[0], deps)
    return libraries


def owner(path, libraries):
    """The library folder that holds a path (relative to root), PUBLIC for
    include/, or None for files of the program outside every library."""
    parts = path.split("/")
    if parts[0] == PUBLIC:
        return PUBLIC
    for end in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:end])
        if folder in libraries:
            return folder
    return None


def resolve(root, including, name):
    """The path (relative to root) an include names, or None when it names
    no file of the project (a system header)."""
    candidates = [os.path.join(os.path.dirname(including), name), os.path.join("src", name), os.path.join(PUBLIC, name)]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    # A generated header: it belongs where its folder prefix says.
    first = name.split("/")[0]
    if "/" in name and (os.path.isdir(os.path.join(root, "src", first)) or first == "quorvanta"):
        return ("include/" if first == "quorvanta" else "src/") + name
    return None


def violation(source_folder, target_folder, target, libraries):
    """Why an include from one library folder into another breaks a rule,
    or None when it does not."""
    if target_folder in (source_folder, PUBLIC):
        return None
    if source_folder == "src/vm":
        return "the VM includes only its own files and include/"
    if source_folder == "src/platform":
        if target == VM_PUBLIC_HEADER:
            return None
        return "the platform includes only its own files, the VM's public header and include/"
    if target_folder is None:
        return "a library includes no file of the program outside the libraries"
    if target_folder == PROGRAM:
        return "only the program's entry includes the program's wiring"
    if source_folder == "src/runtime" and (target_folder.startswith("src/libs/") or target_folder == "src/plugins"):
        return "the runtime includes no command library and no plugin code"
    name, deps = libraries[source_folder]
    target_name = libraries[target_folder][0]
    if target_name not in deps:
        return "qv_%s does not declare qv_%s in its CMake target" % (name, target_name)
    return None


def check(root):
    libraries = read_libraries(root)
    problems = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(folder, file_name), root).replace(os.sep, "/")
            source_folder = owner(path, libraries)
            if source_folder is None:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE_LINE.match(line)
                if match is None:
                    continue
                target = resolve(root, path, match.group(2))
                if target is None:
                    continue
                reason = violation(source_folder, owner(target, libraries), target, libraries)
                if reason is not None:
                    problems.append("%s:%d: includes %s: %s" % (path, number, match.group(2), reason))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for problem in problems:
        print(problem)
    print("layering: %d violation(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
