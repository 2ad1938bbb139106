// The debug interface: call levels, function information, locals, hooks,
// the naming of values in type errors and the call trace.
#include <cstdio>
#include <string>
#include <vector>

#include "api_fixture.h"

namespace {

// What a probe command saw of the levels above it.
struct qvLevelSeen {
  std::string what, name, namewhat, source, short_src;
  // The -2 defaults differ from the -1 that the interface reports for "no line", so a field the
  // probe never filled cannot pass for a real answer.
  int32_t currentline = -2;
  int32_t linedefined = -2;
  int32_t nups = -2;
};
// The index is the call level: 0 is the probe command itself, then its caller and so on outwards.
// Every probe call starts the list afresh, so a test sees only what the last call recorded.
std::vector<qvLevelSeen> seen_levels;

// Climbs from level 0 until vm_get_stack_level finds no further level. The texts are copied into
// strings because ar is filled again on the next turn. It returns no values, which other tests use
// to get a nil out of a call.
int32_t probe_levels(qvVmState* s) {
  seen_levels.clear();
  qvVmDebugInfo ar;
  for (int32_t level = 0; vm_get_stack_level(s, level, &ar); level++) {
    EXPECT_EQ(vm_get_info(s, "Slnu", &ar), 1);
    qvLevelSeen l;
    l.what = ar.what;
    // A level without a name has a null pointer here, which a std::string must not be built from.
    // namewhat needs no such test: it is then an empty text.
    l.name = ar.name != nullptr ? ar.name : "<none>";
    l.namewhat = ar.namewhat;
    l.source = ar.source;
    l.short_src = ar.short_src;
    l.currentline = ar.currentline;
    l.linedefined = ar.linedefined;
    l.nups = ar.nups;
    seen_levels.push_back(l);
  }
  return 0;
}

class DebugTest : public ApiTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the command is registered in the state it sets up.
    ApiTest::SetUp();
    set_command("probe", probe_levels);
  }
};

TEST_F(DebugTest, LevelsAndWhatTheyTell) {
  ASSERT_EQ(run(R"(
        .source "@scripts/demo.qvs"
        .maxstack 2
        .function f
          .linedefined 10
          .line 11
          GETGLOBAL r0 k"probe"
          .line 12
          CALL r0 1 1
          RETURN r0 1
        .end
        .line 1
        CLOSURE r0 f
        .local "work" 1 3
        .line 2
        CALL r0 1 1
        RETURN r0 1
    )"),
            0);
  // The main chunk calls f and f calls probe, so three levels are live, innermost first.
  ASSERT_EQ(seen_levels.size(), 3u);
  const qvLevelSeen& c = seen_levels[0];
  EXPECT_EQ(c.what, "C");
  // The first character of a source marks its kind and is left out of short_src: "=[C]" becomes
  // "[C]" and "@scripts/demo.qvs" becomes "scripts/demo.qvs".
  EXPECT_EQ(c.source, "=[C]");
  EXPECT_EQ(c.short_src, "[C]");
  EXPECT_EQ(c.name, "probe");
  EXPECT_EQ(c.namewhat, "global");
  EXPECT_EQ(c.currentline, -1);
  EXPECT_EQ(c.linedefined, -1);
  const qvLevelSeen& f = seen_levels[1];
  EXPECT_EQ(f.what, "Quorvanta");
  EXPECT_EQ(f.source, "@scripts/demo.qvs") << "a nested function inherits the source";
  EXPECT_EQ(f.short_src, "scripts/demo.qvs");
  // A level that is waiting for a call reports the line of that call: 12, not the 11 where the
  // command was fetched.
  EXPECT_EQ(f.currentline, 12);
  EXPECT_EQ(f.linedefined, 10);
  // The .local entry makes r0 the variable "work" at the time of the call, so the name comes from
  // there although a CLOSURE filled the register.
  EXPECT_EQ(f.name, "work");
  EXPECT_EQ(f.namewhat, "local");
  EXPECT_EQ(f.nups, 0);
  const qvLevelSeen& m = seen_levels[2];
  EXPECT_EQ(m.what, "main");
  EXPECT_EQ(m.currentline, 2);
  EXPECT_EQ(m.name, "<none>") << "called from outside any script";
  EXPECT_EQ(m.namewhat, "");
}

