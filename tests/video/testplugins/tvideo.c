/* The video test plugin: plays the tiny "TVID" format (the magic, then four
 * little-endian words {width, height, frames, frames per second}) as YUV
 * 4:2:0 frames of a known pattern with 16-bit stereo sound of a known tone
 * at 8,000 Hz, a video packet and then an audio packet per frame.
 *
 * Frame f: Y(x, y) = x + 2y + f, U(x, y) = 64 + x + f, V(x, y) = 192 + y + f
 * (modulo 256, U and V at half size rounded up). Sound frame i of the
 * stream: left = 10000 sin(2 pi 440 i / 8000), right = -left.
 *
 * Controlled through the environment, read by OpenVideo:
 *   TVID_BYTESEEK          SeekVideo positions are bytes (1,000 per frame)
 *   TVID_NOSEEK            the seekable flag is off
 *   TVID_SEEK_FAILS        SeekVideo answers -1
 *   TVID_NO_FRAME_TIME     frame time -1
 *   TVID_REPEAT=n          every frame's repeat count
 *   TVID_DECODE_FAILS=n    frames n-1, 2n-1, ... fail to decode
 *   TVID_ERROR_AT=n        NextPacket's n-th call (from 0) answers
 *   TVID_ERROR_CODE=c      c (-1 or -2; default -1)
 *   TVID_NOAUDIO           no sound: video packets only
 *   TVID_OVERPRODUCE       DecodeAudioFrame counts 4,096 bytes more than
 *                          the capacity (writing only the capacity)
 *   TVID_WIDTH=n           the width it reports (to test the host's checks)
 * and, with $QV_TEST_MARKERS set, appends one line per entry call to
 * "tvideo.calls": the entry's name, what it was given, and "zero=1" when
 * every field of the record that the entry fills was 0 at the call. */
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvanta/plugin.h"

#define EXPORT __attribute__((visibility("default")))
#define AUDIO_RATE 8000
#define TWO_PI 6.283185307179586

typedef struct {
  FILE *file;
  int32_t width, height, frames, fps;
  int32_t packet; /* the next packet's number */
  int32_t calls;  /* NextPacket calls */
  int byteseek, noseek, seek_fails, no_frame_time, noaudio, overproduce;
  long repeat, decode_fails, error_at, error_code;
  uint8_t *planes[3];
} Video;

typedef struct {
  int32_t audio;
  int32_t frame;
} Packet;

