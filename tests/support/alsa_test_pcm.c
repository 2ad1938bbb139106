/* The paced test device: an ALSA I/O plugin ("type qvtest") that plays on
 * the monotonic clock as a card would, so snd_pcm_avail grows with time and
 * a write into a full 100 ms buffer answers -EAGAIN. It needs no sound
 * hardware and no kernel module.
 *
 * Every open records the bytes written to "<file>.<n>" (n counts the opens,
 * from 1) and, when the PCM closes, appends one line to "<file>.log":
 *   open=<n> format=<name> rate=<r> channels=<c> opened=<s> first=<s>
 *   gaps=<g> injected=<i> longest=<s>
 * with monotonic times in seconds (first=-1 without a write), the number of
 * gaps (times the play position caught up with the bytes written while more
 * bytes followed, which a card reports as an underrun), the failures below
 * that were delivered, and how long the longest gap left the device dry.
 *
 * Fields (each a number or a text, so `@func getenv` can give them):
 *   file      the recording's name; empty records nothing
 *   speed     how fast the clock plays (1: real time)
 *   underrun  one -EPIPE once n frames were written (0: none)
 *   suspend   one -ESTRPIPE once n frames were written, until a resume
 *   format    the one sample format accepted (ALSA's name; empty: any)
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  char file[4096];
  int open_number;
  int data_fd;
  double speed;
  long long underrun_at, suspend_at;
  int underrun_done, suspend_done;
  double opened, first_write;
  /* The clock: frames played = base_frames + (now - base_time) x rate x
   * speed, never more than written; it starts at the first write after a
   * prepare. */
  int running;
  double base_time;
  long long base_frames, written, total_written;
  int gaps;
  double longest_gap;
} qv_pcm;

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

static long long played(const qv_pcm *p) {
  if (!p->running) return 0;
  long long f = p->base_frames + (long long)((now_seconds() - p->base_time) * p->io.rate * p->speed);
  return f < p->written ? f : p->written;
}

static int qv_start(snd_pcm_ioplug_t *io) {
  (void)io;
  return 0;
}

static int qv_stop(snd_pcm_ioplug_t *io) {
  (void)io;
  return 0;
}

static snd_pcm_sframes_t qv_pointer(snd_pcm_ioplug_t *io) {
  qv_pcm *p = io->private_data;
  if (p->underrun_at > 0 && !p->underrun_done && p->total_written >= p->underrun_at) {
    p->underrun_done = 1;
    return -EPIPE;
  }
  /* The position up to the boundary: a position modulo the buffer could
   * not tell an empty buffer from a full one. */
  return (snd_pcm_sframes_t)played(p);
}

static snd_pcm_sframes_t qv_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  qv_pcm *p = io->private_data;
  double t = now_seconds();
  if (!p->running) {
    p->running = 1;
    p->base_time = t;
    p->base_frames = p->written;
  } else if (p->base_frames + (long long)((t - p->base_time) * io->rate * p->speed) >= p->written) {
    /* The device ran dry before these bytes came: since the moment the
     * clock reached the last byte written. */
    const double dry = t - p->base_time - (double)(p->written - p->base_frames) / (io->rate * p->speed);
    if (dry > p->longest_gap) p->longest_gap = dry;
    p->gaps++;
    p->base_time = t;
    p->base_frames = p->written;
  }
  if (p->first_write < 0) p->first_write = t;
  size_t step = areas[0].step / 8;
  const char *data = (const char *)areas[0].addr + areas[0].first / 8 + offset * step;
  if (p->data_fd >= 0 && write(p->data_fd, data, size * step) < 0) return -EIO;
  p->written += (long long)size;
  p->total_written += (long long)size;
  if (p->suspend_at > 0 && !p->suspend_done && p->total_written >= p->suspend_at) {
    p->suspend_done = 1;
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
  }
  return (snd_pcm_sframes_t)size;
}

static int qv_prepare(snd_pcm_ioplug_t *io) {
  qv_pcm *p = io->private_data;
  p->running = 0;
  p->written = 0;
  p->base_frames = 0;
  return 0;
}

static int qv_resume(snd_pcm_ioplug_t *io) {
  /* Play goes on from where it stood. */
  qv_pcm *p = io->private_data;
  p->base_frames = played(p);
  p->base_time = now_seconds();
  return snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
}

