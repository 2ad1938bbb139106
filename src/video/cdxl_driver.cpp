// The CDXL driver: the stream over the file layer, its packets and their
// decoding through the media library's chunk conversions.
#include "video/cdxl_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "media/cdxl_codec.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm_number.h"

// The memory of picture packets given back, for the next ones of the same
// size: a picture packet is larger than the allocator hands out from its
// heaps without mapping fresh pages, so that every packet would otherwise
// fault its pages in again on the decoder thread as it is read and on the
// video server as it is decoded. Packets are taken on the decoder thread
// and given back on the others (or on the main thread), and may be given
// back after the stream closed: the last one out frees the pool.
struct qvCdxlPool {
  std::mutex lock;
  std::vector<void *> spare;  // blocks of `bytes` bytes
  uint64_t bytes = 0;
  int32_t out = 0;  // packets not given back yet
  bool closed = false;
};

struct qvCdxlStream {
  qvCdxlPool *pool = nullptr;
  qvVfsFile *file = nullptr;
  qvCdxlHeader first;  // the first chunk's header: every chunk keeps its sizes
  int32_t frame_count = 0;
  double rate = 0;
  int64_t frame = 0;  // the chunk being read
  bool pending_sound = false;
  int64_t padding = 0;  // of the chunk whose sound is pending
};

namespace {

// The spare blocks a pool keeps: more than the read-ahead bound holds of
// the largest usual chunks.
constexpr size_t kSparePackets = 16;

// One packet: this header, then the data (the picture's bit-planes and the
// pen buffer, or the sound).
struct CdxlPacket {
  qvCdxlPool *pool;  // the pool its memory goes back to, NULL: none
  qvCdxlHeader header;
  int32_t audio;
  uint8_t *planes;
  uint8_t *chunky;
  uint8_t *sound;
  double time;
  uint32_t palette[CDXL_PALETTE_ENTRIES];
};

// A block of `total` bytes from the pool's spares, else a new one.
void *take_block(qvCdxlPool *pool, uint64_t total) {
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    if (pool->bytes != total) {
      for (void *block : pool->spare) std::free(block);
      pool->spare.clear();
      pool->bytes = total;
    }
    pool->out++;
    if (!pool->spare.empty()) {
      void *block = pool->spare.back();
      pool->spare.pop_back();
      return block;
    }
  }
  void *block = std::malloc(total);
  if (block == nullptr) {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->out--;
  }
  return block;
}

// Gives a packet's memory back: kept for the next packet while the stream
// is open and the pool has room, else freed (with the pool, by the last
// packet out of a closed stream).
void give_back(qvCdxlPool *pool, void *block, uint64_t total) {
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->out--;
    if (!pool->closed && total == pool->bytes && pool->spare.size() < kSparePackets) {
      try {
        pool->spare.push_back(block);
        block = nullptr;
      } catch (const std::bad_alloc &) {
      }
    }
    last = pool->closed && pool->out == 0;
  }
  std::free(block);
  if (last) delete pool;
}

// A packet with `data` bytes behind it, or NULL; a picture's from the
// stream's pool.
CdxlPacket *new_packet(qvCdxlPool *pool, int64_t data, qvVideoPacketInfo *out) {
  const uint64_t total = sizeof(CdxlPacket) + static_cast<uint64_t>(data);
  void *memory = pool != nullptr ? take_block(pool, total) : std::malloc(total);
  if (memory == nullptr) return nullptr;
  auto *packet = new (memory) CdxlPacket{};
  packet->pool = pool;
  out->packet = packet;
  out->size = static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
  return packet;
}

void free_packet(CdxlPacket *packet) {
  if (packet->pool == nullptr) {
    std::free(packet);
    return;
  }
  const uint64_t total = sizeof(CdxlPacket) + static_cast<uint64_t>(packet->header.image_bytes) +
                         static_cast<uint64_t>(int64_t{packet->header.width} * packet->header.height);
  give_back(packet->pool, packet, total);
}

