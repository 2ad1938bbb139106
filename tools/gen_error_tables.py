#!/usr/bin/env python3
"""Error-code constants and built-in message tables.

The source of truth is tools/error_messages.txt: one line per built-in code
and one per message that no code owns. From it this script writes

  include/quorvanta/error_codes.h          the ERR_ constants (plugins see them)
  src/runtime/generated/error_tables.inc   the message texts by id, the
                                           message id of every code and the
                                           constant-name table

    python3 tools/gen_error_tables.py [--out DIR]

(--out writes both files flat into DIR; a test does that and compares them
with the committed ones).

The data file itself is harvested from the design documents (markdown) and
then checked and completed by hand:

    python3 tools/gen_error_tables.py --harvest DOCS_DIR

reads every *.md in DOCS_DIR and rewrites the data file: the code list and
constant names, every text the documents quote for a code or a message id,
and the message ids they fix. What the file already holds stays: message ids
are frozen once assigned (catalogs address texts by id), and texts marked
"written" (codes that no document quotes a text for) are kept until a
document quotes one. A code that is new and has no quoted text is written as
"missing"; the generator refuses the file until someone writes its text.
Everything the harvest could not settle on its own is printed.

Data file lines:
    <code> <ERR_NAME or -> <message id or -> <kind> ["text"]
    msg <message id> <kind> "text"
kind: quoted (the documents' own words), written (written here), free (the
text is recorded at run time: no message id), none (no message), missing.
Texts are kept as C string bodies: \\n is a line feed; inner double quotes
stay as they are.
"""

import argparse
import collections
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA_FILE = os.path.join(ROOT, "tools", "error_messages.txt")
HEADER_OUT = os.path.join(ROOT, "include", "quorvanta", "error_codes.h")
TABLES_OUT = os.path.join(ROOT, "src", "runtime", "generated", "error_tables.inc")

FIRST_CODE = 1000
LAST_CODE = 1670
MESSAGE_COUNT = 920
# Codes whose text is the free text recorded by whoever raised them.
FREE_TEXT_CODES = (1064, 1239)

KINDS = ("quoted", "written", "free", "none", "missing")


# ------------------------------------------------------------- data file

class Data:
    def __init__(self):
        self.codes = {}     # code -> [name or None, id or None, kind, text or None]
        self.messages = {}  # id -> [kind, text]


LINE_CODE = re.compile(r'^(\d+) (\S+) (\S+) (\w+)(?: "(.*)")?$')
LINE_MSG = re.compile(r'^msg (\d+) (\w+) "(.*)"$')


def read_data(path):
    data = Data()
    if not os.path.exists(path):
        return data
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            m = LINE_MSG.match(line)
            if m:
                ident = int(m.group(1))
                if ident in data.messages:
                    fail(f"{path}:{number}: message {ident} listed twice")
                data.messages[ident] = [m.group(2), m.group(3)]
                continue
            m = LINE_CODE.match(line)
            if not m:
                fail(f"{path}:{number}: cannot read: {line}")
            code = int(m.group(1))
            if code in data.codes:
                fail(f"{path}:{number}: code {code} listed twice")
            name = None if m.group(2) == "-" else m.group(2)
            ident = None if m.group(3) == "-" else int(m.group(3))
            data.codes[code] = [name, ident, m.group(4), m.group(5)]
    return data


DATA_HEAD = """\
# Built-in error codes and message texts; tools/gen_error_tables.py turns this
# into include/quorvanta/error_codes.h and src/runtime/generated/error_tables.inc.
#
#   <code> <ERR_NAME or -> <message id or -> <kind> ["text"]
#   msg <message id> <kind> "text"
#
# kind: quoted   the text is the documents' own
#       written  no document quotes a text for the code; written here
#       free     the text is the free text recorded at run time (no message)
#       none     no message: the code formats as "Unknown error code!"
# Message ids are frozen: catalogs address texts by them. Texts are C string
# bodies (\\n is a line feed).
"""


