#include "gfx/store/pixel_store.h"

#include "gfx/store/gfx_formats.h"
#include "platform/display_query.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "runtime/startup/shutdown.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Buffers of this size and more (a 256x256 RGB picture) get a mapping of
// their own. Its pages are made at the first write lock, all in one call:
// such buffers are written whole soon after they are made (filled, copied,
// composed into), and a page fault for each page cost twice as much (a
// display's three 640x480 buffers: 13 ms against 6.6 ms in a virtual
// machine). Until then they cost nothing: a hidden display that nothing
// draws into, or a picture cleared to black, never makes its pages.
// Builds with AddressSanitizer keep them on the heap, where overruns are
// caught.
constexpr size_t kMappedBitmapBytes = 256 * 1024;
// Large buffers are sized in whole pages, so that a kept one fits every
// later request of the same page count.
constexpr size_t kPageBytes = 4096;
// A buffer that comes within an eighth of a whole number of 2 MB units (a
// 1080p picture: 8 MB for its 7.9) is mapped in those units, on 2 MB
// boundaries, and asked for huge pages: a pass over several such pictures
// at once (ten full-screen layers composed) reads a stream of pages from
// each, and with 4 KB pages the page walks cost it a fifth of its time in
// a virtual machine. Their memory still comes at the first write.
constexpr size_t kHugePageBytes = size_t{2} << 20;

// Guards the size arithmetic: no buffer side beyond this.
constexpr int kMaxSide = 1 << 15;

static_assert(PIX_KEPT_BUFFERS == static_cast<int>(PIX_KEPT_BYTES / kMappedBitmapBytes),
              "the count bound follows from the byte bound and the smallest kept buffer");

// A kept buffer (see pixel_store.h), chained two ways by slot index: by
// age, so that the bounds and the idle trim give back the oldest first, and
// with the others of its size, newest first, so that a request takes the
// newest of its size (its pages the likeliest to be in the caches) at
// once. kNoSlot ends a chain.
constexpr int kNoSlot = -1;
struct qvKeptBuffer {
  uint8_t *pixels;
  size_t bytes;
  uint64_t kept_ms;  // monotonic clock
  int older, newer;  // by age; `older` chains the unused slots given back
  int older_same, newer_same;
};

// A size kept now and its newest buffer. Few sizes are kept at a time (a
// full-screen anim's hundred frames are one), so they are looked up in
// order.
struct qvKeptSize {
  size_t bytes;
  int newest;
};

// What goes back to the system once the mutex is let go.
struct qvGivenBack {
  uint8_t *pixels;
  size_t bytes;
};

struct qvPixelCache {
  qvMutex mutex;
  qvCondition kept_one;  // wakes the trimming thread
  qvKeptBuffer slots[PIX_KEPT_BUFFERS];
  int unused;  // the first slot given back, or kNoSlot
  int fresh;   // slots from here on were never used
  int oldest, newest;
  int count;
  qvKeptSize sizes[PIX_KEPT_BUFFERS];
  int size_count;
  size_t bytes;
  bool trimmer;  // the trimming thread runs
};

// Made at the first use: the video engine's threads may be the first. The
// slots are left as they are (zero pages that cost nothing until a buffer
// is kept): the first display's buffers ask here at every start.
qvPixelCache &cache() {
  static qvPixelCache *made = [] {
    static qvPixelCache c{};
    os_init_mutex(&c.mutex);
    os_init_condition(&c.kept_one);
    c.unused = kNoSlot;
    c.oldest = c.newest = kNoSlot;
    return &c;
  }();
  return *made;
}

uint64_t now_ms() {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  return uint64_t{now.seconds} * 1000 + now.microseconds / 1000;
}

size_t large_bytes(size_t bytes) {
  const size_t pages = (bytes + kPageBytes - 1) & ~(kPageBytes - 1);
  const size_t huge = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  return huge - pages <= pages / 8 ? huge : pages;
}