static void log_call(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void log_call(const char *format, ...) {
  const char *dir = getenv("QV_TEST_MARKERS");
  if (dir == NULL) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/tvideo.calls", dir);
  FILE *f = fopen(path, "a");
  if (f == NULL) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

static long env_number(const char *name, long fallback) {
  const char *v = getenv(name);
  return v != NULL ? atol(v) : fallback;
}

static int all_zero(const void *p, size_t n) {
  const uint8_t *b = p;
  for (size_t i = 0; i < n; i++)
    if (b[i] != 0) return 0;
  return 1;
}

static int32_t le32(const unsigned char *p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)root;
  (void)path;
  r->w[QVPW_NAME] = (uintptr_t) "Test video plugin";
  r->w[QVPW_MODULENAME] = (uintptr_t)TV_MODULE;
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_VIDEO;
#ifdef TV_FOREIGN
  r->w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
#endif
  return 1;
}

EXPORT void ClosePlugin(void) {}

EXPORT void *OpenVideo(const char *filename, qvVideoStreamInfo *info) {
  /* Everything but the preset stream size and the adapter list is 0. */
  qvVideoStreamInfo expected;
  memset(&expected, 0, sizeof expected);
  expected.stream_size = info->stream_size;
  expected.adapter = info->adapter;
  log_call("OpenVideo %s zero=%d size=%lld adapter=%s", filename, memcmp(&expected, info, sizeof expected) == 0,
           (long long)info->stream_size, info->adapter != NULL ? info->adapter : "(none)");
  FILE *f = fopen(filename, "rb");
  if (f == NULL) return NULL;
  unsigned char head[20];
  if (fread(head, 1, sizeof head, f) != sizeof head || memcmp(head, "TVID", 4) != 0) {
    fclose(f);
    return NULL;
  }
  Video *v = calloc(1, sizeof *v);
  v->file = f;
  v->width = le32(head + 4);
  v->height = le32(head + 8);
  v->frames = le32(head + 12);
  v->fps = le32(head + 16);
  v->byteseek = getenv("TVID_BYTESEEK") != NULL;
  v->noseek = getenv("TVID_NOSEEK") != NULL;
  v->seek_fails = getenv("TVID_SEEK_FAILS") != NULL;
  v->no_frame_time = getenv("TVID_NO_FRAME_TIME") != NULL;
  v->noaudio = getenv("TVID_NOAUDIO") != NULL;
  v->overproduce = getenv("TVID_OVERPRODUCE") != NULL;
  v->repeat = env_number("TVID_REPEAT", 0);
  v->decode_fails = env_number("TVID_DECODE_FAILS", 0);
  v->error_at = env_number("TVID_ERROR_AT", -1);
  v->error_code = env_number("TVID_ERROR_CODE", -1);
  const size_t cw = (size_t)(v->width + 1) / 2, ch = (size_t)(v->height + 1) / 2;
  v->planes[0] = malloc((size_t)v->width * (size_t)v->height);
  v->planes[1] = malloc(cw * ch);
  v->planes[2] = malloc(cw * ch);
  info->width = (int32_t)env_number("TVID_WIDTH", v->width);
  info->height = v->height;
  info->duration = v->frames * 1000 / v->fps;
  info->audio_rate = v->noaudio ? 0 : AUDIO_RATE;
  info->audio_channels = v->noaudio ? 0 : 2;
  info->byte_seek = v->byteseek;
  info->bytes_per_second = 1000 * v->fps;
  info->frame_kind = QV_VIDEO_FRAMES_YUV420;
  info->flags = v->noseek ? 0 : QV_VIDEO_SEEKABLE;
  info->frame_duration = 1.0 / v->fps;
  info->stream_size = (int64_t)v->frames * 1000;
  return v;
}

EXPORT void CloseVideo(void *handle) {
  Video *v = handle;
  log_call("CloseVideo");
  fclose(v->file);
  for (int i = 0; i < 3; i++) free(v->planes[i]);
  free(v);
}

EXPORT int32_t NextPacket(void *handle, qvVideoPacketInfo *out) {
  Video *v = handle;
  log_call("NextPacket zero=%d", all_zero(out, sizeof *out));
  if (v->calls++ == v->error_at) return (int32_t)v->error_code;
  const int32_t per_frame = v->noaudio ? 1 : 2;
  if (v->packet >= v->frames * per_frame) return -1;
  Packet *p = malloc(sizeof *p);
  if (p == NULL) return -2;
  p->audio = v->packet % per_frame;
  p->frame = v->packet / per_frame;
  v->packet++;
  out->packet = p;
  out->audio = p->audio;
  out->size = (int32_t)sizeof *p;
  out->time = (double)p->frame / v->fps;
  return 0;
}

EXPORT void FreePacket(void *packet) {
  log_call("FreePacket");
  free(packet);
}

EXPORT int32_t DecodeVideoFrame(void *handle, void *packet, qvVideoFrameInfo *frame) {
  Video *v = handle;
  const Packet *p = packet;
  int zero = frame->repeat == 0 && frame->position == 0 && frame->packet_time == 0 && frame->frame_time == 0 &&
             all_zero(frame->planes, 4 * sizeof *frame->planes) && all_zero(frame->pitches, 4 * sizeof *frame->pitches);
  log_call("DecodeVideoFrame frame=%d zero=%d", p->frame, zero);
  if (p->audio || (v->decode_fails > 0 && p->frame % v->decode_fails == v->decode_fails - 1)) return -1;
  const int32_t cw = (v->width + 1) / 2, ch = (v->height + 1) / 2;
  for (int32_t y = 0; y < v->height; y++)
    for (int32_t x = 0; x < v->width; x++) v->planes[0][y * v->width + x] = (uint8_t)(x + 2 * y + p->frame);
  for (int32_t y = 0; y < ch; y++)
    for (int32_t x = 0; x < cw; x++) {
      v->planes[1][y * cw + x] = (uint8_t)(64 + x + p->frame);
      v->planes[2][y * cw + x] = (uint8_t)(192 + y + p->frame);
    }
  for (int i = 0; i < 3; i++) frame->planes[i] = v->planes[i];
  frame->pitches[0] = v->width;
  frame->pitches[1] = cw;
  frame->pitches[2] = cw;
  frame->repeat = (int32_t)v->repeat;
  frame->position = p->frame * 1000;
  frame->packet_time = (double)p->frame / v->fps;
  frame->frame_time = v->no_frame_time ? -1 : (double)p->frame / v->fps;
  return 0;
}

EXPORT int32_t DecodeAudioFrame(void *handle, void *packet, qvVideoAudioOut *out) {
  Video *v = handle;
  const Packet *p = packet;
  log_call("DecodeAudioFrame frame=%d capacity=%d zero=%d", p->frame, out->capacity,
           out->produced == 0 && out->finished == 0 && out->reserved == 0);
  if (!p->audio) return -1;
  const int32_t count = AUDIO_RATE / v->fps;
  int16_t *samples = out->buffer;
  int32_t written = 0;
  for (int32_t i = 0; i < count && (written + 1) * 4 <= out->capacity; i++, written++) {
    const double t = (double)(p->frame * count + i) / AUDIO_RATE;
    const int16_t left = (int16_t)lrint(10000 * sin(TWO_PI * 440 * t));
    samples[2 * i] = left;
    samples[2 * i + 1] = (int16_t)-left;
  }
  out->produced = v->overproduce ? out->capacity + 4096 : written * 4;
  out->finished = 1;
  return 0;
}

EXPORT int32_t SeekVideo(void *handle, int64_t position, int32_t byte_seek) {
  Video *v = handle;
  log_call("SeekVideo %lld %d", (long long)position, byte_seek);
  if (v->seek_fails) return -1;
  int64_t frame = byte_seek ? position / 1000 : position * v->fps / 1000;
  if (frame < 0) frame = 0;
  if (frame > v->frames) frame = v->frames;
  v->packet = (int32_t)frame * (v->noaudio ? 1 : 2);
  return 0;
}

EXPORT void FlushAudio(void *handle) {
  (void)handle;
  log_call("FlushAudio");
}

EXPORT void FlushVideo(void *handle) {
  (void)handle;
  log_call("FlushVideo");
}

EXPORT int32_t GetVideoFrames(void *handle) {
  Video *v = handle;
  log_call("GetVideoFrames");
  return v->frames;
}

EXPORT const char *GetVideoFormat(void *handle) {
  (void)handle;
  log_call("GetVideoFormat");
  return "TVID test video";
}
