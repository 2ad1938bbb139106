// Table 1, system services: runtime attributes by tags, errors, time,
// memory, hooks, events, mutexes, encodings, the plugin walk, and the
// registration of timer and IPC adapters.
#include <ctime>
#include <iterator>

#include "display/events/event.h"
#include "display/events/event_timers.h"
#include "display/events/event_user.h"
#include "display/window/display_present.h"
#include "display/window/display_route.h"
#include "gfx/store/gfx_state.h"
#include "host/host_tables.h"
#include "libs/system/system_dates.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_errors.h"
#include "libs/system/system_info.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "platform/requester/requester.h"
#include "platform/x11/x11_window.h"
#include "plugins/plugins.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "vm/vm_services.h"

namespace {

// Slot 0: every tag answered counts; unknown tags are ignored.
int32_t sys_attributes(qvTagItem *tags) {
  int32_t answered = 0;
  const qvApplet *applet = rt_get_applet_record(nullptr);
  // The list ends at tag 0. A continue inside the switch moves on to the next tag without
  // counting, while a break leads to the increment below.
  for (qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    // Depending on the tag, the value is either an address to write an answer to or the setting
    // itself. The pointer is formed for each tag but used only by the queries, which skip a null
    // one without counting it.
    auto *out = reinterpret_cast<uintptr_t *>(t->value);
    switch (t->tag) {
      case 25:
        // The answer replaces the value in the list itself, so the caller's tag array must be
        // writable.
        t->value = 0;
        break;
      case 26:
      case 27:
      case 28:
      case 29:
      case 30:
      case 37: {
        if (out == nullptr) continue;
        // Without an applet record the answer is an empty string rather than null. It is still
        // counted as answered.
        const char *field = "";
        if (applet != nullptr) {
          const char *fields[] = {applet->title,  applet->version,     applet->copyright,
                                  applet->author, applet->description, applet->identifier};
          field = fields[t->tag == 37 ? 5 : t->tag - 26];
        }
        *reinterpret_cast<const char **>(out) = field;
        break;
      }
      case 31:
        rt_set_attr(rt_main_state(), RT_ATTR_CALLBACK_DEPTH, static_cast<intptr_t>(t->value));
        break;
      case QV_SYSATTR_GTK_THREAD:
        if (out == nullptr) continue;
        *reinterpret_cast<int32_t *>(out) = x11_gtk_thread_running() ? 1 : 0;
        break;
      case QV_SYSATTR_NO_LINE_HOOK:
        // The tag is phrased as a negative: a non-zero value turns the line hook off, and zero
        // turns it on.
        rt_set_line_hook_enabled(t->value == 0);
        break;
      case 35:
        if (out == nullptr) continue;
        *reinterpret_cast<int32_t *>(out) = gfx_state().fps_limit;
        break;
      case QV_SYSATTR_PUMP_BREAK:
        evt_globals().pump_break = static_cast<int32_t>(t->value);
        break;
      case QV_SYSATTR_NO_WAIT:
        evt_globals().check_disabled = t->value != 0 ? 1 : 0;
        break;
      case QV_SYSATTR_CLEAR_BREAK:
        // The value of this tag is not looked at; its presence alone clears the break and resets
        // the error context.
        evt_globals().pump_break = 0;
        rt_reset_error_context();
        break;
      case QV_SYSATTR_NO_ERROR_FUNCTION:
        sys_set_error_handler_blocked(t->value != 0);
        break;
      case 44:
        if (out == nullptr) continue;
        *reinterpret_cast<intptr_t *>(out) = rt_get_attr(rt_main_state(), RT_ATTR_EXIT_ON_ERROR, 0);
        break;
      case 46:
        // The answers differ in width: this one is a double, others are an int32_t, an intptr_t or
        // a pointer. The plugin's variable must have the matching type, or the write spills over
        // or fills only part of it.
        if (out == nullptr) continue;
        *reinterpret_cast<double *>(out) = x11_get_system_scale();
        break;
      case QV_SYSATTR_MAIN_STATE:
        if (out == nullptr) continue;
        *reinterpret_cast<qvVmState **>(out) = rt_main_state();
        break;
      case QV_SYSATTR_FORBID_MODAL:
        evt_globals().waits_disabled = t->value != 0 ? 1 : 0;
        break;
      default:
        continue;
    }
    answered++;
  }
  // For a list of tag 30 with a target, an unknown tag and tag 35 with a null target, the result
  // is 1.
  return answered;
}

// Only bit 0 of the flags is passed on, the other bits have no effect. The block is given back
// through slot 12, os_free.
void *sys_alloc(size_t size, uint32_t flags) { return os_alloc(size, (flags & 0x1) != 0 ? 1 : 0); }

void sys_error_position(qvPluginErrorPos *out) {
  if (out == nullptr) return;
  const qvErrorPosition &pos = rt_error_position();
  out->line = pos.line;
  // An empty command name is reported as four dashes, so a plugin can print the field without a
  // test. The strings are borrowed and must not be freed.
  out->command = pos.command[0] != '\0' ? pos.command : "----";
  out->file = pos.source;
}

int sys_text_mode(const qvTagItem *tags) {
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    // Two settings are reported: tag 1 receives the string encoding, while the return value tells
    // whether the text mode is UTF-8.
    if (t->tag == 1 && t->value != 0) *reinterpret_cast<int32_t *>(t->value) = rt_string_encoding();
  }
  return rt_text_mode() == RT_ENCODING_UTF8 ? 1 : 0;
}

