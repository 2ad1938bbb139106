/* The test plugins, one source built once per plugin with compile
 * switches:
 *   TP_ID          the file name without ".qvp" (marker file prefix)
 *   TP_MODULE      the module name the plugin announces
 *   TP_LIBRARY     a command library with base name TP_BASE ("" = globals)
 *   TP_LAZY        version 1.9, deferred library, RequirePlugin
 *   TP_INIT_FAILS  InitPlugin returns 0
 *   TP_HOST_REVISION  the host revision required (version 9)
 *   TP_CAPS        a capability word to announce instead
 *   TP_NO_CONSTANTS   the library lacks GetConstants
 *   TP_EXTENSION_ONLY only PLUGINCAPS_EXTENSION
 *   TP_FOREIGN     declares the foreign calling convention
 *   TP_LATIN1_AUTHOR  an author text in ISO-8859-1 bytes
 *   TP_IMAGE       an image loader of TIMG files (below)
 *   TP_HOST_FILES  the loader locks and reads its files through the host's
 *                  files table, and notes the name LoadImage got in the
 *                  marker file "<TP_ID>.name"
 *   TP_REVISION    the revision the plugin announces (default 0)
 *   TP_SAVER       an image saver of format id TP_SAVER that writes what it
 *                  receives as a TIMG-like record (below)
 * Marker files "<TP_ID>.<event>" go to $QV_TEST_MARKERS so that tests can
 * see which entry points ran. */
#define _GNU_SOURCE /* fmemopen */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvanta/plugin.h"

#define EXPORT __attribute__((visibility("default")))

static const qvHostRoot *host;

static void mark(const char *event) {
  const char *dir = getenv("QV_TEST_MARKERS");
  if (dir == NULL) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/%s.%s", dir, TP_ID, event);
  FILE *f = fopen(path, "a");
  if (f != NULL) {
    fputs("x", f);
    fclose(f);
  }
}

/* The VM table slots these commands use. */
#define VM(slot) (((const void *const *)host->tables[QV_HOST_TABLE_VM])[slot])
typedef double (*CheckNumberFn)(qvVmState *, int);
typedef void (*PushNumberFn)(qvVmState *, double);
typedef const char *(*CheckStringFn)(qvVmState *, int, size_t *);
typedef void (*PushBytesFn)(qvVmState *, const char *, size_t);
typedef int32_t (*RaiseFn)(qvVmState *, int32_t);
typedef double (*ToNumberFn)(qvVmState *, int);

EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)path;
  host = root;
  mark("init");
#ifdef TP_INIT_FAILS
  return 0;
#endif
  r->w[QVPW_NAME] = (uintptr_t) "Test plugin " TP_ID;
  r->w[QVPW_MODULENAME] = (uintptr_t)TP_MODULE;
  r->w[QVPW_VERSION] = 1;
#ifdef TP_REVISION
  r->w[QVPW_REVISION] = TP_REVISION;
#else
  r->w[QVPW_REVISION] = 0;
#endif
#ifdef TP_LATIN1_AUTHOR
  r->w[QVPW_AUTHOR] = (uintptr_t) "J\xfcrgen M\xf8ller";
#endif
#ifdef TP_FOREIGN
  r->w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
#endif
#ifdef TP_HOST_REVISION
  r->w[QVPW_HOST_REVISION] = TP_HOST_REVISION;
#endif
#if defined(TP_CAPS)
  r->w[QVPW_CAPABILITIES] = TP_CAPS;
#elif defined(TP_EXTENSION_ONLY)
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_EXTENSION;
#elif defined(TP_LAZY)
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_REVISION] = 9;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_LIBRARY | PLUGINCAPS_EXTENSION | PLUGINCAPS_REQUIRE;
#elif defined(TP_LIBRARY)
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_LIBRARY | PLUGINCAPS_EXTENSION;
#elif defined(TP_IMAGE)
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_IMAGE;
#elif defined(TP_SAVER)
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_SAVEIMAGE;
#endif
  return 1;
}

EXPORT void ClosePlugin(void) { mark("closed"); }

EXPORT uint32_t GetExtensions(uint32_t capability, uint32_t reserved) {
  (void)reserved;
#if defined(TP_LAZY)
  return capability == PLUGINCAPS_LIBRARY ? PLUGINEXT_LIBRARY_DEFERRED : 0;
#else
  /* Libraries share one upvalue. */
  return capability == PLUGINCAPS_LIBRARY ? 0x8u : 0;
#endif
}

