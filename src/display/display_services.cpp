#include "display/display_services.h"

#include <cstring>

#include "display/pictures/bgpic_scale.h"
#include "display/window/bgpic_select.h"
#include "display/window/display_refresh.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/gfx_state.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"

namespace {

int32_t no_prefs_to_load(qvVmState *) { return ERR_READFILE; }
int32_t no_prefs_to_save(qvVmState *, int) { return ERR_WRITEFILE; }

int32_t keep_no_video(qvDisplay *) { return 0; }
void free_no_video(qvDisplay *) {}
int32_t restore_no_brushes(qvVmState *, bool, int32_t) { return 0; }

qvBitmap *no_overlay(qvBGPic *, qvDisplay *) { return nullptr; }
int32_t no_videos(qvDisplay *) { return 0; }
bool no_transition(void) { return false; }
void no_videos_here(qvDisplay *) {}
void stop_no_videos(qvVmState *, qvDisplay *) {}
int32_t no_videos_changed(qvVmState *, qvDisplay *, uint32_t, bool) { return 0; }
bool no_videos_attached(const qvDisplay *, bool, bool) { return false; }
bool no_video_covers(const qvDisplay *, int32_t, int32_t) { return false; }

// The colours are cleared before the failure is reported, so the caller's array needs room for 256
// entries even then. A handle decides the error: with one the result is ERR_FINDARRAY and no
// argument is recorded, while a plain id 7 gives ERR_FINDPALETTE with 7 as the error's argument.
int32_t no_palettes(qvObjectRef ref, uint32_t *colors, int32_t, bool, qvPaletteFetch *) {
  std::memset(colors, 0, 256 * sizeof(uint32_t));
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDPALETTE;
}

int32_t remap_mode(void) { return PALETTEMODE_REMAP; }
int32_t pen_zero(void) { return 0; }
int32_t core_dither(void) { return gfx_state().dither_mode; }
bool never_direct(int32_t, const uint32_t *, const uint32_t *, int32_t) { return false; }
// Hands back one of its two arguments, not a copy, so the result lives only as long as the
// caller's palette.
const uint32_t *own_or_target(int32_t mode, const uint32_t *palette, const uint32_t *target) {
  return mode == PALETTEMODE_REMAP ? palette : target;
}

// Answers success without inserting, so the caller cannot tell from the result that no layer was
// made.
int32_t no_layer(qvVmState *, qvBGPic *, const qvLayerInsert &) { return 0; }

// The out pointer is left unwritten; callers may read it only after a 0.
int32_t no_layer_named(qvVmState *, qvBGPic *, int, void **) { return ERR_LAYERRANGE; }
void *no_layer_below(qvBGPic *, int) { return nullptr; }
// No layer exists to ask this; a caller that does anyway reads no button
// and its write is dropped at the next call.
qvBGPicButton **scratch_button_link(void *) {
  static qvBGPicButton *scratch = nullptr;
  scratch = nullptr;
  return &scratch;
}
bool layer_not_hidden(void *) { return false; }
bool layer_never_hit(void *, int32_t, int32_t, bool) { return false; }
int32_t layer_not_there(qvBGPic *, void *) { return -1; }
const char *layer_no_name(void *) { return ""; }

int32_t no_starving_music(qvObjectRef *, int32_t *) { return 0; }
int32_t no_network(uint32_t, qvNetEventSink) { return 0; }
void no_music_end(qvObjectRef) {}
void no_filling(int) {}
int32_t no_deferred_anims(void) { return 0; }
int no_adapter_flags(int) { return 0; }

// The entries are matched to the members by position, nested tables included. Neighbours such as
// suspend_videos and resume_videos share a signature, so swapping two entries there would still
// compile.
constexpr qvDisplayServices kDefaults = {
    no_prefs_to_load,
    no_prefs_to_save,
    {keep_no_video, free_no_video, keep_no_video, restore_no_brushes},
    {no_overlay, no_videos, no_transition, no_videos_here, no_videos_here, stop_no_videos, no_videos_changed,
     no_videos_attached, no_video_covers},
    no_palettes,
    {remap_mode, pen_zero, core_dither, never_direct, own_or_target},
    layer_compose_rect,
    no_layer,
    bgpic_select_picture,
    bgpic_scale_base,
    {no_layer_named, no_layer_below, scratch_button_link, layer_not_hidden, layer_never_hit, layer_not_there,
     layer_no_name},
    {no_starving_music, no_network, no_music_end, no_filling},
    {},
    no_deferred_anims,
    no_adapter_flags,
};

// Starts as the defaults, so the core can call through the table before anything is installed.
qvDisplayServices g_services = kDefaults;

// Reads the variable named services of the function it is used in; slot may be a nested member
// such as brushes.save_video. A slot without its own line below keeps its default even when the
// caller supplies a function.
#define QV_TAKE(slot) g_services.slot = services->slot != nullptr ? services->slot : kDefaults.slot

}  // namespace

// Slots of an earlier installation do not survive, as each call starts from the defaults. The
// argument must be a separate copy and not the pointer from disp_services, because the first
// assignment overwrites that table before it is read.
void disp_install_services(const qvDisplayServices *services) {
  g_services = kDefaults;
  if (services == nullptr) return;
  QV_TAKE(load_prefs);
  QV_TAKE(save_prefs);
  QV_TAKE(brushes.save_video);
  QV_TAKE(brushes.free_video);
  QV_TAKE(brushes.reload_video);
  QV_TAKE(brushes.restore_all);
  QV_TAKE(media.overlay_mask);
  QV_TAKE(media.refresh_videos);
  QV_TAKE(media.transition_running);
  QV_TAKE(media.suspend_videos);
  QV_TAKE(media.resume_videos);
  QV_TAKE(media.stop_videos);
  QV_TAKE(media.videos_changed);
  QV_TAKE(media.videos_busy);
  QV_TAKE(media.video_covers);
  QV_TAKE(fetch_palette);
  QV_TAKE(draw_palette.palette_mode);
  QV_TAKE(draw_palette.pen);
  QV_TAKE(draw_palette.dither_mode);
  QV_TAKE(draw_palette.pixels_copy_direct);
  QV_TAKE(draw_palette.target_palette);
  QV_TAKE(compose_rect);
  QV_TAKE(add_layer);
  QV_TAKE(select_target);
  QV_TAKE(build_vector);
  QV_TAKE(materialize_anims);
  QV_TAKE(adapter_bitmap_flags);
  QV_TAKE(button_layers.layer_of_arg);
  QV_TAKE(button_layers.layer_from_top);
  QV_TAKE(button_layers.button_of);
  QV_TAKE(button_layers.hidden);
  QV_TAKE(button_layers.hit);
  QV_TAKE(button_layers.index_of);
  QV_TAKE(button_layers.name_of);
  QV_TAKE(event_sources.find_starving_music);
  QV_TAKE(event_sources.poll_network);
  QV_TAKE(event_sources.set_music_end_pending);
  QV_TAKE(event_sources.set_music_filling);
  // The layers' table is merged as a whole by its own helper, which knows its defaults.
  g_services.layers = layer_services_or_defaults(services->layers);
}

// Points at the live table, so later installations show through it; whoever wants to restore the
// present state must copy the struct.
const qvDisplayServices *disp_services(void) { return &g_services; }

const qvDisplayServices *disp_default_services(void) { return &kDefaults; }

void disp_services_reset(void) { g_services = kDefaults; }
