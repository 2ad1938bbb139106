// Who answers GetAttribute for each built-in object type: the library that
// owns the type installs its handler when it registers, so the command
// reaches libraries it does not link.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;

// Type numbers of the attribute query (the graphics library's constants).
enum : int32_t {
  ATTR_TYPE_BGPIC = 1,
  ATTR_TYPE_SAMPLE = 2,
  ATTR_TYPE_BRUSH = 3,
  ATTR_TYPE_DISPLAY = 21,
  ATTR_TYPE_LAYER = 22,
  ATTR_TYPE_MUSIC = 33,
  ATTR_TYPE_CLIPREGION = 35,
  ATTR_TYPE_POINTER = 36,
  ATTR_TYPE_ASYNCDRAW = 37,
  ATTR_TYPE_MEMORY = 39,
  ATTR_TYPE_EVENTHANDLER = 40,
  ATTR_TYPE_INTERVAL = 41,
  ATTR_TYPE_TIMEOUT = 42,
  ATTR_TYPE_FONT = 43,
  ATTR_TYPE_FILE = 44,
  ATTR_TYPE_TIMER = 53,
  ATTR_TYPE_PALETTE = 62,
};

// Attribute numbers (the ATTR constants).
enum : int32_t {
  ATTR_WIDTH = 0,
  ATTR_HEIGHT = 1,
  ATTR_MAXWIDTH = 2,
  ATTR_MAXHEIGHT = 3,
  ATTR_BGPIC = 4,
  ATTR_TRANSPARENTCOLOR = 5,
  ATTR_LAYERS = 6,
  ATTR_XPOS = 7,
  ATTR_YPOS = 8,
  ATTR_TYPE = 9,
  ATTR_VISIBLE = 10,
  ATTR_NUMFRAMES = 11,
  ATTR_CURFRAME = 12,
  ATTR_LAYERID = 13,
  ATTR_DURATION = 14,
  ATTR_PITCH = 15,
  ATTR_HASMASK = 16,
  ATTR_HASALPHA = 17,
  ATTR_POSITION = 18,
  ATTR_FORMAT = 19,
  ATTR_BITRATE = 20,
  ATTR_CURSORX = 21,
  ATTR_CURSORY = 22,
  ATTR_ONSCREEN = 23,
  ATTR_BORDERLEFT = 24,
  ATTR_BORDERTOP = 25,
  ATTR_BORDERRIGHT = 26,
  ATTR_BORDERBOTTOM = 27,
  ATTR_HOSTWIDTH = 28,
  ATTR_HOSTHEIGHT = 29,
  ATTR_FONTASCENDER = 30,
  ATTR_FONTDESCENDER = 31,
  ATTR_FONTNAME = 32,
  ATTR_FONTSIZE = 33,
  ATTR_FONTSCALABLE = 34,
  ATTR_FONTAA = 35,
  ATTR_TEXT = 36,
  ATTR_FRAMEDELAY = 37,
  ATTR_POINTER = 38,
  ATTR_CLIPREGION = 39,
  ATTR_STATE = 40,
  ATTR_ACTIVE = 41,
  ATTR_MODE = 42,
  ATTR_SCALEMODE = 43,
  ATTR_SCALEWIDTH = 44,
  ATTR_SCALEHEIGHT = 45,
  ATTR_BORDERLESS = 46,
  ATTR_FIXED = 47,
  ATTR_SIZEABLE = 48,
  ATTR_NOHIDE = 49,
  ATTR_NOMODESWITCH = 50,
  ATTR_TITLE = 51,
  ATTR_MARGINLEFT = 52,
  ATTR_MARGINRIGHT = 53,
  ATTR_OUTPUTDEVICE = 54,
  ATTR_DOUBLEBUFFER = 55,
  ATTR_HOSTDEPTH = 56,
  ATTR_SIZE = 57,
  ATTR_FUNCTION = 58,
  ATTR_USERDATA = 59,
  ATTR_COUNT = 60,
  ATTR_NOCLOSE = 61,
  ATTR_GROUP = 62,
  ATTR_MASKMODE = 63,
  ATTR_ALPHAINTENSITY = 64,
  ATTR_RAWXPOS = 65,
  ATTR_RAWYPOS = 66,
  ATTR_RAWWIDTH = 67,
  ATTR_RAWHEIGHT = 68,
  ATTR_LAYERSON = 69,
  ATTR_ORIENTATION = 70,
  ATTR_KEYBOARD = 71,
  ATTR_CANSEEK = 72,
  ATTR_HARDWARE = 73,
  ATTR_ZPOS = 74,
  ATTR_DRIVER = 75,
  ATTR_DENSITY = 77,
  ATTR_XDPI = 78,
  ATTR_YDPI = 79,
  ATTR_NUMSUBSONGS = 80,
  ATTR_CURSUBSONG = 81,
  ATTR_ID = 82,
  ATTR_PLAYING = 83,
  ATTR_PAUSED = 84,
  ATTR_DISPLAY = 85,
  ATTR_MONITOR = 86,
  ATTR_ADAPTER = 87,
  ATTR_MENU = 88,
  ATTR_HOSTMONITORS = 89,
  ATTR_XSERVER = 90,
  ATTR_LOADER = 91,
  ATTR_MAXIMIZED = 92,
  ATTR_HOSTTITLEBARHEIGHT = 93,
  ATTR_HOSTTASKBAR = 94,
  ATTR_SPRITES = 95,
  ATTR_HOSTSCALEX = 96,
  ATTR_HOSTSCALEY = 97,
  ATTR_HOSTSCALE = 100,
  ATTR_IMMERSIVEMODE = 101,
  ATTR_SYSTEMBARS = 102,
  ATTR_DEPTH = 103,
  ATTR_PALETTE = 104,
  ATTR_TRANSPARENTPEN = 105,
  ATTR_CYCLE = 106,
  ATTR_PEN = 107,
  ATTR_PALETTEMODE = 108,
  ATTR_DITHERMODE = 109,
  ATTR_ELAPSE = 110,
  ATTR_SHADOWPEN = 111,
  ATTR_BORDERPEN = 112,
  ATTR_FONTDEPTH = 113,
  ATTR_FONTPALETTE = 114,
  ATTR_FONTTRANSPARENTPEN = 115,
  ATTR_FONTTYPE = 116,
  ATTR_FONTENGINE = 117,
  ATTR_FONTCHARMAP = 118,
  ATTR_BULLETPEN = 119,
  ATTR_INTERPOLATE = 120,
  ATTR_SCALESWITCH = 121,
  ATTR_ENCODING = 122,
  ATTR_BUTTON = 123,
};

