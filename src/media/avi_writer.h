// The Motion-JPEG AVI writer: RIFF AVI files with the OpenDML extensions,
// one Motion-JPEG video stream and one 16-bit stereo PCM stream of silence.
// Frames are compressed and appended as they come; the file continues in
// "AVIX" segments past the first gigabyte and carries the OpenDML super and
// standard indexes and the legacy "idx1" of its first segment (gathered in
// a temporary file so that it needs no memory).
//
// Main thread only: failures record the file name for the error message.
#pragma once

#include <cstdint>

struct qvAviWriter;

// 0; ERR_WRONGUSAGE (frames per second of 0 or less, or a rate whose sound
// track would have no samples per frame: above 43,478; a side of 0 or less
// or above the encoder's CODEC_JPEG_MAX_SIDE); ERR_MEM; ERR_WRITEFILE with
// the output's or the temporary directory's name recorded; ERR_WRITE when
// the head cannot be written. On failure nothing stays open or allocated.
int32_t codec_avi_writer_open(const char *path, int32_t fps, int32_t width, int32_t height, int32_t quality,
                              const char *title, qvAviWriter **out_writer);
// Appends one sound chunk and one video chunk: the pixels are width x
// height native ARGB words, rows of width pixels. 0; ERR_WRONGUSAGE (a
// size other than the writer's); ERR_INTERNAL (the super indexes are full:
// the frame would open a 1023rd index pair); the encoder's error; ERR_WRITE
// (a short write or failed seek). A frame refused before anything of it is
// written (the size, the indexes, the encoder) leaves the file as it was;
// after a failed write the finish gives the file up and returns that
// frame's error.
int32_t codec_avi_write_frame(qvAviWriter *writer, const uint32_t *pixels, int32_t width, int32_t height);
// Completes and closes the file, deletes the temporary file and frees the
// writer, also when something fails: 0, ERR_WRITE or ERR_CLOSEFILE, the
// error of a frame whose write failed, or ERR_SAVEANIM when no frame was
// written. The file is written beside the target and replaces it only when
// complete: on failure the new file is discarded and an old one stays as
// it was.
int32_t codec_avi_writer_finish(qvAviWriter *writer);
// Gives the writer up without completing the file: the new file and the
// temporary index file are discarded, an old file stays as it was.
void codec_avi_writer_free(qvAviWriter *writer);

// Test seam: the segment size limits in bytes (the first RIFF, and every
// "AVIX" after it); 0, 0 restores 1,000,000,000 and 2,000,000,000. Applies
// to writers opened afterwards. Public because the segment chaining can
// only be tested without writing gigabytes by lowering the limits.
void codec_avi_set_segment_limits(uint64_t first, uint64_t next);
