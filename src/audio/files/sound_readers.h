// The built-in format readers behind the sound source, and the pieces of a
// source that its kinds share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/files/sound_source.h"

// Bytes read at an absolute file offset (short at the end of the file),
// leaving the file's position after them: headers and detection.
size_t snd_read_at(qvVfsFile *file, int64_t offset, void *buffer, size_t count);
// The file's size, or -1 when the file layer cannot tell.
int64_t snd_file_size(qvVfsFile *file);

inline uint32_t snd_be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t snd_be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t snd_le32(const uint8_t *p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
inline uint16_t snd_le16(const uint8_t *p) { return static_cast<uint16_t>((p[1] << 8) | p[0]); }

// Walks the chunks {4-byte id, 4-byte size, data, pad byte when the size is
// odd} from `pos` until the chunk `stop`, calling visit(id, data offset,
// size) for every other chunk (nonzero: go on). Every position is 64-bit
// and every step advances at least 8 bytes; a chunk that runs past the end
// of the file ends the walk. 1 with the data offset and the declared size
// of the stop chunk, 0 when the walk ended without it or visit refused.
template <class Visit>
int snd_walk_chunks(qvVfsFile *file, int64_t pos, bool big_endian, const char *stop, Visit &&visit, int64_t *out_offset,
                    int64_t *out_size) {
  int64_t file_size = snd_file_size(file);
  for (;;) {
    uint8_t head[8];
    if (snd_read_at(file, pos, head, 8) != 8) return 0;
    uint32_t size = big_endian ? snd_be32(head + 4) : snd_le32(head + 4);
    int64_t body = pos + 8;
    if (std::memcmp(head, stop, 4) == 0) {
      *out_offset = body;
      *out_size = size;
      return 1;
    }
    if (file_size >= 0 && body + size > file_size) return 0;
    if (!visit(head, body, size)) return 0;
    pos = body + size + (size & 1);
  }
}

// Parse the header and find the sample data: 1 on success, 0 to reject
// (detection then tries the next back end).
int snd_iff_open(qvSoundSource *source, int32_t kind);
int snd_wave_open(qvSoundSource *source);
// The read of kinds 1 to 3: positioned reads at the source's read
// position, whatever the file's own position is.
int64_t snd_file_read(qvSoundSource *source, void *buffer, int64_t frames, int32_t *end);
// The file offset of the right block of stereo IFF data.
int64_t snd_iff_right_block(const qvSoundSource *source);

// Kind 6.
int64_t snd_custom_stream_read(qvSoundSource *source, void *buffer, int64_t frames, int32_t *end);
void snd_custom_stream_free(qvSoundSource *source);
