// The Motion-JPEG AVI writer. The file is written front to back; only the
// size fields, the header LIST and the standard index placeholders are
// written again in place once their values are known.
//
// A frame is written as one transaction: the scalar state it changes is
// saved first, and when any write of the frame fails the state is put back
// and the output position returns to where the frame began, so that the
// writer stays consistent for the next frame. The index tables are only
// appended to beyond their counts, which the saved state puts back too.
// Every write and seek is checked: a full disk never ends in a file that
// looks complete, and a file that lost a frame to a failed write is given
// up at the finish instead of replacing the old one.
#include "media/avi_writer.h"

#include <cstdlib>
#include <cstring>

#include "media/jpeg_codec.h"
#include "platform/os/os_file.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_util.h"

namespace {

constexpr int32_t kSuperEntries = 1022;
constexpr int32_t kStdEntries = 2044;
constexpr size_t kStdIndexBytes = 16384;
constexpr size_t kCopyBlock = 16384;
constexpr size_t kTextSize = 1024;
constexpr uint64_t kFirstLimit = 1000000000;
constexpr uint64_t kNextLimit = 2000000000;
// The header LIST without the title's bytes and pad: 33311 + n + p.
constexpr size_t kHeaderFixed = 33311;
constexpr int32_t kVideoStreamHeader = 16560;  // the video "LIST" within the header
constexpr char kSoftware[] = "Quorvanta";
constexpr char kComment[] = "Motion-JPEG video with a silent 16-bit stereo sound track";
static_assert(sizeof kSoftware <= 30 && sizeof kComment <= 152, "the INFO fields are 30 and 152 bytes");

uint64_t first_limit = kFirstLimit;
uint64_t next_limit = kNextLimit;

}  // namespace

struct qvAviSuperEntry {
  uint64_t offset;
  uint32_t size;
  uint32_t duration;
};

struct qvAviStdEntry {
  uint32_t offset;
  uint32_t size;
};

// What a frame changes besides the tables' entries beyond their counts.
struct qvAviCounters {
  int64_t end;       // the output's end, where the next chunk goes
  int64_t idx1_end;  // the legacy-index file's end
  int32_t frame_count;
  int32_t segment_frames;
  uint64_t video_bytes, segment_video_bytes;
  uint32_t largest_chunk;
  uint64_t samples, segment_samples;
  qvTimeVal elapsed;
  int32_t super_count;
  int32_t std_count;
  int32_t segment_pairs;
  int32_t pair_start_frame;  // the frame count when the current index pair began
  uint64_t segment_limit;
  int64_t segment_start, movi_start;
  int32_t legacy;  // the first segment is being written: "idx1" entries are gathered
};

struct qvAviWriter {
  qvVfsFile *file;
  qvVfsFile *index_file;
  int32_t width, height, fps, quality;
  char temp_name[kTextSize];
  uint8_t copy[kCopyBlock];  // the legacy-index copy and the standard index chunks
  int32_t us_per_frame;
  qvJpegData *jpeg;
  int32_t sample_rate, samples_per_frame;
  uint8_t *audio;  // the "00wb" header and samples per frame x 4 zero bytes
  char title[kTextSize];
  char path[kTextSize];
  qvTimeVal duration;
  uint64_t next_limit;
  int32_t spoilt;  // the first failed write of a frame: the file is given up at the finish
  qvAviCounters c;
  qvAviSuperEntry super_audio[kSuperEntries], super_video[kSuperEntries];
  qvAviStdEntry std_audio[kStdEntries], std_video[kStdEntries];
};

// The inner operations: 0 or an error code.
int32_t codec_avi_write_qword(uint8_t *at, uint64_t value);
int32_t codec_avi_write_header(qvAviWriter *w);
int32_t codec_avi_write_std_index(qvAviWriter *w, bool video, int64_t base, int32_t count);
int32_t codec_avi_flush_std_index(qvAviWriter *w, bool video, bool rewrite, int64_t base);
int32_t codec_avi_patch_sizes(qvAviWriter *w);
int32_t codec_avi_append_idx1(qvAviWriter *w);

