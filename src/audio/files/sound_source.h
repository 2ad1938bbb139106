// Sound sources: an open stream of PCM frames in one of the internal sample
// formats, read from a sound file by a built-in reader (IFF 8SVX, IFF 16SV,
// RIFF WAVE), from a sound-loader plugin's stream, or from a custom stream
// queue that the script feeds buffer by buffer. Protracker modules are
// recognised here and handed on with their file still open.
//
// A source is read by one thread at a time; only a custom stream's queue is
// shared (the main thread appends, the playing thread reads) under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "quorvanta/plugin.h"
#include "runtime/list.h"

struct qvVfsFile;
struct qvVmState;

// ---------------------------------------------------------------- numbers

// Source kinds.
enum : int32_t {
  SND_KIND_8SVX = 1,
  SND_KIND_16SV = 2,
  SND_KIND_WAVE = 3,
  SND_KIND_NATIVE = 4,  // never produced on this platform
  SND_KIND_PLUGIN = 5,
  SND_KIND_CUSTOM = 6,
  SND_KIND_MODULE = 8,
};

// Internal sample formats; stereo frames are interleaved left, right.
enum : int32_t {
  SND_FMT_UNSUPPORTED = -1,
  SND_FMT_U8_MONO = 0,
  SND_FMT_U8_STEREO = 1,
  SND_FMT_S8_MONO = 2,
  SND_FMT_S8_STEREO = 3,
  SND_FMT_S16_MONO = 4,
  SND_FMT_S16_STEREO = 5,
};

// Format flags.
constexpr uint32_t SND_FLAG_BIG_ENDIAN = 0x1;  // 16-bit data stay big-endian in memory
constexpr uint32_t SND_FLAG_SIGNED = 0x2;

// The loader word of a built-in reader and of the native opener
// (plugin_loader_name names both); plugins are their record's address.
constexpr uintptr_t SND_LOADER_INBUILT = 0;
constexpr uintptr_t SND_LOADER_NATIVE = 1;

// Bytes read at detection; a module has "M.K." at offset 1,080.
constexpr size_t SND_DETECT_BYTES = 1084;

// ---------------------------------------------------------------- records

// One queued buffer of a custom stream; its PCM follows the record.
struct qvMusicBuffer {
  qvListNode node;
  uint8_t *data;     // NULL: the end marker
  size_t size;       // bytes
  int64_t position;  // frames read
  int64_t length;    // frames
  int32_t used;      // every frame has been read
};

// The queue of a custom stream (kind 6).
struct qvCustomStreamQueue {
  qvVmState *owner;
  qvMutex *mutex;
  qvList buffers;  // of qvMusicBuffer
  int32_t rate;
  int32_t bits;
  int32_t channels;
  int32_t bytes_per_frame;
  int32_t format;
  int64_t queued;  // frames appended since the last start
  int32_t flush_pending;
};

struct qvSoundTempBuffer {
  uint8_t *data;
  size_t size;
};

// One open source, zero-filled at creation.
struct qvSoundSource {
  union {
    qvVfsFile *file;  // built-in readers and modules
    void *stream;     // the plugin's stream handle
  } handle;
  int32_t bits;
  int32_t bytes_per_frame;
  int32_t channels;
  uint32_t flags;  // SND_FLAG_*
  int32_t rate;
  uint8_t scratch;      // 8SVX compression while parsing
  int64_t data_size;    // bytes; 0: no length given (endless streams)
  int64_t length;       // frames
  int64_t play_length;  // frames; -1 for a custom stream
  int64_t position;     // read position in frames
  int64_t data_offset;  // file offset of the first data byte
  int32_t stream_bytes_per_frame;
  int32_t granularity;
  int64_t bytes_delivered;  // by the last read
  int64_t frames_delivered;
  int32_t kind;            // SND_KIND_*
  int32_t format;          // SND_FMT_*
  int32_t bitrate;         // a plugin's kbit/s, 0: derived
  qvSoundTempBuffer temp;  // stereo IFF reading
  qvTimeVal clock;         // the position where playback last started
  qvTimeVal start_time;    // first write after a start; {0, 0}: not started
  int64_t start_ms;
  int32_t seekable;
  int32_t subsongs;
  qvCustomStreamQueue queue;  // kind 6
  qvPluginBase *plugin;       // kind 5
};

// ---------------------------------------------------------------- formats

// The internal format of bits, channels and format flags (3 or more
// channels count as mono), or SND_FMT_UNSUPPORTED.
int32_t snd_source_format(int32_t bits, int32_t channels, uint32_t flags);
// Bytes per frame of an internal format, 0 for any other number.
int32_t snd_bytes_per_frame(int32_t format);

// ---------------------------------------------------------------- sources

// Detects the file's format over the loader list (NULL or "": the default
// "plugin|inbuilt|native") and opens it. 0; ERR_MEM; ERR_OPENSOUND2 when
// the file exists but no back end took it, else ERR_READFILE (the file name
// recorded in both cases). *out_loader: SND_LOADER_INBUILT, SND_LOADER_NATIVE
// or the plugin record's address.
int32_t snd_open_source(const char *name, const char *loaders, const char *adapters, int32_t subsong,
                        qvSoundSource **out, uintptr_t *out_loader);
// The format name, or NULL (kind 4, or a plugin that names none).
const char *snd_source_name(const qvSoundSource *source);
// Moves the read position; the position clock becomes the new position and
// the start time is cleared.
void snd_source_seek(qvSoundSource *source, int64_t frame);
// Moves the read position only: a stream that wraps to its start between
// passes keeps counting its playing time.
void snd_source_seek_keeping_clock(qvSoundSource *source, int64_t frame);
// Reads up to `frames` frames in the source's format and returns the count
// delivered; *end (when given) becomes 1 when the data ran out first. -1
// (with the end flag) when the temporary buffer could not be allocated.
int64_t snd_source_read(qvSoundSource *source, void *buffer, int64_t frames, int32_t *end);
// Closes the source by kind and frees the record; NULL is accepted.
void snd_close_source(qvSoundSource *source);

// ---------------------------------------------------------------- custom streams

// A custom stream of the given rate and internal format (8-bit formats are
// unsigned, 16-bit signed): 0, ERR_MEM or ERR_SEMAPHORE.
int32_t snd_new_custom_stream(qvVmState *owner, int32_t rate, int32_t format, qvSoundSource **out);
// Queues a copy of `frames` frames; NULL data queues the end marker.
// Buffers already read are freed first. 0 or ERR_MEM.
int32_t snd_custom_stream_append(qvSoundSource *source, const void *data, int64_t frames);
// Drops every queued buffer and restarts the count of queued frames.
void snd_custom_stream_flush(qvSoundSource *source);
// Frames queued and not read yet.
int64_t snd_custom_stream_unread(qvSoundSource *source);