// Slot 50: the script's error function answers when it may run now (0 when
// it handled the code), else the code comes back.
int32_t sys_hand_error(qvVmState *L, int32_t code) {
  if (L == nullptr || !vm_services.error_handler_ready(L)) return code;
  return vm_services.call_error_handler(L, code);
}

// Slot 13 takes three arguments: a hook a plugin adds is native until
// slot 24 says otherwise.
qvHook *sys_add_hook(int32_t type, void (*callback)(void), void *user) {
  return rt_add_hook(type, callback, user, RT_CALL_NATIVE);
}

// Slots 24-26: the words of a typed hook that a plugin may change after
// slot 13 made it: its calling kind (third word) and its disabled flag
// (fifth word).
void sys_set_hook_kind(qvHook *hook, intptr_t kind) {
  // The kind is stored directly in the hook and replaces the native kind that sys_add_hook gave
  // it. A null hook is ignored.
  if (hook != nullptr) hook->call_kind = static_cast<int32_t>(kind);
}

intptr_t sys_hook_kind(const qvHook *hook) { return hook != nullptr ? hook->call_kind : 0; }

void sys_set_hook_disabled(qvHook *hook, intptr_t disabled) { rt_disable_hook(hook, static_cast<int32_t>(disabled)); }

int32_t sys_timer_adapter(qvPluginBase *record, uint32_t flags, const qvTagItem *) {
  // The tag list is accepted but not read. A null record is refused before the event library sees
  // it.
  return record != nullptr ? evt_set_timer_adapter(record, flags) : ERR_WRONGUSAGE;
}

// Slot 56: the ports of CreatePort and SendMessage read the event library's
// one store, so the registration goes there.
int32_t sys_ipc_adapter(qvPluginBase *record, uint32_t flags, const qvTagItem *) {
  return record != nullptr ? evt_set_port_adapter(record, flags) : ERR_WRONGUSAGE;
}

int32_t sys_register_user_event(const char *name, int32_t value) {
  return name != nullptr ? evt_register_user_event(name, value, nullptr, 0) : 0;
}

int32_t sys_register_user_event_tags(const char *name, int32_t flags, const qvTagItem *) {
  // The flags argument takes the place of the value in the plain registration, and the tags are
  // not read.
  return sys_register_user_event(name, flags);
}

int32_t sys_lookup_user_event(const char *name, const qvTagItem *tags) {
  return name != nullptr ? evt_get_user_event_handler(name, tags) : 0;
}

int32_t sys_remove_user_event(int32_t type) {
  // The type is returned unchanged, whether or not such an event was registered.
  evt_remove_user_event(type);
  return type;
}

int32_t sys_service_events(qvVmState *L, uint32_t flags) {
  // Does nothing once the abort word is set, and reports this as 0, the same as success.
  if (vm_words.abort.load() != 0) return 0;
  int32_t rc = 0;
  // The order is fixed: flush on bit 0x2, then a poll in either case, then dispatch on bit 0x1. A
  // failed flush does not stop the later steps.
  if (flags & 0x2) rc = disp_flush_async_updates(L);
  int error = 0;
  evt_poll(L, 0, &error);
  if (flags & 0x1) evt_wait_and_dispatch(L, 0);
  // A flush error takes precedence over a poll error. Flags of 0x3 with a failing flush still poll
  // and dispatch, then return the flush code.
  return rc != 0 ? rc : error;
}

int32_t sys_poll_once(qvVmState *L, uint32_t flags, int32_t *out_status) {
  int error = 0;
  // Two results come out of the poll: the stop value goes to out_status, and the error is the
  // return value. A non-zero stop also prevents the dispatch that bit 0x10 asks for.
  const int stop = evt_poll(L, 0, &error);
  if (out_status != nullptr) *out_status = stop;
  if (!stop && (flags & 0x10)) evt_wait_and_dispatch(L, 0);
  return error;
}

