// Handler slots, queued callbacks and the message-port adapter.
#include <cctype>
#include <cstring>
#include <string>
#include <type_traits>

#include "display/events/event.h"
#include "display/events/event_user.h"
#include "display/window/display_route.h"
#include "platform/os/os_time.h"
#include "platform/os/os_worker_queue.h"
#include "plugins/plugin_abi.h"
#include "plugins/plugins.h"
#include "runtime/applet/preload.h"
#include "runtime/commands.h"

namespace {

using qvCreatePortFn = void *(*)(const char *name, intptr_t flags);
using qvFreePortFn = void (*)(void *port);
using qvSendPortMessageFn = intptr_t (*)(const char *port, const char *text, intptr_t size, intptr_t flags);

// Keeps the script's event handlers as registry references in slots and passes port messages
// through an adapter plugin. evt_install_handlers reads a handler table name by name, fills the
// slots of the current display, the global events and the user events, then tells the driver, the
// poll interval and the runtime attributes what is now installed. In a slot -1 means empty, while
// -2 is a reading result that means leave it alone. The port functions share the adapter and the
// open port in the event globals, so an adapter has to be set before a port can be created.
constexpr uintptr_t kRoleLocked = 0x1;

// Calls the adapter entry at the given word and brings its result to one integer type. No adapter,
// an empty entry, a foreign plugin and a void function all give 0, so callers treat 0 as failure
// where a result matters.
template <class Fn, class... A>
intptr_t call_port_adapter(int word, A... args) {
  const qvPluginBase *adapter = evt_globals().port_adapter;
  if (adapter == nullptr || adapter->w[word] == 0 || plugin_is_foreign(adapter)) return 0;
  auto function = plugin_entry<Fn>(adapter, word);
  using Result = decltype(function(args...));
  if constexpr (std::is_void_v<Result>) {
    function(args...);
    return 0;
  } else if constexpr (std::is_pointer_v<Result>) {
    return reinterpret_cast<intptr_t>(function(args...));
  } else {
    return static_cast<intptr_t>(function(args...));
  }
}

// Releases a reference and purges the queued events that carry it.
void release(qvVmState *L, int32_t *ref) {
  if (*ref == -1) return;
  // The purge comes first, while the reference is still valid, so that no queued event is left
  // with a number that has been given up.
  evt_purge_queue(L, EVT_PURGE_REFERENCE, ref);
  vm_unref_value(L, VM_REGISTRY_INDEX, *ref);
  *ref = -1;
}

}  // namespace

bool evt_net_handlers_installed(void) {
  const qvHandlerSlot *slots = evt_globals().global_handlers;
  for (int slot : {EVT_GSLOT_CONNECT, EVT_GSLOT_DISCONNECT, EVT_GSLOT_RECEIVEDATA, EVT_GSLOT_RECEIVEUDP}) {
    if (slots[slot].handler != -1) return true;
  }
  return false;
}

