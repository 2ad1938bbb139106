/* The anim test plugin: an anim loader of the tiny "TANM" format
 * (tanim_format.h) that delivers raster anims (ARGB words, or pens with a
 * palette) and vector anims whose frames are drawn at whatever size they
 * are asked for. It counts what the host calls (TAnimCounters), to show
 * that pixels come back to it and records reach it cleared, and keeps the
 * matrix and size it last drew a vector frame with (TAnimLastTransform).
 * Built a second time declaring the foreign calling kind (TA_FOREIGN). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvanta/plugin.h"
#include "support/test_plugin.h"
#include "tanim_format.h"

typedef struct {
  int32_t width, height, frames, vector, flags, delay, load_flags;
} Anim;

/* A vector frame at its current size. */
typedef struct {
  int32_t frame, width, height;
  uint32_t *pixels;
} VectorFrame;

/* Raster frames carry a header in front of the pixels, so that a frame
 * given back to the wrong place (or freed by the host) shows. */
typedef struct {
  uint32_t magic;
  uint32_t padding;
} FrameHead;
#define FRAME_MAGIC 0x54414E4Du

static int32_t counters[TANIM_COUNTERS];
static uint32_t grey[256];

TP_EXPORT int32_t *TAnimCounters(void) { return counters; }

/* The matrix and size of the last TransformFrame call. */
static double last_transform[6];
TP_EXPORT double *TAnimLastTransform(void) { return last_transform; }

TP_EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)root;
  (void)path;
  r->w[QVPW_NAME] = (uintptr_t) "Test anim plugin";
  r->w[QVPW_MODULENAME] = (uintptr_t)TA_MODULE;
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_ANIM;
  QV_PLUGIN_EXTENSION(r, PLUGINCAPS_ANIM) = 0x2;
#ifdef TA_FOREIGN
  r->w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
#endif
  for (int i = 0; i < 256; i++) grey[i] = tanim_colour(i);
  return 1;
}

TP_EXPORT void ClosePlugin(void) {}

TP_EXPORT void *OpenAnim(const char *filename, qvAnimLoadInfo *info) {
  counters[TANIM_OPENS]++;
  qvAnimLoadInfo expected;
  memset(&expected, 0, sizeof expected);
  expected.adapter = info->adapter;
  expected.load_flags = info->load_flags;
  if (memcmp(&expected, info, sizeof expected) != 0) counters[TANIM_UNCLEARED]++;
  FILE *f = fopen(filename, "rb");
  if (f == NULL) return NULL;
  /* The header starts the file or ends it (after another format's file). */
  unsigned char head[TANIM_HEADER];
  int ok = fread(head, 1, sizeof head, f) == sizeof head && memcmp(head, "TANM", 4) == 0;
  if (!ok && fseek(f, -(long)sizeof head, SEEK_END) == 0)
    ok = fread(head, 1, sizeof head, f) == sizeof head && memcmp(head, "TANM", 4) == 0;
  fclose(f);
  if (!ok) return NULL;
  Anim *a = calloc(1, sizeof *a);
  if (a == NULL) return NULL;
  a->width = tp_le32(head + 4);
  a->height = tp_le32(head + 8);
  a->frames = tp_le32(head + 12);
  a->vector = tp_le32(head + 16);
  a->flags = tp_le32(head + 20);
  a->delay = tp_le32(head + 24);
  a->load_flags = info->load_flags;
  info->width = a->width;
  info->height = a->height;
  info->frames = a->frames;
  info->has_alpha = (info->load_flags & QV_ANIMLOAD_PALETTE) == 0;
  info->vector = a->vector;
  return a;
}

TP_EXPORT void CloseAnim(void *anim) {
  counters[TANIM_CLOSES]++;
  free(anim);
}

static void draw_vector(VectorFrame *v) {
  for (int32_t y = 0; y < v->height; y++)
    for (int32_t x = 0; x < v->width; x++)
      v->pixels[(size_t)y * v->width + x] = tanim_vector_argb(x, y, v->width, v->height, v->frame);
}