#if !defined(__SANITIZE_ADDRESS__)
// A mapping of `bytes` (large_bytes' answer); one of whole 2 MB units
// starts on a 2 MB boundary (mapped over by a unit and cut to it), so that
// every unit can be a huge page.
void *map_large(size_t bytes) {
  if (bytes % kHugePageBytes != 0)
    return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void *mapped = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return mapped;
  auto *start = static_cast<uint8_t *>(mapped);
  auto *aligned = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(start) + kHugePageBytes - 1) &
                                              ~uintptr_t{kHugePageBytes - 1});
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  uint8_t *end = start + bytes + kHugePageBytes;
  if (end > aligned + bytes) munmap(aligned + bytes, static_cast<size_t>(end - (aligned + bytes)));
#if defined(MADV_HUGEPAGE)
  madvise(aligned, bytes, MADV_HUGEPAGE);
#endif
  return aligned;
}
#endif

// Gives a large buffer's memory back to the system.
void release_large(const qvGivenBack &b) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(b.pixels, b.bytes);
  os_free(b.pixels);
#else
  munmap(b.pixels, b.bytes);
#endif
}

// The mutex is held by every function from here to keep_slot.

qvKeptSize *find_size(qvPixelCache &c, size_t bytes) {
  for (int i = 0; i < c.size_count; ++i)
    if (c.sizes[i].bytes == bytes) return &c.sizes[i];
  return nullptr;
}

// Takes a kept buffer out of both chains; its slot becomes unused.
qvGivenBack take_slot(qvPixelCache &c, int i) {
  qvKeptBuffer &b = c.slots[i];
  (b.older != kNoSlot ? c.slots[b.older].newer : c.oldest) = b.newer;
  (b.newer != kNoSlot ? c.slots[b.newer].older : c.newest) = b.older;
  if (b.older_same != kNoSlot) c.slots[b.older_same].newer_same = b.newer_same;
  if (b.newer_same != kNoSlot) {
    c.slots[b.newer_same].older_same = b.older_same;
  } else {
    qvKeptSize *size = find_size(c, b.bytes);
    size->newest = b.older_same;
    if (size->newest == kNoSlot) *size = c.sizes[--c.size_count];
  }
  b.older = c.unused;
  c.unused = i;
  --c.count;
  c.bytes -= b.bytes;
  return qvGivenBack{b.pixels, b.bytes};
}

// Keeps a buffer as the newest, in an unused slot (the caller made room).
void keep_slot(qvPixelCache &c, uint8_t *pixels, size_t bytes) {
  const int i = c.unused != kNoSlot ? c.unused : c.fresh++;
  qvKeptBuffer &b = c.slots[i];
  if (i == c.unused) c.unused = b.older;
  qvKeptSize *size = find_size(c, bytes);
  if (size == nullptr) {
    size = &c.sizes[c.size_count++];
    *size = qvKeptSize{bytes, kNoSlot};
  }
  b = qvKeptBuffer{pixels, bytes, now_ms(), c.newest, kNoSlot, size->newest, kNoSlot};
  (c.newest != kNoSlot ? c.slots[c.newest].newer : c.oldest) = i;
  c.newest = i;
  if (size->newest != kNoSlot) c.slots[size->newest].newer_same = i;
  size->newest = i;
  ++c.count;
  c.bytes += bytes;
}

// Gives back the oldest kept buffers until `enough` holds (or none is
// left), a handful at a time: the memory goes back outside the mutex,
// which is held again on return.
template <class Enough>
void give_back_oldest(qvPixelCache &c, Enough enough) {
  constexpr int kHandful = 32;
  for (;;) {
    qvGivenBack out[kHandful];
    int n = 0;
    while (n < kHandful && c.count > 0 && !enough()) out[n++] = take_slot(c, c.oldest);
    if (n == 0) return;
    os_unlock_mutex(&c.mutex);
    for (int i = 0; i < n; ++i) release_large(out[i]);
    os_lock_mutex(&c.mutex);
  }
}

// The trimming thread: sleeps until the oldest kept buffer has been kept
// for the idle time and gives back what has; with nothing kept it sleeps
// until a buffer is kept.
void *trim_kept(void *) {
  qvPixelCache &c = cache();
  os_lock_mutex(&c.mutex);
  for (;;) {
    if (c.count == 0) {
      os_wait_condition(&c.kept_one, &c.mutex);
      continue;
    }
    const uint64_t due = c.slots[c.oldest].kept_ms + PIX_KEPT_IDLE_MS;
    if (now_ms() < due) {
      const qvTimeVal deadline{static_cast<uint32_t>(due / 1000), static_cast<uint32_t>(due % 1000 * 1000)};
      os_wait_condition_until(&c.kept_one, &c.mutex, &deadline);
      continue;
    }
    const uint64_t now = now_ms();
    give_back_oldest(c, [&] { return now - c.slots[c.oldest].kept_ms < PIX_KEPT_IDLE_MS; });
  }
  return nullptr;
}

