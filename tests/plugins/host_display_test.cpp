// Graphics slots on displays and brushes, with display 1 (not opened) and
// the brush library in a VM.
#include "display/display_route.h"
#include "libs/brush/brush_fixture.h"
#include "plugins/host/host_tables.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "quorvanta/plugin.h"

namespace {

class HostDisplay : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    plugin_host_install();
  }
  template <class F>
  static F slot(int index) {
    return reinterpret_cast<F>(const_cast<void *>(
        static_cast<const void *const *>(plugin_host_root()->tables[QV_HOST_TABLE_GRAPHICS])[index]));
  }
};

void note_listener(qvDisplayListener *, int32_t, const void *, void *user) { ++*static_cast<int *>(user); }

TEST_F(HostDisplay, FindsDisplaysAndAttachesListeners) {
  using Find = void *(*)(int32_t, void *);
  EXPECT_NE(slot<Find>(QV_GFX_FIND_DISPLAY)(1, nullptr), nullptr);
  EXPECT_EQ(slot<Find>(QV_GFX_FIND_DISPLAY)(2, nullptr), nullptr);

  using Add = qvDisplayListener *(*)(int32_t, void *, qvDisplayListenerFn, void *, const qvTagItem *);
  using Remove = void (*)(qvDisplayListener *);
  int calls = 0;
  qvDisplayListener *listener = slot<Add>(8)(1, nullptr, note_listener, &calls, nullptr);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(disp_listener_display(listener), d);
  EXPECT_EQ(slot<Add>(8)(9, nullptr, note_listener, &calls, nullptr), nullptr);
  slot<Remove>(9)(listener);
  using Refresh = int32_t (*)(int32_t);
  EXPECT_EQ(slot<Refresh>(19)(9), ERR_FINDDISPLAY);
}

TEST_F(HostDisplay, LocksABrushForDirectAccess) {
  ASSERT_EQ(cc.call("CreateBrush", 4, 8, 6, 0x123456, qvCallTable{{"alphachannel", 1}}).code, 0);
  using Lock = intptr_t (*)(int32_t, void *, const qvTagItem *, qvPluginBrushLock *);
  using Unlock = void (*)(intptr_t);
  const qvTagItem tags[] = {{1, 1}, {3, 1}, {0, 0}};
  qvPluginBrushLock lock;
  intptr_t handle = slot<Lock>(QV_GFX_LOCK_BRUSH)(4, nullptr, tags, &lock);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(lock.bytes_per_pixel, 4);
  EXPECT_GE(lock.pitch, 8);
  EXPECT_EQ(static_cast<uint32_t *>(lock.pixels)[0] & 0xFFFFFFu, 0x123456u);
  EXPECT_NE(lock.plane, nullptr);
  EXPECT_EQ(lock.plane_is_alpha, 1);
  EXPECT_EQ(lock.depth, 32);
  slot<Unlock>(QV_GFX_UNLOCK_BRUSH)(handle);
  EXPECT_EQ(slot<Lock>(QV_GFX_LOCK_BRUSH)(5, nullptr, tags, &lock), 0);
}

}  // namespace