namespace {

int32_t rewrite_std_index(qvAviWriter *w, bool video, int64_t base);

void put32(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

void put16(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put_code(uint8_t *at, const char *code) { std::memcpy(at, code, 4); }

// Appends at the output's end.
int32_t append(qvAviWriter *w, const void *data, size_t count) {
  if (count == 0) return 0;
  if (vfs_write(w->file, data, count) != count) return ERR_WRITE;
  w->c.end += static_cast<int64_t>(count);
  return 0;
}

// Writes in place and returns to the end.
int32_t write_at(qvAviWriter *w, int64_t position, const void *data, size_t count) {
  if (vfs_seek(w->file, position, VFS_SEEK_BEGIN) < 0) return ERR_WRITE;
  const bool written = vfs_write(w->file, data, count) == count;
  if (vfs_seek(w->file, w->c.end, VFS_SEEK_BEGIN) < 0 || !written) return ERR_WRITE;
  return 0;
}

int32_t write_u32_at(qvAviWriter *w, int64_t position, uint32_t value) {
  uint8_t bytes[4];
  put32(bytes, value);
  return write_at(w, position, bytes, 4);
}

// "RIFF" or "LIST" with size 0 (patched later) and its type.
int32_t append_list(qvAviWriter *w, const char *code, const char *type) {
  uint8_t head[12] = {};
  put_code(head, code);
  put_code(head + 8, type);
  return append(w, head, sizeof head);
}

// The super index of one stream at `at` (its "indx" chunk).
void fill_super_index(const qvAviWriter *w, uint8_t *at, bool video) {
  const qvAviSuperEntry *entries = video ? w->super_video : w->super_audio;
  put_code(at, "indx");
  put32(at + 4, 16376);
  put16(at + 8, 4);
  at[10] = 0;
  at[11] = 0;
  put32(at + 12, static_cast<uint32_t>(w->c.super_count));
  put_code(at + 16, video ? "01dc" : "00wb");
  uint8_t *entry = at + 32;
  for (int32_t i = 0; i < w->c.super_count; ++i, entry += 16) {
    codec_avi_write_qword(entry, entries[i].offset);
    put32(entry + 8, entries[i].size);
    put32(entry + 12, entries[i].duration);
  }
}

// The frame rate, sample rate and samples per frame of a rate: 0 or
// ERR_WRONGUSAGE when the sound track could not follow it.
int32_t audio_format(int32_t fps, int32_t *us_per_frame, int32_t *sample_rate, int32_t *samples_per_frame) {
  if (fps <= 0) return ERR_WRONGUSAGE;
  const int32_t us = 1000000 / fps;
  // Above 1,000,000 frames per second there is no whole microsecond per
  // frame, and above 43,478 the integer rate passes 44,100: no positive
  // multiple of it lies at or below 44,100 and the sound track would have
  // a sample rate of 0.
  if (us == 0) return ERR_WRONGUSAGE;
  const int32_t rate = 1000000 / us;
  if (rate > 44100) return ERR_WRONGUSAGE;
  *us_per_frame = us;
  *sample_rate = 44100 - 44100 % rate;
  *samples_per_frame = *sample_rate / rate;
  return 0;
}

void release(qvAviWriter *w) {
  if (w->index_file != nullptr) vfs_close(w->index_file);
  if (w->temp_name[0] != '\0') os_delete_file(w->temp_name);
  codec_free_jpeg_data(w->jpeg);
  std::free(w->audio);
  std::free(w);
}

// Writes the frame's chunks and indexes; the caller restores the state
// when this fails.
int32_t write_frame(qvAviWriter *w, const qvJpegData *jpeg) {
  qvAviCounters &c = w->c;
  const int64_t call_segment_start = c.segment_start;
  const bool new_segment = c.end - c.segment_start > static_cast<int64_t>(c.segment_limit);
  if (new_segment) {
    if (c.legacy != 0) {
      if (int32_t rc = codec_avi_append_idx1(w)) return rc;
      c.legacy = 0;
    }
    if (int32_t rc = codec_avi_patch_sizes(w)) return rc;
    const int64_t start = c.end;
    if (int32_t rc = append_list(w, "RIFF", "AVIX")) return rc;
    const int64_t movi = c.end;
    if (int32_t rc = append_list(w, "LIST", "movi")) return rc;
    c.segment_start = start;
    c.movi_start = movi;
    c.segment_limit = w->next_limit;
  }
  if (new_segment || c.std_count == kStdEntries || c.segment_frames == 0) {
    const bool rewrite = c.super_count > 0;
    if (int32_t rc = codec_avi_flush_std_index(w, false, rewrite, call_segment_start)) return rc;
    if (int32_t rc = codec_avi_flush_std_index(w, true, rewrite, call_segment_start)) return rc;
    c.std_count = 0;
    c.super_count += 1;
    c.segment_pairs += 1;
    c.pair_start_frame = c.frame_count;
  }

  const uint32_t audio_size = static_cast<uint32_t>(w->samples_per_frame) * 4;
  const int64_t audio_at = c.end;
  if (int32_t rc = append(w, w->audio, 8 + size_t{audio_size})) return rc;
  const uint32_t size = static_cast<uint32_t>(jpeg->size);
  const uint32_t pad = size & 1;
  const int64_t video_at = c.end;
  uint8_t head[8];
  put_code(head, "01dc");
  put32(head + 4, size);
  const uint8_t zero = 0;
  if (int32_t rc = append(w, head, sizeof head)) return rc;
  if (int32_t rc = append(w, jpeg->data, size)) return rc;
  if (pad != 0)
    if (int32_t rc = append(w, &zero, 1)) return rc;

  if (c.legacy != 0) {
    uint8_t entries[32];
    put_code(entries, "00wb");
    put32(entries + 4, 0x10);
    put32(entries + 8, static_cast<uint32_t>(audio_at));
    put32(entries + 12, audio_size);
    put_code(entries + 16, "01dc");
    put32(entries + 20, 0x10);
    put32(entries + 24, static_cast<uint32_t>(video_at));
    put32(entries + 28, size);
    if (vfs_write(w->index_file, entries, sizeof entries) != sizeof entries) return ERR_WRITE;
    c.idx1_end += static_cast<int64_t>(sizeof entries);
  }

  w->std_audio[c.std_count] = {static_cast<uint32_t>(audio_at + 8 - c.segment_start), audio_size};
  w->std_video[c.std_count] = {static_cast<uint32_t>(video_at + 8 - c.segment_start), size};
  c.std_count += 1;
  c.frame_count += 1;
  c.segment_frames += 1;
  c.video_bytes += size + pad;
  c.segment_video_bytes += size + pad;
  if (size > c.largest_chunk) c.largest_chunk = size;
  c.samples += static_cast<uint64_t>(w->samples_per_frame);
  c.segment_samples += static_cast<uint64_t>(w->samples_per_frame);
  os_add_time(&c.elapsed, &w->duration);
  return 0;
}

// The current standard indexes with their entries, and the durations of
// the last super entries.
int32_t complete_std_indexes(qvAviWriter *w) {
  if (w->c.super_count == 0) return 0;
  if (int32_t rc = rewrite_std_index(w, false, w->c.segment_start)) return rc;
  return rewrite_std_index(w, true, w->c.segment_start);
}

}  // namespace

int32_t codec_avi_writer_open(const char *path, int32_t fps, int32_t width, int32_t height, int32_t quality,
                              const char *title, qvAviWriter **out_writer) {
  *out_writer = nullptr;
  int32_t us = 0, sample_rate = 0, samples_per_frame = 0;
  if (int32_t rc = audio_format(fps, &us, &sample_rate, &samples_per_frame)) return rc;
  // A side the encoder refuses would fail every frame: refused here, before
  // a file without frames is made.
  if (width <= 0 || height <= 0 || width > CODEC_JPEG_MAX_SIDE || height > CODEC_JPEG_MAX_SIDE) return ERR_WRONGUSAGE;
  auto *w = static_cast<qvAviWriter *>(std::calloc(1, sizeof(qvAviWriter)));
  if (w == nullptr) return ERR_MEM;
  w->width = width;
  w->height = height;
  w->fps = fps;
  w->quality = quality;
  w->us_per_frame = us;
  w->sample_rate = sample_rate;
  w->samples_per_frame = samples_per_frame;
  w->duration = fps == 1 ? qvTimeVal{1, 0} : qvTimeVal{0, static_cast<uint32_t>(us)};
  w->next_limit = next_limit;
  std::strncpy(w->title, title != nullptr ? title : "", kTextSize - 1);
  std::strncpy(w->path, path, kTextSize - 1);
  const size_t audio_size = 8 + static_cast<size_t>(samples_per_frame) * 4;
  w->audio = static_cast<uint8_t *>(std::calloc(1, audio_size));
  if (w->audio == nullptr) {
    release(w);
    return ERR_MEM;
  }
  put_code(w->audio, "00wb");
  put32(w->audio + 4, static_cast<uint32_t>(samples_per_frame) * 4);
  // A fresh file of its own in the temporary directory: the name is taken
  // at once, so no other process can have it.
  if (int32_t rc = vfs_temp_name_with_ext(w->temp_name, sizeof w->temp_name, "index.tmp")) {
    w->temp_name[0] = '\0';
    release(w);
    return rc;
  }
  w->index_file = vfs_open(w->temp_name, VFS_OPEN_UPDATE, nullptr);
  if (w->index_file == nullptr) {
    rt_set_error_name(w->temp_name);
    release(w);
    return ERR_WRITEFILE;
  }
  // Written beside the target, which it replaces only when complete.
  w->file = vfs_open(path, VFS_OPEN_WRITE | VFS_OPEN_REPLACE | VFS_OPEN_ADAPTERS, nullptr);
  if (w->file == nullptr) {
    rt_set_error_name(path);
    release(w);
    return ERR_WRITEFILE;
  }
  qvAviCounters &c = w->c;
  int32_t rc = append_list(w, "RIFF", "AVI ");
  // The head is first written as for one frame; the finish writes the real
  // counts.
  c.frame_count = 1;
  if (rc == 0) rc = codec_avi_write_header(w);
  c.frame_count = 0;
  c.movi_start = c.end;
  if (rc == 0) rc = append_list(w, "LIST", "movi");
  const uint8_t idx1[8] = {'i', 'd', 'x', '1'};
  if (rc == 0 && vfs_write(w->index_file, idx1, sizeof idx1) != sizeof idx1) rc = ERR_WRITE;
  if (rc != 0) {
    vfs_discard(w->file);
    release(w);
    return rc;
  }
  c.idx1_end = sizeof idx1;
  c.segment_limit = first_limit;
  c.segment_start = 0;
  c.legacy = 1;
  *out_writer = w;
  return 0;
}

int32_t codec_avi_write_frame(qvAviWriter *w, const uint32_t *pixels, int32_t width, int32_t height) {
  // The encoder reads width x height words: other sides would run past the
  // caller's array or leave frames of another size in the stream.
  if (width != w->width || height != w->height || pixels == nullptr) return ERR_WRONGUSAGE;
  // Every new segment also opens an index pair, so the super indexes may
  // fill before 1022 x 2044 frames; the frame that would open one more
  // pair is refused before anything of it is written.
  qvAviCounters &c = w->c;
  const bool new_pair = c.end - c.segment_start > static_cast<int64_t>(c.segment_limit) || c.std_count == kStdEntries ||
                        c.segment_frames == 0;
  if (new_pair && c.super_count >= kSuperEntries) return ERR_INTERNAL;

  // Encoded before anything is written, so that an encoder failure leaves
  // no half frame behind.
  codec_free_jpeg_data(w->jpeg);
  w->jpeg = nullptr;
  qvJpegEncodeJob job{};
  job.pixels = pixels;
  job.pitch = static_cast<intptr_t>(width) * 4;
  job.width = width;
  job.height = height;
  job.quality = w->quality;
  job.byte_order = 0;
  codec_encode_jpeg(&job);
  if (job.error != 0) return job.error;
  w->jpeg = job.result;
  // The APP0 identifier that libjpeg writes right after the SOI.
  if (w->jpeg->size >= 10) std::memcpy(w->jpeg->data + 6, "AVI1", 4);

  const qvAviCounters saved = c;
  const int32_t rc = write_frame(w, w->jpeg);
  if (rc != 0) {
    c = saved;
    vfs_seek(w->file, c.end, VFS_SEEK_BEGIN);
    vfs_seek(w->index_file, c.idx1_end, VFS_SEEK_BEGIN);
    if (w->spoilt == 0) w->spoilt = rc;
  }
  return rc;
}

int32_t codec_avi_writer_finish(qvAviWriter *w) {
  // A file of no frame is one that no reader plays: it replaces nothing.
  if (w->spoilt == 0 && w->c.frame_count == 0) w->spoilt = ERR_SAVEANIM;
  if (w->spoilt != 0) {
    const int32_t rc = w->spoilt;
    codec_avi_writer_free(w);
    return rc;
  }
  int32_t rc = complete_std_indexes(w);
  if (rc == 0 && w->c.legacy != 0) rc = codec_avi_append_idx1(w);
  if (rc == 0) rc = codec_avi_patch_sizes(w);
  if (rc == 0 && vfs_seek(w->file, 12, VFS_SEEK_BEGIN) < 0) rc = ERR_WRITE;
  if (rc == 0) rc = codec_avi_write_header(w);
  // A file that could not be completed does not replace the old one.
  if (rc != 0)
    vfs_discard(w->file);
  else if (vfs_close(w->file) == 0)
    rc = ERR_CLOSEFILE;
  release(w);
  return rc;
}

void codec_avi_writer_free(qvAviWriter *w) {
  if (w == nullptr) return;
  vfs_discard(w->file);
  release(w);
}

void codec_avi_set_segment_limits(uint64_t first, uint64_t next) {
  first_limit = first == 0 ? kFirstLimit : first;
  next_limit = next == 0 ? kNextLimit : next;
}

// ---------------------------------------------------------------- inner operations

// The low 32-bit word first, then the high one.
int32_t codec_avi_write_qword(uint8_t *at, uint64_t value) {
  put32(at, static_cast<uint32_t>(value));
  put32(at + 4, static_cast<uint32_t>(value >> 32));
  return 0;
}

// The header LIST at the current position, from the current counts.
int32_t codec_avi_write_header(qvAviWriter *w) {
  const qvAviCounters &c = w->c;
  const size_t n = std::strlen(w->title);
  const size_t a = n + 1;
  const size_t p = a % 2;
  const size_t total = kHeaderFixed + n + p;
  auto *h = static_cast<uint8_t *>(std::calloc(1, total));
  if (h == nullptr) return ERR_MEM;
  const uint32_t width = static_cast<uint32_t>(w->width), height = static_cast<uint32_t>(w->height);
  const uint32_t us = static_cast<uint32_t>(w->us_per_frame);
  put_code(h, "LIST");
  put32(h + 4, static_cast<uint32_t>(33303 + n + p));
  put_code(h + 8, "hdrl");
  put_code(h + 12, "avih");
  put32(h + 16, 56);
  put32(h + 20, us);
  const uint64_t per_second =
      c.frame_count > 0 ? c.video_bytes / static_cast<uint64_t>(c.frame_count) * 1000000 / us : 0;
  put32(h + 24, static_cast<uint32_t>(per_second));
  put32(h + 32, 0x10);
  put32(h + 36, static_cast<uint32_t>(c.frame_count));
  put32(h + 44, 2);
  put32(h + 52, width);
  put32(h + 56, height);

  // The sound stream.
  put_code(h + 76, "LIST");
  put32(h + 80, 16476);
  put_code(h + 84, "strl");
  put_code(h + 88, "strh");
  put32(h + 92, 56);
  put_code(h + 96, "auds");
  put32(h + 116, 4);
  put32(h + 120, static_cast<uint32_t>(w->sample_rate) * 4);
  put32(h + 128, static_cast<uint32_t>(c.samples));
  put32(h + 132, static_cast<uint32_t>(w->samples_per_frame) * 4);
  put32(h + 136, 0xFFFFFFFFu);
  put32(h + 140, 4);
  put_code(h + 152, "strf");
  put32(h + 156, 16);
  put16(h + 160, 1);
  put16(h + 162, 2);
  put32(h + 164, static_cast<uint32_t>(w->sample_rate));
  put32(h + 168, static_cast<uint32_t>(w->sample_rate) * 4);
  put16(h + 172, 4);
  put16(h + 174, 16);
  fill_super_index(w, h + 176, false);

  // The video stream.
  uint8_t *v = h + kVideoStreamHeader;
  put_code(v, "LIST");
  put32(v + 4, 16500);
  put_code(v + 8, "strl");
  put_code(v + 12, "strh");
  put32(v + 16, 56);
  put_code(v + 20, "vids");
  put_code(v + 24, "MJPG");
  put32(v + 40, us);
  put32(v + 44, 1000000);
  put32(v + 52, static_cast<uint32_t>(c.frame_count));
  put32(v + 56, c.largest_chunk);
  put16(v + 72, width);
  put16(v + 74, height);
  put_code(v + 76, "strf");
  put32(v + 80, 40);
  put32(v + 84, 40);
  put32(v + 88, width);
  put32(v + 92, height);
  put16(v + 96, 1);
  put16(v + 98, 24);
  put_code(v + 100, "MJPG");
  put32(v + 104, static_cast<uint32_t>(uint64_t{width} * height * 3));
  fill_super_index(w, v + 124, true);

  put_code(h + 33068, "LIST");
  put32(h + 33072, 16);
  put_code(h + 33076, "odml");
  put_code(h + 33080, "dmlh");
  put32(h + 33084, 4);
  put32(h + 33088, static_cast<uint32_t>(c.frame_count));

  put_code(h + 33092, "LIST");
  put32(h + 33096, static_cast<uint32_t>(n + p + 211));
  put_code(h + 33100, "INFO");
  put_code(h + 33104, "INAM");
  put32(h + 33108, static_cast<uint32_t>(a));
  std::memcpy(h + 33112, w->title, n);
  uint8_t *info = h + 33112 + a + p;
  put_code(info, "ISFT");
  put32(info + 4, 30);
  std::memcpy(info + 8, kSoftware, sizeof kSoftware);
  put_code(info + 38, "ICMT");
  put32(info + 42, 152);
  std::memcpy(info + 46, kComment, sizeof kComment);

  const bool written = vfs_write(w->file, h, total) == total;
  std::free(h);
  if (!written) return ERR_WRITE;
  // At open the header extends the file; at the finish it is rewritten in
  // place and the end stays where it is.
  if (w->c.end < 12 + static_cast<int64_t>(total)) w->c.end = 12 + static_cast<int64_t>(total);
  return 0;
}

// One standard index chunk in place of the stream's last super entry (or,
// with count -1, an empty placeholder at the end).
int32_t codec_avi_write_std_index(qvAviWriter *w, bool video, int64_t base, int32_t count) {
  uint8_t *chunk = w->copy;
  std::memset(chunk, 0, kStdIndexBytes);
  put_code(chunk, video ? "ix01" : "ix00");
  put32(chunk + 4, 16376);
  put16(chunk + 8, 2);
  chunk[10] = 0;
  chunk[11] = 1;
  put_code(chunk + 16, video ? "01dc" : "00wb");
  codec_avi_write_qword(chunk + 20, static_cast<uint64_t>(base));
  if (count < 0) return append(w, chunk, kStdIndexBytes);
  put32(chunk + 12, static_cast<uint32_t>(count));
  const qvAviStdEntry *entries = video ? w->std_video : w->std_audio;
  for (int32_t i = 0; i < count; ++i) {
    put32(chunk + 32 + 8 * i, entries[i].offset);
    put32(chunk + 36 + 8 * i, entries[i].size);
  }
  const qvAviSuperEntry &last = (video ? w->super_video : w->super_audio)[w->c.super_count - 1];
  return write_at(w, static_cast<int64_t>(last.offset), chunk, kStdIndexBytes);
}

namespace {

// The stream's current index in place with its entries (their offsets
// count from `base`), and the duration of its super entry.
int32_t rewrite_std_index(qvAviWriter *w, bool video, int64_t base) {
  const qvAviCounters &c = w->c;
  if (int32_t rc = codec_avi_write_std_index(w, video, base, c.std_count)) return rc;
  const uint32_t frames = static_cast<uint32_t>(c.frame_count - c.pair_start_frame);
  qvAviSuperEntry &last = (video ? w->super_video : w->super_audio)[c.super_count - 1];
  last.duration = video ? frames : frames * static_cast<uint32_t>(w->samples_per_frame);
  return 0;
}

}  // namespace

// With `rewrite` the finished index first goes in place; then a new super
// entry points at an empty placeholder chunk at the end.
int32_t codec_avi_flush_std_index(qvAviWriter *w, bool video, bool rewrite, int64_t base) {
  qvAviCounters &c = w->c;
  if (rewrite)
    if (int32_t rc = rewrite_std_index(w, video, base)) return rc;
  (video ? w->super_video : w->super_audio)[c.super_count] = {static_cast<uint64_t>(c.end),
                                                              static_cast<uint32_t>(kStdIndexBytes), 0};
  return codec_avi_write_std_index(w, video, c.segment_start, -1);
}

int32_t codec_avi_patch_sizes(qvAviWriter *w) {
  qvAviCounters &c = w->c;
  if (int32_t rc = write_u32_at(w, c.segment_start + 4, static_cast<uint32_t>(c.end - c.segment_start - 8))) return rc;
  const uint64_t movi = 4 + c.segment_video_bytes + 16 * static_cast<uint64_t>(c.segment_frames) +
                        32768 * static_cast<uint64_t>(c.segment_pairs) + c.segment_samples * 4;
  if (int32_t rc = write_u32_at(w, c.movi_start + 4, static_cast<uint32_t>(movi))) return rc;
  c.segment_frames = 0;
  c.segment_video_bytes = 0;
  c.segment_samples = 0;
  c.segment_pairs = 0;
  return 0;
}

int32_t codec_avi_append_idx1(qvAviWriter *w) {
  qvAviCounters &c = w->c;
  uint8_t size[4];
  put32(size, static_cast<uint32_t>(c.frame_count) * 32);
  if (vfs_seek(w->index_file, 4, VFS_SEEK_BEGIN) < 0 || vfs_write(w->index_file, size, 4) != 4 ||
      vfs_seek(w->index_file, 0, VFS_SEEK_BEGIN) < 0)
    return ERR_WRITE;
  // The index file stays open for reading and writing: a frame that fails
  // after this copy appends it again with the next one.
  for (int64_t left = c.idx1_end; left > 0;) {
    const size_t block = left < static_cast<int64_t>(kCopyBlock) ? static_cast<size_t>(left) : kCopyBlock;
    if (vfs_read(w->index_file, w->copy, block) != block) return ERR_WRITE;
    if (int32_t rc = append(w, w->copy, block)) return rc;
    left -= static_cast<int64_t>(block);
  }
  return 0;
}
