/* The records that the runtime and its plugins both use: tag items and the
 * entries of command and constant tables. The runtime's own headers and the
 * public plugin header include this one, so each record has one definition.
 *
 * Usable from C and C++. */
#ifndef QUORVANTA_PLUGIN_TYPES_H
#define QUORVANTA_PLUGIN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvVmState qvVmState;
/* A script command: takes the state and returns 0-999 results, an error
 * code (1000 and up, or -4 and below), -1/-2 for a label jump or -3 for a
 * yield. */
typedef int32_t (*qvVmCFunction)(qvVmState *L);

/* One {tag, value} item of a tag list ended by tag 0. */
typedef struct qvTagItem {
  uint32_t tag;
  uintptr_t value;
} qvTagItem;

/* One command of a command table; the table ends with a NULL name. */
typedef struct qvCommandEntry {
  const char *name;
  qvVmCFunction func;
} qvCommandEntry;

/* One constant of a constant table; the table ends with a NULL name. A
 * string value makes a string constant, otherwise the number is the value. */
typedef struct qvConstantEntry {
  const char *name;
  const char *str;
  double num;
} qvConstantEntry;

/* One image of an icon image list: ARGB words 0xAARRGGBB row after row, or
 * one byte per pixel with a palette of 256 words. Every record owns its
 * pixels, and its palette when flag 8 is set. */
typedef struct qvIconImage {
  struct qvIconImage *next;
  uint32_t *pixels; /* bytes when there is a palette */
  int32_t width;
  int32_t height;
  uint32_t flags; /* 1 standard size, 2 selected image of the record before,
                     4 fully opaque, 8 owns its palette */
  int32_t reserved0;
  uint32_t *palette;
  int32_t transparentpen; /* -1 none */
  int32_t depth;          /* 32, or the palette depth 1..8 */
  intptr_t reserved;      /* zero */
} qvIconImage;

/* The desktop properties of an icon exchanged with icon plugins: twelve
 * words, the two strings pointer-sized. */
typedef struct qvIconProps {
  intptr_t type;
  intptr_t viewmode;
  intptr_t iconx;
  intptr_t icony;
  intptr_t drawerx;
  intptr_t drawery;
  intptr_t drawerwidth;
  intptr_t drawerheight;
  intptr_t stacksize;
  char *defaulttool;
  char **tooltypes; /* NULL-terminated */
  intptr_t flags;   /* bit 0 viewall */
} qvIconProps;

enum { QV_ICONIMAGE_STANDARD = 1, QV_ICONIMAGE_SELECTED = 2, QV_ICONIMAGE_OPAQUE = 4, QV_ICONIMAGE_OWNS_PALETTE = 8 };

/* Tags of the icon plugin calls. LoadIcon: 1 the file adapter's name,
 * 2 a qvIconProps the loader fills. SaveIcon: 1 the format id,
 * 2 the compression, 3 the qvIconProps of the icon. */
enum {
  ICON_TAG_ADAPTER = 1,
  ICON_TAG_PROPS = 2,
  ICON_TAG_FORMAT = 1,
  ICON_TAG_COMPRESSION = 2,
  ICON_TAG_SAVE_PROPS = 3
};

/* Icon loaders: a handle (NULL: not this plugin's file), its images, then
 * FreeIcon, which frees the images and the strings of the properties. */
typedef void *(*qvLoadIconFn)(const char *filename, const qvTagItem *tags, intptr_t reserved);
typedef qvIconImage *(*qvGetIconImagesFn)(void *handle, intptr_t reserved);
typedef void (*qvFreeIconFn)(void *handle);
/* Icon savers: nonzero on success. */
typedef int32_t (*qvSaveIconFn)(const char *filename, const qvIconImage *images, const qvTagItem *tags);
/* A display adapter's tray icon: the window, ARGB pixels or NULL to
 * remove it, the size, tags {1: tooltip}. Nonzero on success. */
typedef int32_t (*qvSetTrayIconFn)(void *window, const uint32_t *pixels, int32_t width, int32_t height,
                                   const qvTagItem *tags);

#ifdef __cplusplus
static_assert(sizeof(qvIconImage) == 56 && offsetof(qvIconImage, palette) == 32 &&
                  offsetof(qvIconImage, transparentpen) == 40,
              "icon image record");
static_assert(sizeof(qvIconProps) == 12 * sizeof(void *), "icon property record");
#endif

#ifdef __cplusplus
}
#endif

#endif