def write_data(path, data):
    lines = [DATA_HEAD, "\n"]
    for code in sorted(data.codes):
        name, ident, kind, text = data.codes[code]
        row = f"{code} {name or '-'} {'-' if ident is None else ident} {kind}"
        if text is not None:
            row += f' "{text}"'
        lines.append(row + "\n")
    lines.append("\n# Messages that no code owns.\n")
    for ident in sorted(data.messages):
        kind, text = data.messages[ident]
        lines.append(f'msg {ident} {kind} "{text}"\n')
    with open(path, "w", encoding="ascii") as f:
        f.writelines(lines)


# -------------------------------------------------------------- checking

def fail(message):
    sys.exit("gen_error_tables: " + message)


def check(data):
    """Everything the generator relies on; stops at the first problem."""
    used = {}
    for code, (name, ident, kind, text) in sorted(data.codes.items()):
        if not FIRST_CODE <= code <= LAST_CODE:
            fail(f"code {code} is outside {FIRST_CODE}-{LAST_CODE}")
        if kind not in KINDS:
            fail(f"code {code}: unknown kind {kind}")
        if kind == "missing":
            fail(f"code {code} ({name}) has no text yet: write one (kind written)")
        if name is not None and not re.fullmatch(r"ERR_[A-Z0-9_]+", name):
            fail(f"code {code}: bad constant name {name}")
        if kind in ("free", "none"):
            if ident is not None or text is not None:
                fail(f"code {code}: kind {kind} takes no message id and no text")
            if (kind == "free") != (code in FREE_TEXT_CODES):
                fail(f"code {code}: only {FREE_TEXT_CODES} carry free texts")
            continue
        if ident is None or text is None:
            fail(f"code {code}: needs a message id and a text")
        check_text(f"code {code}", text, one_placeholder=True)
        if ident in used and data.codes[used[ident]][3] != text:
            fail(f"message {ident} is given to codes {used[ident]} and {code} with different texts")
        used.setdefault(ident, code)
    names = [v[0] for v in data.codes.values() if v[0]]
    if len(names) != len(set(names)):
        fail("a constant name is used twice")
    for ident, (kind, text) in data.messages.items():
        if kind == "missing":
            fail(f"message {ident} has no text yet: write one (kind written)")
        if kind not in ("quoted", "written"):
            fail(f"message {ident}: kind {kind} is not for messages")
        if ident in used:
            fail(f"message {ident} is both a code's message and a message of its own")
        check_text(f"message {ident}", text, one_placeholder=False)
    for ident in list(used) + list(data.messages):
        if not 0 <= ident < MESSAGE_COUNT:
            fail(f"message id {ident} is outside 0-{MESSAGE_COUNT - 1}")


def check_text(what, text, one_placeholder):
    if "\\" in text.replace("\\n", ""):
        fail(f"{what}: only \\n may be escaped: {text}")
    if not text or any(ord(c) < 32 or ord(c) > 126 for c in text):
        fail(f"{what}: empty, or not plain ASCII: {text!r}")
    # What the runtime fills is "%s" and "%d"; "%%" is a percent sign.
    specs = re.findall(r"%(%|s|d|.?)", text)
    specs = [s for s in specs if s != "%"]
    if any(s not in ("s", "d") for s in specs):
        fail(f"{what}: only %s, %d and %% may stand in a text: {text}")
    if one_placeholder and len(specs) > 1:
        fail(f"{what}: a code's text takes at most one placeholder: {text}")


# -------------------------------------------------------------- generating

def c_string(text):
    return '"' + text.replace('"', '\\"') + '"'


