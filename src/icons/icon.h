// Icon objects: one picture in several sizes (each optionally with a
// selected image), one size marked as the standard one, and the desktop
// properties icon files carry. Their list and lookup, entry insertion and
// the entry images.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "quorvanta/plugin_types.h"
#include "runtime/commands.h"
#include "vm/vm.h"

struct qvImageSource;
struct qvPluginBase;

constexpr int32_t ICON_TYPE = 59;
constexpr int32_t ICON_ENTRY_PIXELS = 0;
constexpr int32_t ICON_ENTRY_VECTOR = 1;
constexpr int32_t ICON_TOOLTYPES_MAX = 254;
constexpr int32_t ICON_NAME_MAX = 255;
constexpr int32_t DEFAULTICON_ID = -2;
// The frames of an icon's image in the object registry: the entry's
// position (from 1; 0 names the first), with this bit for the entry's
// selected image.
constexpr int32_t ICON_FRAME_SELECTED = 0x40000000;

// One image of an entry: ARGB words, or one byte per pixel with a palette
// (depth 1..8); a vector entry holds a counted reference to its source.
struct qvIconEntryImage {
  void *pixels;            // uint32_t[] or uint8_t[], or qvImageSource* for a vector entry
  int32_t depth;           // 32 or 1..8
  uint32_t *palette;       // 256 entries, owned, or NULL
  int32_t transparentpen;  // -1 none
};

struct qvIconEntry {
  qvIconEntry *next;
  int32_t kind;  // ICON_ENTRY_PIXELS or ICON_ENTRY_VECTOR
  int32_t width, height;
  int32_t standard;
  qvIconEntryImage normal;
  qvIconEntryImage selected;  // pixels NULL when there is none
};

struct qvIcon {
  qvObjectHeader header;
  qvIconEntry *entries;
  qvPluginBase *loader;
  int32_t type;
  int32_t viewmode;
  int32_t viewall;
  int32_t iconx, icony;
  int32_t drawerx, drawery, drawerwidth, drawerheight;
  int32_t stacksize;
  char *defaulttool;
  char **tooltypes;  // NULL-terminated
};

// ERR_FINDARRAY for a handle, ERR_FINDICON with the id for a number.
int32_t icon_get(qvObjectRef ref, qvIcon **out);
// FreeIcon's worker.
int32_t icon_free_ref(qvVmState *L, qvObjectRef ref);
// Frees an icon of that id when there is one.
void icon_free_id(qvVmState *L, int32_t id);
void icon_free_icons(qvVmState *L);
qvIcon **icon_list(void);
qvIcon *icon_first(void);
// Appends a new icon with the entries (taken over) and zero properties;
// an automatic id writes the handle back. 0 or ERR_MEM (the entries are
// then freed).
int32_t icon_create(qvObjectRef *ref, bool automatic, qvIconEntry *entries, qvIcon **out);

// Inserts by ascending width; among equal widths before the first whose
// normal depth is larger. The 1-based position, when asked for.
void icon_insert_entry(qvIconEntry **list, qvIconEntry *entry, int32_t *out_position);
// The entry at a 1-based position, or NULL.
qvIconEntry *icon_entry_at(qvIconEntry *list, int32_t position);
int32_t icon_entry_count(const qvIconEntry *list);
void icon_free_entry(qvIconEntry *entry);
void icon_free_entries(qvIconEntry *list);
void icon_free_image_data(qvIconEntryImage *image, int32_t kind);
// A new pixel entry (depth 32, no palette, pen -1) with zeroed w x h
// buffers, the selected one too when asked for. NULL when memory runs out.
qvIconEntry *icon_new_argb_entry(int32_t width, int32_t height, bool selected);
// Copies `height` rows of `width` words from rows `pitch` words apart into
// a packed array.
void icon_copy_rows(const uint32_t *from, int64_t pitch, int32_t width, int32_t height, uint32_t *to);
// Whether an ARGB image of the size is allowed: at least 1 x 1, its byte
// size within a signed 32-bit count, as the bitmap layer bounds pictures.
bool icon_size_fits(int64_t width, int64_t height);
// Whether every pixel of an ARGB image has alpha 0xFF.
bool icon_argb_opaque(const uint32_t *pixels, int64_t count);

// Frees the properties' strings.
void icon_free_tooltypes(char **tooltypes);
// A copy of a NULL-terminated string array (NULL for NULL). 0 or ERR_MEM.
int32_t icon_copy_tooltypes(char *const *from, char ***out);

// Back to an empty list without freeing (tests).
void icon_reset(void);
