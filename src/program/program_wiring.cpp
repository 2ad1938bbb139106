#include "program/program_wiring.h"

#include <algorithm>
#include <cstdint>

#include "anim/anim.h"
#include "audio/audio_services.h"
#include "audio/channels/music.h"
#include "audio/channels/sound_channel.h"
#include "display/display_services.h"
#include "display/events/event.h"
#include "display/events/event_timers.h"
#include "display/layer_services.h"
#include "display/layers/layer.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic_fill.h"
#include "display/window/async_draw.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_open.h"
#include "display/window/display_route.h"
#include "display/window/requesters.h"
#include "fx/run_transition.h"
#include "gfx/gfx_services.h"
#include "gfx/store/x11_core.h"
#include "host/host_tables.h"
#include "icons/icon_app.h"
#include "libs/anim/anim_api.h"
#include "libs/bgpic/picture_decls.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_api.h"
#include "libs/brush/brush_clipboard.h"
#include "libs/brush/brush_convert.h"
#include "libs/display/display_services.h"
#include "libs/dos/files/dos_linked_tree.h"
#include "libs/dos/files/dos_vfile.h"
#include "libs/dos/process/dos_process.h"
#include "libs/event/lib_event.h"
#include "libs/graphics/clip_regions.h"
#include "libs/layers/layer_effects.h"
#include "libs/layers/lib_layers.h"
#include "libs/palette/lib_palette.h"
#include "libs/palette/palette_op.h"
#include "libs/sprite/lib_sprite.h"
#include "libs/system/library_services.h"
#include "libs/system/system_commands.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_prefs.h"
#include "libs/text/lib_text.h"
#include "libs/vectorgraphics/vector_brush.h"
#include "libs/vectorgraphics/vector_shapes.h"
#include "media/picture_codecs.h"
#include "media/pictures/clipboard_pictures.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_load.h"
#include "net/network/net_events.h"
#include "net/network/net_objects.h"
#include "net/network/net_services.h"
#include "palette/palette.h"
#include "palette/palette_services.h"
#include "palette/palette_settings.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_bitmap.h"
#include "platform/x11/x11_services.h"
#include "plugins/plugin_services.h"
#include "plugins/plugins.h"
#include "runtime/errors/catalog.h"
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"
#include "runtime/options/options_read.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "runtime/startup/startup_services.h"
#include "runtime/text/charset.h"
#include "shapes/pen_image.h"
#include "shapes/shape_layer_record.h"
#include "shapes/shape_render.h"
#include "shapes/shape_services.h"
#include "text/fonts/text_font_list.h"
#include "text/layout/text_state.h"
#include "text/render/text_render.h"
#include "text/text_services.h"
#include "video/video.h"