def generate(data):
    check(data)
    named = [(code, v[0]) for code, v in sorted(data.codes.items()) if v[0]]
    width = max(len(name) for _, name in named)

    header = [
        "// Generated by tools/gen_error_tables.py from tools/error_messages.txt:",
        "// edit that file and run the script again; do not edit this one.",
        "//",
        "// The built-in error codes, one constant per code that scripts know by",
        "// name. Codes 1660 to 1662 have no name; user-defined codes follow from",
        "// 1671 on.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
    ]
    for code, name in named:
        header.append(f"inline constexpr int32_t {name.ljust(width)} = {code};")
    header.append("")

    texts = [None] * MESSAGE_COUNT
    for code, (name, ident, kind, text) in data.codes.items():
        if ident is not None:
            texts[ident] = text
    for ident, (kind, text) in data.messages.items():
        texts[ident] = text

    tables = [
        "// Generated by tools/gen_error_tables.py from tools/error_messages.txt:",
        "// edit that file and run the script again; do not edit this one.",
        "",
        f"// The built-in message texts by message id (0 to {MESSAGE_COUNT - 1}); nullptr",
        "// where no built-in text exists.",
        f"static constexpr const char *rt_message_texts[{MESSAGE_COUNT}] = {{",
    ]
    for ident, text in enumerate(texts):
        tables.append(f"    /* {ident:3d} */ {c_string(text) if text is not None else 'nullptr'},")
    tables.append("};")
    tables.append("")
    tables.append(f"// The message id of every code from {FIRST_CODE} to {LAST_CODE}, indexed by")
    tables.append(f"// code - {FIRST_CODE}; -1 where the code has none.")
    tables.append(f"static const int16_t rt_code_message_ids[{LAST_CODE - FIRST_CODE + 1}] = {{")
    for base in range(FIRST_CODE, LAST_CODE + 1, 10):
        row = []
        for code in range(base, min(base + 10, LAST_CODE + 1)):
            entry = data.codes.get(code)
            ident = entry[1] if entry and entry[1] is not None else -1
            row.append(f"{ident:3d},")
        tables.append(f"    /* {base} */ " + " ".join(row))
    tables.append("};")
    tables.append("")
    tables.append("// Every named built-in code, in code order.")
    tables.append(f"static constexpr qvErrorConstant rt_error_constant_table[{len(named)}] = {{")
    for code, name in named:
        tables.append(f'    {{"{name}", {code}}},')
    tables.append("};")
    tables.append("")
    return "\n".join(header), "\n".join(tables)


def write_outputs(data, out_dir):
    header, tables = generate(data)
    if out_dir:
        os.makedirs(out_dir, exist_ok=True)
        targets = [(os.path.join(out_dir, "error_codes.h"), header),
                   (os.path.join(out_dir, "error_tables.inc"), tables)]
    else:
        targets = [(HEADER_OUT, header), (TABLES_OUT, tables)]
    for path, text in targets:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)


# ------------------------------------------------------------- harvesting

def read_quoted(text, start):
    """The quoted text whose opening quote is at `start`, and the index after
    its closing quote; None when the line ends first. A quote that follows a
    blank and is followed by a non-blank opens a quoted word inside the text
    (as in "Image "%s" does not ..."), which the next quote closes."""
    out = []
    nested = False
    i = start + 1
    while i < len(text):
        ch = text[i]
        if ch == "\n":
            return None
        if ch == '"':
            if nested:
                nested = False
            else:
                after = text[i + 1] if i + 1 < len(text) else "\n"
                if text[i - 1] == " " and not after.isspace() and after not in "),.;:|":
                    nested = True
                else:
                    return "".join(out), i + 1
        out.append(ch)
        i += 1
    return None


def plausible_message(text):
    """Quoted words next to a code that are not its message: option keys,
    format fragments, prose cut at an inner quote."""
    return (bool(re.match(r"[A-Z%]", text)) and not text[-1].isspace()
            and re.search(r"[A-Za-z]{2}", text) is not None)


def harvest_code_list(docs):
    joined = "\n".join(docs.values())
    start = joined.find("Built-in codes, code and constant name")
    end = joined.find("Telling rows", start)
    if start < 0 or end < 0:
        fail("the documents hold no list of built-in codes")
    codes = {}
    for m in re.finditer(r"\b(1[0-6]\d\d) (ERR_[A-Z0-9_]+|\(no name\))", joined[start:end]):
        codes[int(m.group(1))] = None if m.group(2) == "(no name)" else m.group(2)
    return codes


