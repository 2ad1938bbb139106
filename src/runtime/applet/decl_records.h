// Resource declarations of an applet (section 2): the records the loader
// builds for the preload, which turns each one into a call of the script
// command of its kind, and the display definition that is also built for the
// applet's default display.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/applet/applet.h"

struct qvConfig;
struct qvAppletReader;
struct qvVmState;

// Kinds, by the command the preload calls.
enum : int32_t {
  RT_DECL_BGPIC = 0,          // LoadBGPic
  RT_DECL_BRUSH = 1,          // LoadBrush
  RT_DECL_ANIM = 2,           // LoadAnim
  RT_DECL_MUSIC = 3,          // OpenMusic
  RT_DECL_SAMPLE = 4,         // LoadSample
  RT_DECL_BUTTON = 5,         // CreateButton
  RT_DECL_KEYDOWN = 6,        // CreateKeyDown
  RT_DECL_SPRITE = 7,         // LoadSprite
  RT_DECL_FILE = 8,           // OpenFile
  RT_DECL_FONT = 9,           // OpenFont
  RT_DECL_DISPLAY = 10,       // CreateDisplay
  RT_DECL_VIDEO = 11,         // OpenVideo
  RT_DECL_PLUGIN = 12,        // plugin requirement
  RT_DECL_MENU = 13,          // CreateMenu
  RT_DECL_WARNING = 14,       // printed warning
  RT_DECL_ICON_FILE = 15,     // LoadIcon
  RT_DECL_ICON = 16,          // CreateIcon
  RT_DECL_KIND17 = 17,        // stored, never preloaded
  RT_DECL_DIRECTORY = 18,     // OpenDirectory
  RT_DECL_PALETTE_FILE = 19,  // LoadPalette
  RT_DECL_CATALOG = 20,       // OpenCatalog
  RT_DECL_PALETTE = 21,       // CreatePalette
  RT_DECL_KIND_COUNT = 22,
};

struct qvResourceDecl {
  qvResourceDecl *next;
  int32_t kind;
  int32_t id;
  int32_t linked;       // data size not 0; for kinds 18 and 20: name size 0
  char *file_name;      // os_alloc'ed, NULL for none
  int32_t name_offset;  // from the applet's start
  int32_t name_size;
  int32_t data_offset;
  int32_t data_size;
  int32_t value;  // per kind: transparent colour, font size, recursive flag, required version
  int32_t flags;
  int32_t source_line;
  void *payload;  // by kind, below; NULL for kinds without one
  char container[RT_PATH_FIELD];
  char loader[RT_NAME_FIELD];
  char adapter[RT_NAME_FIELD];
};

// The flags of picture declarations (kinds 0, 1, 2 and 7); the top byte
// holds the transparent pen.
enum : uint32_t {
  RT_DECL_LOAD_ALPHA = 0x1,
  RT_DECL_LOAD_TRANSPARENCY = 0x2,
  RT_DECL_LOAD_PALETTE = 0x4,
  RT_DECL_TRANSPARENT_PEN = 0x8,
};

// Kinds 1, 2 and 7.
struct qvLoadOptionsDecl {
  int32_t width;
  int32_t height;
  int32_t x;
  int32_t y;
  int32_t frames;
  int32_t frames_per_row;
  int32_t global_alpha;  // -1 none
  int32_t cache;
  int32_t cache_alpha;
  int32_t cached_load;
  int32_t from_disk;
  int32_t hardware;
  int32_t skip_loop_frames;
  int32_t deinterlace;
  int32_t scale_width;
  int32_t scale_height;
  int32_t smooth_scale;
  int32_t display_id;
};

constexpr int RT_GRADIENT_MAX_STOPS = 64;

struct qvGradientStop {
  uint32_t color;
  double position;
};

struct qvGradient {
  int32_t style;  // LINEAR 2, RADIAL 3, CONICAL 4
  uint32_t startcolor;
  uint32_t endcolor;
  int32_t stop_count;
  int32_t angle;
  qvGradientStop stops[RT_GRADIENT_MAX_STOPS];
  double centerx;
  double centery;
  double balance;
  double border;
};