namespace {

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
// What the audio core reaches above it: the event library's side of custom
// music streams, and the videos whose sound plays on its channels.
void install_audio_services(void) {
  qvAudioServices services = *snd_services();
  services.music_events = {has_fill_handler, fill_request, mark_music_end};
  services.video = {video_sound_stop_all, video_sound_stop_by_ref, video_sound_set_volume};
  snd_install_services(&services);
}

// The palette library's pen commands set the text library's pens; neither
// library links the other.
void set_text_pens(const qvTextPens &pens) {
  qvTextStyle *text = &text_state()->s;
  text->pen = static_cast<int32_t>(pens.pen);
  text->shadowpen = static_cast<int32_t>(pens.shadowpen);
  text->borderpen = static_cast<int32_t>(pens.borderpen);
  text->bulletpen = static_cast<int32_t>(pens.bulletpen);
}

// After a requester or a program run that asks for it, the current display
// forgets the keys and buttons it saw held.
void reset_current_input(void) {
  if (qvDisplay *display = disp_globals().current) disp_reset_input_state(display);
}

// The system library's requester commands mark the current display while
// their requester is open: its keys then switch no modes.
void set_current_requester_active(bool active) {
  if (qvDisplay *display = disp_globals().current) display->x11.requester_open = active ? 1 : 0;
}

// What the runtime reaches above it: the plugin manager (with its walk over
// the file adapters), the icon library's
// application icons, start-up's side of the applet loader, the picture
// anim and sprite libraries' declarations, the text layer's font engine, the display's
// input state and error requester, the system library's GetLastError, and
// the event and dos libraries' external programs and string files, the
// display's scale flags and applet requester, the layers by name, the sound
// library's part of shutdown, the dos library's linked catalogs and the
// event library's payloads; an opener of the initial displays installed
// before (by a program embedding the runtime) stays.
void install_runtime_services(void) {
  qvRuntimeServices services = *rt_services();
  services.plugins = {plugin_scan_all, plugin_activate_all, plugin_require, plugin_free_libraries, plugin_unload_all};
  services.app_icons = {icon_load_applet_icons, icon_build_app_images};
  services.applet = rt_applet_start_hooks();
  // Pictures decoded for several declarations are not kept past the
  // preload.
  services.picture_decls = {bgpic_push_decl_options, gfx_cache_free_all};
  services.anim_decls = {anim_push_decl_options, sprite_push_decl_options};
  if (services.open_displays == rt_default_services()->open_displays) services.open_displays = disp_open_initial;
  services.start_font_engine = text_init_font_engine;
  services.display_input = {set_current_requester_active, reset_current_input};
  services.error_requester = disp_error_requester;
  services.last_error_command = system_cmd_get_last_error;
  services.run_handler_installed = evt_run_handler_installed;
  services.run_events = dos_run_event_hooks();
  services.string_file = dos_string_file_lookup();
  services.scale_flags = disp_scale_flags;
  services.find_layer = layers_find_on_output;
  // A run started without an applet lets the user pick one.
  services.applet_requester = disp_request_applet;
  services.shutdown_audio = {snd_stop_all_playback, snd_free_driver};
  services.catalog_name_finder = dos_find_catalog_name;
  services.catalog_tree_lookup = dos_catalog_tree_lookup;
  services.event_payload_free = evt_free_payload;
  services.file_backends = plugin_file_backends();
  rt_install_services(&services);
}

// The X11 driver's part of the platform's table: the display core's list
// and window services with the display library's main chunk and the event
// library's quit flag; the graphics core's locks and colours with the
// display's refresh after an expose; the sound library's channels and the
// icon library's applet icons; start-up's answers to the requesters; the
// picture codecs' side of the clipboard; the videos that keep their
// rectangles out of the window's drawing.
qvX11Services x11_services_of_program(void) {
  qvX11Services x11 = *os_services()->x11;
  x11.display = disp_driver_layer();
  x11.display.run_script = disp_run_script;
  x11.display.quit_flag = event_quit_flag;
  x11.display.set_quit_flag = event_set_quit_flag;
  x11.graphics = gfx_x11_core();
  x11.graphics.refresh_display = disp_refresh_after_expose;
  x11.neighbours.reap_sound_channels = snd_reap_finished_channels;
  x11.neighbours.sound_loop_info = snd_sound_loop_info;
  x11.neighbours.applet_icon = icon_applet_icon_service();
  x11.neighbours.each_video_rect = video_each_rect;
  x11.requester = {rt_applet_title, rt_program_arguments};
  x11.clipboard = {gfx_clipboard_save_png, gfx_clipboard_load_picture};
  return x11;
}

// platform: the runtime's abort flag, input queue, message texts, text
// mode and conversions, error names, temporary directory and catalog
// reader; the event library's wait, poll and intervals; the display's
// adapter plugin. One install; a program embedding the runtime without the
// libraries keeps the platform's stand-ins for those slots.
void install_platform_services(void) {
  qvPlatformServices services = *os_services();
  services.abort_requested = rt_platform_abort_requested;
  services.event_wait = event_platform_wait;
  services.event_poll = evt_poll;
  services.adapter_active = disp_has_adapter;
  services.adapter_wake = disp_adapter_wake;
  services.add_interval = evt_platform_add_interval;
  services.clear_interval = evt_platform_clear_interval;
  services.post_event = rt_post_event;
  services.message = rt_get_message;
  services.text_mode = rt_text_mode;
  services.latin1_to_utf8 = rt_latin1_to_utf8_dup;
  services.utf8_to_latin1 = rt_utf8_to_latin1_dup;
  services.set_error_name = rt_set_error_name;
  services.temp_dir = rt_platform_temp_dir;
  services.open_catalog = rt_platform_catalog_open;
  services.catalog_string = rt_platform_catalog_string;
  services.close_catalog = rt_platform_catalog_close;
  const qvX11Services x11 = x11_services_of_program();
  services.x11 = &x11;
  os_install_services(&services);
}

// The placement memory of displays is kept in the system library's
// preferences file.
int32_t load_prefs(qvVmState *L) { return sys_load_prefs_file(L, 0, nullptr); }
int32_t save_prefs(qvVmState *L, int idx) { return sys_save_prefs_file(L, idx, nullptr); }

// The layers: what they reach above the display core, the graphics
// library's clip regions (the "clipregion" key), the layers library's
// effect images, the palette library's layer palette operations and the
// shapes core's outline of the image kinds. Installed with the display's
// table.
int32_t clip_for_layer(qvObjectRef ref, qvClipRegion **out) { return graphics_find_clip_region(ref, out, 0); }
qvLayerServices layer_services_of_program(void) {
  qvLayerServices layers;
  layers.find_clip_region = clip_for_layer;
  layers.free_detached_clip_regions = graphics_free_detached_clip_regions;
  layers.prepare_filtered = layer_make_filtered;
  layers.make_shadow_mask = layer_make_shadow_mask;
  layers.make_border = layer_make_border;
  layers.palette_op = pal_layer_palette_op;
  layers.image_outline = draw_image_layer_outline;
  layers.stop_video = video_stop_layer;
  layers.anim_frame_count = anim_layer_frame_count;
  layers.insert_video_frame = video_insert_frame_layer;
  return layers;
}

// The display layer: the system library's preferences file, the brush
// library's part of opening displays and of selecting, the palette
// library's palettes and drawing settings, the layers library's layers,
// the fill pictures' renderer, the pump's sound and network sources, and
// the anim frames deferred until the first display opens, and the display
// adapter's bitmap flags as the platform resolves them.
// The videos' part of presenting, rebuilding, closing and resizing; the
// refresh leaves the window to a running picture transition.
void install_display_services(void) {
  qvDisplayServices services = *disp_services();
  services.load_prefs = load_prefs;
  services.save_prefs = save_prefs;
  services.brushes = {brush_save_display_video, brush_free_display_video, brush_reload_display_video,
                      brush_restore_all};
  services.fetch_palette = pal_fetch;
  services.draw_palette = palette_draw_hooks;
  services.add_layer = bgpic_add_layer;
  services.select_target = brush_select_target;
  services.build_vector = bgpic_build_from_fill;
  services.button_layers = layers_button_ops;
  services.event_sources = event_sources;
  services.layers = layer_services_of_program();
  services.media.transition_running = fx_bgpic_transition_active;
  services.media.overlay_mask = video_overlay_mask;
  services.media.refresh_videos = video_refresh_display;
  services.media.suspend_videos = video_suspend_display;
  services.media.resume_videos = video_resume_display;
  services.media.stop_videos = video_stop_all;
  services.media.videos_changed = video_display_changed;
  services.media.videos_busy = video_display_busy;
  services.media.video_covers = video_hit_test;
  services.materialize_anims = anim_materialize_frames;
  services.adapter_bitmap_flags = os_resolve_bitmap_flags;
  disp_install_services(&services);
}

}  // namespace

