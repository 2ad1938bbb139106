// Graphics slots on displays and brushes, with display 1 (not opened) and
// the brush library in a VM.
#include <cstdlib>
#include <vector>

#include "display/window/display_route.h"
#include "host/host_tables.h"
#include "libs/brush/brush_fixture.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "quorvanta/plugin.h"
#include "runtime/events/input_queue.h"

namespace {

// Calls the host's graphics slots by index, as a plugin would, and checks the answers against
// display 1 and against brushes. SetUp runs the brush fixture first and then installs the host
// tables, after which slot() casts a raw table entry to the function type the test names. Brushes
// created through one slot are read back through another by read_back(), which copies the pixels
// and releases the host's array. Listeners and handles obtained from a slot are given back within
// the same test.
class HostDisplay : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    plugin_host_install();
  }
  template <class F>
  static F slot(int index) {
    // The table stores untyped const pointers, so const has to go before the cast to a function
    // pointer. Nothing checks F against the slot: a wrong index or signature compiles and then
    // fails at the call.
    return reinterpret_cast<F>(const_cast<void *>(
        static_cast<const void *const *>(plugin_host_root()->tables[QV_HOST_TABLE_GRAPHICS])[index]));
  }
};

// The user pointer must be an int that outlives the listener. Both tests pass a local counter and
// therefore remove the listener before they return.
void note_listener(qvDisplayListener *, int32_t, const void *, void *user) { ++*static_cast<int *>(user); }

TEST_F(HostDisplay, FindsDisplaysAndAttachesListeners) {
  using Find = void *(*)(int32_t, void *);
  EXPECT_NE(slot<Find>(QV_GFX_FIND_DISPLAY)(1, nullptr), nullptr);
  // An id without a display answers null, not an error code, so a plugin has to test the pointer.
  EXPECT_EQ(slot<Find>(QV_GFX_FIND_DISPLAY)(2, nullptr), nullptr);

  using Add = qvDisplayListener *(*)(int32_t, void *, qvDisplayListenerFn, void *, const qvTagItem *);
  using Remove = void (*)(qvDisplayListener *);
  int calls = 0;
  qvDisplayListener *listener = slot<Add>(8)(1, nullptr, note_listener, &calls, nullptr);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(disp_listener_display(listener), d);
  // Adding a listener to a display that does not exist gives null, so there is nothing to remove
  // afterwards.
  EXPECT_EQ(slot<Add>(8)(9, nullptr, note_listener, &calls, nullptr), nullptr);
  slot<Remove>(9)(listener);
  using Refresh = int32_t (*)(int32_t);
  EXPECT_EQ(slot<Refresh>(19)(9), ERR_FINDDISPLAY);
}

TEST_F(HostDisplay, LocksABrushForDirectAccess) {
  // The alpha channel is requested so that the lock below has a separate plane to report.
  ASSERT_EQ(cc.call("CreateBrush", 4, 8, 6, 0x123456, qvCallTable{{"alphachannel", 1}}).code, 0);
  using Lock = intptr_t (*)(int32_t, void *, const qvTagItem *, qvPluginBrushLock *);
  using Unlock = void (*)(intptr_t);
  const qvTagItem tags[] = {{1, 1}, {3, 1}, {0, 0}};
  qvPluginBrushLock lock;
  intptr_t handle = slot<Lock>(QV_GFX_LOCK_BRUSH)(4, nullptr, tags, &lock);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(lock.bytes_per_pixel, 4);
  // Only a lower bound is checked because rows may be wider than the 8 pixels of the brush; code
  // that walks the rows must step by the pitch.
  EXPECT_GE(lock.pitch, 8);
  // The top byte is masked off, so the comparison covers the colour alone.
  EXPECT_EQ(static_cast<uint32_t *>(lock.pixels)[0] & 0xFFFFFFu, 0x123456u);
  EXPECT_NE(lock.plane, nullptr);
  EXPECT_EQ(lock.plane_is_alpha, 1);
  EXPECT_EQ(lock.depth, 32);
  slot<Unlock>(QV_GFX_UNLOCK_BRUSH)(handle);
  // Brush 5 was not created: the lock answers handle 0, and there is nothing to unlock.
  EXPECT_EQ(slot<Lock>(QV_GFX_LOCK_BRUSH)(5, nullptr, tags, &lock), 0);
}

TEST_F(HostDisplay, ChangingAListenerResizesItsDisplay) {
  using Add = qvDisplayListener *(*)(int32_t, void *, qvDisplayListenerFn, void *, const qvTagItem *);
  using Change = int32_t (*)(qvDisplayListener *, int32_t, int32_t, const qvTagItem *);
  int calls = 0;
  qvDisplayListener *listener = slot<Add>(8)(1, nullptr, note_listener, &calls, nullptr);
  ASSERT_NE(listener, nullptr);
  ASSERT_EQ(rt_init_input_queue(), 0);
  EXPECT_EQ(slot<Change>(QV_GFX_CHANGE_LISTENER)(listener, 320, 200, nullptr), 0);
  EXPECT_EQ(d->x11.width, 320);
  EXPECT_EQ(d->x11.height, 200);
  rt_reset_input_queue();
  disp_remove_listener(listener);
  // Once removed, the listener no longer leads to a display, and the slot answers with the error
  // code instead of resizing.
  EXPECT_EQ(slot<Change>(QV_GFX_CHANGE_LISTENER)(listener, 10, 10, nullptr), ERR_FINDDISPLAY);
}