// Takes over the handler reference. The old one is released before the new one is stored, which
// also drops queued events that would have called the old handler.
void evt_set_handler_slot(qvVmState *L, qvHandlerSlot *slot, int32_t handler, int userdata_index) {
  if (handler == -2) return;
  release(L, &slot->handler);
  slot->handler = handler;
  // Replacing a handler without passing user data keeps the slot's previous user data; removing
  // the handler drops it.
  if (handler == -1 || userdata_index != 0) release(L, &slot->user_data);
  if (userdata_index != 0) {
    // Each slot takes its own reference to the user data, so releasing one slot does not affect
    // the others.
    vm_push_copy(L, userdata_index);
    slot->user_data = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
}

// The slots a handler table names: nil leaves a slot, a number removes its
// handler, a function installs it; anything else raises the VM's
// function-expected error (slots set before it keep their handlers).
namespace {

int32_t read_handler(qvVmState *L, int table, const char *name) {
  vm_push_string(L, name);
  vm_get_table(L, table);
  const int type = vm_type_of(L, -1);
  if (type == VM_TNIL || type == VM_TNONE) {
    vm_pop(L, 1);
    return -2;
  }
  if (type == VM_TNUMBER) {
    vm_pop(L, 1);
    return -1;
  }
  if (type != VM_TFUNCTION) {
    vm_pop(L, 1);
    rt_set_error_name(name);
    vm_raise_error(L, ERR_FUNCEXPECTED);
    return -2;
  }
  // There is no pop here, unlike in the other branches, because taking the reference removes the
  // function from the stack.
  return vm_ref_value(L, VM_REGISTRY_INDEX);
}

}  // namespace

void evt_install_handlers(qvVmState *L, int table, int userdata_index) {
  qvEventGlobals &g = evt_globals();
  // Noted before any slot changes, so that the end of the function can tell whether network
  // handlers appeared or vanished.
  const bool net_before = evt_net_handlers_installed();
  if (qvDisplay *display = disp_globals().current) {
    // The old reference is remembered because the driver is told below whether the drop handler
    // changed.
    const int32_t drop_before = display->handlers[EVT_SLOT_DROPFILE].handler;
    for (int i = 0; i < DISP_HANDLER_SLOTS; ++i) {
      evt_set_handler_slot(L, &display->handlers[i], read_handler(L, table, evt_display_handler_names[i]),
                           userdata_index);
    }
    // The driver leaves a close request to the script while it has a
    // "closewindow" handler, and accepts drops and watches the clipboard
    // only for displays that have handlers for them.
    display->x11.close_handled =
        display->handlers[EVT_SLOT_CLOSEWINDOW].handler != -1 || display->close_label_on != 0 ? 1 : 0;
    display->x11.drop_handler = display->handlers[EVT_SLOT_DROPFILE].handler;
    display->x11.clipboard_handler = display->handlers[EVT_SLOT_CLIPBOARD].handler;
    if (int32_t rc = disp_notify_handlers(L, display, display->handlers[EVT_SLOT_DROPFILE].handler != drop_before))
      vm_raise_error(L, rc);
  }
  for (int i = 0; i < EVT_GLOBAL_SLOTS; ++i) {
    evt_set_handler_slot(L, &g.global_handlers[i], read_handler(L, table, evt_global_handler_names[i]), userdata_index);
  }
  // Handler tables name events in lower case, as the built-in names are.
  std::string name;
  for (qvUserEvent *user = evt_first_user_event(); user != nullptr; user = user->next) {
    if (user->removed != 0) continue;
    name = user->name;
    // tolower needs a value in the unsigned char range, so a char that may be negative is
    // converted first.
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    evt_set_handler_slot(L, &user->slot, read_handler(L, table, name.c_str()), userdata_index);
  }
  const bool net_after = evt_net_handlers_installed();
  // The interval is requested when the first network handler appears and released when the last
  // one goes. Further calls that change neither leave it alone, which keeps requests and releases
  // in balance.
  if (!net_before && net_after) os_request_poll_interval(L, 1);
  if (net_before && !net_after) os_release_poll_interval(L, 1);
  const qvHandlerSlot *slots = g.global_handlers;
  rt_set_attrs(L, {{12, slots[EVT_GSLOT_SAMPLELOOP].handler != -1},
                   {13, slots[EVT_GSLOT_SAMPLEEND].handler != -1},
                   {18, slots[EVT_GSLOT_MUSICEND].handler != -1},
                   {23, slots[EVT_GSLOT_VIDEOEND].handler != -1}});
}

// The two references travel in an allocated block because the posted event outlives this call.
// ERR_MEM means that nothing was posted.
int32_t evt_post_callback(int32_t handler_ref, int32_t userdata_ref) {
  auto *refs = static_cast<qvHandlerSlot *>(os_alloc(sizeof(qvHandlerSlot), 0));
  if (refs == nullptr) return ERR_MEM;
  *refs = qvHandlerSlot{handler_ref, userdata_ref};
  os_post_event(OS_EVENT_RUN_CALLBACK, qvOsObjectRef{0, refs}, 0, 1, 0, 1);
  return 0;
}

int32_t evt_set_port_adapter(qvPluginBase *plugin, uint32_t flags) {
  if ((plugin->w[QVPW_CAPABILITIES] & PLUGINCAPS_IPCADAPTER) == 0) return ERR_WRONGUSAGE;
  qvPluginBase *current = evt_globals().port_adapter;
  // A change is refused once plugin startup has closed, or when the current adapter was set with
  // bit 0 in its flags: after a call with flags 1, the next one fails.
  if (!rt_plugin_startup_open() || (current != nullptr && (current->w[QVPW_IPC_ADAPTER_FLAGS] & kRoleLocked) != 0))
    return ERR_SETADAPTER;
  evt_globals().port_adapter = plugin;
  plugin->w[QVPW_IPC_ADAPTER_FLAGS] = flags;
  return 0;
}

int32_t evt_create_port(const char *name) {
  qvEventGlobals &g = evt_globals();
  if (g.port_adapter == nullptr) return ERR_CREATEPORT;
  // The old port goes first, so a failed creation leaves no port open.
  evt_free_port();
  g.port = reinterpret_cast<void *>(call_port_adapter<qvCreatePortFn>(QVPW_CreateIPCPort, name, intptr_t{0}));
  return g.port != nullptr ? 0 : ERR_CREATEPORT;
}

int32_t evt_send_message(const char *port, const char *text) {
  if (evt_globals().port_adapter == nullptr) {
    rt_set_error_name(port);
    return ERR_FINDPORT;
  }
  // The size counts the terminating NUL: the text hi is sent as 3 bytes.
  const auto size = static_cast<intptr_t>(std::strlen(text) + 1);
  if (call_port_adapter<qvSendPortMessageFn>(QVPW_SendIPCMessage, port, text, size, intptr_t{0}) == 0)
    return ERR_SENDMESSAGE;
  return 0;
}

void evt_free_port(void) {
  qvEventGlobals &g = evt_globals();
  if (g.port == nullptr) return;
  call_port_adapter<qvFreePortFn>(QVPW_FreeIPCPort, g.port);
  // Clearing the pointer makes a second call do nothing.
  g.port = nullptr;
}
