// The software pixel store: the memory behind every RGB bitmap that no
// display adapter owns. A pixel buffer holds its rows in the pixel format
// new bitmaps get (the display's, ARGB32 until a display has set one), may
// be shown by several bitmaps at once (sharers), and takes a mapping of its
// own when it is large. The bitmap wrappers (bitmap.h) are its only users;
// the handle of an RGB bitmap is a pixel buffer, and a plugin that holds
// that handle holds a pointer to this record.
//
// Large buffers (256 KB and more) are kept for reuse when freed: a script
// that makes and drops a picture of the same size every frame (a scale, a
// transition's full-screen step), or reloads an anim into the id it frees
// first, then writes into warm pages, where a fresh mapping would cost a
// page fault a page. Up to PIX_KEPT_BYTES of them are kept, enough for a
// full-screen anim's frames (a hundred of 640x480, 117 MB; 32 of
// 1920x1080); the count bound follows from the byte bound and the smallest
// large buffer, so it never binds first, and a request finds the newest
// buffer of its size in the few sizes kept. A new one pushes out the
// oldest, and a buffer over the bound alone goes back at once. What is kept
// is memory the script had in use a moment ago: a thread of the store gives
// back every buffer kept for PIX_KEPT_IDLE_MS without being reused, so that
// the memory goes back to the system soon after the script stops making
// pictures of that size. A reused buffer is handed out as any
// other (pixels not cleared), but holds what its last user left: only a
// fresh mapping is promised as zero bytes (`untouched`), so that a fill of
// black still clears a reused one. Builds with AddressSanitizer keep the
// kept buffers on the heap alike, poisoned while they are kept.
//
// Threads: pix_alloc, pix_copy, pix_free, pix_kept_bytes and
// pix_release_kept may be called from any thread (the kept buffers are
// guarded by the store's own mutex; the video engine's threads allocate
// frames). A buffer itself belongs to one thread at a time, and sharing
// (pix_share, pix_release, pix_unshare) is the main thread's only.
#pragma once

#include <cstddef>
#include <cstdint>

// Eight words and the size of the mapping. The first word is the kind of
// bitmap a raw handle names (0 for RGB pixels, as in qvPlane).
struct qvPixelBuffer {
  int32_t reserved;  // 0
  int32_t width;
  int32_t height;
  uint8_t *pixels;
  int32_t bytes_per_row;
  int32_t bytes_per_pixel;
  int32_t pixel_format;
  int32_t video;  // 1 when the pixels are a video bitmap
  // The pixels' own mapping (large buffers, in whole pages), 0 when they
  // came from the heap or are the caller's.
  size_t mapped_bytes;
  // How many more bitmaps show these pixels (pix_share); main thread.
  int32_t sharers;
  // 1 while the pixels are the zero bytes of a fresh mapping that no lock
  // has handed out yet: the pages are not made until something writes, and
  // a fill whose pixel is all zero bytes has nothing to do.
  int32_t untouched;
};

// A new buffer with rows rounded up to a multiple of 4 pixels, pixels not
// cleared, in the format new buffers get. NULL when a side is out of range
// or memory runs out.
qvPixelBuffer *pix_alloc(int width, int height);
// A buffer of its own with a copy of another's pixels, in that one's format
// and layout; NULL for a video buffer or when memory runs out.
qvPixelBuffer *pix_copy(const qvPixelBuffer *from);
// Frees the pixels and the record; a shared buffer must be released with
// pix_release instead.
void pix_free(qvPixelBuffer *buffer);
// A record around pixels that stay the caller's: rows of row_length pixels
// in the format new buffers get (the caller checks that its pixels are in
// that format). Freed with pix_free_record, which leaves the pixels alone.
// NULL when the sizes do not fit or memory runs out.
qvPixelBuffer *pix_wrap(void *pixels, int width, int height, int row_length);
void pix_free_record(qvPixelBuffer *buffer);

// One more bitmap shows the buffer's pixels.
inline void pix_share(qvPixelBuffer *buffer) { ++buffer->sharers; }
// A bitmap stops showing the buffer: the pixels go with the last one.
void pix_release(qvPixelBuffer *buffer);
// Before a write through one of several sharers: a copy of its own for that
// sharer (the shared buffer loses one sharer), or NULL when memory runs out
// (then nothing changes).
qvPixelBuffer *pix_unshare(qvPixelBuffer *shared);

// Before a lock hands the pixels out. A writer gets every page of an
// untouched mapping made in one call, as it is soon written whole; a reader
// makes none (they read as zero bytes). Either way the zero bytes are no
// longer promised, since a reader could still write.
void pix_touch(qvPixelBuffer *buffer, bool write);

// The bytes of the freed large buffers kept at most, how many they can be
// (every one holds 256 KB or more), and the time a kept buffer waits to be
// reused before it is given back.
constexpr size_t PIX_KEPT_BYTES = size_t{256} << 20;
constexpr int PIX_KEPT_BUFFERS = static_cast<int>(PIX_KEPT_BYTES / (256 * 1024));
constexpr uint64_t PIX_KEPT_IDLE_MS = 1000;
// The bytes of the buffers kept now.
size_t pix_kept_bytes(void);
// Gives every kept buffer back now (tests, the graphics core's reset).
void pix_release_kept(void);

// The pixel format new buffers get now: the display's (the driver answers
// it), ARGB32 while no display has set one.
int pix_format(void);
// 9 row length in pixels, 16 pixel format, 18 video flag, else 0 (and 0
// without a buffer).
intptr_t pix_get_attr(const qvPixelBuffer *buffer, int id);