using BrushArgb = uint32_t *(*)(int32_t, void *, const qvTagItem *);
using FreeArray = void (*)(void *);
using FromPixels = int32_t (*)(int32_t, void **, int32_t, int32_t, const qvTagItem *);
using ObjectBrush = void *(*)(const void *, int32_t *, void **);
using FreeBrush = int32_t (*)(int32_t, void *);

// The brush read back through slot 6: its pixels, size and opaque flag.
struct qvReadBack {
  std::vector<uint32_t> pixels;
  // The -1 defaults can't be mistaken for a real size or for an opaque flag of 0 or 1.
  int32_t width = -1, height = -1, opaque = -1;
};
// The size comes back through the tags, whose values are the addresses of the result's own fields.
// The pixels are copied into the vector so that the host's array can be released before returning.
qvReadBack read_back(BrushArgb argb, FreeArray release, int32_t id, void *handle) {
  qvReadBack r;
  const qvTagItem tags[] = {{QV_BRUSHARGB_WIDTH, reinterpret_cast<uintptr_t>(&r.width)},
                            {QV_BRUSHARGB_HEIGHT, reinterpret_cast<uintptr_t>(&r.height)},
                            {QV_BRUSHARGB_OPAQUE, reinterpret_cast<uintptr_t>(&r.opaque)},
                            {0, 0}};
  uint32_t *values = argb(id, handle, tags);
  // Without an array there is nothing to release, and the empty vector tells the caller that the
  // read failed.
  if (values == nullptr) return r;
  // Width and height are valid only after the slot has run, so the element count is computed here
  // and not earlier.
  r.pixels.assign(values, values + static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
  release(values);
  return r;
}

TEST_F(HostDisplay, BrushesFromPixelsAndBackAsArgb) {
  auto from = slot<FromPixels>(QV_GFX_BRUSH_FROM_PIXELS);
  auto argb = slot<BrushArgb>(QV_GFX_BRUSH_ARGB);
  auto release = slot<FreeArray>(QV_GFX_FREE_ARGB);
  // Rows of 3 pixels in a pitch of 4 words; the alpha bytes make a channel.
  const uint32_t pixels[8] = {0xFF102030u, 0x80405060u, 0x00708090u, 0xDEADBEEFu,
                              0x40A0B0C0u, 0xFFD0E0F0u, 0x01020304u, 0xDEADBEEFu};
  // The pitch tag counts bytes: 4 words of 4 bytes make 16. Each row's fourth word, 0xDEADBEEF, is
  // padding and must not appear in the result.
  const qvTagItem alpha[] = {{QV_BRUSHPIX_PIXELS, reinterpret_cast<uintptr_t>(pixels)},
                             {QV_BRUSHPIX_PITCH, 16},
                             {QV_BRUSHPIX_FLAGS, QV_BRUSHPIX_ALPHA},
                             {0, 0}};
  ASSERT_EQ(from(5, nullptr, 3, 2, alpha), 0);
  qvReadBack r = read_back(argb, release, 5, nullptr);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.opaque, 0);
  EXPECT_EQ(r.pixels,
            (std::vector<uint32_t>{0xFF102030u, 0x80405060u, 0x00708090u, 0x40A0B0C0u, 0xFFD0E0F0u, 0x01020304u}));
  // Without the flag the brush is opaque whatever the top bytes say.
  const qvTagItem plain[] = {{QV_BRUSHPIX_PIXELS, reinterpret_cast<uintptr_t>(pixels)}, {0, 0}};
  // Id 5 is used again, so the new 2x1 brush takes the place of the 3x2 one. Without a flags tag,
  // the alpha 0x80 of the second pixel becomes 0xFF.
  ASSERT_EQ(from(5, nullptr, 2, 1, plain), 0);
  r = read_back(argb, release, 5, nullptr);
  EXPECT_EQ(r.opaque, 1);
  EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0xFF102030u, 0xFF405060u}));

  // Palette pens with a transparent pen come back through the palette.
  uint32_t palette[256] = {};
  palette[1] = 0x112233;
  palette[2] = 0x445566;
  const uint8_t pens[2] = {1, 2};
  const qvTagItem keyed[] = {{QV_BRUSHPIX_PIXELS, reinterpret_cast<uintptr_t>(pens)},
                             {QV_BRUSHPIX_FLAGS, QV_BRUSHPIX_PALETTE | QV_BRUSHPIX_TRANSPARENT},
                             {QV_BRUSHPIX_TRANSPARENT_COLOR, 2},
                             {QV_BRUSHPIX_PALETTE_WORDS, reinterpret_cast<uintptr_t>(palette)},
                             {0, 0}};
  ASSERT_EQ(from(6, nullptr, 2, 1, keyed), 0);
  r = read_back(argb, release, 6, nullptr);
  EXPECT_EQ(r.opaque, 0);
  // Pen 1 is looked up as 0x112233 and gets alpha 0xFF. Pen 2 is the transparent one: it keeps its
  // colour 0x445566 but gets alpha 0.
  EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0xFF112233u, 0x00445566u}));

  // A handle brush: the handle comes back and names the brush.
  void *handle = nullptr;
  // Id 0 together with an address for the handle asks for a brush that is known by its handle
  // only; later calls pass 0 and that handle.
  ASSERT_EQ(from(0, &handle, 2, 1, plain), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(read_back(argb, release, 0, handle).width, 2);
  EXPECT_EQ(slot<FreeBrush>(29)(0, handle), 0);

  const qvTagItem no_palette[] = {{QV_BRUSHPIX_FLAGS, QV_BRUSHPIX_PALETTE}, {0, 0}};
  const qvTagItem no_render[] = {{QV_BRUSHPIX_FLAGS, QV_BRUSHPIX_VECTOR}, {0, 0}};
  // Three pixels of 4 bytes need 12 bytes a row, so a pitch of 8 is refused.
  const qvTagItem short_pitch[] = {
      {QV_BRUSHPIX_PIXELS, reinterpret_cast<uintptr_t>(pixels)}, {QV_BRUSHPIX_PITCH, 8}, {0, 0}};
  EXPECT_EQ(from(7, nullptr, 0, 2, plain), ERR_WRONGUSAGE);
  EXPECT_EQ(from(7, nullptr, 2, 2, no_palette), ERR_WRONGUSAGE);
  EXPECT_EQ(from(7, nullptr, 2, 2, no_render), ERR_WRONGUSAGE);
  EXPECT_EQ(from(7, nullptr, 3, 1, short_pitch), ERR_WRONGUSAGE);
  // The refused calls above must not leave a brush 7 behind.
  EXPECT_EQ(argb(7, nullptr, nullptr), nullptr);
}

