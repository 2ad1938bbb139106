#!/usr/bin/env python3
"""Generates the character-set layer's tables from python3's unicodedata.

Writes into the output directory (default: src/runtime/generated):
  unicode_tables.inc     character-class range tables and simple case tables
  collation_base_map.inc base character of every accented or compatibility
                         character among U+0000..U+024F
  collation_case.bin     592 x 592 order matrix, case counts
  collation_nocase.bin   592 x 592 order matrix, case ignored

The output is committed; a test re-runs this script and fails when the
committed files differ. Run it again after changing it, or when python3
brings a new Unicode version:

    python3 tools/gen_charset_tables.py [--out DIR]
"""

import argparse
import os
import re
import sys
import unicodedata

MAX_CP = 0x10FFFF
COLLATION_SIZE = 592  # U+0000 .. U+024F: Basic Latin to Latin Extended-B


def all_code_points():
    return range(0, MAX_CP + 1)


# ----------------------------------------------------------------- classes

def category_set(pred):
    return [c for c in all_code_points() if pred(unicodedata.category(chr(c)), c)]


def class_sets():
    space_extra = set(range(0x09, 0x0E)) | {0x85}
    hex_digits = [c for c in all_code_points()
                  if chr(c) in "0123456789ABCDEFabcdef"
                  or 0xFF10 <= c <= 0xFF19 or 0xFF21 <= c <= 0xFF26 or 0xFF41 <= c <= 0xFF46]
    return [
        ("uni_letter", category_set(lambda k, c: k[0] == "L")),
        ("uni_lower", category_set(lambda k, c: k == "Ll")),
        ("uni_upper", category_set(lambda k, c: k == "Lu")),
        ("uni_cntrl", category_set(lambda k, c: k in ("Cc", "Cf"))),
        ("uni_digit", category_set(lambda k, c: k == "Nd")),
        ("uni_xdigit", hex_digits),
        ("uni_punct", category_set(lambda k, c: k[0] == "P")),
        ("uni_space", category_set(lambda k, c: k in ("Zs", "Zl", "Zp") or c in space_extra)),
        ("uni_graph", category_set(lambda k, c: k[0] in "LNPS")),
        ("uni_mark", category_set(lambda k, c: k[0] == "M")),
        ("uni_numeric", category_set(lambda k, c: k in ("Nl", "No"))),
    ]


def range_rows(points):
    """Rows {first, last, step} covering exactly the sorted points. A run of
    three or more points with one common step becomes one row."""
    rows = []
    i, n = 0, len(points)
    while i < n:
        first = points[i]
        if i + 1 < n:
            step = points[i + 1] - first
            j = i + 1
            while j + 1 < n and points[j + 1] - points[j] == step:
                j += 1
            if step == 1 or j - i + 1 >= 3:
                rows.append((first, points[j], step))
                i = j + 1
                continue
        rows.append((first, first, 1))
        i += 1
    return rows


# ------------------------------------------------------------- case tables

def single(text):
    return ord(text) if len(text) == 1 else None


def simple_lower(c):
    ch = chr(c)
    m = single(ch.lower())
    if m is not None:
        return m
    # Only U+0130 has a multi-character lower case; its simple mapping is the
    # plain letter (UnicodeData.txt), the full one adds a combining dot.
    return ord(ch.lower()[0]) if c == 0x130 else c


def simple_upper(c):
    ch = chr(c)
    m = single(ch.upper())
    if m is not None:
        return m
    # Where the full mapping expands (sharp s, ligatures, Greek with
    # ypogegrammeni), the simple upper case is the title case when that is
    # one character (U+1F80 -> U+1F88), else the character itself.
    t = single(ch.title())
    return t if t is not None else c


def simple_title(c):
    t = single(chr(c).title())
    return t if t is not None else c


def simple_fold(c):
    ch = chr(c)
    m = single(ch.casefold())
    if m is not None:
        return m
    # Full folding expands; the simple folding is the simple lower case when
    # that is one character (U+1E9E -> U+00DF, U+1F88 -> U+1F80).
    m = single(ch.lower())
    return m if m is not None else c