CODE_AT = r"(?:\b(?P<code>1[0-6]\d\d)\b|`?(?P<name>ERR_[A-Z0-9_]+)`?)"
# What may stand between a code and its quoted text: brackets, commas, table
# bars, the constant's name, a second code (which then owns the text), a few
# words that introduce a message.
GAP = (r"(?P<gap>(?:[ \t]*(?:\)|\(|,|:|=|/|\||`ERR_[A-Z0-9_]+`|ERR_[A-Z0-9_]+|\b1[0-6]\d\d\b"
       r"|with the message|whose message is|message))*[ \t]*)\"")


def harvest_code_texts(docs, codes):
    names = {name: code for code, name in codes.items() if name}
    found = collections.defaultdict(collections.Counter)
    pattern = re.compile(CODE_AT + GAP)
    for text in docs.values():
        for m in pattern.finditer(text):
            code = int(m.group("code")) if m.group("code") else names.get(m.group("name"))
            if code not in codes:
                continue
            owners = re.findall(r"\b1[0-6]\d\d\b|ERR_[A-Z0-9_]+", m.group("gap"))
            if owners:
                last = owners[-1]
                owner = int(last) if last[0] == "1" else names.get(last)
                if owner is not None and owner != code:
                    continue  # "1041, 1194 "...": the text is 1194's
            quoted = read_quoted(text, m.end() - 1)
            if quoted and plausible_message(quoted[0]):
                found[code][quoted[0]] += 1
    return found


def harvest_fixed_ids(docs):
    """Message ids the documents fix: {code: id} and {id: text}."""
    joined = "\n".join(docs.values())
    code_ids = {}
    id_texts = collections.defaultdict(set)
    # The table of telling rows: | code | `ERR_X` | id | "text" |
    for m in re.finditer(r"^\| (1[0-6]\d\d) \| `ERR_[A-Z0-9_]+` \| (\d+|none) \| (.*)\|$", joined, re.M):
        if m.group(2) != "none":
            code_ids[int(m.group(1))] = int(m.group(2))
    sentence = re.search(r"Messages used by this Part beside the codes: ([^\n]*)", joined)
    if sentence:
        for m in re.finditer(r"\b(\d{1,3}) \"", sentence.group(1)):
            quoted = read_quoted(sentence.group(1), m.end() - 1)
            if quoted:
                id_texts[int(m.group(1))].add(quoted[0])
    forms = [
        r"message (\d{1,3}) \(?(?=\")",                       # message 95 "done", message 517 ("All")
        r"catalog text (\d{1,3}) \((?=\")",                   # catalog text 217 ("OK|Cancel" translated)
        r"\bid (\d{1,3}) is (?=\")",                          # id 698 is "Loading icon %s"
    ]
    for form in forms:
        for m in re.finditer(form, joined):
            quoted = read_quoted(joined, m.end())
            if quoted:
                id_texts[int(m.group(1))].add(quoted[0])
    # "Loading brush %s" with the file's name (message 101; ...
    for m in re.finditer(r"(?:catalog )?message (\d{1,3})[;,)]", joined):
        head = joined.rfind('"', 0, m.start())
        if head < 0 or m.start() - head > 40 or "\n" in joined[head:m.start()]:
            continue
        opening = joined.rfind('"', 0, head)
        quoted = read_quoted(joined, opening) if opening >= 0 else None
        if quoted and quoted[1] == head + 1:
            id_texts[int(m.group(1))].add(quoted[0])
    # Ids named without a text ("the catalog texts 338, 339 and 307 joined by
    # "|""): their messages exist, and someone has to write them.
    for m in re.finditer(r"catalog texts? (\d{1,3}(?:(?:, | and )\d{1,3})*)", joined):
        for ident in re.findall(r"\d+", m.group(1)):
            id_texts.setdefault(int(ident), set())
    return code_ids, id_texts


