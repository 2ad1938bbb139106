/*
 * Plays a display adapter inside the test process: plain functions whose addresses go into a
 * plugin record, each logging its arguments before it answers. They take no context argument, so
 * the log, the bitmaps and the prepared answers sit in one FakeAdapter reached through a file-wide
 * pointer. SetUp creates that object, the test calls install to fill and register the record, the
 * code under test calls through it, and the test then inspects the log. TearDown unregisters the
 * record before deleting it, so the entry points work only between SetUp and TearDown.
 */
#include "fake_adapter_fixture.h"

#include <cstring>

namespace {

// Null outside a running test; the entry points and fake_adapter() dereference it without a check.
FakeAdapter *current = nullptr;

// The returned reference points into the calls vector and lasts only until the next call is
// recorded, so callers fill in the remaining fields at once.
FakeCall &record_call(const char *name, std::initializer_list<intptr_t> args = {}) {
  current->calls.push_back(FakeCall{name, nullptr, nullptr, {}, args, {}, {}});
  return current->calls.back();
}

// Copies up to the terminating tag 0, because the caller's list may be gone by the time the test
// looks. A null list gives an empty vector. Values that are pointers are copied as pointers, not
// what they point to.
std::vector<qvTagItem> copy_tags(const qvTagItem *tags) {
  std::vector<qvTagItem> out;
  for (; tags != nullptr && tags->tag != 0; ++tags) out.push_back(*tags);
  return out;
}

intptr_t blt(void *src, void *dst, qvBltBitMapBlock *block, uint32_t mode, intptr_t) {
  FakeCall &call = record_call("BltBitMap", {static_cast<intptr_t>(mode)});
  call.a = src;
  call.b = dst;
  call.block = *block;
  return 1;
}
intptr_t rect_fill(void *bitmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint32_t mode, intptr_t) {
  record_call("RectFill", {x, y, w, h, static_cast<intptr_t>(colour), static_cast<intptr_t>(mode)}).a = bitmap;
  return 1;
}
intptr_t write_pixel(void *bitmap, int32_t x, int32_t y, uint32_t colour, uint32_t mode, intptr_t) {
  record_call("WritePixel", {x, y, static_cast<intptr_t>(colour), static_cast<intptr_t>(mode)}).a = bitmap;
  return 1;
}
intptr_t line(void *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint32_t mode, intptr_t) {
  record_call("Line", {x1, y1, x2, y2, static_cast<intptr_t>(colour), static_cast<intptr_t>(mode)}).a = bitmap;
  return 1;
}
void *alloc_bitmap(int32_t kind, int32_t width, int32_t height, int32_t clear, const qvTagItem *tags) {
  FakeCall &call = record_call("AllocBitMap", {kind, width, height, clear});
  call.tags = copy_tags(tags);
  // Refusal comes after the recording, so a test still sees the attempt and its tags.
  if (current->refuse_alloc) return nullptr;
  int bytes = kind == 0 ? 4 : 1;
  // Kind 2 packs eight pixels to a byte and rounds up, so width 10 takes (10 + 7) / 8 = 2 bytes a
  // row. For the other kinds the pitch is in pixels and is multiplied by the pixel size.
  int pitch = kind == 2 ? (width + 7) / 8 : width;
  auto *bitmap = new FakeBitmap{kind, width, height, pitch, kind == 0 ? 10 : 14, bytes, {}};
  bitmap->data.assign(static_cast<size_t>(pitch) * height * bytes, 0);
  current->bitmaps.push_back(bitmap);
  return bitmap;
}
// Only logs the call. The memory is released in TearDown, so a handle can still be inspected after
// it was freed and a second free shows as a second entry.
void free_bitmap(void *bitmap) { record_call("FreeBitMap").a = bitmap; }
intptr_t lock_bitmap(void *handle, int32_t read, qvAdapterBitmapLock *lock, intptr_t) {
  record_call("LockBitMap", {read}).a = handle;
  auto *bitmap = static_cast<FakeBitmap *>(handle);
  // Hands out the bitmap's own storage, so whatever is written under the lock stays in data for
  // the test to check.
  lock->pixels = bitmap->data.data();
  lock->pitch = bitmap->pitch;
  lock->pixel_format = bitmap->format;
  lock->bytes_per_pixel = bitmap->bytes;
  lock->width = bitmap->width;
  lock->height = bitmap->height;
  // A fixed nonzero token; unlock_bitmap logs the value it gets, so a test can check that the same
  // one came back.
  return 77;
}
void unlock_bitmap(intptr_t lock) { record_call("UnLockBitMap", {lock}); }
intptr_t get_attr(void *handle, int32_t id, intptr_t) {
  record_call("GetBitMapAttr", {id}).a = handle;
  auto *bitmap = static_cast<FakeBitmap *>(handle);
  switch (id) {
    case 0:
      return bitmap->width;
    case 1:
      return bitmap->height;
    case 2:
      return static_cast<intptr_t>(bitmap->pitch) * bitmap->bytes;
    default:
      return 0;
  }
}
void *alloc_video(int32_t width, int32_t height, uint32_t flags, const qvTagItem *tags) {
  FakeCall &call = record_call("AllocVideoBitMap", {width, height, static_cast<intptr_t>(flags)});
  call.tags = copy_tags(tags);
  for (const qvTagItem &tag : call.tags) {
    // Tag 1 carries the address of width x height tightly packed 32-bit pixels. They are copied
    // now because the caller may release them after the call; with flag 0x2 set the address is not
    // read.
    if (tag.tag == 1 && !(flags & 0x2)) {
      const auto *data = reinterpret_cast<const uint32_t *>(tag.value);
      call.pixels.assign(data, data + static_cast<size_t>(width) * height);
    }
  }
  if (current->refuse_alloc) return nullptr;
  // Video bitmaps get no pixel storage: data stays empty, and the uploaded pixels are found only
  // in the logged call.
  auto *bitmap = new FakeBitmap{0, width, height, width, 10, 4, {}};
  current->bitmaps.push_back(bitmap);
  return bitmap;
}
void free_video(void *bitmap) { record_call("FreeVideoBitMap").a = bitmap; }
intptr_t video_method(void *bitmap, int32_t method, intptr_t value) {
  record_call("DoVideoBitMapMethod", {method, value}).a = bitmap;
  return 0;
}
void *read_video(void *bitmap, const qvTagItem *tags) {
  record_call("ReadVideoPixels").a = bitmap;
  // Here the tags are output slots: each value is the address of an int32_t to fill. Unlike
  // copy_tags, this needs a list that is not null.
  for (; tags->tag != 0; ++tags) {
    if (tags->tag == 1) *reinterpret_cast<int32_t *>(tags->value) = current->read_alpha;
    if (tags->tag == 2) *reinterpret_cast<int32_t *>(tags->value) = current->read_format;
  }
  // Points into read_pixels, which the adapter keeps owning; an empty vector stands for a failed
  // read.
  return current->read_pixels.empty() ? nullptr : current->read_pixels.data();
}
void free_pixels(void *pixels) { record_call("FreeVideoPixels").a = pixels; }

// The record stores entry points as integers, so the compiler cannot check signatures: each
// function must match the type its caller casts the word back to.
template <class Fn>
uintptr_t word(Fn fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

}  // namespace

std::vector<std::string> FakeAdapter::names() const {
  std::vector<std::string> out;
  for (const FakeCall &call : calls) out.push_back(call.name);
  return out;
}

// Searches from the newest call backwards and returns null when there is none. The pointer is good
// only until another call is logged.
const FakeCall *FakeAdapter::last(const std::string &name) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

FakeAdapter &fake_adapter(void) { return *current; }

void FakeAdapterTest::install(uint32_t flags, uint32_t operations, uint32_t format, uint32_t bitmap_features) {
  qvPluginBase &r = current->record;
  r.w[QVPW_CAPABILITIES] = PLUGINCAPS_DISPLAYADAPTER;
  r.w[QVPW_DISPLAY_ADAPTER_FLAGS] = flags;
  r.w[QVPW_ADAPTER_OPERATIONS] = operations;
  r.w[QVPW_ADAPTER_PIXEL_FORMAT] = format;
  r.w[QVPW_ADAPTER_BITMAP_FEATURES] = bitmap_features;
  r.w[QVPW_BltBitMap] = word(blt);
  r.w[QVPW_RectFill] = word(rect_fill);
  r.w[QVPW_WritePixel] = word(write_pixel);
  r.w[QVPW_Line] = word(line);
  r.w[QVPW_AllocBitMap] = word(alloc_bitmap);
  r.w[QVPW_FreeBitMap] = word(free_bitmap);
  r.w[QVPW_LockBitMap] = word(lock_bitmap);
  r.w[QVPW_UnLockBitMap] = word(unlock_bitmap);
  r.w[QVPW_GetBitMapAttr] = word(get_attr);
  r.w[QVPW_AllocVideoBitMap] = word(alloc_video);
  r.w[QVPW_FreeVideoBitMap] = word(free_video);
  r.w[QVPW_DoVideoBitMapMethod] = word(video_method);
  r.w[QVPW_ReadVideoPixels] = word(read_video);
  r.w[QVPW_FreeVideoPixels] = word(free_pixels);
  // Registered last, when every word is in place.
  disp_set_adapter(&r);
}

void FakeAdapterTest::SetUp() {
  current = new FakeAdapter();
  gfx_reset_state();
}

void FakeAdapterTest::TearDown() {
  // The registered record lives inside current, so it has to be unregistered before the delete
  // below.
  disp_set_adapter(nullptr);
  gfx_reset_state();
  for (FakeBitmap *bitmap : current->bitmaps) delete bitmap;
  delete current;
  current = nullptr;
}