def case_rows(mapping):
    """Rows {first, last, step, delta} for the code points that map elsewhere."""
    points = sorted(c for c in mapping if mapping[c] != c)
    rows = []
    i, n = 0, len(points)
    while i < n:
        first = points[i]
        delta = mapping[first] - first
        if i + 1 < n and mapping[points[i + 1]] - points[i + 1] == delta:
            step = points[i + 1] - first
            j = i + 1
            while (j + 1 < n and points[j + 1] - points[j] == step
                   and mapping[points[j + 1]] - points[j + 1] == delta):
                j += 1
            if step == 1 or j - i + 1 >= 3:
                rows.append((first, points[j], step, delta))
                i = j + 1
                continue
        rows.append((first, first, 1, delta))
        i += 1
    return rows


def case_maps():
    cps = [c for c in all_code_points() if not 0xD800 <= c <= 0xDFFF]
    return [
        ("uni_to_lower", {c: simple_lower(c) for c in cps}),
        ("uni_to_upper", {c: simple_upper(c) for c in cps}),
        ("uni_to_title", {c: simple_title(c) for c in cps}),
        ("uni_fold", {c: simple_fold(c) for c in cps}),
    ]


# --------------------------------------------------------------- collation

LETTER_NAME = re.compile(r"^LATIN (?:(?:CAPITAL|SMALL) )?(?:LETTER|LIGATURE) (.*)$")

# Letters that are no accented form of another letter, placed after the
# letter they are read as (None: after Z).
LETTER_FAMILY = {
    "AE": "A", "OE": "O", "ETH": "D", "THORN": None, "SHARP S": "S", "KRA": "K",
    "ENG": "N", "SCHWA": "E", "EZH": "Z", "ESH": "S", "GAMMA": "G", "IOTA": "I",
    "UPSILON": "U", "YOGH": "G", "WYNN": "W", "HWAIR": "H", "HV": "H", "OI": "O",
    "OU": "O", "DB DIGRAPH": "D", "QP DIGRAPH": "Q", "YR": "R", "AFRICAN D": "D",
    "U BAR": "U", "DZ": "D", "LJ": "L", "NJ": "N", "IJ": "I",
}


def letter_core(c):
    m = LETTER_NAME.match(unicodedata.name(chr(c), ""))
    return m.group(1) if m else None


def named_base(c):
    """A letter named "LATIN ... LETTER X WITH ..." is X with a mark: its base
    is X in the same case, and the text after "WITH" orders it among X's
    other forms."""
    core = letter_core(c)
    if core is None or " WITH " not in core:
        return None
    letter, mark = core.split(" WITH ", 1)
    if not re.fullmatch(r"[A-Z]", letter):
        return None
    small = unicodedata.name(chr(c)).startswith("LATIN SMALL")
    return (ord(letter.lower()) if small else ord(letter)), (2, mark)


def decomposed_base(c):
    """The compatibility decomposition without its combining marks, when that
    is one character of the collated range."""
    ch = chr(c)
    cat = unicodedata.category(ch)
    if cat[0] not in "LN" and cat != "Zs":
        return None
    d = unicodedata.normalize("NFKD", ch)
    marks = tuple(ord(x) for x in d if unicodedata.category(x)[0] == "M")
    rest = "".join(x for x in d if unicodedata.category(x)[0] != "M")
    if len(rest) != 1 or rest == ch or ord(rest) >= COLLATION_SIZE:
        return None
    return ord(rest), (1, marks)


def immediate_base(c):
    return decomposed_base(c) or named_base(c)


def root_and_path(c):
    """The character a chain of bases ends at, and the marks met on the way
    (outermost last), which order the forms of one root."""
    path = []
    seen = {c}
    while True:
        b = immediate_base(c)
        if b is None or b[0] in seen:
            return c, list(reversed(path))
        path.append(b[1])
        c = b[0]
        seen.add(c)


def family_of(core):
    core = core.split(" WITH ", 1)[0]
    if core in LETTER_FAMILY:
        return LETTER_FAMILY[core]
    words = core.split()
    singles = [w for w in words if re.fullmatch(r"[A-Z]", w)]
    if singles:
        return singles[-1]
    return LETTER_FAMILY.get(words[0])


