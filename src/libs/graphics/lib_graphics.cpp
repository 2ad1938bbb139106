// Registration and clean-up of the graphics library, its command and
// constant tables, and the runtime attributes of the drawing settings.
#include "libs/graphics/lib_graphics.h"

#include <cstdlib>

#include "display/window/async_draw.h"
#include "display/window/display.h"
#include "gfx/image/draw_tags.h"
#include "gfx/image/image_scale.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_state.h"
#include "libs/graphics/clip_regions.h"
#include "libs/graphics/get_attribute.h"
#include "libs/graphics/graphics_commands.h"
#include "libs/graphics/pointers.h"
#include "media/pictures/picture_cache.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_name_keys.h"

namespace {

// The target type given to the off-screen display, the same number as BRUSH in the constants table
// below.
constexpr int32_t kBrushTarget = 3;

// Stores one of the two drawing settings in the shared graphics state and returns 1, or returns 0
// for a tag that is not handled here. The MASKMODE and ALPHAINTENSITY rows of the display
// attributes read the same two fields, so a value set here shows up there at once.
int set_drawing_attr(qvVmState *, uint32_t tag, intptr_t value) {
  qvGfxState &g = gfx_state();
  if (tag == GRAPHICS_ATTR_MASK_MODE) {
    g.mask_mode = static_cast<int32_t>(value);
  } else if (tag == GRAPHICS_ATTR_ALPHA_INTENSITY) {
    g.alpha_intensity = static_cast<int32_t>(value);
  } else {
    // The tag belongs to someone else: nothing was written, and 0 says so.
    return 0;
  }
  return 1;
}

// The counterpart of set_drawing_attr, with the same two tags and the same 1 or 0 result. A
// setting added to one function needs its branch in the other, or it could be written and not read
// back.
int get_drawing_attr(qvVmState *, uint32_t tag, intptr_t *out) {
  const qvGfxState &g = gfx_state();
  if (tag == GRAPHICS_ATTR_MASK_MODE) {
    *out = g.mask_mode;
  } else if (tag == GRAPHICS_ATTR_ALPHA_INTENSITY) {
    *out = g.alpha_intensity;
  } else {
    // The output is left untouched here, so its content means something only after a return of 1.
    return 0;
  }
  return 1;
}

}  // namespace

// In the library's fixed order.
constexpr qvCommandEntry lib_graphics_commands[] = {
    {"Red", graphics_cmd_red},
    {"Green", graphics_cmd_green},
    {"Blue", graphics_cmd_blue},
    {"RGB", graphics_cmd_rgb},
    {"ARGB", graphics_cmd_argb},
    {"MovePointer", graphics_cmd_move_pointer},
    {"HidePointer", graphics_cmd_hide_pointer},
    {"SetPointer", graphics_cmd_set_pointer},
    {"ShowPointer", graphics_cmd_show_pointer},
    {"GetAttribute", graphics_cmd_get_attribute},
    {"VWait", graphics_cmd_vwait},
    {"SetFPSLimit", graphics_cmd_set_fps_limit},
    {"GetFPSLimit", graphics_cmd_get_fps_limit},
    {"IsPicture", graphics_cmd_is_picture},
    {"GetRealColor", graphics_cmd_get_real_color},
    {"SaveSnapshot", graphics_cmd_save_snapshot},
    {"MixRGB", graphics_cmd_mix_rgb},
    {"CreateClipRegion", graphics_cmd_create_clip_region},
    {"SetClipRegion", graphics_cmd_set_clip_region},
    {"FreeClipRegion", graphics_cmd_free_clip_region},
    {"CreatePointer", graphics_cmd_create_pointer},
    {"FreePointer", graphics_cmd_free_pointer},
    {"AsyncDrawFrame", graphics_cmd_async_draw_frame},
    {"CancelAsyncDraw", graphics_cmd_cancel_async_draw},
    {"FinishAsyncDraw", graphics_cmd_finish_async_draw},
    {"DumpVideoTime", graphics_cmd_dump_video_time},
    {"GetRandomColor", graphics_cmd_get_random_color},
    {"SetDrawTagsDefault", graphics_cmd_set_draw_tags_default},
    {"BeginRefresh", graphics_cmd_begin_refresh},
    {"EndRefresh", graphics_cmd_end_refresh},
    {"Intersection", graphics_cmd_intersection},
    {"EnableVWait", graphics_cmd_enable_vwait},
    {"DisableVWait", graphics_cmd_disable_vwait},
    {nullptr, nullptr},
};