// A kept buffer of that many bytes, or NULL.
uint8_t *reuse_kept(size_t bytes) {
  qvPixelCache &c = cache();
  os_lock_mutex(&c.mutex);
  const qvKeptSize *size = find_size(c, bytes);
  uint8_t *pixels = size != nullptr ? take_slot(c, size->newest).pixels : nullptr;
  os_unlock_mutex(&c.mutex);
#if defined(__SANITIZE_ADDRESS__)
  if (pixels != nullptr) ASAN_UNPOISON_MEMORY_REGION(pixels, bytes);
#endif
  return pixels;
}

// Keeps a freed large buffer for reuse; the oldest kept ones make room. A
// buffer over the bound alone, or kept where no trimming thread could be
// started, goes back at once, and so does every buffer the shutdown frees:
// nothing would take it again, and the first one kept would start the
// trimming thread just before the process ends.
void keep(uint8_t *pixels, size_t bytes) {
  if (rt_shutting_down()) {
    release_large(qvGivenBack{pixels, bytes});
    return;
  }
  qvPixelCache &c = cache();
  os_lock_mutex(&c.mutex);
  if (!c.trimmer) {
    const qvThreadHandle thread = os_create_thread(trim_kept, nullptr, 0);
    c.trimmer = thread != qvThreadHandle{};
    if (c.trimmer) pthread_detach(thread);
  }
  if (!c.trimmer || bytes > PIX_KEPT_BYTES) {
    os_unlock_mutex(&c.mutex);
    release_large(qvGivenBack{pixels, bytes});
    return;
  }
#if defined(__SANITIZE_ADDRESS__)
  // A kept buffer is freed memory to everything but the store.
  ASAN_POISON_MEMORY_REGION(pixels, bytes);
#endif
  give_back_oldest(c, [&] { return c.count < PIX_KEPT_BUFFERS && c.bytes + bytes <= PIX_KEPT_BYTES; });
  keep_slot(c, pixels, bytes);
  if (c.count == 1) os_signal_condition(&c.kept_one);
  os_unlock_mutex(&c.mutex);
}

// *zeroed tells whether the pixels start as zero bytes: a fresh mapping of
// their own, or (under the sanitizer, so that the same paths run there) a
// cleared block of the heap. A kept buffer holds what its last user left.
uint8_t *alloc_pixels(size_t bytes, size_t *mapped_bytes, bool *zeroed) {
  *mapped_bytes = 0;
  *zeroed = false;
  if (bytes < kMappedBitmapBytes) return static_cast<uint8_t *>(os_alloc(bytes, 0));
  bytes = large_bytes(bytes);
  uint8_t *pixels = reuse_kept(bytes);
#if !defined(__SANITIZE_ADDRESS__)
  if (pixels == nullptr) {
    void *mapped = map_large(bytes);
    if (mapped == MAP_FAILED) return nullptr;
    pixels = static_cast<uint8_t *>(mapped);
    *zeroed = true;
  }
  *mapped_bytes = bytes;
#else
  if (pixels == nullptr) {
    pixels = static_cast<uint8_t *>(os_alloc(bytes, 1));
    *zeroed = pixels != nullptr;
  }
#endif
  return pixels;
}

// The record of a buffer in the current format, without pixels; NULL when
// a side is out of range or memory runs out.
qvPixelBuffer *new_record(int width, int height, int row_length) {
  const int format = pix_format();
  const int bytes = gfx_format_bytes(format);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || row_length < width ||
      row_length > kMaxSide || bytes == 0)
    return nullptr;
  auto *buffer = static_cast<qvPixelBuffer *>(os_alloc(sizeof(qvPixelBuffer), 1));
  if (buffer == nullptr) return nullptr;
  buffer->width = width;
  buffer->height = height;
  buffer->bytes_per_row = row_length * bytes;
  buffer->bytes_per_pixel = bytes;
  buffer->pixel_format = format;
  return buffer;
}

}  // namespace

