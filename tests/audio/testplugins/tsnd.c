/* The sound test plugin: a loader for the tiny "TSND" format (a header of
 * six little-endian words {rate, bits, channels, flags, subsongs, length}
 * after the magic, then the PCM) and a sample saver of one format (id 1)
 * that writes the record it receives and the data to the file.
 *
 * Controlled through the environment:
 *   TSND_EXTRA=n      StreamSamples claims n frames more than it was asked
 *   TSND_END_AFTER=n  the stream ends after n frames
 *   TSND_SLEEP_US=n   StreamSamples sleeps this long per call
 *   TSND_SAVE_FAIL    SaveSample answers 0
 * and reports to $QV_TEST_MARKERS: "tsnd.subsong" and "tsnd.adapter" (what
 * OpenStream was given), "tsnd.seek", "tsnd.stream", "tsnd.streamed" (as
 * StreamSamples returns), "tsnd.close" (one byte per call). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quorvanta/plugin.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  FILE *file;
  uint32_t rate, bits, channels, flags, subsongs, length;
  int64_t position;
  int64_t limit;
} Stream;

static void report(const char *event, const char *text) {
  const char *dir = getenv("QV_TEST_MARKERS");
  if (dir == NULL) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/tsnd.%s", dir, event);
  FILE *f = fopen(path, text != NULL ? "w" : "a");
  if (f == NULL) return;
  fputs(text != NULL ? text : "x", f);
  fclose(f);
}

static long env_number(const char *name) {
  const char *v = getenv(name);
  return v != NULL ? atol(v) : -1;
}

static uint32_t le32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)root;
  (void)path;
  r->w[QVPW_NAME] = (uintptr_t) "Test sound plugin";
  r->w[QVPW_MODULENAME] = (uintptr_t) "tsnd";
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_SOUND | PLUGINCAPS_SAVESAMPLE;
  return 1;
}

EXPORT void ClosePlugin(void) {}

EXPORT void *OpenStream(const char *filename, qvSoundStreamInfo *info) {
  FILE *f = fopen(filename, "rb");
  if (f == NULL) return NULL;
  unsigned char head[28];
  if (fread(head, 1, sizeof head, f) != sizeof head || memcmp(head, "TSND", 4) != 0) {
    fclose(f);
    return NULL;
  }
  Stream *s = calloc(1, sizeof *s);
  if (s == NULL) {
    fclose(f);
    return NULL;
  }
  s->file = f;
  s->rate = le32(head + 4);
  s->bits = le32(head + 8);
  s->channels = le32(head + 12);
  s->flags = le32(head + 16);
  s->subsongs = le32(head + 20);
  s->length = le32(head + 24);
  s->limit = s->length;
  long end_after = env_number("TSND_END_AFTER");
  if (end_after >= 0 && end_after < s->limit) s->limit = end_after;
  info->rate = (int32_t)s->rate;
  info->bits = (int32_t)s->bits;
  info->channels = (int32_t)s->channels;
  info->flags = s->flags;
  info->subsongs = (int32_t)s->subsongs;
  info->length = s->length;
  char text[1024];
  snprintf(text, sizeof text, "%d", info->subsong);
  report("subsong", text);
  report("adapter", info->adapter != NULL ? info->adapter : "(none)");
  return s;
}

EXPORT void CloseStream(void *handle) {
  Stream *s = handle;
  fclose(s->file);
  free(s);
  report("close", NULL);
}

EXPORT int SeekStream(void *handle, int64_t frame) {
  Stream *s = handle;
  s->position = frame;
  report("seek", NULL);
  return 1;
}

EXPORT int32_t StreamSamples(void *handle, void *buffer, int32_t frames, int32_t *done) {
  Stream *s = handle;
  report("stream", NULL);
  long sleep_us = env_number("TSND_SLEEP_US");
  if (sleep_us > 0) usleep((useconds_t)sleep_us);
  size_t frame_bytes = s->bits / 8 * s->channels;
  int endless = (s->flags & QV_STREAM_ENDLESS) != 0;
  int32_t n = 0;
  while (n < frames) {
    if (!endless && s->position >= s->limit) break;
    /* An endless stream repeats its 1,000 frames. */
    int64_t at = endless ? s->position % 1000 : s->position;
    if (fseek(s->file, 28 + (long)(at * (int64_t)frame_bytes), SEEK_SET) != 0) break;
    if (fread((char *)buffer + (size_t)n * frame_bytes, 1, frame_bytes, s->file) != frame_bytes) break;
    s->position++;
    n++;
  }
  *done = !endless && s->position >= s->limit;
  report("streamed", NULL);
  long extra = env_number("TSND_EXTRA");
  return extra > 0 ? n + (int32_t)extra : n;
}

EXPORT const char *GetFormatName(void *handle) {
  (void)handle;
  return "TSND test sound";
}

EXPORT int RegisterSampleSaver(qvSaverFormat *format) {
  format->flags = 0;
  format->formatid = 1;
  format->name = "TSND";
  return 0;
}

EXPORT int SaveSample(const char *filename, const qvSampleSaveInfo *info) {
  if (getenv("TSND_SAVE_FAIL") != NULL) return 0;
  FILE *f = fopen(filename, "wb");
  if (f == NULL) return 0;
  fwrite(info, sizeof *info, 1, f);
  fwrite(info->data, 1, (size_t)info->frames * (size_t)info->channels * (size_t)info->bits / 8, f);
  fclose(f);
  return 1;
}