bool read_exact(qvVfsFile *file, void *buffer, int64_t count) {
  return count == 0 || vfs_read(file, buffer, static_cast<size_t>(count)) == static_cast<size_t>(count);
}

// A later chunk must keep the sizes the packets and seeks were laid out by.
bool same_layout(const qvCdxlHeader &a, const qvCdxlHeader &b) {
  return a.chunk_size == b.chunk_size && a.width == b.width && a.height == b.height && a.planes == b.planes &&
         a.sound_bytes == b.sound_bytes;
}

// After a chunk's last packet: on to the next chunk.
void finish_chunk(qvCdxlStream *stream, int64_t padding) {
  if (padding > 0) vfs_seek(stream->file, padding, VFS_SEEK_CURRENT);
  stream->frame++;
}

int32_t next_sound(qvCdxlStream *stream, qvVideoPacketInfo *out) {
  const int64_t bytes = stream->first.sound_bytes;
  CdxlPacket *packet = new_packet(nullptr, bytes, out);
  if (packet == nullptr) return -2;
  packet->sound = reinterpret_cast<uint8_t *>(packet + 1);
  if (!read_exact(stream->file, packet->sound, bytes)) {
    free_packet(packet);
    out->packet = nullptr;
    return -1;
  }
  stream->pending_sound = false;
  packet->header = stream->first;
  packet->audio = 1;
  packet->time = static_cast<double>(stream->frame) / stream->rate;
  out->audio = 1;
  out->time = packet->time;
  finish_chunk(stream, stream->padding);
  return 0;
}

int32_t next_picture(qvCdxlStream *stream, qvVideoPacketInfo *out) {
  uint8_t head[CDXL_HEADER_BYTES];
  qvCdxlHeader header;
  if (!read_exact(stream->file, head, sizeof head) || !codec_cdxl_read_header(head, &header) ||
      !same_layout(header, stream->first))
    return -1;
  const int64_t pixels = int64_t{header.width} * header.height;
  CdxlPacket *packet = new_packet(stream->pool, header.image_bytes + pixels, out);
  if (packet == nullptr) return -2;
  packet->header = header;
  packet->planes = reinterpret_cast<uint8_t *>(packet + 1);
  packet->chunky = packet->planes + header.image_bytes;
  uint8_t palette[CDXL_MAX_PALETTE_BYTES];
  if (!read_exact(stream->file, palette, header.palette_bytes) ||
      !read_exact(stream->file, packet->planes, header.image_bytes)) {
    free_packet(packet);
    out->packet = nullptr;
    return -1;
  }
  codec_cdxl_palette(palette, header.palette_bytes, packet->palette);
  packet->time = static_cast<double>(stream->frame) / stream->rate;
  out->time = packet->time;
  if (header.sound_bytes != 0) {
    // The sound follows in the next call; the chunk ends after it.
    stream->pending_sound = true;
    stream->padding = header.padding;
    return 0;
  }
  finish_chunk(stream, header.padding);
  return 0;
}

}  // namespace

qvCdxlStream *cdxl_open(const char *name, qvVideoStreamInfo *info) {
  qvVfsFile *file = vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS | VFS_OPEN_EMULATE_SEEK, nullptr);
  if (file == nullptr) return nullptr;
  uint8_t head[CDXL_HEADER_BYTES];
  qvCdxlHeader first;
  uint8_t second[4];
  const int64_t size = vfs_size(file);
  bool ok = read_exact(file, head, sizeof head) && head[0] == 1 && codec_cdxl_read_header(head, &first) && size > 0 &&
            first.chunk_size < size && vfs_seek(file, int64_t{first.chunk_size} + 2, VFS_SEEK_BEGIN) >= 0 &&
            read_exact(file, second, sizeof second) &&
            (uint32_t{second[0]} << 24 | uint32_t{second[1]} << 16 | uint32_t{second[2]} << 8 | second[3]) ==
                first.chunk_size &&
            vfs_seek(file, 0, VFS_SEEK_BEGIN) >= 0;
  auto *stream = ok ? new (std::nothrow) qvCdxlStream : nullptr;
  auto *pool = stream != nullptr ? new (std::nothrow) qvCdxlPool : nullptr;
  if (pool == nullptr) {
    delete stream;
    vfs_close(file);
    return nullptr;
  }
  stream->pool = pool;
  stream->file = file;
  stream->first = first;
  stream->frame_count = static_cast<int32_t>(std::min<int64_t>(size / first.chunk_size, INT32_MAX));
  stream->rate = codec_cdxl_frame_rate(first.chunk_size);
  info->width = first.width;
  info->height = first.height;
  info->duration = vm_double_to_int32(stream->frame_count / stream->rate * 1000);
  info->audio_rate = vm_double_to_int32(first.sound_bytes * stream->rate);
  info->audio_channels = first.sound_bytes != 0 ? 1 : 0;
  info->byte_seek = 0;
  info->frame_kind = QV_VIDEO_FRAMES_RGB32;
  info->flags = vfs_is_stream(file) ? 0u : QV_VIDEO_SEEKABLE;
  info->frame_duration = 0;
  return stream;
}

