// Icon files: the built-in format (a PNG with alpha whose pixels carry an
// identifier, a header row per size and the images stacked below each
// other), icon loader and saver plugins, and the flat image lists that
// savers, plugins and the window system receive.
#pragma once

#include <cstdint>
#include <vector>

#include "icons/icon.h"
#include "quorvanta/plugin_types.h"

struct qvPluginBase;

constexpr int32_t ICNFMT_QUORVANTA_ID = 0;
// The identifier words of row 0: "QUO", "RVA", "NTA" in R, G, B, alpha 0.
constexpr uint32_t ICON_FILE_ID[3] = {0x0051554Fu, 0x00525641u, 0x004E5441u};
constexpr uint32_t ICON_FILE_SELECTED = 1;
constexpr uint32_t ICON_FILE_STANDARD = 4;

// Parses the built-in layout from a decoded ARGB picture (rows of `width`
// words). 0 and the entries in file order, or ERR_LOADICON (nothing made)
// or ERR_MEM.
int32_t icon_parse_builtin(const uint32_t *pixels, int32_t width, int32_t height, qvIconEntry **out);
// The built-in layout of the entries: W x H words. ERR_WRONGUSAGE for a
// vector or palette entry, ERR_MEM.
int32_t icon_build_builtin(const qvIconEntry *entries, std::vector<uint32_t> *out, int32_t *out_width,
                           int32_t *out_height);

// Reads an icon file through the back ends for the icon capability.
// `props` (or NULL) receives the plugin's properties, its strings owned by
// the caller (free with icon_free_props). 0, ERR_LOADICON, ERR_READFILE,
// ERR_MEM (file name recorded for the first two).
int32_t icon_load_file(const char *file, const char *loaders, const char *adapter, qvIconEntry **out_entries,
                       qvPluginBase **out_loader, qvIconProps *props);
void icon_free_props(qvIconProps *props);

// SaveIcon's worker: format 0 the built-in one, others a saver plugin's.
int32_t icon_save_file(const qvIcon *icon, const char *file, int32_t format, int32_t compression);

// One record per image (normal, then selected), palette images only when
// included; vector entries rendered at their size. NULL when out of memory
// (or for an empty list).
qvIconImage *icon_entries_to_images(const qvIconEntry *entries, bool include_palette);
// Frees a whole image list (the X11 driver's routine).
void icon_free_images(qvIconImage *images);
// Host table: the images of an icon; tag 1 includes palette images. NULL
// for an unknown icon.
qvIconImage *icon_get_images(int32_t id, void *handle, const qvTagItem *tags);