static int qv_close(snd_pcm_ioplug_t *io) {
  qv_pcm *p = io->private_data;
  if (p->data_fd >= 0) close(p->data_fd);
  if (p->file[0] != '\0') {
    char name[4200];
    snprintf(name, sizeof name, "%s.log", p->file);
    FILE *log = fopen(name, "a");
    if (log != NULL) {
      const char *format = snd_pcm_format_name(io->format);
      fprintf(log, "open=%d format=%s rate=%u channels=%u opened=%.6f first=%.6f gaps=%d injected=%d longest=%.6f\n",
              p->open_number, format != NULL ? format : "?", io->rate, io->channels, p->opened, p->first_write, p->gaps,
              p->underrun_done + p->suspend_done, p->longest_gap);
      fclose(log);
    }
  }
  free(p);
  return 0;
}

static const snd_pcm_ioplug_callback_t qv_callbacks = {
    .start = qv_start,
    .stop = qv_stop,
    .pointer = qv_pointer,
    .transfer = qv_transfer,
    .close = qv_close,
    .prepare = qv_prepare,
    .resume = qv_resume,
};

/* The field's value as text, whatever its type. */
static const char *field_text(snd_config_t *n, char *buffer, size_t size) {
  char *ascii = NULL;
  buffer[0] = '\0';
  if (snd_config_get_ascii(n, &ascii) == 0 && ascii != NULL) {
    snprintf(buffer, size, "%s", ascii);
    free(ascii);
  }
  return buffer;
}

/* The first free "<file>.<n>", made exclusively so two opens never share
 * one. */
static void open_recording(qv_pcm *p) {
  char name[4200];
  for (int n = 1; n < 100000; n++) {
    snprintf(name, sizeof name, "%s.%d", p->file, n);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      p->data_fd = fd;
      p->open_number = n;
      return;
    }
  }
}

static int set_constraints(snd_pcm_ioplug_t *io, snd_pcm_format_t only) {
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_U8,     SND_PCM_FORMAT_S8,     SND_PCM_FORMAT_S16_LE,
                                         SND_PCM_FORMAT_S16_BE, SND_PCM_FORMAT_U16_LE, SND_PCM_FORMAT_U16_BE};
  unsigned int one = (unsigned int)only;
  int r;
  if ((r = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0) return r;
  if (only != SND_PCM_FORMAT_UNKNOWN)
    r = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, &one);
  else
    r = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 6, formats);
  if (r < 0) return r;
  if ((r = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0) return r;
  if ((r = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 100, 384000)) < 0) return r;
  if ((r = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16, 1 << 20)) < 0) return r;
  return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
}

SND_PCM_PLUGIN_DEFINE_FUNC(qvtest) {
  (void)root;
  qv_pcm *p = calloc(1, sizeof *p);
  if (p == NULL) return -ENOMEM;
  p->data_fd = -1;
  p->speed = 1.0;
  p->first_write = -1;
  p->opened = now_seconds();
  snd_pcm_format_t only = SND_PCM_FORMAT_UNKNOWN;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id = NULL;
    char text[4096];
    if (snd_config_get_id(n, &id) < 0) continue;
    if (strcmp(id, "file") == 0)
      snprintf(p->file, sizeof p->file, "%s", field_text(n, text, sizeof text));
    else if (strcmp(id, "speed") == 0)
      p->speed = atof(field_text(n, text, sizeof text));
    else if (strcmp(id, "underrun") == 0)
      p->underrun_at = atoll(field_text(n, text, sizeof text));
    else if (strcmp(id, "suspend") == 0)
      p->suspend_at = atoll(field_text(n, text, sizeof text));
    else if (strcmp(id, "format") == 0 && field_text(n, text, sizeof text)[0] != '\0')
      only = snd_pcm_format_value(text);
  }
  if (p->speed <= 0) p->speed = 1.0;
  if (p->file[0] != '\0') open_recording(p);
  p->io.version = SND_PCM_IOPLUG_VERSION;
  p->io.name = "Quorvanta paced test device";
  p->io.callback = &qv_callbacks;
  p->io.private_data = p;
  p->io.mmap_rw = 0;
  p->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
  int r = snd_pcm_ioplug_create(&p->io, name, stream, mode);
  if (r < 0) {
    if (p->data_fd >= 0) close(p->data_fd);
    free(p);
    return r;
  }
  if ((r = set_constraints(&p->io, only)) < 0) {
    snd_pcm_ioplug_delete(&p->io);
    return r;
  }
  *pcmp = p->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(qvtest);
