// Start-up's part of the service tables, and the list of every slot with
// its owner.
#include "runtime/startup/startup_services.h"

#include "platform/platform_services.h"
#include "platform/requester/requester.h"
#include "platform/x11/x11_services.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/console.h"
#include "runtime/errors/catalog.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/events/input_queue.h"
#include "runtime/events/run_events.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "runtime/text/charset.h"
#include "runtime/vfs/vfs_linked.h"
#include "vm/vm.h"

namespace {

// Installs start-up's functions in the service tables of the VM and the console, supplies
// functions for some platform slots, and lists the slots with their owners. Each list entry pairs
// a reader, which fetches the slot's present value when called, with the function named for that
// slot, if any. Listing and installing are separate: editing the list installs nothing, and a
// changed installation needs its entry changed too. The program's argc and argv are the one piece
// of changeable state kept here, for the requesters to ask for.
struct qvKeptArguments {
  int argc = 0;
  char **argv = nullptr;
};

qvKeptArguments kept_arguments;

// The < operator and the command interface's order test: the
// case-sensitive collation of the active text mode.
int order_collate(const char *a, const char *b) { return rt_strcoll(a, b, 1); }

// rt_install_vm_services runs first, so these three assignments stand whatever it put in the same
// slots. They have to match the entries for strcoll, strlower and console_write in kSlots.
void install_vm_services(void) {
  rt_install_vm_services();
  vm_services.strcoll = order_collate;
  vm_services.strlower = rt_strlower;
  vm_services.console_write = rt_console_write;
}

// ---------------------------------------------------------------- the slot list

template <auto Read>
qvServiceFunction slot_reader(void) {
  // Read is a captureless lambda given as a template argument, so each slot gets its own plain
  // function with no stored data. The slot is read when that function is called, not when the list
  // is built, and so a later replacement shows.
  return rt_service_function(Read());
}

// The parentheses around holder matter for arguments such as *os_services(), where the member
// access would otherwise bind before the star. #name also turns a nested member into text:
// QV_X11_SLOT(display.fields, kProgram) gets the name "display.fields".
#define QV_SLOT(table, holder, name, owner, installed)                                             \
  {                                                                                                \
    table, #name, owner, slot_reader<[] { return (holder).name; }>, rt_service_function(installed) \
  }
#define QV_VM_SLOT(name, owner, installed) QV_SLOT("vm_services", vm_services, name, owner, installed)
#define QV_PLATFORM_SLOT(name, owner, installed) QV_SLOT("qvPlatformServices", *os_services(), name, owner, installed)
// The reader goes through the platform table's x11 pointer, so that pointer must be set before the
// reader is called.
#define QV_REQUESTER_SLOT(name, owner, installed) \
  QV_SLOT("qvRequesterHooks", os_services()->x11->requester, name, owner, installed)
#define QV_X11_SLOT(name, owner) QV_SLOT("qvX11Services", *os_services()->x11, name, owner, kPrivate)
constexpr const char *kStartup = RT_SLOT_OWNER_STARTUP;
constexpr const char *kHostTables = RT_SLOT_OWNER_HOST_TABLES;
constexpr const char *kProgram = RT_SLOT_OWNER_PROGRAM;
// Marks an entry for which the list names no function: the owner and the reader are all it offers.
constexpr qvServiceFunction kPrivate = nullptr;

// The readers use the real members, so renaming a member breaks the build here, while a newly
// added one goes unnoticed until an entry is written for it.
const qvServiceSlot kSlots[] = {
    // The VM keeps its own allocator (tests replace it to count blocks).
    QV_VM_SLOT(alloc, "vm", kPrivate),
    QV_VM_SLOT(strcoll, kStartup, order_collate),
    QV_VM_SLOT(strlower, kStartup, rt_strlower),
    QV_VM_SLOT(error_hook, kStartup, rt_error_hook),
    QV_VM_SLOT(set_error_line, kStartup, rt_set_error_line),
    QV_VM_SLOT(capture_error_context, kStartup, rt_capture_error_context),
    QV_VM_SLOT(trace_enabled, "system", kPrivate),
    QV_VM_SLOT(console_write, kStartup, rt_console_write),
    QV_VM_SLOT(error_handler_ready, "system", kPrivate),
    QV_VM_SLOT(call_error_handler, "system", kPrivate),
    QV_VM_SLOT(plugin_intercept, kHostTables, kPrivate),
    QV_VM_SLOT(plugin_error, kHostTables, kPrivate),
    QV_VM_SLOT(line_hook, "event", kPrivate),
    QV_VM_SLOT(set_error_name, kStartup, rt_set_error_name),
    QV_VM_SLOT(command_starting, kStartup, rt_command_starting),
    QV_VM_SLOT(set_error_arg, kStartup, rt_set_error_arg),

    // The program's wiring fills the platform's table once, with the
    // runtime's functions and the event library's and the display's.
    QV_PLATFORM_SLOT(text_mode, kProgram, rt_text_mode),
    QV_PLATFORM_SLOT(latin1_to_utf8, kProgram, rt_latin1_to_utf8_dup),
    QV_PLATFORM_SLOT(utf8_to_latin1, kProgram, rt_utf8_to_latin1_dup),
    QV_PLATFORM_SLOT(set_error_name, kProgram, rt_set_error_name),
    QV_PLATFORM_SLOT(temp_dir, kProgram, rt_platform_temp_dir),
    QV_PLATFORM_SLOT(open_catalog, kProgram, rt_platform_catalog_open),
    QV_PLATFORM_SLOT(catalog_string, kProgram, rt_platform_catalog_string),
    QV_PLATFORM_SLOT(close_catalog, kProgram, rt_platform_catalog_close),

    QV_PLATFORM_SLOT(abort_requested, kProgram, rt_platform_abort_requested),
    QV_PLATFORM_SLOT(post_event, kProgram, rt_post_event),
    QV_PLATFORM_SLOT(message, kProgram, rt_get_message),
    QV_PLATFORM_SLOT(event_wait, kProgram, kPrivate),
    QV_PLATFORM_SLOT(event_poll, kProgram, kPrivate),
    QV_PLATFORM_SLOT(adapter_active, kProgram, kPrivate),
    QV_PLATFORM_SLOT(adapter_wake, kProgram, kPrivate),
    // The event library's intervals and timeouts.
    QV_PLATFORM_SLOT(add_interval, kProgram, kPrivate),
    QV_PLATFORM_SLOT(clear_interval, kProgram, kPrivate),

    // The X11 driver's part of that table: the display core's list and
    // window services, the display and event libraries' main chunk and quit
    // flag, the graphics core, the sound and icon libraries, the requesters'
    // questions and the clipboard's picture codecs. The monitor, selection
    // and requester-thread slots are the driver's own.
    QV_X11_SLOT(display.first_display, kProgram),
    QV_X11_SLOT(display.next_display, kProgram),
    QV_X11_SLOT(display.fields, kProgram),
    QV_X11_SLOT(display.flush_async_updates, kProgram),
    QV_X11_SLOT(display.open_display, kProgram),
    QV_X11_SLOT(display.resize_display, kProgram),
    QV_X11_SLOT(display.monitor_is_free, kProgram),
    QV_X11_SLOT(display.reset_input_state, kProgram),
    QV_X11_SLOT(display.run_script, kProgram),
    QV_X11_SLOT(display.quit_flag, kProgram),
    QV_X11_SLOT(display.set_quit_flag, kProgram),
    QV_X11_SLOT(graphics.refresh_display, kProgram),
    QV_X11_SLOT(graphics.lock_bitmap, kProgram),
    QV_X11_SLOT(graphics.unlock_bitmap, kProgram),
    QV_X11_SLOT(graphics.lock_plane, kProgram),
    QV_X11_SLOT(graphics.unlock_plane, kProgram),
    QV_X11_SLOT(graphics.argb_to_pixel, kProgram),
    QV_X11_SLOT(graphics.resolve_adapter_bitmap_flags, kProgram),
    QV_X11_SLOT(neighbours.reap_sound_channels, kProgram),
    QV_X11_SLOT(neighbours.sound_loop_info, kProgram),
    QV_X11_SLOT(neighbours.each_video_rect, "video"),
    QV_X11_SLOT(neighbours.applet_icon, kProgram),
    QV_REQUESTER_SLOT(applet_title, kProgram, rt_applet_title),
    QV_REQUESTER_SLOT(program_arguments, kProgram, rt_program_arguments),
    QV_X11_SLOT(clipboard.save_png, kProgram),
    QV_X11_SLOT(clipboard.load_picture, kProgram),

// The runtime's tables that the program's wiring and the libraries fill.
#define QV_RT_SLOT(name, owner) QV_SLOT("qvRuntimeServices", *rt_services(), name, owner, kPrivate)
    QV_RT_SLOT(plugins.scan_all, kProgram),
    QV_RT_SLOT(plugins.activate_all, kProgram),
    QV_RT_SLOT(plugins.require, kProgram),
    QV_RT_SLOT(plugins.free_libraries, kProgram),
    QV_RT_SLOT(plugins.unload_all, kProgram),
    QV_RT_SLOT(app_icons.load_applet_icons, kProgram),
    QV_RT_SLOT(app_icons.build_app_images, kProgram),
    QV_RT_SLOT(applet.define_constant, kProgram),
    QV_RT_SLOT(applet.set_labels, kProgram),
    QV_RT_SLOT(applet.switch_to_latin1, kProgram),
    QV_RT_SLOT(applet.set_script_name, kProgram),
    QV_RT_SLOT(applet.progress, kProgram),
    QV_RT_SLOT(picture_decls.push_options, kProgram),
    QV_RT_SLOT(picture_decls.preload_done, kProgram),
    QV_RT_SLOT(anim_decls.push_anim_options, "anim"),
    QV_RT_SLOT(anim_decls.push_sprite_options, "sprite"),
    QV_RT_SLOT(open_displays, kProgram),
    QV_RT_SLOT(start_font_engine, kProgram),
    QV_RT_SLOT(display_input.set_requester_active, kProgram),
    QV_RT_SLOT(display_input.reset_input_state, kProgram),
    QV_RT_SLOT(scale_flags, "display"),
    QV_RT_SLOT(find_layer, "layers"),
    QV_RT_SLOT(error_requester, kProgram),
    QV_RT_SLOT(last_error_command, kProgram),
    QV_RT_SLOT(run_handler_installed, kProgram),
    QV_RT_SLOT(run_events.hold, kProgram),
    QV_RT_SLOT(run_events.release, kProgram),
    QV_RT_SLOT(run_events.accepts_finished, kProgram),
    QV_RT_SLOT(run_events.set_fields, kProgram),
    QV_RT_SLOT(string_file, kProgram),
    QV_RT_SLOT(applet_requester, kProgram),
    QV_RT_SLOT(shutdown_audio.stop_all_playback, kProgram),
    QV_RT_SLOT(shutdown_audio.free_driver, kProgram),
    QV_RT_SLOT(catalog_name_finder, kProgram),
    QV_RT_SLOT(catalog_tree_lookup, kProgram),
    QV_RT_SLOT(event_payload_free, kProgram),
    QV_RT_SLOT(file_backends.init, kProgram),
    QV_RT_SLOT(file_backends.next, kProgram),

    {"console", "message_source", kStartup, slot_reader<rt_console_message_source>,
     rt_service_function(rt_get_message)},
    // The applet loader installs it once the applet is accepted.
    {"vfs", "linked_source", kStartup, slot_reader<vfs_linked_source>, kPrivate},
};

#undef QV_SLOT
#undef QV_VM_SLOT
#undef QV_PLATFORM_SLOT
#undef QV_REQUESTER_SLOT
#undef QV_X11_SLOT
#undef QV_RT_SLOT

}  // namespace

