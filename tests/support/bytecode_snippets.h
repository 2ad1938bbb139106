// Assembler texts (the syntax of tests/support/asm) that tests of the VM and
// the runtime run again and again, named once.
#pragma once

#include <string>

// A chunk that calls the global `name` without arguments and returns the
// first `results` of its results (0: none).
inline std::string qv_asm_call_global(const std::string& name, int results = 0) {
  const std::string n = std::to_string(results + 1);
  return "GETGLOBAL r0 k\"" + name + "\"\nCALL r0 1 " + n + "\nRETURN r0 " + n + "\n";
}
