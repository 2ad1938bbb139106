// A recording display satellite and a fake display adapter for the display
// and layer tests: both keep every call they get, in order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/window/display_route.h"
#include "quorvanta/plugin.h"
#include "runtime/applet/preload.h"

// One notification of a satellite: its kind and its data words (kind 0
// keeps the block's words and the rectangle's pixels when they are RGB).
struct qvSatelliteCall {
  int32_t kind;
  std::vector<intptr_t> words;
  std::vector<uint32_t> pixels;
  uintptr_t overlay = 0;  // kind 0: the video overlay mask and its pitch
  int32_t overlay_pitch = 0;
};

struct qvRecordingSatellite {
  std::vector<qvSatelliteCall> calls;
  qvDisplayListener *listener = nullptr;
  bool detach_on_call = false;  // removes itself from inside its callback

  static void callback(qvDisplayListener *l, int32_t kind, const void *data, void *user) {
    auto *self = static_cast<qvRecordingSatellite *>(user);
    qvSatelliteCall call{kind, {}, {}};
    const int count = kind == DISP_NOTIFY_FILL || kind == DISP_NOTIFY_LINE ? 5
                      : kind == DISP_NOTIFY_PIXEL                          ? 3
                      : kind == DISP_NOTIFY_MOVE_POINTER                   ? 2
                      : kind == DISP_NOTIFY_SET_POINTER                    ? 2
                      : kind == DISP_NOTIFY_SHOW_POINTER                   ? 1
                                                                           : 0;
    const auto *words = static_cast<const int32_t *>(data);
    for (int i = 0; i < count; ++i) call.words.push_back(words[i]);
    if (kind == DISP_NOTIFY_PRESENT) record_present(*static_cast<const qvSatellitePresent *>(data), &call);
    self->calls.push_back(call);
    if (self->detach_on_call) {
      disp_remove_listener(l);
      self->listener = nullptr;
    }
  }

  // Kind 0: {kind, width, height, src x, src y, dst x, dst y, update
  // width, update height} and the rectangle's pixels when they are RGB of
  // 32 bits or palette pixels (pens).
  static void record_present(const qvSatellitePresent &b, qvSatelliteCall *call) {
    call->words = {b.kind, b.width, b.height, b.src_x, b.src_y, b.dst_x, b.dst_y, b.update_width, b.update_height};
    call->overlay = b.overlay_mask;
    call->overlay_pitch = b.overlay_pitch;
    if ((b.kind != 1 && b.kind != 4) || b.pixels == 0) return;
    for (int y = 0; y < b.update_height; ++y)
      for (int x = 0; x < b.update_width; ++x) {
        const size_t at = static_cast<size_t>(b.src_y + y) * b.pitch + b.src_x + x;
        call->pixels.push_back(b.kind == 1 ? reinterpret_cast<const uint32_t *>(b.pixels)[at]
                                           : reinterpret_cast<const uint8_t *>(b.pixels)[at]);
      }
  }

  // Attaches to the display; false when the display refuses.
  bool attach(qvDisplay *display, const qvTagItem *tags = nullptr) {
    listener = disp_add_listener(display, &callback, this, tags, 0);
    return listener != nullptr;
  }
  int count(int32_t kind) const {
    int n = 0;
    for (const qvSatelliteCall &c : calls) n += c.kind == kind ? 1 : 0;
    return n;
  }
};

// A display adapter plugin record whose entry points record their calls.
struct qvFakeAdapterCall {
  int word;  // QVPW_ of the entry point
  std::vector<intptr_t> args;
  qvBltBitMapBlock block{};
  std::vector<double> transform{};  // BltBitMap: the six doubles of the transform block
};

struct qvFakeDisplayAdapter {
  qvPluginBase record{};

  static std::vector<qvFakeAdapterCall> &calls() {
    static std::vector<qvFakeAdapterCall> list;
    return list;
  }
  static intptr_t rect_fill(void *, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c, uint32_t, intptr_t) {
    calls().push_back({QVPW_RectFill, {x, y, w, h, static_cast<intptr_t>(c)}, {}});
    return 0;
  }
  static intptr_t write_pixel(void *, int32_t x, int32_t y, uint32_t c, uint32_t, intptr_t) {
    calls().push_back({QVPW_WritePixel, {x, y, static_cast<intptr_t>(c)}, {}});
    return 0;
  }
  static intptr_t line(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c, uint32_t, intptr_t) {
    calls().push_back({QVPW_Line, {x1, y1, x2, y2, static_cast<intptr_t>(c)}, {}});
    return 0;
  }
  static intptr_t blt(void *src, void *, qvBltBitMapBlock *block, uint32_t mode, intptr_t) {
    std::vector<double> transform;
    if (block->transform != nullptr) transform.assign(block->transform, block->transform + 6);
    calls().push_back(
        {QVPW_BltBitMap, {reinterpret_cast<intptr_t>(src), static_cast<intptr_t>(mode)}, *block, transform});
    return 0;
  }
  static intptr_t sleep(qvVmState *, uint32_t ms) {
    calls().push_back({QVPW_Sleep, {static_cast<intptr_t>(ms)}, {}});
    return 0;
  }
  static intptr_t wake(intptr_t value) {
    calls().push_back({QVPW_ForceEventLoopIteration, {value}, {}});
    return 0;
  }
  static intptr_t mouse_pos(void *, int32_t *x, int32_t *y) {
    *x = -7;
    *y = -9;
    calls().push_back({QVPW_GetMousePos, {}, {}});
    return 0;
  }

  static intptr_t set_palette(void *handle, const uint32_t *colors, intptr_t zero, const void *pic) {
    calls().push_back({QVPW_SetPalette,
                       {reinterpret_cast<intptr_t>(handle), reinterpret_cast<intptr_t>(colors), zero,
                        reinterpret_cast<intptr_t>(pic)},
                       {}});
    return 0;
  }

  explicit qvFakeDisplayAdapter(uint32_t features = 0, intptr_t abi = 0) {
    calls().clear();
    record.w[QVPW_CAPABILITIES] = PLUGINCAPS_DISPLAYADAPTER;
    record.w[QVPW_DISPLAY_ADAPTER_FLAGS] = features;
    record.w[QVPW_ABI] = static_cast<uintptr_t>(abi);
    record.w[QVPW_RectFill] = reinterpret_cast<uintptr_t>(&rect_fill);
    record.w[QVPW_WritePixel] = reinterpret_cast<uintptr_t>(&write_pixel);
    record.w[QVPW_Line] = reinterpret_cast<uintptr_t>(&line);
    record.w[QVPW_BltBitMap] = reinterpret_cast<uintptr_t>(&blt);
    record.w[QVPW_Sleep] = reinterpret_cast<uintptr_t>(&sleep);
    record.w[QVPW_ForceEventLoopIteration] = reinterpret_cast<uintptr_t>(&wake);
    record.w[QVPW_GetMousePos] = reinterpret_cast<uintptr_t>(&mouse_pos);
    record.w[QVPW_SetPalette] = reinterpret_cast<uintptr_t>(&set_palette);
  }
  // Registers the record inside the plugin start-up window: 0 or the
  // registration's error.
  int32_t register_with(uint32_t features) {
    rt_set_plugin_startup_open(true);
    const int32_t rc = disp_set_adapter(&record, features, nullptr);
    rt_set_plugin_startup_open(false);
    return rc;
  }
  static int count(int word) {
    int n = 0;
    for (const qvFakeAdapterCall &c : calls()) n += c.word == word ? 1 : 0;
    return n;
  }
};