// Any nonzero abort word becomes 1, so 4 and 1 give the same answer. The word is only read here,
// not cleared.
int rt_platform_abort_requested(void) { return vm_words.abort.load() != 0 ? 1 : 0; }

// Temporary files of the platform (an inflated applet) go where TEMPDIR
// says.
const char *rt_platform_temp_dir(void) {
  const char *dir = rt_run_options()->temp_dir;
  // The result points into the run options, not to a copy, and rt_switch_to_latin1 rewrites that
  // text in place, so the pointer should not be kept across the switch.
  return dir[0] != '\0' ? dir : "/tmp";
}

// rt_init calls this before x11_startup, so the console's message source and the VM's functions
// are in place when the first step that can return an error runs.
void rt_install_startup_slots(void) {
  install_vm_services();
  rt_console_set_message_source(rt_get_message);
}

// Gives null both without an applet record and with an empty title, so the caller has one case to
// test. The text stays in the record; the header pre-scan is one place that fills it.
const char *rt_applet_title(void) {
  const qvApplet *applet = rt_get_applet_record(nullptr);
  return applet != nullptr && applet->title[0] != '\0' ? applet->title : nullptr;
}

// A null argv means nothing has been kept, and the X11 layer's default is used. Otherwise the
// caller gets the addresses of the kept argc and argv, so if it changes them, the next call hands
// out the changed values.
qvProgramArguments rt_program_arguments(void) {
  if (kept_arguments.argv == nullptr) return x11_default_program_arguments();
  return qvProgramArguments{&kept_arguments.argc, &kept_arguments.argv};
}

// Stores only the pointer, so the argv array has to last as long as anything may ask for it; the
// one given to main does. A null argv brings back the X11 default.
void rt_keep_program_arguments(int argc, char **argv) {
  kept_arguments.argc = argc;
  kept_arguments.argv = argv;
}

// The span covers a static array, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const qvServiceSlot> rt_service_slots(void) { return kSlots; }
