// The active display adapter plugin seen as the display operation set: its
// feature, format and operation words, its bitmap entry points called with
// the record's calling kind in mind, and the four adapter-bitmap operations
// (video bitmap allocation, ARGB upload, read-back, flag reduction).
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/os/os_system.h"
#include "plugins/plugins.h"

struct qvBitmap;
struct qvDisplay;

// The one active-adapter pointer, NULL while the built-in driver serves
// everything; the plugin manager clears it when plugins are unloaded.
qvPluginBase *gfx_adapter(void);
void disp_set_adapter(qvPluginBase *record);

// The adapter's words; 0 (format 10) without an adapter.
uint32_t gfx_adapter_flags(void);
uint32_t gfx_adapter_operations(void);
uint32_t gfx_adapter_bitmap_features(void);
int gfx_adapter_format(void);
// An adapter is active and has every bit of the feature flags.
bool gfx_adapter_has(uint32_t feature);

template <class T>
intptr_t to_adapter_word(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<intptr_t>(value);
  else
    return static_cast<intptr_t>(value);
}

// Calls an entry point of the active adapter through its type Fn. An
// adapter of the foreign calling kind goes through the platform's
// foreign-call stub (which answers 0); a missing adapter or entry point
// answers 0 too.
template <class Fn, class... A>
intptr_t gfx_adapter_invoke(int word, A... args) {
  const qvPluginBase *adapter = gfx_adapter();
  if (adapter == nullptr || adapter->w[word] == 0) return 0;
  void *entry = reinterpret_cast<void *>(adapter->w[word]);
  if (plugin_is_foreign(adapter)) {
    return os_call_foreign_plugin_fn(entry, static_cast<int>(sizeof...(A)), to_adapter_word(args)...);
  }
  Fn function = reinterpret_cast<Fn>(entry);
  if constexpr (std::is_void_v<decltype(function(args...))>) {
    function(args...);
    return 0;
  } else {
    return to_adapter_word(function(args...));
  }
}

// What a video bitmap allocation is asked to make.
struct qvVideoBitmapRequest {
  void *source;  // a qvBitmap, or ARGB pixel data when data_ready is set
  qvBitmap *mask;
  qvBitmap *alpha;
  int32_t data_ready;
  intptr_t values[3];       // tags 2, 3, 4 for the adapter
  const double *transform;  // {sx, rx, ry, sy}
  int32_t transform_flag;
  int32_t values_flag;
  qvDisplay *display;
};

// AllocVideoBitMap with the request's tag list; NULL when the adapter or
// the temporary ARGB array fails. Flags bit 0x1 marks the bitmap prepared.
void *plugin_adapter_alloc_bitmap(int width, int height, uint32_t flags, int32_t *out_prepared,
                                  const qvVideoBitmapRequest *request);
// An ARGB picture made into a video bitmap of the adapter, with alpha from
// the alpha bitmap in *alpha_place (merged and freed) or the colour key: 0,
// ERR_MEM, ERR_LOCKBMAP or ERR_BITMAP (0 with *out_fell_back set when the
// adapter refused and allows a software fall-back).
int plugin_adapter_upload_pixels(const uint32_t *pixels, int32_t key, int width, int height, int pitch, uint32_t flags,
                                 qvDisplay *display, qvBitmap **out_bitmap, qvBitmap **alpha_place,
                                 int32_t *out_fell_back);
// A video bitmap read back into a software bitmap of the target's format,
// and its alpha into a new alpha channel when the adapter reports one: 0,
// ERR_LOCKBMAP, ERR_READVIDEOPIXELS, ERR_WRONGUSAGE or ERR_ALLOCALPHA.
int plugin_adapter_read_pixels(qvBitmap *video, qvBitmap *target, int width, int height, qvBitmap **out_alpha);
// The bitmap flags the adapter grants of those asked for; 0 without one.
int plugin_adapter_bitmap_flags(int flags);
void plugin_adapter_free_pixels(void *pixels);
