/* The audio adapter test plugin. It registers from RequirePlugin through
 * host audio slot 2 with the items the plugin was required with: Frames
 * (tag 1), Channels (tag 2) and Flags (the registration flags).
 *
 * Controlled through the environment:
 *   TAUDIO_DIR         where "taudio.log" (one line per entry-point call)
 *                      and "channel<n>.raw" (what the own thread pulled of
 *                      the nth channel allocated, from 1) are written
 *   TAUDIO_NULL_OPEN   OpenAudio answers NULL
 *   TAUDIO_NULL_ALLOC  AllocAudioChannel answers NULL
 *   TAUDIO_FOREIGN     the record declares the foreign calling convention
 *   TAUDIO_REALTIME    a thread of its own pulls 2,048 frames of every
 *                      channel each 2,048 / rate seconds
 * Tests pull on demand through taudio_pull. A fill callback called for a
 * channel after its FreeAudioChannel returned ends the process. */
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "quorvanta/plugin.h"

#define EXPORT __attribute__((visibility("default")))
#define MAX_CHANNELS 64

typedef struct {
  qvAudioFillFn fill;
  void *user;
  int32_t format, rate, bytes_per_frame;
  int number; /* allocation order, from 1 */
  int freed;
  void *next_freed;
  double next_pull;
  FILE *out;
} Channel;

static const qvHostRoot *host;
static qvPluginBase *record;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static Channel *channels[MAX_CHANNELS];
static Channel *freed_channels; /* kept to catch late pulls, freed at CloseAudio */
static int allocated;
static pthread_t puller;
static int puller_running;
static volatile int puller_quit;
static int audio_handle;

__attribute__((format(printf, 1, 2))) static void log_line(const char *format, ...) {
  const char *dir = getenv("TAUDIO_DIR");
  if (dir == NULL) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/taudio.log", dir);
  FILE *f = fopen(path, "a");
  if (f == NULL) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int bytes_per_frame(int32_t format) {
  static const int sizes[] = {1, 2, 1, 2, 2, 4};
  return format >= 0 && format <= 5 ? sizes[format] : 4;
}

/* Pulls through the fill callback; the lock is held. */
static int32_t pull_locked(Channel *c, void *buffer, int32_t frames) {
  if (c->freed) {
    log_line("LATE PULL %d", c->number);
    fprintf(stderr, "taudio: fill callback of channel %d called after FreeAudioChannel\n", c->number);
    abort();
  }
  return c->fill(NULL, NULL, buffer, frames, c->user);
}

EXPORT int32_t taudio_pull(void *channel, void *buffer, int32_t frames) {
  pthread_mutex_lock(&lock);
  int32_t got = pull_locked((Channel *)channel, buffer, frames);
  pthread_mutex_unlock(&lock);
  return got;
}

/* The channel handle of the nth channel allocated (from 1), or NULL. */
EXPORT void *taudio_channel(int number) {
  void *found = NULL;
  pthread_mutex_lock(&lock);
  for (int i = 0; i < MAX_CHANNELS; i++)
    if (channels[i] != NULL && channels[i]->number == number) found = channels[i];
  pthread_mutex_unlock(&lock);
  return found;
}

static void *puller_main(void *unused) {
  (void)unused;
  static unsigned char buffer[2048 * 4];
  while (!puller_quit) {
    pthread_mutex_lock(&lock);
    const double now = now_seconds();
    for (int i = 0; i < MAX_CHANNELS; i++) {
      Channel *c = channels[i];
      if (c == NULL || c->rate <= 0 || now < c->next_pull) continue;
      const int32_t got = pull_locked(c, buffer, 2048);
      if (got > 0 && c->out != NULL) fwrite(buffer, (size_t)c->bytes_per_frame, (size_t)got, c->out);
      c->next_pull += 2048.0 / c->rate;
    }
    pthread_mutex_unlock(&lock);
    usleep(2000);
  }
  return NULL;
}

EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)path;
  host = root;
  record = r;
  r->w[QVPW_NAME] = (uintptr_t) "Test audio adapter";
  r->w[QVPW_MODULENAME] = (uintptr_t) "taudio";
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_REQUIRE | PLUGINCAPS_AUDIOADAPTER;
  if (getenv("TAUDIO_FOREIGN") != NULL) r->w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
  return 1;
}

EXPORT void ClosePlugin(void) {}

