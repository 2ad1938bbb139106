#include "program/program_wiring.h"

#include <algorithm>
#include <cstdint>

#include "audio/channels/music.h"
#include "audio/channels/sound_channel.h"
#include "display/display_services.h"
#include "display/events/event.h"
#include "display/layers/layer_style.h"
#include "display/window/display_open.h"
#include "display/window/requesters.h"
#include "host/host_tables.h"
#include "icons/icon_app.h"
#include "libs/graphics/clip_regions.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_prefs.h"
#include "libs/text/lib_text.h"
#include "libs/text/text_input.h"
#include "media/picture_codecs.h"
#include "net/network/net_events.h"
#include "net/network/net_objects.h"
#include "palette/palette_settings.h"
#include "plugins/plugins.h"
#include "runtime/options/options_read.h"
#include "runtime/startup/startup.h"
#include "shapes/cursor_box.h"
#include "shapes/pen_image.h"
#include "shapes/shape_render.h"
#include "text/layout/text_state.h"
#include "text/render/text_render.h"

namespace {

// Closing a network object purges its queued events.
const qvNetEventHooks net_event_hooks = {evt_purge_queue};

const qvShutdownAudio shutdown_audio = {snd_stop_all_playback, snd_free_driver};

// The sound and network libraries and the event library meet here, since
// none of them links another: the pump asks the sound library for starving
// streams and walks the network objects, and the sound library asks for
// "FillMusicBuffer" handlers and requests.
int32_t clamp_to_int32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int32_t starving_music(qvObjectRef *out_music, int32_t *out_total) {
  int64_t missing = 0, total = 0;
  if (snd_find_starving_music(out_music, &missing, &total) == 0) return 0;
  *out_total = clamp_to_int32(total);
  return clamp_to_int32(missing);
}

int has_fill_handler(qvVmState *) { return evt_globals().global_handlers[EVT_GSLOT_FILLMUSIC].handler != -1 ? 1 : 0; }

int32_t fill_request(qvVmState *L, qvObjectRef music, int64_t frames, int64_t total, int at_once) {
  return evt_post_fill_music_buffer(L, at_once == 0, music, clamp_to_int32(frames), clamp_to_int32(total));
}

void mark_music_end(qvVmState *, qvObjectRef music) { evt_mark_music_end(music); }

// The pump's network step walks the network library's objects.
const qvEventSources event_sources = {starving_music, net_poll_network, snd_set_music_end_pending,
                                      snd_set_in_music_callback};
const qvMusicEventHooks music_event_hooks = {has_fill_handler, fill_request, mark_music_end};

// The palette library's pen commands set the text library's pens; neither
// library links the other.
void set_text_pens(const qvTextPens &pens) {
  qvTextStyle *text = &text_state()->s;
  text->pen = static_cast<int32_t>(pens.pen);
  text->shadowpen = static_cast<int32_t>(pens.shadowpen);
  text->borderpen = static_cast<int32_t>(pens.borderpen);
  text->bulletpen = static_cast<int32_t>(pens.bulletpen);
}

// The layers' "clipregion" key finds the graphics library's regions.
int32_t clip_for_layer(qvObjectRef ref, qvClipRegion **out) { return graphics_find_clip_region(ref, out, 0); }

// The line input's cursor is a box of the draw library, which the text
// library does not link.
const qvTextInputCalls text_input_calls_of_program = {draw_cursor_box, nullptr, nullptr};

const qvPluginManagerOps plugin_manager = {
    plugin_scan_all, plugin_activate_all, plugin_require, plugin_free_libraries, plugin_unload_all,
};

// The application icons are read at start-up by the icon library, which
// the runtime does not link.
const qvAppIconOps app_icon_ops = {icon_load_applet_icons, icon_build_app_images};

// The placement memory of displays is kept in the system library's
// preferences file.
int32_t load_prefs(qvVmState *L) { return sys_load_prefs_file(L, 0, nullptr); }
int32_t save_prefs(qvVmState *L, int idx) { return sys_save_prefs_file(L, idx, nullptr); }
const qvDisplayServices display_services = {load_prefs, save_prefs};

}  // namespace

void qv_install_program_wiring(void) {
  rt_set_plugin_manager(&plugin_manager);
  rt_set_app_icon_ops(&app_icon_ops);
  plugin_host_install();
  rt_set_font_engine_starter(text_init_font_engine);
  disp_install_services(&display_services);
  draw_set_line_based_query(sys_line_based_shapes);
  media_install_codecs();
  rt_set_shutdown_audio(&shutdown_audio);
  net_set_event_hooks(&net_event_hooks);
  evt_set_sources(&event_sources);
  snd_set_music_event_hooks(&music_event_hooks);
  pal_set_text_pen_setter(set_text_pens);
  text_set_pen_image_maker(draw_make_pen_list_image);
  layer_set_clip_lookup(clip_for_layer);
  text_input_set_calls(&text_input_calls_of_program);
  // Started without an applet: the user picks one.
  rt_set_applet_requester(disp_request_applet);
  // The declared displays open as windows after the preload; an opener
  // installed before (by a program embedding the runtime) stays.
  if (rt_display_opener() == nullptr) rt_set_display_opener(disp_open_initial);
}