#if defined(TP_LIBRARY) || defined(TP_LAZY)

static int32_t cmd_add(qvVmState *L) {
  double a = ((CheckNumberFn)VM(QV_VM_CHECK_NUMBER))(L, 1);
  double b = ((CheckNumberFn)VM(QV_VM_CHECK_NUMBER))(L, 2);
  ((PushNumberFn)VM(QV_VM_PUSH_NUMBER))(L, a + b);
  return 1;
}

static int32_t cmd_echo(qvVmState *L) {
  size_t n = 0;
  const char *s = ((CheckStringFn)VM(QV_VM_CHECK_STRING))(L, 1, &n);
  ((PushBytesFn)VM(QV_VM_PUSH_BYTES))(L, s, n);
  return 1;
}

/* Raises through the host table; never returns here. */
static int32_t cmd_fail(qvVmState *L) { return ((RaiseFn)VM(QV_VM_RAISE_ERROR))(L, 1055); }

/* The library's shared upvalue. */
static int32_t cmd_upvalue(qvVmState *L) {
  double v = ((ToNumberFn)VM(QV_VM_TO_NUMBER))(L, -10001 - 1);
  ((PushNumberFn)VM(QV_VM_PUSH_NUMBER))(L, v);
  return 1;
}

/* Prints its string argument (numbers convert) on a line of its own. */
static int32_t cmd_print(qvVmState *L) {
  size_t n = 0;
  const char *s = ((CheckStringFn)VM(QV_VM_CHECK_STRING))(L, 1, &n);
  fwrite(s, 1, n, stdout);
  fputc('\n', stdout);
  fflush(stdout);
  return 0;
}

static const qvCommandEntry commands[] = {{"Add", cmd_add},         {"Echo", cmd_echo},   {"Fail", cmd_fail},
                                          {"Upvalue", cmd_upvalue}, {"Print", cmd_print}, {NULL, NULL}};

EXPORT const char *GetBaseTable(void) {
  const char *base = TP_BASE;
  return base[0] != '\0' ? base : NULL;
}
EXPORT const qvCommandEntry *GetCommands(void) { return commands; }
#ifndef TP_NO_CONSTANTS
static const qvConstantEntry constants[] = {{"TLIB_ANSWER", NULL, 42}, {NULL, NULL, 0}};
EXPORT const qvConstantEntry *GetConstants(void) { return constants; }
#endif
EXPORT int InitLibrary(qvVmState *L) {
  (void)L;
  mark("library");
  return 0;
}
EXPORT void FreeLibrary(qvVmState *L) {
  (void)L;
  mark("freed");
}
EXPORT int PushUpvalues(qvVmState *L) {
  ((PushNumberFn)VM(QV_VM_PUSH_NUMBER))(L, 100);
  return 1;
}
#endif

#ifdef TP_LAZY
EXPORT int RequirePlugin(qvVmState *L, int version, int revision, uint32_t flags, const qvTagItem *tags) {
  (void)L;
  (void)version;
  (void)revision;
  (void)flags;
  mark("required");
  for (; tags != NULL && tags->tag != 0; tags++) {
    if (tags->tag == QV_REQUIRE_TAG_RESULT) *(int32_t *)tags->value = 7;
  }
  return 0;
}
#endif

#ifdef TP_IMAGE
/* TIMG files: "TIMG", then little-endian 32-bit words width, height, kind
 * and the data of the kind:
 *   0 ARGB words, width x height;
 *   1 palette picture: depth, transparent pen (-1 none), 256 ARGB palette
 *     words, then width x height pen bytes;
 *   2 vector picture: two ARGB colours; drawn at any size as a one-pixel
 *     frame of the first colour around the second;
 *   3 nonsense: answers the width and height words as they are, a pitch
 *     of 1 and a tiny array.
 * Markers: "load" per LoadImage, "transform" per TransformImage. */
typedef struct {
  uint32_t width, height, kind;
  int32_t depth, pen;
  uint32_t palette[256];
  uint32_t *argb;
  uint8_t *pens;
  uint32_t frame, inside;
  int32_t has_alpha;
} Timg;

