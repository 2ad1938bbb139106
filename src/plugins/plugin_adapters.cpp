// The IPC adapter: a plugin that registers from RequirePlugin while the
// preload requires plugins. The display, timer, requester and audio
// adapters are kept by the libraries that use them.
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"

namespace {

struct qvAdapterSlots {
  qvPluginBase *ipc = nullptr;
};

qvAdapterSlots adapters;

constexpr uintptr_t kFixed = 0x1;  // the adapter refuses replacement

// Steps 1-3 of every registration: 0, 1055 or 1518.
int32_t may_register(const qvPluginBase *record, uint32_t capability, const qvPluginBase *current, int flags_word) {
  if (record == nullptr || (record->w[QVPW_CAPABILITIES] & capability) == 0) return ERR_WRONGUSAGE;
  if (!rt_plugin_startup_open()) return ERR_SETADAPTER;
  if (current != nullptr && (current->w[flags_word] & kFixed) != 0) return ERR_SETADAPTER;
  return 0;
}

}  // namespace

int32_t plugin_set_ipc_adapter(qvPluginBase *record, uint32_t flags, const qvTagItem *) {
  if (int32_t rc = may_register(record, PLUGINCAPS_IPCADAPTER, adapters.ipc, QVPW_IPC_ADAPTER_FLAGS)) return rc;
  record->w[QVPW_IPC_ADAPTER_FLAGS] = flags;
  adapters.ipc = record;
  return 0;
}

qvPluginBase *plugin_ipc_adapter(void) { return adapters.ipc; }

void plugin_reset_adapters(void) { adapters = {}; }
