#!/usr/bin/env python3
"""Checks the layering of the libraries under src/ over their include lines
and their CMake targets.

Each source file belongs to the library whose folder (the nearest one above
it with a qv_subsystem() call in its CMakeLists.txt) holds it, so files may
sit in sub-folders of a library. An include is resolved the way the compiler
resolves it (beside the including file, then src/ and include/) and belongs
to the library that holds the file it names; include/ is the public headers'
folder, open to every library.

The layers, from the ground up (LAYERS below):

    vm, platform         the VM; the OS and X11 driver (sees only vm/vm.h)
    runtime              start-up, registry, options, files, events
    plugins              the plugin manager
    gfx                  pixel kernels, the bitmap store, images, filters
    media                picture and movie codecs, the picture walk, cache
                         and save paths
    display              windows, background pictures, layers, events
    text                 fonts, layout, rendering
    shapes               the draw style, outlines and the rasteriser
    vector               vector paths and engines
    palette              palette records and settings
    icons                icon records and files
    audio                sound files, the module player, channels, ALSA
    transfer             Base64, MD5, the asynchronous operations that file
                         copies and network transfers share
    net                  sockets, connections, transfers, serial ports
    anim                 the anim reader handle over the anim format readers
                         and anim plugins (anims, sprites and moves to come)
    fx                   transitions: the record, the effect table, the
                         runner and the renderers
    video                video drivers: the driver interface, the CDXL driver
    libs                 the command libraries, one folder each
    host                 the plugin host tables
    program              the program's wiring and its entry

The rules:

  - a library includes only its own files, include/, and libraries of an
    earlier layer that its CMake target declares (DEPS); its DEPS name only
    libraries of earlier layers;
  - src/vm includes nothing outside src/vm and include/; src/platform
    nothing outside src/platform and include/ but the VM's public header
    (vm/vm.h);
  - two cores of one layer (net's network and serial) include nothing of
    each other;
  - a command library includes another command library only through the
    header that library names as its door, libs/<name>/<name>_api.h (and
    declares it in DEPS).

Inside a library, RUNGS orders its sub-folders from the ground up, as
LAYERS orders the libraries: a file in a rung's sub-folder includes files of
its own rung and of the rungs below it only. The files directly in such a
library's folder are its services table: their headers lie below every
rung and include none of them, their sources (the table's defaults, which
name the library's own functions) above them all. A sub-folder that is in
no rung is a violation too. The display's rungs:

    pictures             background pictures as records: their list, fill
                         styles, scaling, their on-screen sprites
    window               displays: windows, drawing targets and their
                         selection, presenting, refresh, what a display
                         shows of a picture, the draw-picture routine and
                         the display routine of image objects
    layers               layers on pictures, their compositor, styles and
                         draw tags, the step of an asynchronous drawing job
    events               the event pump, buttons, handlers and timers, the
                         free of a display

PENDING lists the few edges from a core up to a command library that are
still there, and PENDING_RUNGS the includes that still point up a
library's rungs, each with what takes it out; the check fails on an edge
not listed and on a listed edge that is gone, so the lists only shrink.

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
PUBLIC = "include"
LIBS = "src/libs"

# (layer, folders), from the ground up. A folder's library is in the layer
# of the longest folder prefix that holds it.
LAYERS = [
    ("vm", ["src/vm"]),
    ("platform", ["src/platform"]),
    ("runtime", ["src/runtime"]),
    ("plugins", ["src/plugins"]),
    ("gfx", ["src/gfx"]),
    ("media", ["src/media"]),
    ("display", ["src/display"]),
    ("text", ["src/text"]),
    ("shapes", ["src/shapes"]),
    ("vector", ["src/vector"]),
    ("palette", ["src/palette"]),
    ("icons", ["src/icons"]),
    ("audio", ["src/audio"]),
    ("transfer", ["src/transfer"]),
    ("net", ["src/net"]),
    ("anim", ["src/anim"]),
    ("fx", ["src/fx"]),
    ("video", ["src/video"]),
    ("libs", [LIBS]),
    ("host", ["src/host"]),
    ("program", ["src/program"]),
]

# (core folder, command library folder): the seam that still points up and
# what takes it out.
PENDING = {
}

# (library folder, its sub-folders from the ground up).
RUNGS = {
    "src/display": ["pictures", "window", "layers", "events"],
}

# (including file, included file): an include that still points up the
# rungs of its library, and what takes it out.
PICTURE_FREE = ("a picture's free, its lookup for a change and its collection reach what hangs on it (the "
                "displays showing it, the selection, its layers, buttons and queued events): a slot of the "
                "display services table whose default is the display's own, as compose_rect is, takes them out")
PENDING_RUNGS = {
    ("src/display/pictures/bgpic.cpp", "src/display/events/event.h"): PICTURE_FREE,
    ("src/display/pictures/bgpic.cpp", "src/display/events/event_buttons.h"): PICTURE_FREE,
    ("src/display/pictures/bgpic.cpp", "src/display/layers/layer.h"): PICTURE_FREE,
    ("src/display/pictures/bgpic.cpp", "src/display/window/bgpic_select.h"): PICTURE_FREE,
    ("src/display/pictures/bgpic.cpp", "src/display/window/display.h"): PICTURE_FREE,
    ("src/display/window/bgpic_select.cpp", "src/display/layers/layer_create.h"):
        "the end of a selection ends the layers' drawing into the picture (layer_end_drawing): that call "
        "goes through the same kind of services slot, its default the layers' own",
    ("src/display/window/display_open.cpp", "src/display/events/event_buttons.h"):
        "a closed window's input state forgets its buttons' held states: the reset moves up to the events, "
        "with the X11 driver's reset_input_state slot filled from there",
}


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


def layer_of(folder):
    """The index in LAYERS of the layer that holds a library folder, or None."""
    best, best_length = None, -1
    for index, (_, folders) in enumerate(LAYERS):
        for prefix in folders:
            if (folder == prefix or folder.startswith(prefix + "/")) and len(prefix) > best_length:
                best, best_length = index, len(prefix)
    return best


def is_door(target, target_folder, libraries):
    """Whether a header is the door of its command library."""
    return os.path.basename(target) == libraries[target_folder][0][len("libs_"):] + "_api.h"


def order_violation(source_folder, target_folder, target, libraries, pending):
    """Why an include breaks the order of the layers, or None."""
    source_layer, target_layer = layer_of(source_folder), layer_of(target_folder)
    if source_layer is None:
        return "%s is in no layer of tools/check_layers.py" % source_folder
    if target_layer is None:
        return "%s is in no layer of tools/check_layers.py" % target_folder
    if target_layer > source_layer:
        if (source_folder, target_folder) in pending:
            return None
        return "points up: %s comes before %s" % (LAYERS[source_layer][0], LAYERS[target_layer][0])
    if target_layer == source_layer:
        if LAYERS[source_layer][0] != "libs":
            return "points sideways within %s" % LAYERS[source_layer][0]
        if not is_door(target, target_folder, libraries):
            return "a library includes another only through its door, %s/%s_api.h" % (
                target_folder[len("src/"):], libraries[target_folder][0][len("libs_"):])
    return None


def violation(source_folder, target_folder, target, libraries, pending):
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
    reason = order_violation(source_folder, target_folder, target, libraries, pending)
    if reason is not None:
        return reason
    name, deps = libraries[source_folder]
    target_name = libraries[target_folder][0]
    if target_name not in deps:
        return "qv_%s does not declare qv_%s in its CMake target" % (name, target_name)
    return None


def deps_problems(libraries, pending):
    """The DEPS of each library that name a later layer (or a core of the
    same layer)."""
    folder_of = {name: folder for folder, (name, _) in libraries.items()}
    problems = []
    for folder, (name, deps) in sorted(libraries.items()):
        layer = layer_of(folder)
        if layer is None:
            problems.append("%s/CMakeLists.txt: %s is in no layer of tools/check_layers.py" % (folder, folder))
            continue
        for dep in sorted(deps):
            dep_folder = folder_of.get(dep)
            if dep_folder is None:
                continue
            dep_layer = layer_of(dep_folder)
            if dep_layer is None or dep_layer < layer or (dep_folder, folder) == (folder, folder):
                continue
            if dep_layer == layer and LAYERS[layer][0] == "libs":
                continue
            if (folder, dep_folder) in pending:
                continue
            where = "up" if dep_layer > layer else "sideways"
            problems.append("%s/CMakeLists.txt: DEPS %s points %s: %s comes before %s" % (
                folder, dep, where, LAYERS[layer][0], LAYERS[dep_layer][0]))
    return problems


def rung_of(library, path):
    """The index of the rung of a file of a library with rungs: -1 for a
    header directly in the library's folder, len(rungs) for a source there,
    None for a sub-folder that is in no rung."""
    rungs = RUNGS[library]
    relative = path[len(library) + 1:]
    if "/" not in relative:
        return len(rungs) if relative.endswith((".c", ".cpp")) else -1
    sub_folder = relative.split("/")[0]
    return rungs.index(sub_folder) if sub_folder in rungs else None


def rung_violation(library, path, target):
    """Why an include within a library with rungs points up its rungs, or
    None."""
    rungs = RUNGS[library]
    source_rung, target_rung = rung_of(library, path), rung_of(library, target)
    for name, rung in ((path, source_rung), (target, target_rung)):
        if rung is None:
            return "%s is in no rung of %s in tools/check_layers.py" % (os.path.dirname(name), library)
    if target_rung <= source_rung:
        return None

    def rung_name(rung):
        return "the services table" if rung in (-1, len(rungs)) else rungs[rung]

    return "points up the rungs of %s: %s comes before %s" % (library, rung_name(source_rung), rung_name(target_rung))


def rung_problems(root, pending_rungs=None):
    """The includes within the libraries of RUNGS that point up their rungs,
    and the listed pending includes that are gone."""
    pending_rungs = PENDING_RUNGS if pending_rungs is None else pending_rungs
    problems, used = [], set()
    for library in sorted(RUNGS):
        for folder, _, files in os.walk(os.path.join(root, library)):
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, file_name), root).replace(os.sep, "/")
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    lines = f.readlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE_LINE.match(line)
                    if match is None:
                        continue
                    target = resolve(root, path, match.group(2))
                    if target is None or not target.startswith(library + "/"):
                        continue
                    if (path, target) in pending_rungs:
                        used.add((path, target))
                        continue
                    reason = rung_violation(library, path, target)
                    if reason is not None:
                        problems.append("%s:%d: includes %s: %s" % (path, number, match.group(2), reason))
    for path, target in sorted(set(pending_rungs) - used):
        problems.append("tools/check_layers.py: the pending include %s -> %s is gone: take it out of PENDING_RUNGS" % (
            path, target))
    return problems


def check(root, pending=None, pending_rungs=None):
    pending = PENDING if pending is None else pending
    libraries = read_libraries(root)
    problems = deps_problems(libraries, pending) + rung_problems(root, pending_rungs)
    used_pending = set()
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
                target_folder = owner(target, libraries)
                if (source_folder, target_folder) in pending:
                    used_pending.add((source_folder, target_folder))
                reason = violation(source_folder, target_folder, target, libraries, pending)
                if reason is not None:
                    problems.append("%s:%d: includes %s: %s" % (path, number, match.group(2), reason))
    for source_folder, target_folder in sorted(set(pending) - used_pending):
        problems.append("tools/check_layers.py: the pending edge %s -> %s is gone: take it out of PENDING" % (
            source_folder, target_folder))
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
