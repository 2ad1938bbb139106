#!/usr/bin/env python3
"""Tests of check_layers.py on a small source tree made in a temporary folder:
each case plants one include line and expects the check to pass or fail."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

LIBRARIES = {
    "src/vm": "qv_subsystem(vm)",
    "src/platform": "qv_subsystem(platform LIBS Threads::Threads ${CMAKE_DL_LIBS})",
    "src/runtime": "# comment (DEPS libs_a)\nqv_subsystem(runtime DEPS platform vm\n  LIBS ZLIB::ZLIB)",
    "src/plugins": "qv_subsystem(plugins DEPS runtime platform vm)",
    "src/libs/a": "qv_subsystem(libs_a DEPS runtime platform vm)",
    "src/libs/b": "qv_subsystem(libs_b DEPS runtime platform vm libs_a)",
    "src/libs/c": "qv_subsystem(libs_c DEPS runtime platform vm program)",
    "src/program": "qv_subsystem(program DEPS libs_a libs_b plugins runtime platform vm)",
}
HEADERS = [
    "include/quorvanta/error_codes.h",
    "src/vm/vm.h",
    "src/vm/vm_gc.h",
    "src/platform/os/os_time.h",
    "src/platform/x11/x11_pump.h",
    "src/runtime/events/event_queue.h",
    "src/runtime/vfs/vfs_file.h",
    "src/plugins/plugins.h",
    "src/libs/a/lib_a.h",
    "src/libs/b/lib_b.h",
    "src/main_support.h",
    "src/program/program_wiring.h",
]

# (including file, include line, fails)
CASES = [
    ("src/vm/vm_gc.cpp", '"vm/vm_gc.h"', False),
    ("src/vm/vm_gc.cpp", '"quorvanta/error_codes.h"', False),
    ("src/vm/vm_gc.cpp", "<cstring>", False),
    ("src/vm/vm_gc.cpp", '"platform/os/os_time.h"', True),
    ("src/vm/vm_gc.cpp", '"runtime/events/event_queue.h"', True),
    ("src/platform/os/os_clock.cpp", '"platform/os/os_time.h"', False),
    ("src/platform/os/os_clock.cpp", '"vm/vm.h"', False),
    ("src/platform/os/os_clock.cpp", '"vm/vm_gc.h"', True),
    ("src/platform/os/os_clock.cpp", '"runtime/events/event_queue.h"', True),
    ("src/platform/x11/x11_pump.cpp", '"runtime/vfs/vfs_file.h"', True),
    ("src/platform/x11/x11_pump.cpp", '"x11_pump.h"', False),
    ("src/platform/x11/x11_pump.cpp", '"../os/os_time.h"', False),
    ("src/runtime/vfs/vfs_file.cpp", '"platform/x11/x11_pump.h"', False),
    ("src/runtime/vfs/vfs_file.cpp", '"libs/a/lib_a.h"', True),
    ("src/runtime/startup/startup.cpp", '"plugins/plugins.h"', True),
    ("src/runtime/startup/startup.cpp", '"runtime/generated_table.h"', False),
    ("src/libs/b/lib_b.cpp", '"libs/a/lib_a.h"', False),
    ("src/libs/a/lib_a.cpp", '"libs/b/lib_b.h"', True),
    ("src/libs/a/lib_a.cpp", '"plugins/plugins.h"', True),
    ("src/libs/a/lib_a.cpp", '"main_support.h"', True),
    ("src/main.cpp", '"libs/b/lib_b.h"', False),
    ("src/main.cpp", '"program/program_wiring.h"', False),
    ("src/program/program_wiring.cpp", '"libs/b/lib_b.h"', False),
    ("src/program/program_wiring.cpp", '"plugins/plugins.h"', False),
    ("src/libs/a/lib_a.cpp", '"program/program_wiring.h"', True),
    ("src/libs/c/lib_c.cpp", '"program/program_wiring.h"', True),
    ("src/runtime/startup/startup.cpp", '"program/program_wiring.h"', True),
]


def make_tree(root, source, line):
    for folder, text in LIBRARIES.items():
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, folder, "CMakeLists.txt"), "w") as f:
            f.write(text + "\n")
    for header in HEADERS + [source]:
        os.makedirs(os.path.dirname(os.path.join(root, header)), exist_ok=True)
        with open(os.path.join(root, header), "w") as f:
            f.write("#pragma once\n")
    with open(os.path.join(root, source), "a") as f:
        f.write("#include %s\n" % line)


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for source, line, fails in CASES:
            with self.subTest(source=source, line=line), tempfile.TemporaryDirectory() as root:
                make_tree(root, source, line)
                problems = check_layers.check(root)
                self.assertEqual(bool(problems), fails, problems)
                if fails:
                    self.assertTrue(problems[0].startswith(source + ":2: "), problems)


if __name__ == "__main__":
    unittest.main()
