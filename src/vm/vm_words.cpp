#include "vm/vm_words.h"

qvVmWords vm_words;

void vm_words_reset() {
  vm_words.abort.store(0);
  // Only the entries below the count were ever read: clearing the whole
  // stack would make its 64 KB of pages at every start.
  for (int32_t i = 0; i < vm_words.gosub_count && i < VM_GOSUB_MAX; ++i) vm_words.gosub[i] = {nullptr, nullptr};
  vm_words.gosub_count = 0;
  vm_words.last_call_pc = 0;
  vm_words.label_jump_offset = 0;
  vm_words.current_state = nullptr;
  vm_words.error_thrown = 0;
  vm_words.pcall_depth = 0;
  vm_words.error_handler_running = 0;
  vm_words.resume_depth = 0;
}