// How a called command is named: by the instruction that loaded it, else by
// a global that holds it.
TEST_F(DebugTest, NamesOfCalledFunctions) {
  // These are static because a lambda used as a command cannot capture locals.
  static std::string name, namewhat;
  set_command("who", [](qvVmState* s) -> int32_t {
    qvVmDebugInfo ar;
    EXPECT_EQ(vm_get_stack_level(s, 0, &ar), 1);
    EXPECT_EQ(vm_get_info(s, "n", &ar), 1);
    name = ar.name != nullptr ? ar.name : "<none>";
    namewhat = ar.namewhat;
    // A command that hands out "who" itself, as an unnamed call result.
    vm_get_global(s, "who");
    // CALL r0 1 1 drops this result. Only the last case keeps it, with C = 2, and calls it again;
    // that second call overwrites name and namewhat, so the case checks the unnamed call and not
    // the first one.
    return 1;
  });
  struct Case {
    const char* program;
    const char* name;
    const char* namewhat;
  };
  // The same command is reached in different ways, so only the calling code can explain the
  // different names. In the second case GETGLOBAL loads r0 too, but the active local "cmd" takes
  // precedence over the global's name.
  const Case cases[] = {
      {"GETGLOBAL r0 k\"who\"\nCALL r0 1 1\nRETURN r0 1\n", "who", "global"},
      {".local \"cmd\" 1 3\nGETGLOBAL r0 k\"who\"\nCALL r0 1 1\nRETURN r0 1\n", "cmd", "local"},
      {".maxstack 2\nNEWTABLE r0 0 0\nGETGLOBAL r1 k\"who\"\nSETTABLE r0 k\"go\" r1\n"
       "GETTABLE r1 r0 k\"go\"\nCALL r1 1 1\nRETURN r0 1\n",
       "go", "field"},
      {".maxstack 3\nNEWTABLE r0 0 0\nGETGLOBAL r1 k\"who\"\nSETTABLE r0 k\"run\" r1\n"
       "SELF r1 r0 k\"run\"\nCALL r1 2 1\nRETURN r0 1\n",
       "run", "method"},
      // The result of a call has no name: the globals are searched.
      {"GETGLOBAL r0 k\"who\"\nCALL r0 1 2\nCALL r0 1 1\nRETURN r0 1\n", "who", "global"},
  };
  for (const Case& c : cases) {
    // Without this a case whose command never ran could pass on the name left by the case before.
    name.clear();
    ASSERT_EQ(run(c.program), 0) << c.program;
    EXPECT_EQ(name, c.name) << c.program;
    EXPECT_EQ(namewhat, c.namewhat) << c.program;
  }
}

TEST_F(DebugTest, LevelsLostToTailCalls) {
  ASSERT_EQ(run(R"(
        .maxstack 2
        .function g
          .linedefined 20
          GETGLOBAL r0 k"probe"
          CALL r0 1 1
          RETURN r0 1
        .end
        .function f
          .linedefined 10
          GETGLOBAL r0 k"g"
          TAILCALL r0 1 0
          RETURN r0 0
        .end
        CLOSURE r0 g
        SETGLOBAL r0 k"g"
        CLOSURE r0 f
        CALL r0 1 1
        RETURN r0 1
    )"),
            0);
  // The levels are probe, g, the tail marker and main. g took over the frame of f, so f itself
  // (linedefined 10) no longer appears and the marker stands in its place.
  ASSERT_EQ(seen_levels.size(), 4u);
  EXPECT_EQ(seen_levels[1].linedefined, 20);
  // A frame reached by a tail call is not named by its caller's call;
  // the global that holds it still names it.
  EXPECT_EQ(seen_levels[1].name, "g");
  EXPECT_EQ(seen_levels[1].namewhat, "global");
  const qvLevelSeen& tail = seen_levels[2];
  EXPECT_EQ(tail.what, "tail");
  EXPECT_EQ(tail.source, "=(tail call)");
  EXPECT_EQ(tail.short_src, "(tail call)");
  EXPECT_EQ(tail.currentline, -1);
  EXPECT_EQ(tail.linedefined, -1);
  EXPECT_EQ(tail.nups, 0);
  EXPECT_EQ(seen_levels[3].what, "main");
}