def primary_key(root):
    ch = chr(root)
    cat = unicodedata.category(ch)
    if cat == "Cc":
        return (0, root)
    if cat == "Cf":
        return (1, root)
    if cat[0] == "Z":
        return (2, root)
    if cat[0] in "PS":
        return (3, root)
    if cat[0] == "N":
        return (4, unicodedata.numeric(ch), root)
    if cat[0] == "L":
        core = letter_core(root)
        if core is None:
            return (5, 27, "", root)
        if re.fullmatch(r"[A-Z]", core):
            return (5, ord(core) - ord("A"), "")
        family = family_of(core)
        if family is None:
            return (5, 26, core)
        return (5, ord(family) - ord("A"), core)
    return (6, root)


def case_rank(c):
    cat = unicodedata.category(chr(c))
    return {"Lu": 2, "Lt": 1}.get(cat, 0)  # lower case sorts first


def collation_data():
    base = {}
    keys_nocase = []
    keys_case = []
    for c in range(COLLATION_SIZE):
        root, path = root_and_path(c)
        if root != c:
            base[c] = root
        key = (primary_key(root), path)
        keys_nocase.append(key)
        keys_case.append(key + (case_rank(c),))
    return base, matrix(keys_case), matrix(keys_nocase)


def matrix(keys):
    out = bytearray(COLLATION_SIZE * COLLATION_SIZE)
    for a in range(COLLATION_SIZE):
        row = a * COLLATION_SIZE
        for b in range(COLLATION_SIZE):
            ka, kb = keys[a], keys[b]
            out[row + b] = 1 if ka < kb else (2 if ka == kb else 3)
    return bytes(out)


# ------------------------------------------------------------------ output

HEADER = ("// Generated by tools/gen_charset_tables.py from the Unicode {} character\n"
          "// data of python3's unicodedata. Do not edit; run the script again.\n")


def emit_rows(name, ctype, rows, fmt, per_line):
    lines = ["static const {} {}[] = {{".format(ctype, name)]
    for i in range(0, len(rows), per_line):
        lines.append("  " + " ".join(fmt(r) + "," for r in rows[i:i + per_line]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def unicode_tables_text():
    parts = [HEADER.format(unicodedata.unidata_version), "\n"]
    parts.append('constexpr char RT_UNICODE_VERSION[] = "{}";\n\n'.format(unicodedata.unidata_version))
    for name, points in class_sets():
        rows = range_rows(points)
        parts.append("// {} rows\n".format(len(rows)))
        parts.append(emit_rows(name, "qvUniRange", rows,
                               lambda r: "{{0x{:X}, 0x{:X}, {}}}".format(*r), 4))
        parts.append("\n")
    for name, mapping in case_maps():
        rows = case_rows(mapping)
        parts.append("// {} rows\n".format(len(rows)))
        parts.append(emit_rows(name, "qvUniCase", rows,
                               lambda r: "{{0x{:X}, 0x{:X}, {}, {}}}".format(*r), 4))
        parts.append("\n")
    return "".join(parts).rstrip("\n") + "\n"


def base_map_text(base):
    pairs = sorted(base.items())
    parts = [HEADER.format(unicodedata.unidata_version), "\n"]
    parts.append("// {} pairs {{code point, base}}\n".format(len(pairs)))
    parts.append(emit_rows("collation_base_pairs", "qvBasePair", pairs,
                           lambda p: "{{0x{:X}, 0x{:X}}}".format(*p), 6))
    return "".join(parts)


def write_if_changed(path, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    if os.path.exists(path):
        with open(path, "rb" if mode == "wb" else "r") as f:
            if f.read() == data:
                return
    with open(path, mode) as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(here, "..", "src", "runtime", "generated")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=default_out, help="output directory")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    base, case_matrix, nocase_matrix = collation_data()
    write_if_changed(os.path.join(args.out, "unicode_tables.inc"), unicode_tables_text())
    write_if_changed(os.path.join(args.out, "collation_base_map.inc"), base_map_text(base))
    write_if_changed(os.path.join(args.out, "collation_case.bin"), case_matrix)
    write_if_changed(os.path.join(args.out, "collation_nocase.bin"), nocase_matrix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
