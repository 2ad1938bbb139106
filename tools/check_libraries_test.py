#!/usr/bin/env python3
"""Tests of check_libraries.py on a small source tree made in a temporary
folder: a sound tree passes, and each case plants one fault the check must
report."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_libraries  # noqa: E402

SOUND = {
    "src/runtime/startup/startup.cpp": 'const char *const rt_library_order[RT_LIBRARY_COUNT] = {"alpha", "later", "beta"};\n',
    "src/main.cpp": """const qvLibraryEntry libraries[] = {
    {"beta", beta_register, lib_beta_commands, beta_free_all},
    {"alpha", alpha_register, lib_alpha_commands, alpha_free_all},
};
""",
    "src/libs/alpha/lib_alpha.h": "int32_t alpha_register(qvVmState *L);\nvoid alpha_free_all(qvVmState *L);\n",
    "src/libs/alpha/lib_alpha.cpp": """const qvCommandEntry lib_alpha_commands[] = {
    {"OpenThing", alpha_cmd_open_thing},
    {"CloseThing", alpha_cmd_close_thing},
    {nullptr, nullptr}};
""",
    "src/libs/alpha/alpha_commands.h": "int32_t alpha_cmd_open_thing(qvVmState *L);\nint32_t alpha_cmd_close_thing(qvVmState *L);\n",
    "src/libs/beta/lib_beta.h": "int32_t beta_register(qvVmState *L);\nvoid beta_free_all(qvVmState *L);\n",
    "src/libs/beta/lib_beta.cpp": """constexpr qvCommandEntry lib_beta_commands[] = {
    {"Beta", beta_cmd_beta},
    {nullptr, nullptr}};
""",
    "src/libs/beta/beta_commands.h": "int32_t beta_cmd_beta(qvVmState *L);\n",
    "src/libs/beta/beta_core.h": "// beta_cmd_beta(qvVmState *L) is a command: mentioned in a comment only\n",
    "tools/library_commands.txt": "# lists\n[alpha]\nOpenThing\nCloseThing\n\n[beta]\nBeta\n",
}

# (what the case plants, {path: new text or None to delete}, words of the
# expected problem)
CASES = [
    ("a misnamed registration", {"src/libs/alpha/lib_alpha.h": SOUND["src/libs/alpha/lib_alpha.h"].replace(
        "alpha_register", "alpha_init")}, "declares no `int32_t alpha_register"),
    ("a table entry under another name", {"src/main.cpp": SOUND["src/main.cpp"].replace(
        "beta_register,", "beta_lib_init,")}, "registers with beta_lib_init"),
    ("a missing free function", {"src/libs/beta/lib_beta.h": "int32_t beta_register(qvVmState *L);\n"},
     "declares no `void beta_free_all"),
    ("a library that frees nothing", {"src/main.cpp": SOUND["src/main.cpp"].replace(
        "alpha_free_all}", "nullptr}")}, "frees with nullptr"),
    ("a command declared outside its commands header", {"src/libs/beta/beta_core.h":
        "int32_t beta_cmd_other(qvVmState *L);\n"}, "declares a beta command outside"),
    ("a command list that differs by one name", {"src/libs/alpha/lib_alpha.cpp": SOUND[
        "src/libs/alpha/lib_alpha.cpp"].replace('"CloseThing"', '"ShutThing"')}, "missing ['CloseThing']"),
    ("a command list in another order", {"tools/library_commands.txt":
        "[alpha]\nCloseThing\nOpenThing\n[beta]\nBeta\n"}, "the order differs"),
    ("a command bound to another library's function", {"src/libs/beta/lib_beta.cpp": SOUND[
        "src/libs/beta/lib_beta.cpp"].replace("beta_cmd_beta}", "alpha_cmd_open_thing}")}, "not a beta_cmd_ function"),
    ("a library folder outside the table", {"src/libs/gamma/lib_gamma.h": ""}, "src/libs/gamma: not a library"),
    ("a missing commands header", {"src/libs/beta/beta_commands.h": None}, "beta_commands.h: missing"),
]


def make_tree(root, changes):
    files = dict(SOUND)
    files.update(changes)
    for path, text in files.items():
        if text is None:
            continue
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)


class CheckLibraries(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {})
            self.assertEqual(check_libraries.check(root), [])

    def test_each_fault_is_reported(self):
        for what, changes, words in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                make_tree(root, changes)
                problems = check_libraries.check(root)
                self.assertTrue(any(words in p for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