static void *raster_frame(const Anim *a, int32_t index, qvAnimFrameInfo *info) {
  const size_t count = (size_t)a->width * a->height;
  const int pens = (info->load_flags & QV_ANIMLOAD_PALETTE) != 0;
  FrameHead *head = malloc(sizeof *head + count * (pens ? 1 : 4));
  if (head == NULL) return NULL;
  head->magic = FRAME_MAGIC;
  void *pixels = head + 1;
  for (int32_t y = 0; y < a->height; y++)
    for (int32_t x = 0; x < a->width; x++) {
      const size_t at = (size_t)y * a->width + x;
      if (pens)
        ((uint8_t *)pixels)[at] = tanim_pen(x, y, index);
      else
        ((uint32_t *)pixels)[at] = tanim_argb(x, y, index);
    }
  const int transparent = (info->load_flags & QV_ANIMLOAD_TRANSPARENCY) != 0;
  if (pens) {
    info->palette = (a->flags & TANIM_NO_PALETTE) != 0 ? NULL : grey;
    info->depth = 8;
    if (transparent) info->pen = TANIM_PEN;
  } else {
    info->depth = 32;
    info->has_alpha = transparent;
  }
  return pixels;
}

TP_EXPORT void *LoadFrame(void *anim, int32_t index, qvAnimFrameInfo *info) {
  const Anim *a = anim;
  qvAnimFrameInfo expected;
  memset(&expected, 0, sizeof expected);
  expected.load_alpha = info->load_alpha;
  expected.load_flags = info->load_flags;
  expected.pen = -1;
  if (memcmp(&expected, info, sizeof expected) != 0 || info->load_flags != a->load_flags) counters[TANIM_UNCLEARED]++;
  if (index < 0 || index >= a->frames) return NULL;
  if (!a->vector) {
    void *pixels = raster_frame(a, index, info);
    if (pixels != NULL) counters[TANIM_LIVE]++;
    return pixels;
  }
  VectorFrame *v = calloc(1, sizeof *v);
  if (v == NULL) return NULL;
  v->frame = index;
  v->width = a->width;
  v->height = a->height;
  v->pixels = malloc((size_t)v->width * v->height * 4);
  if (v->pixels == NULL) {
    free(v);
    return NULL;
  }
  draw_vector(v);
  info->palette = (a->flags & TANIM_NO_PALETTE) != 0 ? NULL : grey;
  info->depth = 32;
  counters[TANIM_LIVE]++;
  /* The render failure is the frame's: remembered in its top bit. */
  if (a->flags & TANIM_RENDER_FAILS) v->frame |= (int32_t)0x40000000;
  return v;
}

TP_EXPORT void FreeFrame(void *anim, void *data) {
  (void)anim;
  FrameHead *head = data != NULL ? (FrameHead *)data - 1 : NULL;
  if (head == NULL || head->magic != FRAME_MAGIC) {
    counters[TANIM_BAD_FREES]++;
    return;
  }
  head->magic = 0;
  counters[TANIM_FREES]++;
  counters[TANIM_LIVE]--;
  free(head);
}

TP_EXPORT int32_t GetFrameDelay(void *anim, int32_t index) { return ((const Anim *)anim)->delay * (index + 1); }

TP_EXPORT void *GetFrame(void *frame, qvImageLoadInfo *info) {
  VectorFrame *v = frame;
  info->pitch = v->width;
  info->has_alpha = 0;
  return v->pixels;
}

TP_EXPORT intptr_t TransformFrame(void *frame, const double *transform, int32_t width, int32_t height) {
  VectorFrame *v = frame;
  for (int i = 0; i < 4; i++) last_transform[i] = transform[i];
  last_transform[4] = width;
  last_transform[5] = height;
  if (v->frame & 0x40000000) return 0;
  uint32_t *pixels = malloc((size_t)width * height * 4);
  if (pixels == NULL) return 0;
  free(v->pixels);
  v->pixels = pixels;
  v->width = width;
  v->height = height;
  draw_vector(v);
  return 1;
}

TP_EXPORT void FreeVectorFrame(void *frame) {
  VectorFrame *v = frame;
  counters[TANIM_VECTOR_FREES]++;
  counters[TANIM_LIVE]--;
  free(v->pixels);
  free(v);
}
