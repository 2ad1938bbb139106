#!/usr/bin/env python3
"""The option table of the command line and the ini file.

The table below is the one source of the 76 options: their names, whether
they take a value, the heading of the help group they open, the help text,
the value template and the value choices. From it this script writes

  src/runtime/generated/option_table.inc   the slot enumeration (RT_OPT_*)
                                           and the rows (qvOptionDef)

    python3 tools/gen_option_table.py [--out DIR]

(--out writes the file into DIR instead; a test does that and compares it
with the committed one). Slot 0 holds the applet named on the command line;
the options take slots 1 to 76 in table order; parses keep 126 slots.
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "src", "runtime", "generated", "option_table.inc")

SLOT_COUNT = 126
OPTION_COUNT = 76

# (group heading, [(name, value template or None, choices or None, help)])
GROUPS = [
    ("Arguments controlling the window style:", [
        ("WINDOW", None, None, "open script in a window (default)"),
        ("BORDERLESS", None, None, "make window borderless"),
        ("SIZEABLE", None, None, "allow window resizing"),
        ("FIXED", None, None, "forbid window dragging"),
        ("NOHIDE", None, None, "forbid window minimizing"),
        ("DISABLEBLANKER", None, None, "disable screen blanker while Quorvanta is running"),
        ("ALLDISPLAYS", None, None, "apply command line options to all displays"),
        ("OVERRIDEPLACEMENT", None, None, "override restoration of previous display placements"),
        ("MAXIMIZED", None, None, "open display in maximized state"),
        ("WINWIDTH", "<width>", None, "set initial display width"),
        ("WINHEIGHT", "<height>", None, "set initial display height"),
        ("NATIVEUNITS", None, None, "use native screen units instead of pixels"),
        ("NOLIVERESIZE", None, None, "do not use live resizing for display"),
        ("ALWAYSONTOP", None, None, "open display on top of all other windows"),
    ]),
    ("Arguments controlling full screen mode:", [
        ("FULLSCREEN", None, None, "open script in best available full screen mode"),
        ("FULLSCREENSCALE", None, None, "scale script to current monitor's full resolution"),
        ("AUTOFULLSCREEN", None, None, "use auto-scaled full screen mode (where available)"),
        ("LAYERFULLSCREEN", None, None, "use layer-scaled full screen mode (where available)"),
        ("FAKEFULLSCREEN", None, None, "open script in fake full screen mode"),
        ("MODEREQUESTER", None, None, "prompt the user for full screen resolution"),
        ("ASKDISPLAYMODE", None, None, "allow the user to select between full screen and window mode"),
        ("SCRWIDTH", "<width>", None, "set width for custom full screen mode"),
        ("SCRHEIGHT", "<height>", None, "set height for custom full screen mode"),
        ("SCRDEPTH", "<depth>", None, "set depth for custom full screen mode"),
        ("MONITOR", "<num>", None, "set monitor to use for display"),
        ("HIDEPOINTER", None, None, "automatically hide pointer when in full screen mode"),
        ("NOMODESWITCH", None, None, "forbid hotkey switching between windowed and full screen modes"),
        ("SCALESWITCH", None, None, "use scaled full screen mode when switching modes"),
        ("NOSCALESWITCH", None, None, "negated version of the argument above"),
    ]),
    ("Arguments controlling backfill style:", [
        ("BACKFILL", "<mode>", ["color", "gradient", "texture", "picture"], "enable backfill decoration"),
        ("STARTCOLOR", "<color>", ["$RRGGBB"], "set start color to use for backfilling"),
        ("ENDCOLOR", "<color>", ["$RRGGBB"], "set end color to use for backfilling"),
        ("BRUSHFILE", "<image file>", None, "set image to be used for backfilling"),
        ("BRUSH", "<brush id>", None, "alternative way of specifying backfill image"),
        ("SCALEPICTURE", None, None, "scale backfill image to fit display size"),
        ("PICXPOS", "<pos>", None, "set x-position of backfill image (defaults to center)"),
        ("PICYPOS", "<pos>", None, "set y-position of backfill image (defaults to center)"),
        ("PICTRANS", "<color>", ["$RRGGBB"],
         "set transparent color for backfill image (defaults to no transparency)"),
        ("HIDETITLEBAR", None, None, "position backfill above desktop title bar"),
    ]),
    ("Arguments controlling the scaling engine:", [
        ("AUTOSCALE", None, None, "enable auto scaling engine"),
        ("LAYERSCALE", None, None, "enable layer scaling engine"),
        ("SYSTEMSCALE", None, None, "automatically apply scaling on high dpi display"),
        ("SCALEFACTOR", "<factor>", None, "use constant scale factor"),
        ("SCALEWIDTH", "<width>", None, "set scaling engine output width"),
        ("SCALEHEIGHT", "<height>", None, "set scaling engine output height"),
        ("SMOOTHSCALE", None, None, "enable antialiased interpolation (slower)"),
        ("NOSMOOTHSCALE", None, None, "negated version of the argument above"),
        ("KEEPPROPORTIONS", None, None, "do not allow distorted scaling"),
        ("NOKEEPPROPORTIONS", None, None, "negated version of the argument above"),
        ("FITSCALE", None, None, "choose scaling resolution automatically from current desktop size"),
        ("NOSCALEENGINE", None, None, "do not use any scale engine for full screen scale"),
    ]),
    ("Arguments controlling the audio driver:", [
        ("NOSOUND", None, None, "disable sound output"),
        ("FORCESOUND", None, None, "fail if sound hardware isn't available"),
        ("NUMCHANNELS", "<count>", None, "set number of available audio channels"),
        ("AUDIODEVICE", "<name>", None, "set ALSA audio device that Quorvanta shall use"),
    ]),
    ("Arguments controlling plugins:", [
        ("REQUIREPLUGINS", "<list>", None, "initialize the specified plugins"),
        ("REQUIRETAGS", "<list>", None, "specify tags to pass to plugin require functions"),
        ("SKIPPLUGINS", "<list>", None, "skip loading specified plugins"),
        ("GLOBALPLUGINS", None, None, "load globally installed plugins"),
    ]),
    ("Arguments controlling debugger settings:", [
        ("DEBUGDEVICE", "<name>", None, "set device for debug output"),
        ("DEBUGOUTPUT", None, None, "enable debug output"),
        ("FORCEFLUSH", None, None, "force buffer flushing after every write to stdout"),
        ("NODEBUG", None, None, "do not call any debug functions"),
        ("PRINTERROR", None, None, "print fatal errors to stdout"),
        ("FORMATERROR", None, None, "use special debug format when printing errors"),
    ]),
    ("Miscellaneous arguments:", [
        ("HELP", None, None, "show this help information"),
        ("QUIET", None, None, "suppress Quorvanta's startup output"),
        ("ENCODING", "<name>", ["utf8", "iso8859_1"], "specify script's encoding (default: utf8)"),
        ("TEMPDIR", "<path>", None, "store temporary files in this directory"),
        ("NOCHDIR", None, None, "do not change directory to script's directory"),
        ("SETCONSTANTS", "<list>", None, "list of constants to define"),
        ("SOFTWARERENDERER", None, None, "use software renderer (for maximum compatibility)"),
        ("VSYNC", None, None, "synchronize drawing with vertical refresh"),
        ("XSERVER", "<name>", None, "set X server to connect to"),
        ("NOMOUSEHOOK", None, None, "do not install a mouse hook (for slow X servers)"),
        ("SOFTTIMER", None, None, "use low resolution software timer"),
    ]),
]


def fail(message):
    sys.exit("gen_option_table: " + message)


def c_string(text):
    if text is None:
        return "nullptr"
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def rows():
    out = []
    for heading, options in GROUPS:
        for index, (name, template, choices, help_text) in enumerate(options):
            out.append((name, template, choices, help_text, heading if index == 0 else None))
    names = [r[0] for r in out]
    if len(out) != OPTION_COUNT:
        fail(f"{len(out)} options, expected {OPTION_COUNT}")
    if len(set(names)) != len(names):
        fail("an option is listed twice")
    for name, template, choices, _, _ in out:
        if not name.isalnum() or name.upper() != name:
            fail(f"bad option name {name}")
        if choices and not template:
            fail(f"{name}: choices without a value")
    return out


def render():
    table = rows()
    lines = [
        "// Generated by tools/gen_option_table.py; do not edit.",
        "// The options of the command line and the ini file: slot numbers and rows.",
        "",
        "enum : int32_t {",
        "  RT_OPT_APPLET = 0,",
    ]
    for slot, row in enumerate(table, 1):
        lines.append(f"  RT_OPT_{row[0]} = {slot},")
    lines += [
        "};",
        "",
        f"constexpr int RT_OPTION_COUNT = {OPTION_COUNT};",
        f"constexpr int RT_OPTION_SLOTS = {SLOT_COUNT};",
        "",
        "inline constexpr qvOptionDef rt_option_table[RT_OPTION_COUNT] = {",
    ]
    for name, template, choices, help_text, heading in table:
        takes = 1 if template else 0
        choice_text = "|".join(choices) if choices else None
        lines.append(f"    {{{c_string(name)}, RT_OPT_{name}, {takes}, {c_string(heading)},")
        lines.append(f"     {c_string(help_text)}, {c_string(template)}, {c_string(choice_text)}}},")
    lines += ["};", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="write the file into this directory instead")
    args = parser.parse_args()
    path = OUT if not args.out else os.path.join(args.out, os.path.basename(OUT))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(render())


if __name__ == "__main__":
    main()