TEST_F(DebugTest, InfoAboutAFunctionOnTheStack) {
  ASSERT_EQ(load(".source \"=chunk\"\n.linedefined 0\nRETURN r0 1\n"), 0);
  const int top = vm_get_top(L);
  qvVmDebugInfo ar{};
  // The ">" takes the function from the top of the stack instead of from a level, and "f" pushes
  // it back, so the height ends where it began.
  EXPECT_EQ(vm_get_info(L, ">Sf", &ar), 1);
  EXPECT_STREQ(ar.what, "main");
  EXPECT_STREQ(ar.short_src, "chunk");
  EXPECT_EQ(vm_get_top(L), top) << "popped, then pushed again by f";
  EXPECT_EQ(vm_type_of(L, -1), VM_TFUNCTION);
  // Without "f" the function stays popped, hence top - 1 below. The unknown option only turns the
  // result to 0; "l" is still answered, with -1 because this function is not running.
  EXPECT_EQ(vm_get_info(L, ">lx", &ar), 0) << "x is no option";
  EXPECT_EQ(ar.currentline, -1);
  EXPECT_EQ(vm_get_top(L), top - 1);

  // A number where ">" wants a function raises an error, so the call is made inside a command,
  // where the error comes back as a code to compare.
  EXPECT_EQ(in_command([](qvVmState* s) -> int32_t {
              qvVmDebugInfo info;
              vm_push_number(s, 1);
              vm_get_info(s, ">S", &info);
              return 0;
            }),
            ERR_FUNCEXPECTED);
}

TEST_F(DebugTest, LocalsOfALevel) {
  static std::vector<std::string> names;
  names.clear();
  set_command("locals", [](qvVmState* s) -> int32_t {
    qvVmDebugInfo ar;
    // Level 0 is this command, level 1 the script function that called it and owns the locals.
    EXPECT_EQ(vm_get_stack_level(s, 1, &ar), 1);
    // Locals count from 1, and a null name marks the end. A successful vm_get_local also pushes
    // the value, so it is popped on each turn to keep the stack level.
    for (int n = 1;; n++) {
      const char* name = vm_get_local(s, &ar, n);
      if (name == nullptr) break;
      names.push_back(name);
      vm_pop(s, 1);
    }
    // The 5 pushed here is left in place. It is the one value counted by vm_get_top below, after
    // both vm_set_local calls have popped theirs.
    EXPECT_STREQ(vm_get_local(s, &ar, 1), "a");
    EXPECT_EQ(vm_to_number(s, -1), 5);
    vm_push_number(s, 50);
    EXPECT_STREQ(vm_set_local(s, &ar, 1), "a");
    vm_push_number(s, 60);
    // "(for index)" can be read but not set: the 60 is discarded and r1 keeps its 6, which the
    // second result confirms.
    EXPECT_EQ(vm_set_local(s, &ar, 2), nullptr) << "a temporary";
    EXPECT_EQ(vm_get_top(s), 1) << "the value was popped anyway";
    qvVmDebugInfo self;
    vm_get_stack_level(s, 0, &self);
    EXPECT_EQ(vm_get_local(s, &self, 1), nullptr) << "commands have no locals";
    return 0;
  });
  // The asm delimiter is needed because the text contains )" after "(for index", which would end a
  // plain raw string there.
  ASSERT_EQ(run(R"asm(
        .maxstack 4
        .local "a" 1 6
        .local "(for index)" 2 6
        .local "b" 3 6
        LOADK r0 k5
        LOADK r1 k6
        LOADK r2 k7
        GETGLOBAL r3 k"locals"
        CALL r3 1 1
        RETURN r0 3
    )asm"),
            0);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "(for index)", "b"}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(0), 50);
  EXPECT_EQ(num(1), 6);
}

