// The AVI reader behind the anim reader handle: the RIFF "AVI " headers,
// the one video stream, the optional legacy "idx1" index, and single frames
// decoded on request from uncompressed 24-bit DIB or Motion-JPEG chunks.
// Sound streams are accepted in PCM form only and are not played; frame
// timing is not read from the file.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVfsFile;
struct qvAviReader;

// Reads from the file's start; the reader owns the file from here on and
// closes it when the file is refused (NULL).
qvAviReader *avi_open(qvVfsFile *file, int32_t *out_width, int32_t *out_height, int32_t *out_frames);
// A new array of width x height words 0x00RRGGBB (free it), or NULL when
// the frame cannot be found, read or decoded.
uint32_t *avi_read_frame(qvAviReader *reader, int32_t frame);
// The same words written into the caller's rows, `pitch` words apart (at
// least the width): false where avi_read_frame gives NULL, and then the
// rows may hold part of the frame.
bool avi_read_frame_into(qvAviReader *reader, int32_t frame, uint32_t *pixels, int32_t pitch);
// Always 0: the file's timing is not read.
int32_t avi_frame_delay(qvAviReader *reader, int32_t frame);
void avi_close(qvAviReader *reader);

// The Motion-JPEG stream the last avi_read_frame handed to the decoder
// (after the Huffman tables were inserted), valid until the next read; NULL
// when that read assembled none. For tests of the assembly.
const uint8_t *avi_last_stream(const qvAviReader *reader, size_t *out_size);