// Style 2, centre and balance 0.5, border 0; without `keep` also no stops
// and angle 0.
void bgpic_init_gradient(qvGradient *gradient, int keep);

// Kind 0.
struct qvBGPicDecl {
  int32_t fill_style;
  int32_t fill_color;
  int32_t fill_pen;
  qvGradient gradient;  // start colour, end colour and angle at its head
  int32_t texture_brush;
  int32_t texture_x;
  int32_t texture_y;
  int32_t scale_width;
  int32_t scale_height;
  int32_t smooth_scale;
};

// Kind 5.
struct qvButtonDecl {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// One drag or size region of a display.
struct qvDisplayRegion {
  int32_t type;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
constexpr int RT_DISPLAY_MAX_REGIONS = 64;

// Kind 10, and the applet's default display.
struct qvDisplayDecl {
  int32_t bgpic;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t color;
  uint32_t flags;
  int32_t unused;
  int32_t scale_width;
  int32_t scale_height;
  int32_t drag_region_count;
  qvDisplayRegion drag_regions[RT_DISPLAY_MAX_REGIONS];
  int32_t size_region_count;
  qvDisplayRegion size_regions[RT_DISPLAY_MAX_REGIONS];
  char title[RT_HEADER_FIELD];
  int32_t fill_style;
  qvGradient gradient;  // start colour = colour; end colour and angle read with the fill fields
  int32_t texture_brush;
  int32_t texture_x;
  int32_t texture_y;
  char name_a[RT_NAME_FIELD];
  int32_t orientation;
  int32_t monitor;
  int32_t menu;         // -1 none
  qvModeSettings mode;  // mode, desktop, screen size and depth, backfill
  int32_t hide_title_bar;
  char x_server[RT_NAME_FIELD];
  char name_b[RT_NAME_FIELD];
  char name_c[RT_NAME_FIELD];
  char name_d[RT_NAME_FIELD];
  double scale_factor;
  uint32_t flags2;
  int32_t immersive_mode;
  int32_t palette;
  int32_t fill_pen;
};

// Display flags that the applet's own sections and the preload use.
constexpr uint32_t RT_DISPLAY_ACTIVE = 0x400;
constexpr uint32_t RT_DISPLAY_USE_BGPIC = 0x200;

// The defaults: title "Quorvanta", 640 x 480, centred, scale factor 1, fill
// style 1, gradient style 2 with centre and balance 0.5, no menu, mode
// settings cleared.
void rt_init_display_def(qvDisplayDecl *def);
// Appends a kind-10 declaration with id 1 and value -1 whose definition is
// the default with flag 0x400 and the title (NULL: the default title); 0 or
// ERR_MEM. *out (may be NULL) gets the new declaration.
int32_t rt_add_default_display(qvApplet *applet, const char *title, qvResourceDecl **out);

// Kind 12: a tag item handed to the plugin's require function (plugins see
// it as their qvRequireTagItem).
struct qvRequireTag {
  qvRequireTag *next;
  char *key;
  char *string;  // NULL: a number
  double number;
};
static_assert(sizeof(qvRequireTag) == 32 && offsetof(qvRequireTag, number) == 24,
              "the layout of the plugins' qvRequireTagItem");

// Kind 13: one menu item; `children` for an item whose link byte was 2.
struct qvMenuItem {
  qvMenuItem *next;
  qvMenuItem *children;
  char *name;    // NULL for a name of length 0
  char *id;      // NULL when absent
  char *hotkey;  // NULL when absent
  int32_t flags;
};
// Menus and linked directories nest at most this deep.
constexpr int RT_DECL_MAX_DEPTH = 64;

// Kind 16: one icon entry; an image is a brush id (type 3) or a file
// reference (type 44).
struct qvImageRef {
  char *name;  // os_alloc'ed
  int32_t name_offset;
  int32_t name_size;
  int32_t data_offset;
  int32_t data_size;
  int32_t linked;
  char loader[RT_NAME_FIELD];
  char adapter[RT_NAME_FIELD];
};

struct qvIconDeclEntry {
  qvIconDeclEntry *next;
  int32_t type;
  int32_t flags;  // 0x1 a selected image, 0x2 standard, 0x4 load palette
  int32_t image_brush;
  int32_t selected_brush;
  qvImageRef image;
  qvImageRef selected;
};
constexpr int32_t RT_ICON_ENTRY_BRUSH = 3;
constexpr int32_t RT_ICON_ENTRY_FILE = 44;

// Kinds 18 and 20: a linked directory tree.
struct qvDirEntry {
  qvDirEntry *next;
  qvDirEntry *children;
  char *name;
  int32_t is_directory;
  int32_t offset;
  int32_t size;
};

// Kind 21.
struct qvPaletteDecl {
  int32_t source;  // -984: the colours follow; else a predefined palette
  int32_t transparent_pen;
  int32_t depth;
  int32_t color_count;
  uint32_t colors[256];
};
constexpr int32_t RT_PALETTE_SOURCE_COLORS = -984;

// ---------------------------------------------------------------- reading

// Section 2: a count, then the declarations, appended to applet->decls;
// `container` is the applet file. 0, or 1000, 1009, 1538, 1650.
int32_t rt_read_decls(qvAppletReader *reader, qvApplet *applet, const char *container);
// The payloads with their own layout.
int32_t rt_read_gradient_decl(qvAppletReader *reader, qvGradient *gradient);
int32_t rt_read_display_decl(qvAppletReader *reader, const qvApplet *applet, qvDisplayDecl *def);
int32_t rt_read_menu_tree(qvAppletReader *reader, qvMenuItem **out);
int32_t rt_read_linked_dir_tree(qvAppletReader *reader, qvDirEntry **out);
// Section 17 and the display definition: a backfill record.
int32_t rt_read_backfill(qvAppletReader *reader, const qvApplet *applet, qvBackfill *backfill);

// True when the layout version (that of the last section 10, 0.0 before
// any) is at least major.minor.
bool rt_decl_version_at_least(const qvApplet *applet, int32_t major, int32_t minor);

// ---------------------------------------------------------------- names

// The ":::chunk" name of a linked declaration's data (offset = data offset +
// the linked-applet offset, the declaration's file name, its container or
// else config->applet_path). False when it does not fit.
bool rt_linked_file_name(const qvConfig *config, const qvResourceDecl *decl, char *buffer, size_t size);
// The same for an icon image reference.
bool rt_linked_image_name(const qvConfig *config, const qvResourceDecl *decl, const qvImageRef *image, char *buffer,
                          size_t size);

// Sets field `key` of the table on top of the VM stack to the file an icon
// image is loaded from: the ":::chunk" name of its data when linked (the
// data lies in config->applet_path), else its name ("" for none). 0, or
// ERR_MEM when the chunk name does not fit.
int32_t rt_linked_resource_name(qvVmState *state, const char *key, const qvImageRef *image, const qvConfig *config);

// ---------------------------------------------------------------- preload

// Pushes a menu tree as the table CreateMenu takes: an array from index 0
// of item tables {[0] = name, flags = .., id = .., hotkey = .., [1] = the
// children's array}, id, hotkey and children only when present.
void rt_push_menu_tree(qvVmState *state, const qvMenuItem *first);

// ---------------------------------------------------------------- freeing

// Frees the payload by kind and the file name, then the record.
void rt_free_decl(qvResourceDecl *decl);
// Frees a chain of icon entries with their image names.
void rt_free_decl_list(qvIconDeclEntry *first);
// Frees a chain whose first word links the next node (os_free).
void rt_free_list(void *first);
// Frees a linked-directory tree, children first.
void rt_free_tree(qvDirEntry *first);
void rt_free_menu_tree(qvMenuItem *first);
void rt_free_require_tags(qvRequireTag *first);