void pix_touch(qvPixelBuffer *buffer, bool write) {
  if (buffer->untouched == 0) return;
  buffer->untouched = 0;
#if defined(MADV_POPULATE_WRITE)
  if (write && buffer->mapped_bytes != 0) madvise(buffer->pixels, buffer->mapped_bytes, MADV_POPULATE_WRITE);
#else
  (void)write;
#endif
}

int pix_format(void) {
  const int format = os_bitmap_pixel_format();
  return format < 0 ? PIXFMT_ARGB32 : format;
}

qvPixelBuffer *pix_alloc(int width, int height) {
  const int row_length = (width + 3) & ~3;
  qvPixelBuffer *buffer = new_record(width, height, row_length);
  if (buffer == nullptr) return nullptr;
  bool zeroed = false;
  buffer->pixels = alloc_pixels(static_cast<size_t>(buffer->bytes_per_row) * static_cast<size_t>(height),
                                &buffer->mapped_bytes, &zeroed);
  if (buffer->pixels == nullptr) {
    os_free(buffer);
    return nullptr;
  }
  buffer->untouched = zeroed ? 1 : 0;
  return buffer;
}

qvPixelBuffer *pix_copy(const qvPixelBuffer *from) {
  if (from == nullptr || from->video) return nullptr;
  auto *copy = static_cast<qvPixelBuffer *>(os_alloc(sizeof(qvPixelBuffer), 1));
  if (copy == nullptr) return nullptr;
  copy->width = from->width;
  copy->height = from->height;
  copy->bytes_per_row = from->bytes_per_row;
  copy->bytes_per_pixel = from->bytes_per_pixel;
  copy->pixel_format = from->pixel_format;
  const size_t bytes = static_cast<size_t>(from->bytes_per_row) * static_cast<size_t>(from->height);
  bool zeroed = false;
  copy->pixels = alloc_pixels(bytes, &copy->mapped_bytes, &zeroed);
  if (copy->pixels == nullptr) {
    os_free(copy);
    return nullptr;
  }
  // Fresh zero bytes already hold what untouched ones show.
  if (from->untouched != 0 && zeroed)
    copy->untouched = 1;
  else
    std::memcpy(copy->pixels, from->pixels, bytes);
  return copy;
}

void pix_free(qvPixelBuffer *buffer) {
  if (buffer == nullptr) return;
  const size_t bytes = static_cast<size_t>(buffer->bytes_per_row) * static_cast<size_t>(buffer->height);
  if (bytes >= kMappedBitmapBytes)
    keep(buffer->pixels, large_bytes(bytes));
  else
    os_free(buffer->pixels);
  os_free(buffer);
}

size_t pix_kept_bytes(void) {
  qvPixelCache &c = cache();
  os_lock_mutex(&c.mutex);
  const size_t bytes = c.bytes;
  os_unlock_mutex(&c.mutex);
  return bytes;
}

void pix_release_kept(void) {
  qvPixelCache &c = cache();
  os_lock_mutex(&c.mutex);
  give_back_oldest(c, [] { return false; });
  os_unlock_mutex(&c.mutex);
}

qvPixelBuffer *pix_wrap(void *pixels, int width, int height, int row_length) {
  if (pixels == nullptr) return nullptr;
  qvPixelBuffer *buffer = new_record(width, height, row_length);
  if (buffer != nullptr) buffer->pixels = static_cast<uint8_t *>(pixels);
  return buffer;
}

void pix_free_record(qvPixelBuffer *buffer) { os_free(buffer); }

void pix_release(qvPixelBuffer *buffer) {
  if (buffer == nullptr) return;
  if (buffer->sharers > 0)
    --buffer->sharers;
  else
    pix_free(buffer);
}

qvPixelBuffer *pix_unshare(qvPixelBuffer *shared) {
  qvPixelBuffer *own = pix_copy(shared);
  if (own == nullptr) return nullptr;
  --shared->sharers;
  return own;
}

intptr_t pix_get_attr(const qvPixelBuffer *buffer, int id) {
  if (buffer == nullptr) return 0;
  switch (id) {
    case 9:
      return buffer->bytes_per_row / buffer->bytes_per_pixel;
    case 16:
      return buffer->pixel_format;
    case 18:
      return buffer->video;
    default:
      return 0;
  }
}
