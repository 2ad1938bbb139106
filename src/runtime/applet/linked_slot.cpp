// The linked-applet slot in the program's initialised data. The linking
// tool patches the offset word in the program file; the running program
// only reads it.
#include <cstring>

#include "runtime/applet/linked_applet.h"
#include "runtime/options/config.h"

// External linkage and a volatile read keep the compiler from treating the
// never-written bytes as constants: the value that counts is the one in the
// file, after the tool patched it.
extern uint8_t rt_linked_slot[RT_LINKED_SLOT_SIZE];
__attribute__((used)) uint8_t rt_linked_slot[RT_LINKED_SLOT_SIZE] = {
    'O', 's', 't',  'r',  'a',  'v',  'e',  'l',  ' ',  'E',  'n',  't',  'e',  'r', 't',
    'a', 'i', 'n',  'm',  'e',  'n',  't',  0,    0,    0,    0,    0,    0,    0,   0,
    0,   0,   0xDE, 0xAD, 0xC0, 0xDE, 0xC0, 0xDE, 0xCA, 0xFE, 0xC0, 0xCA, 0xC0, 0x1A};

int64_t rt_linked_offset_of(const uint8_t *slot) {
  const uint8_t *p = slot + RT_LINKED_OFFSET_POS;
  uint32_t word = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return word == RT_LINKED_NONE ? 0 : int64_t{word};
}

int64_t rt_read_linked_slot(void) {
  uint8_t copy[RT_LINKED_SLOT_SIZE];
  const volatile uint8_t *source = rt_linked_slot;
  for (size_t i = 0; i < RT_LINKED_SLOT_SIZE; i++) copy[i] = source[i];
  int64_t offset = rt_linked_offset_of(copy);
  qvRunOptions *options = rt_run_options();
  options->linked_offset = offset;
  options->linked = offset != 0 ? 1 : 0;
  return offset;
}