def harvest(docs_dir):
    paths = sorted(glob.glob(os.path.join(docs_dir, "*.md")))
    if not paths:
        fail(f"no *.md files in {docs_dir}")
    docs = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            docs[os.path.basename(path)] = f.read()
    data = read_data(DATA_FILE)
    notes = []

    codes = harvest_code_list(docs)
    texts = harvest_code_texts(docs, codes)
    code_ids, id_texts = harvest_fixed_ids(docs)

    for code in sorted(set(data.codes) - set(codes)):
        notes.append(f"code {code} is no longer listed: dropped")
        del data.codes[code]
    for code, name in sorted(codes.items()):
        entry = data.codes.setdefault(code, [name, None, "missing", None])
        if entry[0] != name:
            notes.append(f"code {code}: name {entry[0]} becomes {name}")
            entry[0] = name
        candidates = texts.get(code)
        if code in FREE_TEXT_CODES:
            entry[1:] = [None, "free", None]
            continue
        if candidates:
            best, count = candidates.most_common(1)[0]
            if len(candidates) > 1:
                others = ", ".join(f'"{t}" x{n}' for t, n in candidates.items() if t != best)
                notes.append(f'code {code}: chose "{best}" x{count} over {others}')
            if entry[2] == "quoted" and entry[3] != best:
                notes.append(f'code {code}: quoted text changes from "{entry[3]}" to "{best}"')
            if entry[2] in ("written", "none"):
                notes.append(f'code {code}: {entry[2]} text "{entry[3]}" gives way to quoted "{best}"')
            entry[2:] = ["quoted", best]
        elif entry[2] == "quoted":
            notes.append(f'code {code}: no document quotes "{entry[3]}" any more; kept as written')
            entry[2] = "written"
        if entry[2] == "none":
            entry[1] = None
        if code in code_ids and entry[1] != code_ids[code]:
            if entry[1] is not None:
                notes.append(f"code {code}: frozen message id {entry[1]} overruled by the documents' {code_ids[code]}")
            entry[1] = code_ids[code]

    for ident, found in sorted(id_texts.items()):
        if not found:
            if ident not in data.messages and not any(e[1] == ident for e in data.codes.values()):
                notes.append(f"message {ident} is used but no document quotes it: write its text")
                data.messages[ident] = ["missing", ""]
            continue
        if len(found) > 1:
            notes.append(f"message {ident}: several texts {sorted(found)}; kept the first")
        text = sorted(found)[0]
        owner = [c for c, e in data.codes.items() if e[1] == ident]
        if owner:
            if data.codes[owner[0]][3] != text:
                notes.append(f'message {ident} "{text}" is also code {owner[0]}\'s id with another text')
            continue
        old = data.messages.get(ident)
        if old and old[1] != text:
            notes.append(f'message {ident}: "{old[1]}" becomes "{text}"')
        data.messages[ident] = ["quoted", text]

    # A code whose quoted text is a message the documents number on its own
    # ("Unknown error code!") shares that message.
    by_text = {text: ident for ident, (kind, text) in data.messages.items()}
    for code in sorted(data.codes):
        entry = data.codes[code]
        if entry[1] is None and entry[2] == "quoted" and entry[3] in by_text:
            entry[1] = by_text[entry[3]]
            del data.messages[entry[1]]
            notes.append(f"code {code} shares message {entry[1]} \"{entry[3]}\"")
    # New codes take the lowest free ids, in code order, once; after that
    # their ids stay (catalogs address texts by them).
    taken = {e[1] for e in data.codes.values() if e[1] is not None} | set(data.messages)
    free_ids = (i for i in range(MESSAGE_COUNT) if i not in taken)
    for code in sorted(data.codes):
        entry = data.codes[code]
        if entry[1] is None and entry[2] not in ("free", "none"):
            entry[1] = next(free_ids)
    missing = [c for c, e in sorted(data.codes.items()) if e[2] == "missing"]
    if missing:
        notes.append(f"{len(missing)} codes need a written text: {missing}")

    write_data(DATA_FILE, data)
    for note in notes:
        print(note)
    print(f"{len(codes)} codes, {sum(1 for e in data.codes.values() if e[2] == 'quoted')} quoted texts, "
          f"{len(data.messages)} messages of their own; wrote {os.path.relpath(DATA_FILE, ROOT)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", help="write both outputs into this directory")
    parser.add_argument("--harvest", metavar="DOCS_DIR", help="refresh the data file from *.md documents")
    args = parser.parse_args()
    if args.harvest:
        harvest(args.harvest)
        return
    write_outputs(read_data(DATA_FILE), args.out)


if __name__ == "__main__":
    main()
