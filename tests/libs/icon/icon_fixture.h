// The brush test VM with the icon library registered, quiet, with the
// picture codecs; icons are read back through their records.
#pragma once

#include <string>

#include "../../libs/brush/brush_fixture.h"
#include "icons/icon.h"
#include "icons/icon_app.h"
#include "libs/icon/lib_icon.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_load.h"
#include "media/pictures/picture_save.h"
#include "runtime/console.h"

class IconTest : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    rt_console_set_quiet(1);
    ASSERT_EQ(libs.add(cc, {"icon"}), 0);
  }
  void TearDown() override {
    libs.free_all();
    gfx_cache_free_all();
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
    rt_console_reset();
    qvBrushTestOf<>::TearDown();
  }
  static qvIcon *icon(int32_t id) {
    qvIcon *i = nullptr;
    icon_get(qvObjectRef{id, nullptr}, &i);
    return i;
  }
  // An entry table naming a brush.
  static qvCallTable brush_entry(int32_t brush, bool standard = false) {
    return qvCallTable{{"image", brush}, {"standard", standard}};
  }
  static qvCallTable list(std::initializer_list<qvCallValue> entries) {
    qvCallTable t;
    int key = 0;
    for (const qvCallValue &v : entries) t.entries.push_back({key++, v});
    return t;
  }
};