void sys_block(qvVmState *L) {
  // Once the run is being aborted this returns at once, so a plugin must not take its return as
  // proof that an event arrived.
  if (vm_words.abort.load() == 0) evt_wait(L, 0);
}

// Slots 15, 27 and 46: a post record of five words, as the event library's
// host entries read it; nothing is posted while the run is quitting.
int32_t sys_post_user_event(int32_t type, const qvPostRecord *record) {
  // A return of 0 also covers a null record and a run that is ending, so in those cases the post
  // did not happen.
  if (vm_words.abort.load() != 0 || record == nullptr) return 0;
  return evt_host_post_any(type, record);
}

int32_t sys_post_user_event_to(qvVmState *L, int32_t type, const qvPostRecord *record) {
  if (vm_words.abort.load() != 0 || L == nullptr || record == nullptr) return 0;
  return evt_host_post(L, type, record);
}

int sys_system_path(int32_t kind, char *buffer, int32_t size) {
  // The size is tested before the cast, because a negative one would become a huge buffer length.
  // The result is 1 for a path and 0 for any failure.
  return buffer != nullptr && size > 0 && sys_get_system_path(kind, buffer, static_cast<size_t>(size)) ? 1 : 0;
}

int sys_object_exists(int32_t type, int32_t id, void *handle) {
  // The number and the handle are passed together as one reference, and only the existence is
  // reported, not the object.
  return rt_find_object(type, qvObjectRef{id, handle}) != nullptr ? 1 : 0;
}

int sys_random(void *buffer, int32_t count) {
  return buffer != nullptr && count > 0 ? os_get_random_bytes(buffer, static_cast<size_t>(count)) : 0;
}

// Slot 40: {second, minute, hour, day, month 0-11, full year} of now.
void sys_date_now(qvOsDateTime *out) {
  if (out == nullptr) return;
  // The clock is read in whole seconds, so the record has no finer part.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  os_local_time(&now, out, 0);
}

// The order gives the slot numbers used in the comments above. sys_post_user_event_to stands at
// both 27 and 46, and either entry must stay in place. Slots 26 and 34 both lead to
// rt_disable_hook, the first through a wrapper that narrows the flag from intptr_t.
const void *const kTable[] = {
    host_slot(sys_attributes),
    host_slot(rt_add_error_code),
    host_slot(rt_set_error_name),
    host_slot(rt_set_error_arg),
    host_slot(rt_format_error),
    host_slot(os_get_monotonic_time),
    host_slot(os_sub_time),
    host_slot(os_add_time),
    host_slot(os_compare_time),
    host_slot(os_sleep_ms),
    host_slot(sys_format_now),
    host_slot(sys_alloc),
    host_slot(os_free),
    host_slot(sys_add_hook),
    host_slot(sys_register_user_event),
    host_slot(sys_post_user_event),
    host_slot(disp_satellite_post_input),
    host_slot(rt_register_object_type),
    host_slot(rt_free_object_data),
    host_slot(plugin_add_file_type),
    host_slot(sys_service_events),
    host_slot(plugin_add_command_hook),
    host_slot(plugin_remove_command_hook),
    host_slot(plugin_hook_command),
    host_slot(sys_set_hook_kind),
    host_slot(sys_hook_kind),
    host_slot(sys_set_hook_disabled),
    host_slot(sys_post_user_event_to),
    host_slot(sys_poll_once),
    host_slot(sys_block),
    host_slot(os_new_mutex),
    host_slot(os_free_mutex),
    host_slot(os_lock_mutex),
    host_slot(os_unlock_mutex),
    host_slot(rt_disable_hook),
    host_slot(rt_remove_hook),
    host_slot(sys_register_user_event_tags),
    host_slot(os_console_printf),
    host_slot(evt_timer_adapter_fired),
    host_slot(sys_timer_adapter),
    host_slot(sys_date_now),
    host_slot(rt_convert_encoding),
    host_slot(rt_free_text),
    host_slot(plugin_candidate_add),
    host_slot(plugin_candidate_remove),
    host_slot(plugin_set_walk_flags),
    host_slot(sys_post_user_event_to),
    host_slot(sys_error_position),
    host_slot(sys_lookup_user_event),
    host_slot(sys_text_mode),
    host_slot(sys_hand_error),
    host_slot(rt_strcoll),
    host_slot(sys_random),
    host_slot(sys_system_path),
    host_slot(sys_object_exists),
    host_slot(sys_remove_user_event),
    host_slot(sys_ipc_adapter),
};
// Catches a missing or extra entry, but not two that were swapped; the order has to be checked by
// hand.
static_assert(std::size(kTable) == QV_SYSTEM_TABLE_SLOTS);

}  // namespace

const void *const *host_system_table(void) { return kTable; }
