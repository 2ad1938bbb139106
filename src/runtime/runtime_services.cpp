// The runtime's services table and the defaults that stand in for the
// layers above it.
#include "runtime/runtime_services.h"

#include <atomic>

#include "platform/os/os_thread.h"
#include "platform/requester/requester.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/charset.h"

namespace {

// rt_load_plugins passes no counter and rt_count_plugins passes one, so both cases are handled; a
// count of 0 makes run_steps use a progress step of 20.0.
int32_t scan_nothing(const char *, const char *, int32_t *counter) {
  if (counter != nullptr) *counter = 0;
  return 0;
}
int32_t activate_nothing(qvVmState *) { return 0; }
// The name is recorded before the code is returned so that the error text can mention it. The
// flags output stays untouched, and rt_require_plugin returns on the error before reading it.
int32_t plugin_not_found(qvVmState *, const char *name, int32_t, int32_t, int, int, int, intptr_t, int32_t *) {
  rt_set_error_name(name);
  return ERR_FINDPLUGIN;
}
void free_no_libraries(qvVmState *) {}
void unload_nothing(void) {}

int32_t no_applet_icons(qvApplet *, const qvConfig *) { return 0; }
int32_t no_app_images(int32_t) { return 0; }

int32_t keep_constant(qvVmState *, const qvAppletConstant *) { return 0; }
int32_t keep_labels(qvVmState *, const qvAppletLabel *) { return 0; }
void text_mode_to_latin1(qvVmState *, qvConfig *, qvApplet *) { rt_set_text_mode(RT_ENCODING_LATIN1); }
void no_script_name(qvVmState *, const char *, int32_t) {}
int32_t no_progress(int32_t) { return 0; }

void no_picture_options(qvVmState *, const qvResourceDecl *) {}
void no_preload_end(void) {}
void no_anim_options(qvVmState *, const qvResourceDecl *) {}
void no_sprite_options(qvVmState *, const qvResourceDecl *) {}

int32_t open_no_displays(qvVmState *) { return 0; }
int32_t no_font_engine(void) { return 0; }

void no_requester_flag(bool) {}
void no_input_to_reset(void) {}

const qvDisplayScaleFlags *no_scale_flags(const qvDisplay *) { return nullptr; }
int32_t no_layer(qvVmState *, const char *) { return 0; }

// The request starts zeroed apart from the fields set here. A request that fails yields 0, which
// the caller cannot tell from a result of 0.
int platform_requester(qvVmState *L, const char *title, const char *text, const char *buttons, int32_t icon) {
  qvSystemRequest request{};
  request.buttons = buttons;
  request.icon = icon;
  if (x11_system_request(L, nullptr, title, text, &request) != 0) return 0;
  return request.result;
}

int32_t no_command(qvVmState *) { return 0; }

bool no_run_handler(int) { return false; }
void hold_nothing(qvOsProcess *) {}
void release_nothing(qvVmState *, qvOsProcess *, int) {}
bool accepts_all(const qvOsProcess *) { return true; }
void no_fields(qvVmState *, const qvOsProcess *, int) {}

qvVirtualStringFile *no_string_file(int32_t) { return nullptr; }

// Leaves the buffer unwritten. ERR_USERABORT ends the start without an error report, since
// rt_shutdown skips that code, and rt_run then returns the stored exit code.
int32_t no_applet_requester(char *, size_t) { return ERR_USERABORT; }
void no_playback_to_stop(qvVmState *) {}
void no_audio_driver(void) {}
const char *no_catalog_name(const qvDirEntry *) { return nullptr; }
int no_tree_file(qvVmState *, const qvDirEntry *, const char *, char *, size_t) { return ERR_READFILE; }
// Fits only payloads that are a single os_free block; a payload that owns further memory needs
// this slot replaced.
void free_plain_payload(qvVmState *, int, void *payload) { os_free(payload); }

// Filled by position, so the entries must follow the field order of qvRuntimeServices. Swapping
// two functions with the same signature, such as open_no_displays and no_command, would compile
// and go unnoticed. A new slot needs an entry here and a take line in rt_install_services.
constexpr qvRuntimeServices kDefaults = {
    {scan_nothing, activate_nothing, plugin_not_found, free_no_libraries, unload_nothing},
    {no_applet_icons, no_app_images},
    {keep_constant, keep_labels, text_mode_to_latin1, no_script_name, no_progress},
    {no_picture_options, no_preload_end},
    {no_anim_options, no_sprite_options},
    open_no_displays,
    no_font_engine,
    {no_requester_flag, no_input_to_reset},
    no_scale_flags,
    no_layer,
    platform_requester,
    no_command,
    no_run_handler,
    {hold_nothing, release_nothing, accepts_all, no_fields},
    no_string_file,
    no_applet_requester,
    {no_playback_to_stop, no_audio_driver},
    no_catalog_name,
    no_tree_file,
    free_plain_payload,
    {vfs_builtin_walk_init, vfs_builtin_walk_next},
};

qvRuntimeServices services_in_force = kDefaults;
// Threads that post events read the scale flags lookup while the main
// thread may install a table.
std::atomic<qvScaleFlagsLookup> posted_scale_flags{no_scale_flags};
// So may they free a payload (an event aged out while posting).
std::atomic<qvPayloadFree> posted_payload_free{free_plain_payload};

// F is deduced from all three arguments, so a slot, its given function and its default must have
// exactly the same type; pairing slots of different types does not compile.
template <typename F>
void take(F *slot, F given, F fallback) {
  *slot = given != nullptr ? given : fallback;
}

}  // namespace

