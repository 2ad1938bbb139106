// The IPC and audio adapters: plugins that register from RequirePlugin
// while the preload requires plugins. The display, timer and requester
// adapters are kept by the libraries that use them.
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"

namespace {

struct qvAdapterSlots {
  qvPluginBase *ipc = nullptr;
  qvPluginBase *audio = nullptr;
};

qvAdapterSlots adapters;

constexpr uintptr_t kFixed = 0x1;        // the adapter refuses replacement
constexpr uintptr_t kUpdateOnly = 0x2;   // an audio adapter re-registering updates word 22 only
constexpr uintptr_t kAudioValue = 2048;  // word 22 without tag 1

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

int32_t plugin_set_audio_adapter(qvPluginBase *record, uint32_t flags, const qvTagItem *tags) {
  if (int32_t rc = may_register(record, PLUGINCAPS_AUDIOADAPTER, adapters.audio, QVPW_AUDIO_ADAPTER_FLAGS)) return rc;
  const bool update_only = adapters.audio == record && (flags & kUpdateOnly) != 0;
  uintptr_t value = update_only ? record->w[QVPW_AUDIO_ADAPTER_VALUE] : kAudioValue;
  uintptr_t pointer = 0;
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1) value = t->value;
    if (t->tag == 2) pointer = t->value;
  }
  record->w[QVPW_AUDIO_ADAPTER_VALUE] = value;
  if (update_only) return 0;
  record->w[QVPW_AUDIO_ADAPTER_POINTER] = pointer;
  record->w[QVPW_AUDIO_ADAPTER_FLAGS] = flags;
  adapters.audio = record;
  return 0;
}

qvPluginBase *plugin_ipc_adapter(void) { return adapters.ipc; }
qvPluginBase *plugin_audio_adapter(void) { return adapters.audio; }

void plugin_reset_adapters(void) { adapters = {}; }