void qv_install_program_wiring(void) {
  install_platform_services();
  install_runtime_services();
  // plugins: the host hands out its tables and binds the FreeType, zlib
  // and libjpeg ones before each plugin starts.
  plugin_host_install();
  // A picture source from the built-in readers is freed by them.
  qvPluginServices plugin = *plugin_services();
  plugin.free_builtin_picture = gfx_free_builtin_picture;
  plugin_install_services(&plugin);
  // The graphics core's geometry reads the output picture's size and
  // layers, its blits the drawing target and a display's window handle.
  const qvGfxServices gfx = {bgpic_target_view, disp_output_view, disp_adapter_handle, layer_count_output};
  gfx_install_services(&gfx);
  install_display_services();
  media_install_codecs();
  // Closing a network object purges its queued events; the pump's network
  // step asks the network library's sockets.
  qvNetServices net = *net_services();
  net.purge_events = evt_purge_queue;
  net.polls = net_socket_polls;
  net_install_services(&net);
  install_audio_services();
  qvPaletteServices palette = *pal_services();
  palette.set_text_pens = set_text_pens;
  pal_install_services(&palette);
  qvTextServices text = *text_services();
  text.make_pen_image = draw_make_pen_list_image;
  // Vector text finds its fonts in the text library's list.
  text.font_list = *text_vector_font_list();
  text_install_services(&text);
  // The shape renderer: the vector-graphics library's engine and paths, and
  // the system library's switch to line-based shapes.
  const qvShapeServices shapes = {vec_engine_draw_shape, vec_path_shape_hook, sys_line_based_shapes};
  shape_install_services(&shapes);
  // The command libraries: the calls of a library to one it does not link.
  qvLibraryServices libraries = *lib_services();
  libraries.desktop.brush_insert = brush_from_clipboard;
  libraries.desktop.brush_image = brush_clipboard_image;
  libraries.delay = disp_delay;
  libraries.layer_data = layers_object_data;
  libraries.collect_layer_sources = layers_collect_sources;
  libraries.brush_palette_op = pal_brush_palette_op;
  libraries.path_brush = vec_path_brush;
  libraries.brush_pictures = *brush_bgpic_converters();
  libraries.drawing_pens = pal_drawing_pens;
  lib_install_services(&libraries);
}
