// The row copies of rectangles. A large rectangle is copied with streaming
// stores: the processor then writes the destination's cache lines whole
// without reading them first, and leaves the caches to what is read next.
// A 1920x1080 frame put together from the rows of two pictures takes about
// 30% less time that way than by memcpy row by row: rows of a few
// kilobytes are below the size from which the C library streams (it
// derives that from the cache size it finds, 127 MiB on a virtual machine
// that reports a large shared cache), so its ordinary stores fetch every
// destination line before writing it.
//
// A tall rectangle of narrow rows (a transition's stripe: 1080 rows of a
// hundred bytes) has each row on cache lines of its own, a whole pitch from
// the last and usually on a page of its own, where the processor's
// prefetchers, which follow runs of lines within a page, find nothing to
// follow: row by row, each waits for its lines in turn. Its copy asks for
// the lines of the rows a few ahead (the source to read, the destination to
// write) while it copies the current one, so that several rows' lines are
// on their way at once: a transition's 72 frames of such stripes went from
// about five times the time of one memcpy of the frame to about twice.
#pragma once

#include <cstddef>
#include <cstdint>

// Rectangles of at least this many bytes, in rows of at least
// kStreamRowBytes, are copied with streaming stores. Below that the
// destination is as likely to be read again from the cache soon, and a row
// of a few cache lines is mostly partial lines, which streaming stores
// write back one piece at a time.
constexpr size_t kStreamRectBytes = size_t{2} << 20;
constexpr size_t kStreamRowBytes = 256;
// Rows of at most kNarrowRowBytes (a few cache lines), in rectangles of more
// than kNarrowAheadRows rows, are copied with the lines of the row that
// many ahead asked for first; a shorter rectangle has no rows ahead to ask
// for.
constexpr size_t kNarrowRowBytes = 256;
constexpr int kNarrowAheadRows = 8;

// Copies `height` rows of `row_bytes` bytes from `src` to `dst`, whose
// rows lie `src_pitch` and `dst_pitch` bytes apart, row by row from the
// first. Rectangles whose bytes overlap are copied as memcpy copies them.
void gfx_copy_rows(void *dst, ptrdiff_t dst_pitch, const void *src, ptrdiff_t src_pitch, size_t row_bytes, int height);

// The streaming copy of one block by the build of an instruction-set level
// (0 SSE2, 1 AVX2, 2 AVX-512, as qv_vector_level counts them; any other
// level memcpy), for the tests that hold each build to memcpy. The caller
// checks that the processor runs the build, and fences the stores
// (gfx_stream_fence) before anything else reads the destination.
void gfx_stream_copy_build(void *dst, const void *src, size_t bytes, int level);
void gfx_stream_fence(void);