static uint32_t le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void render_vector(Timg *t) {
  free(t->argb);
  t->argb = malloc((size_t)t->width * t->height * 4);
  if (t->argb == NULL) return;
  for (uint32_t y = 0; y < t->height; y++)
    for (uint32_t x = 0; x < t->width; x++) {
      int edge = x == 0 || y == 0 || x + 1 == t->width || y + 1 == t->height;
      t->argb[y * t->width + x] = edge ? t->frame : t->inside;
    }
}

static void free_timg(Timg *t) {
  if (t == NULL) return;
  free(t->argb);
  free(t->pens);
  free(t);
}

#ifdef TP_HOST_FILES
#define FILES(slot) (((const void *const *)host->tables[QV_HOST_TABLE_FILES])[slot])
typedef void *(*HostOpenFn)(const char *, uint32_t);
typedef int (*HostCloseFn)(void *);
typedef size_t (*HostReadFn)(void *, void *, size_t);
typedef void (*HostUnlockFn)(void *);

/* The whole file through files slots 9 (lock), 0 (open) and 3 (read), as
 * a stream over the bytes; NULL when the host cannot lock or open it. */
static FILE *host_fopen(const char *name, void **bytes) {
  void *lock = ((HostOpenFn)FILES(QV_FILES_LOCK))(name, 0);
  if (lock == NULL) return NULL;
  ((HostUnlockFn)FILES(QV_FILES_UNLOCK))(lock);
  void *file = ((HostOpenFn)FILES(QV_FILES_OPEN))(name, 0);
  if (file == NULL) return NULL;
  size_t size = 0, capacity = 4096;
  unsigned char *data = malloc(capacity);
  for (size_t got = 1; data != NULL && got != 0;) {
    if (size == capacity) {
      unsigned char *more = realloc(data, capacity * 2);
      if (more == NULL) break;
      data = more;
      capacity *= 2;
    }
    got = ((HostReadFn)FILES(QV_FILES_READ))(file, data + size, capacity - size);
    size += got;
  }
  ((HostCloseFn)FILES(QV_FILES_CLOSE))(file);
  *bytes = data;
  return data != NULL && size != 0 ? fmemopen(data, size, "rb") : NULL;
}

static void note_name(const char *name) {
  const char *dir = getenv("QV_TEST_MARKERS");
  if (dir == NULL) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/%s.name", dir, TP_ID);
  FILE *f = fopen(path, "w");
  if (f != NULL) {
    fputs(name, f);
    fclose(f);
  }
}
#endif

static Timg *read_timg(const char *name) {
#ifdef TP_HOST_FILES
  void *bytes = NULL;
  FILE *f = host_fopen(name, &bytes);
  if (f == NULL) {
    free(bytes);
    return NULL;
  }
#else
  FILE *f = fopen(name, "rb");
  if (f == NULL) return NULL;
#endif
  uint8_t head[16];
  Timg *t = NULL;
  if (fread(head, 1, 16, f) != 16 || memcmp(head, "TIMG", 4) != 0) goto done;
  t = calloc(1, sizeof *t);
  if (t == NULL) goto done;
  t->width = le32(head + 4);
  t->height = le32(head + 8);
  t->kind = le32(head + 12);
  t->pen = -1;
  size_t n = (size_t)t->width * t->height;
  if (t->kind == 0) {
    t->argb = malloc(n * 4);
    if (t->argb == NULL || fread(t->argb, 4, n, f) != n) goto bad;
    for (size_t i = 0; i < n; i++)
      if ((t->argb[i] >> 24) != 0xFF) t->has_alpha = 1;
  } else if (t->kind == 1) {
    uint8_t words[8];
    if (fread(words, 1, 8, f) != 8) goto bad;
    t->depth = (int32_t)le32(words);
    t->pen = (int32_t)le32(words + 4);
    if (fread(t->palette, 4, 256, f) != 256) goto bad;
    t->pens = malloc(n);
    if (t->pens == NULL || fread(t->pens, 1, n, f) != n) goto bad;
  } else if (t->kind == 2) {
    uint8_t words[8];
    if (fread(words, 1, 8, f) != 8) goto bad;
    t->frame = le32(words);
    t->inside = le32(words + 4);
    render_vector(t);
    if (t->argb == NULL) goto bad;
  } else if (t->kind == 3) {
    t->argb = calloc(4, 4);
  } else {
    goto bad;
  }
  goto done;
bad:
  free_timg(t);
  t = NULL;
done:
  fclose(f);
#ifdef TP_HOST_FILES
  free(bytes);
#endif
  return t;
}

