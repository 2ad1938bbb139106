/* The anim saver test plugin: three formats, id 100 palette frames only,
 * id 101 true colour with alpha, id 102 true colour without alpha. Every
 * stream writes what it receives to its file, so that a test reads back
 * each frame record and its pixels:
 *   "TSAV", width, height, palette mode, quality, fps
 *   per frame: "FRAM", row bytes, colours, pen, delay, flags, format id,
 *              has palette; the palette (256 words) when it has one; then
 *              height rows of row-bytes bytes
 *   "DONE" at the finish.
 * Words are little-endian int32. TSaverSet makes the next begin refuse, or
 * the write of frame n (0-based, counted over the stream) answer 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvanta/plugin.h"
#include "support/test_plugin.h"

typedef struct {
  FILE *file;
  int32_t height;
  int32_t frames;
} Stream;

static int32_t refuse_begin;
static int32_t fail_at = -1;
static int32_t format_index;

static void put_words(FILE *f, const int32_t *words, int n) {
  for (int i = 0; i < n; i++) {
    unsigned char b[4] = {(unsigned char)words[i], (unsigned char)(words[i] >> 8), (unsigned char)(words[i] >> 16),
                          (unsigned char)(words[i] >> 24)};
    fwrite(b, 1, 4, f);
  }
}

TP_EXPORT void TSaverSet(int32_t refuse, int32_t fail_frame) {
  refuse_begin = refuse;
  fail_at = fail_frame;
}

TP_EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)root;
  (void)path;
  r->w[QVPW_NAME] = (uintptr_t) "Test anim saver";
  r->w[QVPW_MODULENAME] = (uintptr_t) "tsaver";
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_SAVEANIM;
  return 1;
}

TP_EXPORT void ClosePlugin(void) {}

/* One entry a call, round and round: the host asks for the list twice. */
TP_EXPORT int RegisterAnimSaver(qvSaverFormat *format) {
  static const qvSaverFormat formats[3] = {
      {QV_ANIMSAVE_PALETTE | QV_ANIMSAVE_MORE, 100, "tpalette"},
      {QV_ANIMSAVE_TRUECOLOR | QV_ANIMSAVE_ALPHA | QV_ANIMSAVE_MORE, 101, "targb"},
      {QV_ANIMSAVE_TRUECOLOR, 102, "trgb"},
  };
  *format = formats[format_index];
  format_index = (format_index + 1) % 3;
  return 0;
}

TP_EXPORT void *BeginAnimStream(const char *filename, int32_t width, int32_t height, int32_t palette_mode,
                                int32_t quality, int32_t fps) {
  if (refuse_begin) return NULL;
  Stream *s = calloc(1, sizeof *s);
  if (s == NULL) return NULL;
  s->file = fopen(filename, "wb");
  if (s->file == NULL) {
    free(s);
    return NULL;
  }
  s->height = height;
  fwrite("TSAV", 1, 4, s->file);
  const int32_t head[5] = {width, height, palette_mode, quality, fps};
  put_words(s->file, head, 5);
  return s;
}

TP_EXPORT int WriteAnimFrame(void *handle, const qvAnimSaveFrame *frame) {
  Stream *s = handle;
  if (s->frames++ == fail_at) return 0;
  fwrite("FRAM", 1, 4, s->file);
  const int32_t words[7] = {frame->row_bytes, frame->colors,         frame->pen, frame->delay, (int32_t)frame->flags,
                            frame->formatid,  frame->palette != NULL};
  put_words(s->file, words, 7);
  if (frame->palette != NULL) put_words(s->file, (const int32_t *)frame->palette, 256);
  fwrite(frame->pixels, 1, (size_t)frame->row_bytes * (size_t)s->height, s->file);
  return 1;
}

TP_EXPORT void FinishAnimStream(void *handle) {
  Stream *s = handle;
  fwrite("DONE", 1, 4, s->file);
  fclose(s->file);
  free(s);
}