// Fills the requested size with the one colour that user points to. The pitch is given in pixels,
// not bytes, and the malloc'd buffer passes to the caller through out_pixels.
int32_t draw_marker(void *user, const double *, int32_t width, int32_t height, uint32_t **out_pixels,
                    int32_t *out_pitch, int32_t *out_alpha) {
  auto *pixels = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(width) * height * 4));
  for (int32_t i = 0; i < width * height; i++) pixels[i] = *static_cast<uint32_t *>(user);
  *out_pixels = pixels;
  *out_pitch = width;
  *out_alpha = 0;
  return 0;
}

TEST_F(HostDisplay, TheBrushOfAPluginObject) {
  // The variable has two roles: its address identifies the plugin object, and its value is the
  // colour that draw_marker paints.
  uint32_t object = 0xFF0000FFu, other = 0;
  const qvTagItem vector[] = {{QV_BRUSHPIX_FLAGS, QV_BRUSHPIX_VECTOR},
                              {QV_BRUSHPIX_RENDER, reinterpret_cast<uintptr_t>(draw_marker)},
                              {QV_BRUSHPIX_USER, reinterpret_cast<uintptr_t>(&object)},
                              {0, 0}};
  ASSERT_EQ(slot<FromPixels>(QV_GFX_BRUSH_FROM_PIXELS)(8, nullptr, 4, 4, vector), 0);
  auto find = slot<ObjectBrush>(QV_GFX_OBJECT_BRUSH);
  int32_t id = -1;
  // Starting from a non-null value proves that the slot itself clears the handle for a brush that
  // has an id.
  void *handle = reinterpret_cast<void *>(1);
  EXPECT_NE(find(&object, &id, &handle), nullptr);
  EXPECT_EQ(id, 8);
  EXPECT_EQ(handle, nullptr);
  // The lookup goes by the object's address, so a second variable finds nothing.
  EXPECT_EQ(find(&other, &id, &handle), nullptr);
  // Scaling re-renders through the plugin's callback.
  ASSERT_EQ(cc.call("ScaleBrush", 8, 8, 6).code, 0);
  qvReadBack r = read_back(slot<BrushArgb>(QV_GFX_BRUSH_ARGB), slot<FreeArray>(QV_GFX_FREE_ARGB), 8, nullptr);
  EXPECT_EQ(r.width, 8);
  ASSERT_FALSE(r.pixels.empty());
  EXPECT_EQ(r.pixels[0], 0xFF0000FFu);
  EXPECT_EQ(slot<FreeBrush>(29)(8, nullptr), 0);
  // Freeing the brush also ends the link from the object to it.
  EXPECT_EQ(find(&object, &id, &handle), nullptr);
}

}  // namespace