// Object types and attributes are separate number series, so POINTER and ATTRTEXT can both be 36.
// Other names share values too: NONE and NORMALSPEED are -1, USELAYERPOSITION and KEEPASPRAT
// 100000, so a number alone does not tell its name. NOTRANSPARENCY and NOCOLOR are 4294967295, or
// 2^32 - 1, which a signed 32-bit integer cannot hold. DISPLAY, BGPIC and DOUBLEBUFFER have to
// match the constants in display_attributes.cpp, and MASK and ALPHACHANNEL those in
// layer_attributes.cpp. New attributes go by number, not by position: 100 stands before 98. The
// null row ends the table.
constexpr qvConstantEntry lib_graphics_constants[] = {
    {"CENTER", nullptr, -100000},
    {"LEFT", nullptr, -90000},
    {"RIGHT", nullptr, -80000},
    {"TOP", nullptr, -70000},
    {"BOTTOM", nullptr, -60000},
    {"LEFTOUT", nullptr, -50000},
    {"RIGHTOUT", nullptr, -40000},
    {"TOPOUT", nullptr, -30000},
    {"BOTTOMOUT", nullptr, -20000},
    {"BRUSH", nullptr, 3},
    {"TEXTOBJECT", nullptr, 8},
    {"ATTRWIDTH", nullptr, 0},
    {"ATTRHEIGHT", nullptr, 1},
    {"ATTRMAXWIDTH", nullptr, 2},
    {"ATTRMAXHEIGHT", nullptr, 3},
    {"DISPLAY", nullptr, 21},
    {"BGPIC", nullptr, 1},
    {"ANIM", nullptr, 4},
    {"BRUSHPART", nullptr, 12},
    {"BGPICPART", nullptr, 13},
    {"PRINT", nullptr, 11},
    {"TEXTOUT", nullptr, 9},
    {"ATTRBGPIC", nullptr, 4},
    {"ATTRTRANSPARENTCOLOR", nullptr, 5},
    {"LAYER", nullptr, 22},
    {"ATTRLAYERS", nullptr, 6},
    {"HIDEBRUSH", nullptr, 23},
    {"INSERTBRUSH", nullptr, 24},
    {"HIDELAYER", nullptr, 25},
    {"UNDO", nullptr, 10},
    {"REMOVELAYER", nullptr, 26},
    {"NOTRANSPARENCY", nullptr, 4294967295},
    {"ATTRXPOS", nullptr, 7},
    {"ATTRYPOS", nullptr, 8},
    {"ATTRTYPE", nullptr, 9},
    {"ATTRVISIBLE", nullptr, 10},
    {"USELAYERPOSITION", nullptr, 100000},
    {"NORMALSPEED", nullptr, -1},
    {"FASTSPEED", nullptr, -2},
    {"SLOWSPEED", nullptr, -3},
    {"KEEPASPRAT", nullptr, 100000},
    {"LINEAR", nullptr, 2},
    {"ATTRNUMFRAMES", nullptr, 11},
    {"ATTRCURFRAME", nullptr, 12},
    {"NEXTFRAME", nullptr, 29},
    {"SNAPWINDOW", nullptr, 0},
    {"SNAPDISPLAY", nullptr, 1},
    {"SNAPDESKTOP", nullptr, 2},
    {"SHAPE", nullptr, 28},
    {"NONE", nullptr, -1},
    {"ATTRLAYERID", nullptr, 13},
    {"ATTRDURATION", nullptr, 14},
    {"ATTRPITCH", nullptr, 15},
    {"SPRITE", nullptr, 32},
    {"ATTRHASMASK", nullptr, 16},
    {"ATTRHASALPHA", nullptr, 17},
    {"ATTRPOSITION", nullptr, 18},
    {"ATTRFORMAT", nullptr, 19},
    {"ATTRBITRATE", nullptr, 20},
    {"ATTRCURSORX", nullptr, 21},
    {"ATTRCURSORY", nullptr, 22},
    {"NEXTFRAME2", nullptr, 34},
    {"ATTRONSCREEN", nullptr, 23},
    {"ATTRBORDERLEFT", nullptr, 24},
    {"ATTRBORDERTOP", nullptr, 25},
    {"ATTRBORDERRIGHT", nullptr, 26},
    {"ATTRBORDERBOTTOM", nullptr, 27},
    {"ATTRHOSTWIDTH", nullptr, 28},
    {"ATTRHOSTHEIGHT", nullptr, 29},
    {"CLIPREGION", nullptr, 35},
    {"ATTRFONTASCENDER", nullptr, 30},
    {"ATTRFONTDESCENDER", nullptr, 31},
    {"ATTRFONTNAME", nullptr, 32},
    {"ATTRFONTSIZE", nullptr, 33},
    {"ATTRFONTSCALABLE", nullptr, 34},
    {"ATTRFONTAA", nullptr, 35},
    {"ATTRTEXT", nullptr, 36},
    {"POINTER", nullptr, 36},
    {"STDPTR_SYSTEM", nullptr, 0},
    {"STDPTR_BUSY", nullptr, 1},
    {"STDPTR_CUSTOM", nullptr, 2},
    {"ASYNCDRAW", nullptr, 37},
    {"ADF_FX", nullptr, 0},
    {"ADF_MOVEOBJECT", nullptr, 1},
    {"ADF_ANIM", nullptr, 2},
    {"ATTRFRAMEDELAY", nullptr, 37},
    {"ATTRPOINTER", nullptr, 38},
    {"ATTRCLIPREGION", nullptr, 39},
    {"ATTRSTATE", nullptr, 40},
    {"ATTRACTIVE", nullptr, 41},
    {"ATTRMODE", nullptr, 42},
    {"ATTRSCALEMODE", nullptr, 43},
    {"ATTRSCALEWIDTH", nullptr, 44},
    {"ATTRSCALEHEIGHT", nullptr, 45},
    {"ATTRBORDERLESS", nullptr, 46},
    {"ATTRFIXED", nullptr, 47},
    {"ATTRSIZEABLE", nullptr, 48},
    {"ATTRNOHIDE", nullptr, 49},
    {"ATTRNOMODESWITCH", nullptr, 50},
    {"ATTRTITLE", nullptr, 51},
    {"ATTRMARGINLEFT", nullptr, 52},
    {"ATTRMARGINRIGHT", nullptr, 53},
    {"ATTROUTPUTDEVICE", nullptr, 54},
    {"ATTRDOUBLEBUFFER", nullptr, 55},
    {"DOUBLEBUFFER", nullptr, 38},
    {"MASK", nullptr, 28},
    {"ALPHACHANNEL", nullptr, 30},
    {"ATTRHOSTDEPTH", nullptr, 56},
    {"MEMORY", nullptr, 39},
    {"ATTRSIZE", nullptr, 57},
    {"EVENTHANDLER", nullptr, 40},
    {"ATTRFUNCTION", nullptr, 58},
    {"ATTRUSERDATA", nullptr, 59},
    {"INTERVAL", nullptr, 41},
    {"TIMEOUT", nullptr, 42},
    {"FONT", nullptr, 43},
    {"ATTRCOUNT", nullptr, 60},
    {"FILE", nullptr, 44},
    {"DIRECTORY", nullptr, 45},
    {"ATTRNOCLOSE", nullptr, 61},
    {"ATTRGROUP", nullptr, 62},
    {"ATTRMASKMODE", nullptr, 63},
    {"ATTRALPHAINTENSITY", nullptr, 64},
    {"BRUSH_VS_BOX", nullptr, 46},
    {"LAYER_VS_BOX", nullptr, 47},
    {"SPRITE_VS_BOX", nullptr, 48},
    {"SPRITE_VS_BRUSH", nullptr, 58},
    {"VECTORPATH", nullptr, 49},
    {"ATTRRAWXPOS", nullptr, 65},
    {"ATTRRAWYPOS", nullptr, 66},
    {"ATTRRAWWIDTH", nullptr, 67},
    {"ATTRRAWHEIGHT", nullptr, 68},
    {"IMAGETYPE_RASTER", nullptr, 0},
    {"IMAGETYPE_VECTOR", nullptr, 1},
    {"ANIMTYPE_RASTER", nullptr, 0},
    {"ANIMTYPE_VECTOR", nullptr, 1},
    {"RADIAL", nullptr, 3},
    {"CONICAL", nullptr, 4},
    {"VIDEO", nullptr, 50},
    {"NOCOLOR", nullptr, 4294967295},
    {"ATTRLAYERSON", nullptr, 69},
    {"ATTRORIENTATION", nullptr, 70},
    {"ATTRKEYBOARD", nullptr, 71},
    {"ATTRCANSEEK", nullptr, 72},
    {"MOVELIST", nullptr, 51},
    {"ANIMSTREAM", nullptr, 52},
    {"TIMER", nullptr, 53},
    {"CLIENT", nullptr, 54},
    {"SERVER", nullptr, 55},
    {"UDPOBJECT", nullptr, 56},
    {"ATTRHARDWARE", nullptr, 73},
    {"ATTRZPOS", nullptr, 74},
    {"ATTRDRIVER", nullptr, 75},
    {"VIDDRV_OS", nullptr, 0},
    {"VIDDRV_QUORVANTA", nullptr, 1},
    {"ATTRPUBSCREEN", nullptr, 76},
    {"ATTRDENSITY", nullptr, 77},
    {"ATTRXDPI", nullptr, 78},
    {"ATTRYDPI", nullptr, 79},
    {"ATTRNUMSUBSONGS", nullptr, 80},
    {"ATTRCURSUBSONG", nullptr, 81},
    {"ATTRID", nullptr, 82},
    {"ATTRPLAYING", nullptr, 83},
    {"ATTRPAUSED", nullptr, 84},
    {"ATTRDISPLAY", nullptr, 85},
    {"ATTRMONITOR", nullptr, 86},
    {"ATTRADAPTER", nullptr, 87},
    {"MENU", nullptr, 57},
    {"ATTRMENU", nullptr, 88},
    {"ATTRHOSTMONITORS", nullptr, 89},
    {"ATTRXSERVER", nullptr, 90},
    {"ATTRLOADER", nullptr, 91},
    {"ATTRMAXIMIZED", nullptr, 92},
    {"ATTRHOSTTITLEBARHEIGHT", nullptr, 93},
    {"ATTRHOSTTASKBAR", nullptr, 94},
    {"ATTRSPRITES", nullptr, 95},
    {"NATIVE", nullptr, -110000},
    {"JUSTIFIED", nullptr, -110001},
    {"ATTRHOSTSCALEX", nullptr, 96},
    {"ATTRHOSTSCALEY", nullptr, 97},
    {"ATTRHOSTSCALE", nullptr, 100},
    {"ICON", nullptr, 59},
    {"ATTRNUMENTRIES", nullptr, 98},
    {"ATTRSTANDARD", nullptr, 99},
    {"IMGFMT_BMP", nullptr, 0},
    {"IMGFMT_PNG", nullptr, 1},
    {"IMGFMT_JPEG", nullptr, 2},
    {"IMGFMT_GIF", nullptr, 3},
    {"IMGFMT_ILBM", nullptr, 4},
    {"IMGFMT_TIFF", nullptr, 5},
    {"IMGFMT_NATIVE", nullptr, 6},
    {"IMGFMT_PLUGIN", nullptr, 7},
    {"IMGFMT_UNKNOWN", nullptr, 8},
    {"SERIAL", nullptr, 60},
    {"ASYNCOBJ", nullptr, 61},
    {"ATTRIMMERSIVEMODE", nullptr, 101},
    {"ATTRSYSTEMBARS", nullptr, 102},
    {"ATTRDEPTH", nullptr, 103},
    {"ATTRPALETTE", nullptr, 104},
    {"ATTRTRANSPARENTPEN", nullptr, 105},
    {"ATTRCYCLE", nullptr, 106},
    {"PALETTE", nullptr, 62},
    {"ATTRPEN", nullptr, 107},
    {"ATTRPALETTEMODE", nullptr, 108},
    {"ATTRDITHERMODE", nullptr, 109},
    {"ATTRELAPSE", nullptr, 110},
    {"ATTRSHADOWPEN", nullptr, 111},
    {"ATTRBORDERPEN", nullptr, 112},
    {"ATTRFONTDEPTH", nullptr, 113},
    {"ATTRFONTPALETTE", nullptr, 114},
    {"ATTRFONTTRANSPARENTPEN", nullptr, 115},
    {"ATTRFONTTYPE", nullptr, 116},
    {"ATTRFONTENGINE", nullptr, 117},
    {"ATTRFONTCHARMAP", nullptr, 118},
    {"ATTRBULLETPEN", nullptr, 119},
    {"ATTRINTERPOLATE", nullptr, 120},
    {"ATTRSCALESWITCH", nullptr, 121},
    {"ATTRENCODING", nullptr, 122},
    {"ATTRBUTTON", nullptr, 123},
    {nullptr, nullptr, 0},
};

