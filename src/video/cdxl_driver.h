// The built-in video driver for CDXL files: fixed-size chunks of header,
// palette, bit-planes and 8-bit mono sound, one frame each. Its operations
// take the places of a video plugin's eleven entries; frames are 32-bit
// pixels (bytes 0, RR, GG, BB) written into the caller's buffer.
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"

struct qvCdxlStream;

// Opens and checks the file (through the file layer, with file adapters and
// forward-seek emulation) and fills the stream record. NULL when the file
// is not a CDXL file.
qvCdxlStream *cdxl_open(const char *name, qvVideoStreamInfo *info);
void cdxl_close(qvCdxlStream *stream);
// One packet: a chunk's picture, then, when the chunk has sound, its sound.
// 0, -1 at the end (or a short or broken chunk), -2 out of memory.
int32_t cdxl_next_packet(qvCdxlStream *stream, qvVideoPacketInfo *out);
void cdxl_free_packet(void *packet);
// Writes the picture into frame->planes[0] (width x 4 bytes a row). 0, or
// -1 for a sound packet or a missing buffer.
int32_t cdxl_decode_video(qvCdxlStream *stream, void *packet, qvVideoFrameInfo *frame);
// Writes the sound as 16-bit samples (as many as the capacity holds).
int32_t cdxl_decode_audio(qvCdxlStream *stream, void *packet, qvVideoAudioOut *out);
// Moves to the frame at `ms` (the last frame at most) and drops a pending
// sound packet. 0, or -1 when the file cannot be positioned.
int32_t cdxl_seek(qvCdxlStream *stream, int64_t ms);
void cdxl_flush_audio(qvCdxlStream *stream);
void cdxl_flush_video(qvCdxlStream *stream);
int32_t cdxl_frame_count(qvCdxlStream *stream);
const char *cdxl_format_name(qvCdxlStream *stream);
