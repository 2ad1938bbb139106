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
    "src/gfx": "qv_subsystem(gfx DEPS runtime platform vm)",
    "src/display": "qv_subsystem(display DEPS gfx runtime platform vm)",
    "src/net/network": "qv_subsystem(net_network DEPS runtime vm)",
    "src/net/serial": "qv_subsystem(net_serial DEPS runtime vm)",
    "src/libs/a": "qv_subsystem(libs_a DEPS display gfx runtime platform vm)",
    "src/libs/b": "qv_subsystem(libs_b DEPS runtime platform vm libs_a)",
    "src/host": "qv_subsystem(host DEPS libs_a libs_b display runtime vm)",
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
    "src/gfx/kernels/blit.h",
    "src/display/window/display.h",
    "src/display/display_services.h",
    "src/display/pictures/bgpic.h",
    "src/display/layers/layer.h",
    "src/display/events/event.h",
    "src/display/extras/extra.h",
    "src/net/network/net_socket.h",
    "src/net/serial/serial_port.h",
    "src/libs/a/lib_a.h",
    "src/libs/a/a_api.h",
    "src/libs/b/lib_b.h",
    "src/libs/b/b_api.h",
    "src/main_support.h",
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
    ("src/libs/b/lib_b.cpp", '"libs/a/a_api.h"', False),
    ("src/libs/b/lib_b.cpp", '"libs/a/lib_a.h"', True),
    ("src/libs/a/lib_a.cpp", '"libs/b/b_api.h"', True),
    ("src/libs/a/lib_a.cpp", '"display/window/display.h"', False),
    ("src/display/window/display.cpp", '"gfx/kernels/blit.h"', False),
    ("src/gfx/kernels/blit.cpp", '"display/window/display.h"', True),
    ("src/display/layers/layer.cpp", '"libs/a/lib_a.h"', True),
    ("src/net/network/net_socket.cpp", '"net/serial/serial_port.h"', True),
    ("src/host/host_tables.cpp", '"libs/a/lib_a.h"', False),
    ("src/libs/a/lib_a.cpp", '"plugins/plugins.h"', True),
    ("src/libs/a/lib_a.cpp", '"main_support.h"', True),
    ("src/main.cpp", '"libs/b/lib_b.h"', False),
]


# (including file, include line, fails) within the display's rungs.
RUNG_CASES = [
    ("src/display/window/display.cpp", '"display/pictures/bgpic.h"', False),
    ("src/display/window/display.cpp", '"display/window/display.h"', False),
    ("src/display/pictures/bgpic.cpp", '"display/window/display.h"', True),
    ("src/display/window/display.cpp", '"display/layers/layer.h"', True),
    ("src/display/events/event.cpp", '"display/layers/layer.h"', False),
    ("src/display/layers/layer.cpp", '"display/events/event.h"', True),
    ("src/display/pictures/bgpic.cpp", '"display/display_services.h"', False),
    ("src/display/display_services.h", '"display/pictures/bgpic.h"', True),
    ("src/display/display_services.cpp", '"display/events/event.h"', False),
    ("src/display/events/event.cpp", '"display/extras/extra.h"', True),
    ("src/display/extras/extra.cpp", '"display/pictures/bgpic.h"', True),
]


def make_tree(root, source, line, libraries=LIBRARIES):
    for folder, text in libraries.items():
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
                problems = check_layers.check(root, pending={}, pending_rungs={})
                self.assertEqual(bool(problems), fails, problems)
                if fails:
                    self.assertTrue(problems[0].startswith(source + ":2: "), problems)

    def test_rungs(self):
        for source, line, fails in RUNG_CASES:
            with self.subTest(source=source, line=line), tempfile.TemporaryDirectory() as root:
                make_tree(root, source, line)
                problems = check_layers.check(root, pending={}, pending_rungs={})
                self.assertEqual(bool(problems), fails, problems)
                if fails:
                    self.assertTrue(problems[0].startswith(source + ":2: "), problems)

    def test_pending_rung_includes_pass_and_must_stay_in_use(self):
        source, target = "src/display/pictures/bgpic.cpp", "src/display/window/display.h"
        pending = {(source, target): "a move to come"}
        for line, expected in [('"display/window/display.h"', None), ('"display/pictures/bgpic.h"', "is gone")]:
            with self.subTest(line=line), tempfile.TemporaryDirectory() as root:
                make_tree(root, source, line)
                problems = check_layers.check(root, pending={}, pending_rungs=pending)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn("pending include %s -> %s %s" % (source, target, expected), problems[0])

    def test_deps_pointing_up_or_sideways(self):
        for folder, text in [
            ("src/gfx", "qv_subsystem(gfx DEPS display runtime platform vm)"),
            ("src/display", "qv_subsystem(display DEPS gfx libs_a runtime platform vm)"),
            ("src/net/network", "qv_subsystem(net_network DEPS net_serial runtime vm)"),
        ]:
            with self.subTest(folder=folder), tempfile.TemporaryDirectory() as root:
                make_tree(root, "src/vm/vm_gc.cpp", '"vm/vm.h"', dict(LIBRARIES, **{folder: text}))
                problems = check_layers.check(root, pending={}, pending_rungs={})
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(folder + "/CMakeLists.txt: DEPS "), problems)

    def test_pending_edges_pass_and_must_stay_in_use(self):
        pending = {("src/display", "src/libs/a"): "a seam"}
        libraries = dict(LIBRARIES, **{"src/display": "qv_subsystem(display DEPS gfx libs_a runtime platform vm)"})
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, "src/display/layers/layer.cpp", '"libs/a/lib_a.h"', libraries)
            self.assertEqual(check_layers.check(root, pending=pending, pending_rungs={}), [])
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, "src/display/layers/layer.cpp", '"gfx/kernels/blit.h"', libraries)
            problems = check_layers.check(root, pending=pending, pending_rungs={})
            self.assertEqual(len(problems), 1, problems)
            self.assertIn("pending edge src/display -> src/libs/a is gone", problems[0])


if __name__ == "__main__":
    unittest.main()