// Also the reset path: rt_services_reset passes NULL, which makes the defaults the given table.
void rt_install_services(const qvRuntimeServices *given) {
  if (given == nullptr) given = &kDefaults;
  // The new table is built aside and copied over in one assignment, so given may point at
  // services_in_force itself. It starts with null slots: a field without a take line below would
  // stay null and break the rule that every slot holds a function.
  qvRuntimeServices s{};
  const qvRuntimeServices &d = kDefaults;
  take(&s.plugins.scan_all, given->plugins.scan_all, d.plugins.scan_all);
  take(&s.plugins.activate_all, given->plugins.activate_all, d.plugins.activate_all);
  take(&s.plugins.require, given->plugins.require, d.plugins.require);
  take(&s.plugins.free_libraries, given->plugins.free_libraries, d.plugins.free_libraries);
  take(&s.plugins.unload_all, given->plugins.unload_all, d.plugins.unload_all);
  take(&s.app_icons.load_applet_icons, given->app_icons.load_applet_icons, d.app_icons.load_applet_icons);
  take(&s.app_icons.build_app_images, given->app_icons.build_app_images, d.app_icons.build_app_images);
  take(&s.applet.define_constant, given->applet.define_constant, d.applet.define_constant);
  take(&s.applet.set_labels, given->applet.set_labels, d.applet.set_labels);
  take(&s.applet.switch_to_latin1, given->applet.switch_to_latin1, d.applet.switch_to_latin1);
  take(&s.applet.set_script_name, given->applet.set_script_name, d.applet.set_script_name);
  take(&s.applet.progress, given->applet.progress, d.applet.progress);
  take(&s.picture_decls.push_options, given->picture_decls.push_options, d.picture_decls.push_options);
  take(&s.picture_decls.preload_done, given->picture_decls.preload_done, d.picture_decls.preload_done);
  take(&s.anim_decls.push_anim_options, given->anim_decls.push_anim_options, d.anim_decls.push_anim_options);
  take(&s.anim_decls.push_sprite_options, given->anim_decls.push_sprite_options, d.anim_decls.push_sprite_options);
  take(&s.open_displays, given->open_displays, d.open_displays);
  take(&s.start_font_engine, given->start_font_engine, d.start_font_engine);
  take(&s.display_input.set_requester_active, given->display_input.set_requester_active,
       d.display_input.set_requester_active);
  take(&s.display_input.reset_input_state, given->display_input.reset_input_state, d.display_input.reset_input_state);
  take(&s.scale_flags, given->scale_flags, d.scale_flags);
  take(&s.find_layer, given->find_layer, d.find_layer);
  take(&s.error_requester, given->error_requester, d.error_requester);
  take(&s.last_error_command, given->last_error_command, d.last_error_command);
  take(&s.run_handler_installed, given->run_handler_installed, d.run_handler_installed);
  take(&s.run_events.hold, given->run_events.hold, d.run_events.hold);
  take(&s.run_events.release, given->run_events.release, d.run_events.release);
  take(&s.run_events.accepts_finished, given->run_events.accepts_finished, d.run_events.accepts_finished);
  take(&s.run_events.set_fields, given->run_events.set_fields, d.run_events.set_fields);
  take(&s.string_file, given->string_file, d.string_file);
  take(&s.applet_requester, given->applet_requester, d.applet_requester);
  take(&s.shutdown_audio.stop_all_playback, given->shutdown_audio.stop_all_playback,
       d.shutdown_audio.stop_all_playback);
  take(&s.shutdown_audio.free_driver, given->shutdown_audio.free_driver, d.shutdown_audio.free_driver);
  take(&s.catalog_name_finder, given->catalog_name_finder, d.catalog_name_finder);
  take(&s.catalog_tree_lookup, given->catalog_tree_lookup, d.catalog_tree_lookup);
  take(&s.event_payload_free, given->event_payload_free, d.event_payload_free);
  take(&s.file_backends.init, given->file_backends.init, d.file_backends.init);
  take(&s.file_backends.next, given->file_backends.next, d.file_backends.next);
  // From here the main thread sees the new table; the two atomics repeat the slots that posting
  // threads call. They are stored one after the other, so such a thread may briefly get one new
  // function and one old, and the two must not depend on being swapped together.
  services_in_force = s;
  posted_scale_flags.store(s.scale_flags);
  posted_payload_free.store(s.event_payload_free);
}

// The address stays the same while the contents change: a pointer kept across an install shows the
// new slots, so code that must keep the old ones copies the struct.
const qvRuntimeServices *rt_services(void) { return &services_in_force; }

const qvRuntimeServices *rt_default_services(void) { return &kDefaults; }

void rt_services_reset(void) { rt_install_services(nullptr); }

// Reads the atomic rather than services_in_force, because a plain read during the struct
// assignment in rt_install_services would be a data race. The function loaded is the one called,
// even if another is installed meanwhile.
const qvDisplayScaleFlags *rt_display_scale_flags(const qvDisplay *display) {
  return posted_scale_flags.load()(display);
}

void rt_free_event_payload(qvVmState *state, int type, void *payload) {
  posted_payload_free.load()(state, type, payload);
}
