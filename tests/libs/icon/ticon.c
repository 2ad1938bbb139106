/* An icon loader and saver plugin for the icon tests. It loads text files
 * that start with "TICON " and a case word:
 *   ok         an 8x8 palette image (standard) with a selected palette
 *              image, then a 16x16 ARGB image; properties filled
 *   badwidth   one record of width -1
 *   baddepth   one palette record of depth 9
 *   empty      no records
 * and saves format 1 ("TICN") as a text report of the images and tags it
 * receives; a file name containing "fail" makes it answer 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvanta/plugin.h"

/* A small set of plugin entry points in which LoadIcon turns a marked text file into a
   heap-allocated handle, and the other calls work on that handle or on the host's own lists. The
   handle owns a linked list of images; GetIconImages lends out its head, and FreeIcon releases
   list and handle together, so the images must not be used after it. SaveIcon is independent of
   the loader and walks the lists it is given. */
#define EXPORT __attribute__((visibility("default")))

/* The handle behind LoadIcon's void pointer. It owns the image list, but props points to the
   caller's struct and stays NULL when no tag 2 was passed. */
typedef struct Loaded {
  qvIconImage *images;
  qvIconProps *props;
} Loaded;

EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)root;
  (void)path;
  r->w[QVPW_NAME] = (uintptr_t) "Test icon format";
  r->w[QVPW_MODULENAME] = (uintptr_t) "ticon";
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_REVISION] = 0;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_ICON | PLUGINCAPS_SAVEICON;
  return 1;
}

EXPORT void ClosePlugin(void) {}

static char *dup(const char *s) {
  char *d = malloc(strlen(s) + 1);
  strcpy(d, s);
  return d;
}

/* The zeroed struct leaves next NULL, which ends the list, and palette NULL for depth 32, which
   SaveIcon reports as 0. */
static qvIconImage *image(int32_t w, int32_t h, uint32_t flags, int32_t depth, uint32_t colour) {
  qvIconImage *i = calloc(1, sizeof *i);
  i->width = w;
  i->height = h;
  i->flags = flags;
  i->depth = depth;
  i->transparentpen = -1;
  if (depth == 32) {
    i->pixels = malloc((size_t)w * h * 4);
    for (int32_t k = 0; k < w * h; k++) i->pixels[k] = colour;
  } else {
    i->pixels = malloc((size_t)w * h);
    memset(i->pixels, (int)colour, (size_t)w * h);
    i->palette = calloc(256, 4);
    /* Pen k becomes a grey with k in all three channels, so pen 5 is 0x050505. */
    for (int k = 0; k < 256; k++) i->palette[k] = (uint32_t)k * 0x010101u;
    i->transparentpen = 2;
  }
  return i;
}

EXPORT void *LoadIcon(const char *file, const qvTagItem *tags, intptr_t reserved) {
  (void)reserved;
  char text[64] = {0};
  FILE *f = fopen(file, "rb");
  if (f == NULL) return NULL;
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  if (strncmp(text, "TICON ", 6) != 0) return NULL;
  const char *which = text + 6;
  /* An unmatched word, "empty" included, keeps this zeroed handle: the load succeeds with no
     images, unlike the NULL for a file without the prefix. */
  Loaded *l = calloc(1, sizeof *l);
  if (strncmp(which, "ok", 2) == 0) {
    l->images = image(8, 8, 1, 8, 5);
    l->images->next = image(8, 8, 2, 8, 6);
    l->images->next->next = image(16, 16, 0, 32, 0xFF102030u);
  } else if (strncmp(which, "badwidth", 8) == 0) {
    l->images = image(8, 8, 0, 32, 0);
    /* Changed after the pixels were allocated for 8 x 8, since passing -1 to image() would ask
       malloc for a wrapped, huge size. */
    l->images->width = -1;
  } else if (strncmp(which, "baddepth", 8) == 0) {
    l->images = image(8, 8, 0, 8, 1);
    l->images->depth = 9;
  }
  for (const qvTagItem *t = tags; t != NULL && t->tag != 0; t++) {
    if (t->tag != 2) continue;
    qvIconProps *p = (qvIconProps *)t->value;
    p->type = 4;
    p->stacksize = 8192;
    p->flags = 1;
    p->defaulttool = dup("SYS:tool");
    /* Two entries are filled and the third stays NULL, which ends the loop in FreeIcon. */
    p->tooltypes = calloc(3, sizeof(char *));
    p->tooltypes[0] = dup("A=1");
    p->tooltypes[1] = dup("(B)");
    l->props = p;
  }
  return l;
}

EXPORT qvIconImage *GetIconImages(void *handle, intptr_t reserved) {
  (void)reserved;
  return ((Loaded *)handle)->images;
}

EXPORT void FreeIcon(void *handle) {
  Loaded *l = handle;
  while (l->images != NULL) {
    qvIconImage *next = l->images->next;
    free(l->images->pixels);
    free(l->images->palette);
    free(l->images);
    l->images = next;
  }
  /* The strings were allocated here and are freed here, but the struct is the caller's, so its
     pointers are cleared to leave none dangling. */
  if (l->props != NULL) {
    free(l->props->defaulttool);
    for (char **t = l->props->tooltypes; t != NULL && *t != NULL; t++) free(*t);
    free(l->props->tooltypes);
    l->props->defaulttool = NULL;
    l->props->tooltypes = NULL;
  }
  free(l);
}

EXPORT int RegisterIconSaver(qvSaverFormat *format) {
  format->flags = 0;
  format->formatid = 1;
  format->name = "TICN";
  return 1;
}

EXPORT int32_t SaveIcon(const char *file, const qvIconImage *images, const qvTagItem *tags) {
  /* Matches anywhere in the path, and before fopen, so a refused save creates no file. */
  if (strstr(file, "fail") != NULL) return 0;
  FILE *f = fopen(file, "w");
  if (f == NULL) return 0;
  for (const qvIconImage *i = images; i != NULL; i = i->next)
    fprintf(f, "image %d %d %u %d %d\n", i->width, i->height, i->flags, i->depth, i->palette != NULL ? 1 : 0);
  for (const qvTagItem *t = tags; t != NULL && t->tag != 0; t++) {
    if (t->tag == 3) {
      const qvIconProps *p = (const qvIconProps *)t->value;
      fprintf(f, "props %ld %ld %s\n", (long)p->type, (long)p->flags, p->defaulttool != NULL ? p->defaulttool : "-");
    } else {
      fprintf(f, "tag %u %lu\n", t->tag, (unsigned long)t->value);
    }
  }
  fclose(f);
  return 1;
}