void cdxl_close(qvCdxlStream *stream) {
  if (stream == nullptr) return;
  qvCdxlPool *pool = stream->pool;
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->closed = true;
    for (void *block : pool->spare) std::free(block);
    pool->spare.clear();
    last = pool->out == 0;
  }
  if (last) delete pool;
  vfs_close(stream->file);
  delete stream;
}

int32_t cdxl_next_packet(qvCdxlStream *stream, qvVideoPacketInfo *out) {
  out->packet = nullptr;
  out->audio = 0;
  out->size = 0;
  return stream->pending_sound ? next_sound(stream, out) : next_picture(stream, out);
}

void cdxl_free_packet(void *packet) {
  if (packet != nullptr) free_packet(static_cast<CdxlPacket *>(packet));
}

int32_t cdxl_decode_video(qvCdxlStream *stream, void *packet, qvVideoFrameInfo *frame) {
  (void)stream;
  auto *p = static_cast<CdxlPacket *>(packet);
  if (p == nullptr || p->audio || frame->planes == nullptr || frame->planes[0] == nullptr) return -1;
  if (frame->pitches != nullptr) frame->pitches[0] = p->header.width * 4;
  codec_cdxl_frame(p->header, p->planes, p->palette, p->chunky, frame->planes[0]);
  frame->frame_time = -1;
  frame->packet_time = p->time;
  frame->repeat = 0;
  frame->position = 0;
  return 0;
}

int32_t cdxl_decode_audio(qvCdxlStream *stream, void *packet, qvVideoAudioOut *out) {
  (void)stream;
  auto *p = static_cast<CdxlPacket *>(packet);
  out->finished = 1;
  if (p == nullptr || !p->audio || out->buffer == nullptr) {
    out->produced = 0;
    return 0;
  }
  // A buffer smaller than the sound takes what fits.
  const size_t samples =
      std::min<size_t>(static_cast<size_t>(p->header.sound_bytes), static_cast<size_t>(std::max(out->capacity, 0)) / 2);
  codec_cdxl_sound(p->sound, samples, static_cast<int16_t *>(out->buffer));
  out->produced = static_cast<int32_t>(samples * 2);
  return 0;
}

int32_t cdxl_seek(qvCdxlStream *stream, int64_t ms) {
  int64_t frame = vm_double_to_int64(static_cast<double>(ms) / 1000 * stream->rate);
  frame = std::clamp<int64_t>(frame, 0, std::max(stream->frame_count - 1, 0));
  stream->pending_sound = false;
  if (vfs_seek(stream->file, frame * stream->first.chunk_size, VFS_SEEK_BEGIN) < 0) return -1;
  stream->frame = frame;
  return 0;
}

void cdxl_flush_audio(qvCdxlStream *stream) { (void)stream; }

void cdxl_flush_video(qvCdxlStream *stream) { (void)stream; }

int32_t cdxl_frame_count(qvCdxlStream *stream) { return stream->frame_count; }

const char *cdxl_format_name(qvCdxlStream *stream) {
  (void)stream;
  return "CDXL";
}