EXPORT int RequirePlugin(qvVmState *L, int version, int revision, uint32_t flags, const qvTagItem *tags) {
  (void)L;
  (void)version;
  (void)revision;
  (void)flags;
  qvTagItem list[3];
  int n = 0;
  uint32_t adapter_flags = 0;
  for (; tags != NULL && tags->tag != 0; tags++) {
    if (tags->tag != QV_REQUIRE_TAG_VALUE) continue;
    for (const qvRequireTagItem *item = (const qvRequireTagItem *)tags->value; item != NULL; item = item->next) {
      if (item->string != NULL) continue;
      if (strcmp(item->key, "Frames") == 0) list[n++] = (qvTagItem){1, (uintptr_t)(intptr_t)item->number};
      if (strcmp(item->key, "Channels") == 0) list[n++] = (qvTagItem){2, (uintptr_t)(intptr_t)item->number};
      if (strcmp(item->key, "Flags") == 0) adapter_flags = (uint32_t)item->number;
      if (n == 2) break;
    }
  }
  list[n] = (qvTagItem){0, 0};
  const void *const *audio = (const void *const *)host->tables[QV_HOST_TABLE_AUDIO];
  int32_t rc = ((qvSetAdapterFn)audio[QV_AUDIO_SET_ADAPTER])(record, adapter_flags, list);
  log_line("register %d", rc);
  return rc;
}

EXPORT void *OpenAudio(intptr_t a, intptr_t b) {
  log_line("OpenAudio %ld %ld", (long)a, (long)b);
  if (getenv("TAUDIO_NULL_OPEN") != NULL) return NULL;
  if (getenv("TAUDIO_REALTIME") != NULL && !puller_running) {
    puller_quit = 0;
    puller_running = pthread_create(&puller, NULL, puller_main, NULL) == 0;
  }
  return &audio_handle;
}

EXPORT void CloseAudio(void *audio) {
  log_line("CloseAudio %s", audio == &audio_handle ? "ok" : "?");
  if (puller_running) {
    puller_quit = 1;
    pthread_join(puller, NULL);
    puller_running = 0;
  }
  pthread_mutex_lock(&lock);
  while (freed_channels != NULL) {
    Channel *next = (Channel *)freed_channels->next_freed;
    free(freed_channels);
    freed_channels = next;
  }
  pthread_mutex_unlock(&lock);
}

EXPORT void *AllocAudioChannel(void *audio, int32_t format, int32_t rate, int32_t volume, qvAudioFillFn fill,
                               intptr_t zero1, void *user, intptr_t zero2) {
  log_line("AllocAudioChannel %d %d %d%s", format, rate, volume,
           audio == &audio_handle && zero1 == 0 && zero2 == 0 && user != NULL ? "" : " ?");
  if (getenv("TAUDIO_NULL_ALLOC") != NULL) return NULL;
  Channel *c = calloc(1, sizeof *c);
  if (c == NULL) return NULL;
  c->fill = fill;
  c->user = user;
  c->format = format;
  c->rate = rate;
  c->bytes_per_frame = bytes_per_frame(format);
  c->next_pull = now_seconds();
  pthread_mutex_lock(&lock);
  c->number = ++allocated;
  const char *dir = getenv("TAUDIO_DIR");
  if (dir != NULL && getenv("TAUDIO_REALTIME") != NULL) {
    char path[1024];
    snprintf(path, sizeof path, "%s/channel%d.raw", dir, c->number);
    c->out = fopen(path, "wb");
  }
  int placed = 0;
  for (int i = 0; i < MAX_CHANNELS && !placed; i++)
    if (channels[i] == NULL) channels[i] = c, placed = 1;
  pthread_mutex_unlock(&lock);
  if (!placed) {
    if (c->out != NULL) fclose(c->out);
    free(c);
    return NULL;
  }
  return c;
}

EXPORT void FreeAudioChannel(void *audio, void *channel) {
  (void)audio;
  Channel *c = (Channel *)channel;
  pthread_mutex_lock(&lock);
  for (int i = 0; i < MAX_CHANNELS; i++)
    if (channels[i] == c) channels[i] = NULL;
  /* Kept (and marked) so that a late pull through taudio_pull is caught. */
  c->freed = 1;
  c->next_freed = freed_channels;
  freed_channels = c;
  if (c->out != NULL) fclose(c->out);
  c->out = NULL;
  pthread_mutex_unlock(&lock);
  log_line("FreeAudioChannel %d", c->number);
}

EXPORT void SetChannelAttributes(void *audio, void *channel, const qvTagItem *tags) {
  (void)audio;
  char line[256] = "";
  size_t used = 0;
  for (; tags != NULL && tags->tag != 0 && used < sizeof line - 32; tags++)
    used += (size_t)snprintf(line + used, sizeof line - used, " %u=%ld", tags->tag, (long)tags->value);
  log_line("SetChannelAttributes %d%s", ((Channel *)channel)->number, line);
}