// One GetAttribute call as the owner's handler sees it: the object
// argument is still on the stack at `ref_index` (a handler reads it as its
// type needs: a reference, a layer name, a handler name), the per-attribute
// parameters at `ref_index` + 2 and + 3.
struct qvAttributeQuery {
  int32_t type;
  int32_t attribute;
  int ref_index;
};

// Pushes the answer and returns how many results it pushed (1 or more), or
// returns an error code (1000 and above): the lookup's own not-found error,
// or ERR_UNKNOWNATTR for an attribute the type does not answer.
using qvAttributeFn = int32_t (*)(qvVmState *L, const qvAttributeQuery &q);

// Built-in types only (0 .. RT_FIRST_PLUGIN_TYPE - 1); NULL removes.
// The FONT handler also answers the font attributes of other types' own
// fonts: asked with the query's type DISPLAY, it answers for the current
// font (a display's font rows go to it).
void rt_set_attribute_handler(int32_t type, qvAttributeFn fn);
// The installed handler, or NULL.
qvAttributeFn rt_attribute_handler(int32_t type);
void rt_reset_attribute_handlers(void);

// The result form of a palette: a new table of 2^depth colours from key 0
// (empty without colours or for a depth outside 1..8). Returns 1.
int32_t rt_push_palette_table(qvVmState *L, const uint32_t *colors, int32_t depth);
