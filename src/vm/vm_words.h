// The run-wide words that the VM shares with the runtime and the libraries:
// one record per program, used by every VM state and coroutine.
#pragma once

#include <atomic>
#include <cstdint>

struct qvVmState;
struct qvVmProto;

inline constexpr int32_t VM_GOSUB_MAX = 4096;

// A Gosub return address. The prototype is kept with the instruction address
// so that a return can be refused when it would continue in other code.
struct qvVmGosubEntry {
  const qvVmProto* proto;
  const uint32_t* pc;
};

struct qvVmWords {
  // Non-zero ends the run: the interpreter stops before its next
  // instruction. Set from any subsystem, possibly from another thread.
  std::atomic<int32_t> abort;
  // Gosub return stack shared by JMP (Gosub form) and RETURN (C = 1).
  qvVmGosubEntry gosub[VM_GOSUB_MAX];
  int32_t gosub_count;
  // Instruction index (within its function) after the most recent call.
  int32_t last_call_pc;
  // Set by the event pump before a command asks for a label jump.
  int32_t label_jump_offset;
  // The state that code without a state argument uses; every protected run
  // replaces and restores it.
  qvVmState* current_state;
  // Set by every throw and never cleared during a run; silences the
  // command interface's misuse checks (ERR_STACK), see vm_api.h.
  int32_t error_thrown;
  // Number of active protected calls (a further one is refused above 50).
  int32_t pcall_depth;
  // Set while the script's error handler runs.
  int32_t error_handler_running;
  // Coroutine resumes in progress, one inside the other.
  int32_t resume_depth;
};

extern qvVmWords vm_words;

// Clears every word (tests call it between cases; start-up calls it once).
void vm_words_reset();
