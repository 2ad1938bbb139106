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

// A chunk that walks lines the ways a line hook must follow: main line 2
// calls f (defined on line 9, lines 10 and 11), which returns 1 onto the
// calling line; line 3 sets up a loop whose three turns stay on line 4;
// line 5 adds the call's result to the loop's sum, and the chunk returns 8.
// `in_callee` runs first on line 10, `on_line5` first on line 5, and
// `after_line5` (lines of its own) before the return; they may use r0 in f
// and r4 in the main chunk.
inline std::string qv_asm_line_walk(const std::string& in_callee = "", const std::string& on_line5 = "",
                                    const std::string& after_line5 = "") {
  return ".function f\n"
         ".linedefined 9\n"
         ".maxstack 2\n"
         ".line 10\n" +
         in_callee +
         "LOADK r0 k1\n"
         ".line 11\n"
         "RETURN r0 2\n"
         ".end\n"
         ".maxstack 6\n"
         ".line 1\n"
         "CLOSURE r0 f\n"
         ".line 2\n"
         "MOVE r1 r0\n"
         "CALL r1 1 2\n"
         "ADD r1 r1 k1\n"
         ".line 3\n"
         "LOADK r2 k0\n"
         "LOADK r3 k1\n"
         "LOADK r4 k3\n"
         "LOADK r5 k1\n"
         "SUB r3 r3 r5\n"
         "JMP test\n"
         ".line 4\n"
         "body: ADD r2 r2 r3\n"
         "test: FORLOOP r3 body\n"
         ".line 5\n" +
         on_line5 + "ADD r2 r2 r1\n" + after_line5 + "RETURN r2 2\n";
}
