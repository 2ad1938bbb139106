#!/usr/bin/env python3
"""Checks the contract every command library keeps, over the sources.

Walks start-up's library order (rt_library_order in
src/runtime/startup/startup.cpp) and, for each library <name> the program's
library table (the qvLibraryEntry array under src/) lists:

  - the folder src/libs/<name>/ holds lib_<name>.h, lib_<name>.cpp and
    <name>_commands.h;
  - lib_<name>.h declares `int32_t <name>_register(qvVmState *L)` and
    `void <name>_free_all(qvVmState *L)`, and the table's entry is
    {"<name>", <name>_register (or a wrapper of the program around it),
    lib_<name>_commands, <name>_free_all};
  - the command table lib_<name>_commands in lib_<name>.cpp lists exactly the
    commands typed out for <name> in tools/library_commands.txt, in that
    order, and binds each to a function named <name>_cmd_<...>.

Over the whole of src/, a command function (`<x>_cmd_<...>(qvVmState`) is
declared only in src/libs/<x>/<x>_commands.h. Every folder of src/libs/ is a
library of the table, and the table has no library without its folder.

Prints one line per problem and exits 1 when there is any, else 0.
Usage: check_libraries.py [SOURCE_ROOT]
"""

import os
import re
import sys

ORDER = re.compile(r"rt_library_order\[[A-Z_]*\]\s*=\s*\{(.*?)\};", re.S)
TABLE = re.compile(r"qvLibraryEntry\s+\w+\[\]\s*=\s*\{(.*?)\};", re.S)
ENTRY = re.compile(r'\{\s*"(\w+)"\s*,\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*\}')
COMMAND = re.compile(r'\{\s*"(\w+)"\s*,\s*(\w+)\s*\}')
DECLARATION = re.compile(r"\b([a-z0-9]+)_cmd_\w+\s*\(\s*qvVmState\b")
SOURCE_SUFFIXES = (".c", ".cpp", ".h")


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def strip_comments(text):
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)


def sources(root):
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def read_commands_file(root, path):
    """{library: [command names]} from the typed-out list: a `[name]` line
    opens a library, each other non-empty line not starting with # is a
    command name."""
    commands, current = {}, None
    for line in read(root, path).splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            commands[current] = []
        elif current is not None:
            commands[current].append(line)
    return commands


def library_table(root):
    """The program's library table: (path, {name: (register, commands,
    free_all)}), or (None, {}) when there is none."""
    for path in sources(root):
        if not path.endswith(".cpp"):
            continue
        match = TABLE.search(strip_comments(read(root, path)))
        if match:
            return path, {m.group(1): m.group(2, 3, 4) for m in ENTRY.finditer(match.group(1))}
    return None, {}


def check_library(root, name, entry, expected):
    problems = []
    folder = "src/libs/" + name
    header, source, commands_header = (
        "%s/lib_%s.h" % (folder, name),
        "%s/lib_%s.cpp" % (folder, name),
        "%s/%s_commands.h" % (folder, name),
    )
    for path in (header, source, commands_header):
        if not os.path.isfile(os.path.join(root, path)):
            problems.append("%s: missing (every library has lib_<name>.h, lib_<name>.cpp and <name>_commands.h)" % path)
    if problems:
        return problems
    declared = strip_comments(read(root, header))
    register, table_name, free_all = entry
    if not re.search(r"\bint32_t\s+%s_register\s*\(\s*qvVmState\s*\*\s*\w*\s*\)" % name, declared):
        problems.append("%s: declares no `int32_t %s_register(qvVmState *L)`" % (header, name))
    if not re.search(r"\bvoid\s+%s_free_all\s*\(\s*qvVmState\s*\*\s*\w*\s*\)" % name, declared):
        problems.append("%s: declares no `void %s_free_all(qvVmState *L)`" % (header, name))
    if not register.startswith(name + "_register"):
        problems.append("library table: %s registers with %s, not %s_register" % (name, register, name))
    if table_name != "lib_%s_commands" % name:
        problems.append("library table: %s lists the commands %s, not lib_%s_commands" % (name, table_name, name))
    if free_all != name + "_free_all":
        problems.append("library table: %s frees with %s, not %s_free_all" % (name, free_all, name))
    body = re.search(r"qvCommandEntry\s+lib_%s_commands\[\]\s*=\s*\{(.*?)\};" % name, strip_comments(read(root, source)), re.S)
    if body is None:
        problems.append("%s: no command table lib_%s_commands" % (source, name))
        return problems
    entries = COMMAND.findall(body.group(1))
    for command, function in entries:
        if not function.startswith(name + "_cmd_"):
            problems.append("%s: %s runs %s, not a %s_cmd_ function" % (source, command, function, name))
    names = [command for command, _ in entries]
    if expected is None:
        problems.append("tools/library_commands.txt: no [%s] list" % name)
    elif names != expected:
        missing = [n for n in expected if n not in names]
        extra = [n for n in names if n not in expected]
        detail = "missing %s, not listed %s" % (missing, extra) if missing or extra else "the order differs"
        problems.append("%s: the commands of %s differ from tools/library_commands.txt: %s" % (source, name, detail))
    return problems


def check(root, commands_file="tools/library_commands.txt"):
    problems = []
    order_match = ORDER.search(read(root, "src/runtime/startup/startup.cpp"))
    order = re.findall(r'"(\w+)"', order_match.group(1)) if order_match else []
    if not order:
        problems.append("src/runtime/startup/startup.cpp: no rt_library_order")
    table_path, table = library_table(root)
    if table_path is None:
        problems.append("src/: no library table (a qvLibraryEntry array)")
    expected = read_commands_file(root, commands_file)
    folders = sorted(e for e in os.listdir(os.path.join(root, "src/libs")) if os.path.isdir(os.path.join(root, "src/libs", e)))
    for folder in folders:
        if folder not in table:
            problems.append("src/libs/%s: not a library of the program's library table" % folder)
    for name in table:
        if name not in order:
            problems.append("%s: %s is not in start-up's library order" % (table_path, name))
    for name in order:
        if name in table:
            problems.extend(check_library(root, name, table[name], expected.get(name)))
    for name in expected:
        if name not in table:
            problems.append("tools/library_commands.txt: [%s] is no library of the table" % name)
    for path in sources(root):
        if not path.endswith(".h"):
            continue
        for line_number, line in enumerate(strip_comments(read(root, path)).splitlines(), 1):
            for match in DECLARATION.finditer(line):
                owner = match.group(1)
                if path != "src/libs/%s/%s_commands.h" % (owner, owner):
                    problems.append("%s:%d: declares a %s command outside src/libs/%s/%s_commands.h" % (
                        path, line_number, owner, owner, owner))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for problem in problems:
        print(problem)
    print("library contract: %d problem(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