static void describe(const Timg *t, qvImageLoadInfo *info) {
  info->width = t->width;
  info->height = t->height;
  info->pitch = t->kind == 3 ? 1 : (intptr_t)t->width;
  info->has_alpha = t->has_alpha;
  info->alpha = t->has_alpha;
  info->type = t->kind == 2 ? QV_IMAGE_VECTOR : 0;
  info->depth = t->kind == 1 ? t->depth : 32;
  info->pen = t->pen;
  if (t->pen != -1) info->flags |= QV_IMAGEINFO_PEN;
}

EXPORT intptr_t IsImage(const char *name, qvImageLoadInfo *info) {
  Timg *t = read_timg(name);
  if (t == NULL) return 0;
  describe(t, info);
  free_timg(t);
  return 1;
}

/* The pixels handed out for the current request: pens of a palette
 * picture when a palette was wanted, else ARGB words. */
typedef struct {
  Timg *t;
  int want_palette;
} Handle;

EXPORT void *LoadImage(const char *name, qvImageLoadInfo *info) {
#ifdef TP_HOST_FILES
  note_name(name);
#endif
  Timg *t = read_timg(name);
  if (t == NULL) return NULL;
  mark("load");
  Handle *h = calloc(1, sizeof *h);
  h->t = t;
  h->want_palette = (info->flags & QV_IMAGEINFO_PALETTE_WANTED) != 0;
  if (t->kind == 1 && !h->want_palette) {
    size_t n = (size_t)t->width * t->height;
    t->argb = malloc(n * 4);
    for (size_t i = 0; i < n; i++) t->argb[i] = t->palette[t->pens[i]] | 0xFF000000u;
  }
  int flags = 0;
  describe(t, info);
  info->flags = flags;
  return h;
}

EXPORT void *GetImage(void *handle, qvImageLoadInfo *info) {
  Handle *h = handle;
  describe(h->t, info);
  if (h->t->kind == 1 && h->want_palette) {
    info->palette = h->t->palette;
    return h->t->pens;
  }
  return h->t->argb;
}

EXPORT void FreeImage(void *handle) {
  Handle *h = handle;
  free_timg(h->t);
  free(h);
}

EXPORT intptr_t TransformImage(void *handle, const double *transform, int32_t width, int32_t height) {
  Handle *h = handle;
  (void)transform;
  if (h->t->kind != 2 || width <= 0 || height <= 0) return 0;
  mark("transform");
  h->t->width = (uint32_t)width;
  h->t->height = (uint32_t)height;
  render_vector(h->t);
  return h->t->argb != NULL;
}
#endif

#ifdef TP_SAVER
/* Registers format TP_SAVER ("TSAV", flags from TP_SAVER_FLAGS) and writes
 * what SaveImage receives: "TSAV", width, height, flags, colours, pen,
 * quality as little-endian words, then the rows (4 bytes a pixel, or one
 * pen byte with a palette, followed by the palette). */
#ifndef TP_SAVER_FLAGS
#define TP_SAVER_FLAGS 0x7
#endif

EXPORT int RegisterImageSaver(qvSaverFormat *format) {
  format->flags = TP_SAVER_FLAGS;
  format->formatid = TP_SAVER;
  format->name = "TSAV";
  return 1;
}

static void put32(FILE *f, uint32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  fwrite(b, 1, 4, f);
}

EXPORT intptr_t SaveImage(const char *name, const qvImageSaveInfo *info) {
  mark("save");
  FILE *f = fopen(name, "wb");
  if (f == NULL) return 0;
  fwrite("TSAV", 1, 4, f);
  put32(f, (uint32_t)info->width);
  put32(f, (uint32_t)info->height);
  put32(f, info->flags);
  put32(f, (uint32_t)info->colors);
  put32(f, (uint32_t)info->pen);
  put32(f, (uint32_t)info->quality);
  size_t bpp = info->palette != NULL ? 1 : 4;
  for (int32_t y = 0; y < info->height; y++)
    fwrite((const uint8_t *)info->pixels + (size_t)y * (size_t)info->row_bytes, bpp, (size_t)info->width, f);
  if (info->palette != NULL) fwrite(info->palette, 4, (size_t)info->colors, f);
  return fclose(f) == 0;
}
#endif