// ---- Hooks ----------------------------------------------------------------

TEST_F(DebugTest, HookSettingsReadBack) {
  auto hook = [](qvVmState*, qvVmDebugInfo*, int32_t*) {};
  vm_set_hook(L, hook, VM_MASK_LINE | VM_MASK_COUNT, 9);
  EXPECT_EQ(vm_get_hook(L), static_cast<qvVmHook>(hook));
  EXPECT_EQ(vm_get_hook_mask(L), VM_MASK_LINE | VM_MASK_COUNT);
  EXPECT_EQ(vm_get_hook_count(L), 9);
  // An empty mask switches hooks off altogether: the function passed with it is not kept, and
  // reading it back gives null.
  vm_set_hook(L, hook, 0, 0);
  EXPECT_EQ(vm_get_hook(L), nullptr);
  EXPECT_EQ(vm_get_hook_mask(L), 0);
}

TEST_F(DebugTest, LineHookFiresOncePerIterationOnOneLine) {
  static std::vector<int32_t> lines;
  lines.clear();
  vm_set_hook(
      L,
      [](qvVmState* s, qvVmDebugInfo* ar, int32_t*) {
        EXPECT_EQ(ar->event, VM_HOOK_LINE);
        // The hook may ask about the running level.
        qvVmDebugInfo info;
        EXPECT_EQ(vm_get_stack_level(s, 0, &info), 1);
        EXPECT_EQ(vm_get_info(s, "l", &info), 1);
        EXPECT_EQ(info.currentline, ar->currentline);
        lines.push_back(ar->currentline);
      },
      VM_MASK_LINE, 0);
  // r0 is raised to 10 by ten ADDs. The JMP is taken while r0 is 1 to 9, so there are nine jumps
  // back, all to the same line.
  ASSERT_EQ(run(R"(
        .line 4
        LOADK r0 k0
        LOADK r1 k0
  loop: ADD r0 r0 k1
        LT 1 r0 k10
        JMP loop
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 10);
  // The first event only starts the tracking; then one per backward jump.
  EXPECT_EQ(lines, std::vector<int32_t>(9, 4));
}

// A hook that sets a local between two turns of a loop: the next
// instruction that reads it sees the hook's value, both for an accumulator
// and for the loop's index, which the loop then counts on from.
TEST_F(DebugTest, LocalSetByALineHookInsideALoop) {
  static int32_t body_lines;
  static int32_t local;
  static double value;
  const auto hook = [](qvVmState* s, qvVmDebugInfo* ar, int32_t*) {
    if (ar->currentline != 2 || ++body_lines != 3) return;
    qvVmDebugInfo level;
    ASSERT_EQ(vm_get_stack_level(s, 0, &level), 1);
    vm_push_number(s, value);
    EXPECT_NE(vm_set_local(s, &level, local), nullptr);
  };
  const char* program = R"(
        .maxstack 4
        .local "s" 1 9
        .local "i" 2 9
        .line 1
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k5
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
        .line 2
  body: ADD r0 r0 r1
        .line 3
  test: FORLOOP r1 body
        .line 4
        RETURN r0 3
    )";
  // In the first case s goes from 3 to 100, then gains 3, 4 and 5 to reach 112. In the second, i
  // goes from 3 to 4.5, so s ends at 3 + 4.5 = 7.5; the next index, 5.5, is past the limit 5, so
  // the loop ends and r1 keeps 4.5.
  const struct {
    int32_t local;
    double value;
    double sum;
    double index;
  } cases[] = {
      {1, 100, 100 + 3 + 4 + 5, 5},  // s set before the third add
      {2, 4.5, 1 + 2 + 4.5, 4.5},    // i set before the third add
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    // The hook's settings are static, so the count has to start from zero for each case.
    body_lines = 0;
    local = c.local;
    value = c.value;
    vm_set_hook(L, hook, VM_MASK_LINE, 0);
    ASSERT_EQ(run(program), 0);
    vm_set_hook(L, nullptr, 0, 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(num(0), c.sum);
    EXPECT_EQ(num(1), c.index);
  }
}

TEST_F(DebugTest, HooksEndTheRunWithTheirCode) {
  const char* program = ".line 1\nLOADK r0 k1\n.line 2\nLOADK r0 k2\n.line 3\nRETURN r0 2\n";
  vm_set_hook(
      L, [](qvVmState*, qvVmDebugInfo*, int32_t* error) { *error = ERR_TABEXPECTED; }, VM_MASK_LINE, 0);
  EXPECT_EQ(run(program), ERR_TABEXPECTED);
  vm_set_hook(
      L,
      [](qvVmState*, qvVmDebugInfo* ar, int32_t*) {
        if (ar->currentline == 3) vm_words.abort.store(1);
      },
      VM_MASK_LINE, 0);
  EXPECT_EQ(run(program), ERR_USERABORT);
  // Both the word and the hook that would set it again are cleared before the run that must end
  // normally.
  vm_words.abort.store(0);
  vm_set_hook(L, nullptr, 0, 0);
  EXPECT_EQ(run(program), 0);
  EXPECT_EQ(num(0), 2);
}

// ---- Names in type errors -------------------------------------------------

TEST_F(DebugTest, TypeErrorsNameTheirSlot) {
  struct Case {
    const char* program;
    int32_t code;
    const char* name;
  };
  const Case cases[] = {
      {"GETGLOBAL r0 k\"foo\"\nCALL r0 1 1\nRETURN r0 1\n", ERR_FUNCDECLA, "foo()"},
      {".maxstack 2\n.local \"t\" 1 3\nLOADK r0 k5\nGETTABLE r1 r0 k\"x\"\nRETURN r1 2\n", ERR_TABLEDECLA, "t{}"},
      {".maxstack 2\nGETGLOBAL r0 k\"probe\"\nCALL r0 1 2\nGETTABLE r1 r0 k\"x\"\nRETURN r1 2\n", ERR_TABLEDECLA,
       "??{}"},
      {".maxstack 2\nGETGLOBAL r0 k\"g\"\nGETTABLE r1 r0 k\"x\"\nRETURN r1 2\n", ERR_TABLEDECLA, "g{}"},
      {".maxstack 2\nGETGLOBAL r0 k\"g\"\nSETTABLE r0 k\"x\" k1\nRETURN r0 1\n", ERR_TABLEDECLA, "g{}"},
  };
  for (const Case& c : cases) {
    exec_capture.error_name.clear();
    EXPECT_EQ(run(c.program), c.code) << c.program;
    EXPECT_EQ(exec_capture.error_name, c.name) << c.program;
  }
}

// A missing field names its key; keys that are neither strings nor numbers
// by their type, and long keys are cut to the error-name buffer.
TEST_F(DebugTest, MissingFieldsNameTheirKey) {
  const std::string long_key(3000, 'k');
  struct Case {
    std::string key;  // assembly operand
    std::string name;
  };
  // Strings appear in quotes and numbers without. The long key is cut to its opening quote plus
  // 1022 characters, 1023 in all, and so loses its closing quote.
  const Case cases[] = {
      {"k\"width\"", "\"width\""},
      {"k2.5", "2.5"},
      {"r1", "table"},  // r1 holds a table
      {"k\"" + long_key + "\"", "\"" + long_key.substr(0, 1022)},
  };
  for (const Case& c : cases) {
    exec_capture.error_name.clear();
    // r0 is an empty table without a metatable, so the lookup misses whatever the key is. r1
    // exists only to serve as a table key.
    const std::string program =
        ".maxstack 3\nNEWTABLE r0 0 0\nNEWTABLE r1 0 0\nGETTABLE r2 r0 " + c.key + "\nRETURN r2 2\n";
    EXPECT_EQ(run(program), ERR_FIELDINIT) << c.name;
    EXPECT_EQ(exec_capture.error_name, c.name);
  }
}

// ---- Call tracing ---------------------------------------------------------

std::string pointer_text(const void* p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

TEST_F(DebugTest, CallTraceGoldenText) {
  vm_services.trace_enabled = [] { return 1; };
  static const void* table_seen;
  static const void* function_seen;
  static int target;
  qvValue pointer;
  vm_val_set_pointer(&pointer, &target);
  set_global("pointer", pointer);
  set_command("Show", [](qvVmState* s) -> int32_t {
    // Argument n comes from register n of the script, so 4 is the new table and 5 the probe
    // command. Their addresses differ from run to run, and the expected text is built from what is
    // recorded here.
    table_seen = vm_to_pointer(s, 4);
    function_seen = vm_to_pointer(s, 5);
    return 0;
  });
  ASSERT_EQ(run(R"(
        .maxstack 8
        GETGLOBAL r0 k"Show"
        LOADNIL r1 r1
        LOADK r2 k-0.25
        LOADK r3 k"text with spaces"
        NEWTABLE r4 0 0
        GETGLOBAL r5 k"probe"
        GETGLOBAL r6 k"pointer"
        CALL r0 7 1
        RETURN r0 1
    )"),
            0);
  // A space follows every argument, the last one included, hence the one before the newline. The
  // pointer's address is not part of the text, so nothing records it.
  EXPECT_EQ(exec_capture.console,
            "Now calling Show() with arguments #1=(NIL) #2=(NUMBER)-0.25 "
            "#3=(STRING)\"text with spaces\" #4=(TABLE)" +
                pointer_text(table_seen) + " #5=(FUNCPTR)" + pointer_text(function_seen) + " #6=(INTERNAL)2 \n");
}

TEST_F(DebugTest, CallTraceOfUnnamedCalls) {
  // An "__index" command is called by no name with the table and the key.
  static const void* table_seen;
  qvVmClosure* index = vm_new_c_closure(L, 0);
  index->f = [](qvVmState* s) -> int32_t {
    table_seen = vm_to_pointer(s, 1);
    vm_push_nil(s);
    return 1;
  };
  qvVmTable* mt = vm_table_new(L, 0, 0);
  qvValue key;
  vm_val_set_object(&key, vm_new_cstring(L, "__index"));
  vm_val_set_object(vm_table_set(L, mt, &key), index);
  qvVmTable* t = vm_table_new(L, 0, 0);
  t->metatable = mt;
  qvValue tv;
  vm_val_set_object(&tv, t);
  set_global("t", tv);

  // A command held by no global, handed out by "getter".
  qvVmClosure* hidden = vm_new_c_closure(L, 0);
  hidden->f = [](qvVmState*) -> int32_t { return 0; };
  qvVmClosure* getter = vm_new_c_closure(L, 1);
  getter->f = [](qvVmState* s) -> int32_t {
    vm_push_copy(s, vm_upvalue_index(1));
    return 1;
  };
  // This array counts from 0 while vm_upvalue_index counts from 1, so slot 0 is what getter
  // pushes. The command is reachable only through this slot, and a search of the globals cannot
  // name it.
  vm_val_set_object(&vm_closure_native_upvalues(getter)[0], hidden);
  qvValue gv;
  vm_val_set_object(&gv, getter);
  set_global("getter", gv);

  vm_services.trace_enabled = [] { return 1; };
  // t has no entry 7, so the lookup calls the "__index" command. Then getter's result stays in r1
  // and is called with r2 as its one argument.
  ASSERT_EQ(run(R"(
        .maxstack 3
        GETGLOBAL r0 k"t"
        GETTABLE r1 r0 k7
        GETGLOBAL r1 k"getter"
        CALL r1 1 2
        LOADK r2 k1
        CALL r1 2 1
        RETURN r0 1
    )"),
            0);
  // The metamethod call goes by the key, 7(), and the key is shown as a STRING although the script
  // indexes with a number. A call without arguments, like getter's, ends right after its
  // parentheses.
  EXPECT_EQ(exec_capture.console, "Now trying to find metamethod 7() with arguments #1=(TABLE)" +
                                      pointer_text(table_seen) +
                                      " #2=(STRING)\"7\" \n"
                                      "Now calling getter()\n"
                                      "Now calling <unknown>() with arguments #1=(NUMBER)1 \n");
}

}  // namespace