// Sets up the state first, then the script names, then the hooks, handlers and object lists. The
// first step that fails ends the registration with its error code, and the steps before it stay
// done. The off-screen display then remains in the graphics state, where graphics_free_all finds
// it.
int32_t graphics_register(qvVmState *L) {
  qvGfxState &g = gfx_state();
  // A display left from an earlier registration is kept, so registering again does not leak it or
  // change its address.
  if (g.offscreen == nullptr) {
    // Zeroed memory gives every field a defined start: null pointers, cleared flags, sizes of 0.
    // No constructor runs, so qvDisplay has to remain a plain structure that is valid when all its
    // bytes are zero.
    auto *offscreen = static_cast<qvDisplay *>(std::calloc(1, sizeof(qvDisplay)));
    if (offscreen == nullptr) return ERR_MEM;
    // The one field that must not keep the 0 from calloc.
    offscreen->target_type = kBrushTarget;
    // Published only once it is filled in, so the shared state holds either null or a complete
    // display.
    g.offscreen = offscreen;
  }
  // Runs on each registration, so defaults that a script set with SetDrawTagsDefault do not carry
  // over into the next one.
  gfx_reset_draw_tag_defaults();
  vm_register_library(L, nullptr, lib_graphics_commands, 0, VM_NAME_KEYS(lib_graphics_commands));
  // Names and values are both taken from the one table, which keeps them paired row by row.
  vm_register_constants(L, VM_NAME_KEYS(lib_graphics_constants), VM_CONSTANT_VALUES(lib_graphics_constants));
  // The hooks make mask mode and alpha intensity reachable as runtime attributes, besides the
  // GetAttribute rows for displays.
  if (int32_t rc = rt_add_set_attr_hook(set_drawing_attr)) return rc;
  if (int32_t rc = rt_add_get_attr_hook(get_drawing_attr)) return rc;
  graphics_install_attribute_handlers();
  // Three kinds of object belong to this library: asynchronous draws, pointers and clip regions.
  // Each list registered here has its matching release call at the start of graphics_free_all, so
  // a new kind needs both.
  if (int32_t rc = rt_register_object_list(disp_async_draw_list())) return rc;
  if (int32_t rc = rt_register_object_list(graphics_pointer_list())) return rc;
  // The last step's code is the result of the whole registration, 0 when it succeeded.
  return rt_register_object_list(graphics_clip_region_list());
}

// Undoes what the library holds in memory; command names, constants and hooks are not withdrawn
// here. The objects that scripts created go first and need the VM state, so this has to run while
// that state is still valid. The scratch memory, scale tables and picture cache after them take no
// state.
void graphics_free_all(qvVmState *L) {
  disp_free_async_draws(L);
  graphics_free_clip_regions(L);
  graphics_free_pointers(L);
  gfx_clip_scratch_free();
  gfx_free_scale_tables();
  gfx_cache_free_all();
  qvGfxState &g = gfx_state();
  // Pairs with the calloc in graphics_register, hence free and not delete. A null pointer is
  // accepted, so this step also holds when registration failed before the display existed.
  std::free(g.offscreen);
  // Without this the next graphics_register would see a non-null pointer, skip the allocation and
  // go on using freed memory.
  g.offscreen = nullptr;
}
