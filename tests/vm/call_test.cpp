// The call machinery: the command result convention with CALLX, errors,
// the script error handler and call tracing; call-record and native-call
// limits; protected calls; calling non-functions; stack growth; hooks.
#include <string>

#include "exec_fixture.h"
#include "support/bytecode_snippets.h"
#include "vm/vm_debug.h"

namespace {

class CallTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    set_command("two", [](qvVmState* s) -> int32_t {
      cmd_push_string(s, "a");
      cmd_push_string(s, "b");
      return 2;
    });
    set_command("fail", [](qvVmState*) -> int32_t { return 1138; });
  }
};

TEST_F(CallTest, CallXDeliversTheResultCode) {
  ASSERT_EQ(run("GETGLOBAL r0 k\"two\"\nCALLX r0 1 0\nRETURN r0 0\n"), 0);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(num(0), 0);
  EXPECT_EQ(str(1), "a");
  EXPECT_EQ(str(2), "b");

  ASSERT_EQ(run("GETGLOBAL r0 k\"fail\"\nCALLX r0 1 0\nRETURN r0 0\n"), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(num(0), 1138);

  // A fixed count of results: 0 and the first result.
  ASSERT_EQ(run(".maxstack 2\nGETGLOBAL r0 k\"two\"\nCALLX r0 1 3\nRETURN r0 3\n"), 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(0), 0);
  EXPECT_EQ(str(1), "a");

  // Script functions deliver their results unchanged.
  ASSERT_EQ(run(".function f\nLOADK r0 k5\nRETURN r0 2\n.end\n"
                "CLOSURE r0 f\nCALLX r0 1 0\nRETURN r0 0\n"),
            0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(num(0), 5);
}

TEST_F(CallTest, TailCallXOfAFailingCommand) {
  ASSERT_EQ(run(".function f\nGETGLOBAL r0 k\"fail\"\nTAILCALLX r0 1 0\nRETURN r0 0\n.end\n"
                "CLOSURE r0 f\nCALL r0 1 0\nRETURN r0 0\n"),
            0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(num(0), 1138);
}

TEST_F(CallTest, CommandErrorsGoToTheErrorHook) {
  const char* program = "GETGLOBAL r0 k\"fail\"\nCALL r0 1 2\nLOADK r1 k1\nRETURN r0 3\n";
  EXPECT_EQ(run(program), 1138) << "the default hook ends the run";

  vm_services.error_hook = [](qvVmState*, int32_t code) { exec_capture.hooked_errors.push_back(code); };
  ASSERT_EQ(run(program), 0);
  EXPECT_EQ(exec_capture.hooked_errors, std::vector<int32_t>{1138});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].tag, VM_TNIL) << "the failed command returned nothing";
  EXPECT_EQ(num(1), 1);
}

TEST_F(CallTest, InternalYieldCodeIsThrownAfterTheResults) {
  set_command("internal", [](qvVmState*) -> int32_t { return ERR_YIELD; });
  vm_services.error_hook = [](qvVmState*, int32_t code) { exec_capture.hooked_errors.push_back(code); };
  EXPECT_EQ(run(qv_asm_call_global("internal")), ERR_YIELD);
  EXPECT_TRUE(exec_capture.hooked_errors.empty());
}

TEST_F(CallTest, ScriptErrorHandlerTakesCommandErrors) {
  static std::vector<int32_t> handled;
  handled.clear();
  vm_services.error_handler_ready = [](qvVmState*) { return 1; };
  vm_services.call_error_handler = [](qvVmState* s, int32_t code) -> int32_t {
    handled.push_back(code);
    EXPECT_EQ(vm_words.error_handler_running, 1);
    cmd_push_string(s, "handled");
    return 1;
  };
  ASSERT_EQ(run(qv_asm_call_global("fail", 1)), 0);
  EXPECT_EQ(str(0), "handled");
  EXPECT_EQ(handled, std::vector<int32_t>{1138});
  EXPECT_EQ(vm_words.error_handler_running, 0);

  // User abort is the normal end and never goes to the handler.
  set_command("end", [](qvVmState*) -> int32_t { return ERR_USERABORT; });
  EXPECT_EQ(run(qv_asm_call_global("end")), ERR_USERABORT);
  EXPECT_EQ(handled.size(), 1u);
}

// A command that claims more results than its frame holds gets only what
// is there: nothing below its frame is handed out.
TEST_F(CallTest, ResultCountIsClampedToTheFrame) {
  set_command("liar", [](qvVmState* s) -> int32_t {
    cmd_push_number(s, 9);
    return 50;
  });
  ASSERT_EQ(run(R"(
        .maxstack 4
        LOADK r0 k"below"
        GETGLOBAL r1 k"liar"
        LOADK r2 k"arg"
        CALL r1 2 0
        RETURN r1 0
    )"),
            0);
  ASSERT_EQ(results.size(), 2u) << "its argument and the one value it pushed";
  EXPECT_EQ(str(0), "arg");
  EXPECT_EQ(num(1), 9);
}

// The loader refuses an open call whose consumer lies above its results;
// should such code reach the interpreter anyway, a call whose open argument
// list ends below its first argument is refused before the callee (here a
// vararg function, whose argument table would land on its own slot) runs.
TEST_F(CallTest, OpenArgumentsBelowTheFunctionAreRefused) {
  set_command("nothing", [](qvVmState*) -> int32_t { return 0; });
  for (const char* callee : {".vararg 1\n.maxstack 2", ".params 1\n.maxstack 2"}) {
    // Loads as it stands; moving the command down to r0 gives the shape
    // the verifier refuses: CALL r0 1 0 (no results) then CALL r1 0 2.
    const std::string text = std::string(".function f\n") + callee + "\nRETURN r0 1\n.end\n" + R"(
            .maxstack 4
            CLOSURE r1 f
            GETGLOBAL r2 k"nothing"
            CALL r2 1 0
            CALL r1 0 2
            RETURN r1 2
        )";
    ASSERT_EQ(load(text), 0) << callee;
    qvVmProto* p = vm_val_closure(L->top - 1)->p;
    for (int pc : {1, 2}) p->code[pc] &= 0x00FFFFFFu;  // A = 0
    EXPECT_EQ(vm_protected_call(L, 0, VM_MULTRET, 0), ERR_BADBYTECODE) << callee;
    L->top = L->base;
  }
}

TEST_F(CallTest, DeepRecursionOverflowsAndTheStateRecovers) {
  const char* program = R"(
        .function f
          GETGLOBAL r0 k"f"
          CALL r0 1 1
          RETURN r0 1
        .end
        CLOSURE r0 f
        SETGLOBAL r0 k"f"
        CALL r0 1 1
        RETURN r0 1
    )";
  EXPECT_EQ(run(program), ERR_STACK);
  EXPECT_EQ(L->size_ci, VM_MAX_CALLS) << "the array shrinks back";
  EXPECT_EQ(L->ci, L->base_ci);
  EXPECT_EQ(L->n_ccalls, 0);
  // Usable again, also for another overflow.
  ASSERT_EQ(run("LOADK r0 k3\nRETURN r0 2\n"), 0);
  EXPECT_EQ(num(0), 3);
  EXPECT_EQ(run(program), ERR_STACK);
}

// Each level is a command that runs the next level under a protected call.
int32_t nest_command(qvVmState* L) {
  static int depth;
  static int32_t innermost;
  if (cmd_argc(L) == 1 && cmd_arg(L, 1)->tag == VM_TNIL) {
    depth = 0;
    innermost = -1;
    return 0;
  }
  depth++;
  if (depth > 60) {
    cmd_push_number(L, innermost);
    return 1;
  }
  *L->top = *(L->base - 1);  // itself
  L->top++;
  int32_t code = vm_protected_call(L, 0, 0, 0);
  if (code != 0 && innermost == -1) innermost = depth;  // the level whose protected call was refused
  cmd_push_number(L, innermost);
  return 1;
}

TEST_F(CallTest, ProtectedCallsNest51Deep) {
  set_command("nest", nest_command);
  vm_val_set_nil(L->top++);
  nest_command(L);  // reset the counters
  L->top--;
  ASSERT_EQ(run(qv_asm_call_global("nest", 1)), 0);
  // The chunk itself runs in the first protected call and levels 1..50
  // add one each: 51 nested protected calls work, and level 51's call,
  // the 52nd, is refused.
  EXPECT_EQ(num(0), 51);
  EXPECT_EQ(vm_words.pcall_depth, 0);
  ASSERT_EQ(run("LOADK r0 k1\nRETURN r0 2\n"), 0);
}

TEST_F(CallTest, NativeCallDepthIsLimited) {
  // A command that calls itself through the unprotected call.
  set_command("deep", [](qvVmState* s) -> int32_t {
    *s->top = *(s->base - 1);
    s->top++;
    return vm_call(s, 0, 0);
  });
  EXPECT_EQ(run(qv_asm_call_global("deep")), ERR_STACK);
  EXPECT_EQ(L->n_ccalls, 0);
}

TEST_F(CallTest, ProtectedCallOfAFailingCommandCutsTheStack) {
  const ptrdiff_t before = L->top - L->base;
  *L->top++ = get_global("fail");
  cmd_push_number(L, 1);
  EXPECT_EQ(vm_protected_call(L, 1, VM_MULTRET, 0), 1138);
  EXPECT_EQ(L->top - L->base, before);
}

TEST_F(CallTest, CallingANonFunction) {
  EXPECT_EQ(run(qv_asm_call_global("foo")), ERR_FUNCDECLA);
  EXPECT_EQ(exec_capture.error_name, "foo()");

  // "__call": the called value becomes the first argument.
  qvVmTable* t = vm_table_new(L, 0, 0);
  qvVmTable* mt = vm_table_new(L, 0, 0);
  qvVmClosure* cl = vm_new_c_closure(L, 0);
  cl->f = [](qvVmState* s) -> int32_t {
    cmd_push_number(s, cmd_argc(s));
    cmd_push_number(s, cmd_arg(s, 1)->tag);
    return 2;
  };
  qvValue key;
  vm_val_set_object(&key, vm_new_cstring(L, "__call"));
  vm_val_set_object(vm_table_set(L, mt, &key), cl);
  t->metatable = mt;
  qvValue tv;
  vm_val_set_object(&tv, t);
  set_global("callable", tv);
  ASSERT_EQ(run(".maxstack 2\nGETGLOBAL r0 k\"callable\"\nLOADK r1 k7\nCALL r0 2 0\n"
                "RETURN r0 0\n"),
            0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(0), 2);
  EXPECT_EQ(num(1), VM_TTABLE);
}

TEST_F(CallTest, DeepFramesGrowTheStackAndKeepUpvalues) {
  // f(n): captures its n in a closure, recurses from a high register so
  // that every level needs about 200 more slots, then
  // reads n back through the closure after the stack has moved. The
  // deepest level records the stack size (a collection after the run
  // may shrink it again).
  static int32_t deepest_stack;
  deepest_stack = 0;
  set_command("Probe", [](qvVmState* s) -> int32_t {
    deepest_stack = s->stack_size;
    return 0;
  });
  ASSERT_EQ(run(R"(
        .function f
          .params 1
          .maxstack 200
          .function get
            GETUPVAL r0 u0
            RETURN r0 2
          .end
          CLOSURE r1 get capture(r0)
          EQ 1 r0 k0
          JMP deepest
          GETGLOBAL r198 k"f"
          SUB r199 r0 k1
          CALL r198 2 1
          JMP done
 deepest: GETGLOBAL r2 k"Probe"
          CALL r2 1 1
    done: MOVE r2 r1
          CALL r2 1 2
          RETURN r2 2
        .end
        .maxstack 2
        CLOSURE r0 f
        SETGLOBAL r0 k"f"
        LOADK r1 k100
        CALL r0 2 2
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 100);
  EXPECT_GT(deepest_stack, 100 * 200);
}

// A command that makes the stack move: the registers the script reads after
// the call are its own, in the moved stack.
TEST_F(CallTest, CommandMovingTheStackLeavesTheFrameIntact) {
  set_command("Grow", [](qvVmState* s) -> int32_t {
    const qvValue* before = s->stack;
    EXPECT_NE(vm_check_stack(s, 2000), 0);
    EXPECT_NE(s->stack, before) << "the stack moved";
    return 0;
  });
  ASSERT_EQ(run(R"(
        .maxstack 4
        LOADK r0 k7
        LOADK r1 k8
        GETGLOBAL r2 k"Grow"
        CALL r2 1 1
        ADD r0 r0 r1
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 15);
}

// The command notice and the plugins' intercept, once installed, see every
// command call, whichever path runs it (a statement, a call wanting
// results, CALLX, a tail call); an intercepted command does not run and
// its caller gets the intercept's results.
struct qvServiceSeen {
  int starting = 0, offered = 0, ran = 0;
};
qvServiceSeen service_seen;

TEST_F(CallTest, InstalledCommandServicesSeeEveryCallOnEveryPath) {
  static const qvVmCFunction counted = [](qvVmState* s) -> int32_t {
    service_seen.ran++;
    cmd_push_number(s, 1);
    return 1;
  };
  static const qvVmCFunction taken = [](qvVmState*) -> int32_t {
    ADD_FAILURE() << "an intercepted command ran";
    return 0;
  };
  set_command("counted", counted);
  set_command("taken", taken);
  const struct {
    const char* name;
    const char* code;
  } calls[] = {
      {"statement", "GETGLOBAL r0 k\"counted\"\nCALL r0 1 1\nGETGLOBAL r0 k\"taken\"\nCALL r0 1 1\nRETURN r0 1\n"},
      {"with results",
       "GETGLOBAL r0 k\"counted\"\nCALL r0 1 2\nGETGLOBAL r1 k\"taken\"\nCALL r1 1 2\nADD r0 r0 r1\nRETURN r0 2\n"},
      {"CALLX", "GETGLOBAL r0 k\"counted\"\nCALLX r0 1 1\nGETGLOBAL r0 k\"taken\"\nCALLX r0 1 1\nRETURN r0 1\n"},
      {"tail call",
       ".function f\nGETGLOBAL r0 k\"counted\"\nCALL r0 1 1\nGETGLOBAL r0 k\"taken\"\nTAILCALL r0 1 0\n"
       "RETURN r0 0\n.end\nCLOSURE r0 f\nCALL r0 1 1\nRETURN r0 1\n"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    service_seen = {};
    vm_services.command_starting = [](qvVmState*, qvVmCFunction) { service_seen.starting++; };
    vm_services.plugin_intercept = [](qvVmState* s, qvVmCFunction fn, int32_t* result) -> int {
      service_seen.offered++;
      if (fn != taken) return 0;
      cmd_push_number(s, 41);
      *result = 1;
      return 1;
    };
    ASSERT_EQ(run(std::string(".maxstack 4\n") + c.code), 0);
    EXPECT_EQ(service_seen.starting, 2);
    EXPECT_EQ(service_seen.offered, 2);
    EXPECT_EQ(service_seen.ran, 1);
    if (std::string(c.name) == "with results") {
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(vm_val_number(&results[0]), 42);
    }
  }
  vm_services.command_starting = vm_default_command_starting;
  vm_services.plugin_intercept = vm_default_plugin_intercept;
}

TEST_F(CallTest, CallTracingPrintsCommandsAndArguments) {
  vm_services.trace_enabled = [] { return 1; };
  set_command("Show", [](qvVmState*) -> int32_t { return 0; });
  ASSERT_EQ(run(R"(
        .maxstack 5
        GETGLOBAL r0 k"Show"
        LOADNIL r1 r1
        LOADK r2 k1.5
        LOADK r3 k"s"
        CALL r0 4 1
        RETURN r0 1
    )"),
            0);
  EXPECT_EQ(exec_capture.console, "Now calling Show() with arguments #1=(NIL) #2=(NUMBER)1.5 #3=(STRING)\"s\" \n");

  exec_capture.console.clear();
  ASSERT_EQ(run(qv_asm_call_global("Show")), 0);
  EXPECT_EQ(exec_capture.console, "Now calling Show()\n");
}

TEST_F(CallTest, LineHookSeesEveryLoopIteration) {
  static int lines;
  lines = 0;
  vm_set_hook(
      L,
      [](qvVmState*, qvVmDebugInfo* ar, int32_t*) {
        if (ar->event == VM_HOOK_LINE) lines++;
      },
      VM_MASK_LINE, 0);
  // The first line event only starts the tracking, so line 1 is not
  // reported; then every round of the loop on line 2 and line 3.
  ASSERT_EQ(run(R"(
        .line 1
        LOADK r0 k0
        LOADK r1 k0
        .line 2
  loop: ADD r0 r0 k1
        LT 1 r0 k5
        JMP loop
        .line 3
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 5);
  EXPECT_EQ(lines, 5 + 1);
}

TEST_F(CallTest, HooksEndTheRun) {
  vm_set_hook(
      L, [](qvVmState*, qvVmDebugInfo*, int32_t* error) { *error = 1140; }, VM_MASK_COUNT, 3);
  EXPECT_EQ(run("LOADK r0 k1\nLOADK r0 k2\nLOADK r0 k3\nLOADK r0 k4\nRETURN r0 2\n"), 1140);
  vm_set_hook(
      L, [](qvVmState*, qvVmDebugInfo*, int32_t*) { vm_words.abort.store(1); }, VM_MASK_COUNT, 1);
  EXPECT_EQ(run("LOADK r0 k1\nRETURN r0 2\n"), ERR_USERABORT);
  EXPECT_EQ(L->allow_hook, 1) << "the protected call restores hook permission";
}

}  // namespace

namespace {

// The interpreter enters and leaves plain script calls inline when no call
// or return hook is installed; with one installed it goes through
// vm_precall / vm_postcall. Both must give the same results.
TEST_F(CallTest, InlineAndGeneralCallPathsAgree) {
  const char* program = R"(
        .function sum3
          .params 3
          .maxstack 4
          ADD r3 r0 r1
          ADD r3 r3 r2
          RETURN r3 2
        .end
        .function many
          .params 1
          .maxstack 4
          LOADK r1 k"x"
          LOADNIL r2 r2
          MOVE r3 r0
          RETURN r1 4
        .end
        .maxstack 8
        CLOSURE r0 sum3
        LOADK r1 k1
        LOADK r2 k2
        CALL r0 3 2
        CLOSURE r1 many
        LOADK r2 k5
        CALL r1 2 0
        RETURN r0 0
    )";
  ASSERT_EQ(run(program), 0);
  std::vector<qvValue> plain = results;
  static int events;
  events = 0;
  vm_set_hook(
      L, [](qvVmState*, qvVmDebugInfo*, int32_t*) { events++; }, VM_MASK_CALL | VM_MASK_RET, 0);
  ASSERT_EQ(run(program), 0);
  EXPECT_GT(events, 0);
  ASSERT_EQ(results.size(), plain.size());
  ASSERT_EQ(results.size(), 4u);
  // The first run's string may have been collected since (and must not
  // be read): the second run's is checked by its bytes below.
  for (size_t i = 0; i < plain.size(); i++) {
    if (plain[i].tag == VM_TSTRING && results[i].tag == VM_TSTRING) continue;
    EXPECT_TRUE(vm_values_raw_equal(&results[i], &plain[i])) << i;
  }
  EXPECT_EQ(num(0), 3);
  EXPECT_EQ(str(1), "x");
  EXPECT_EQ(results[2].tag, VM_TNIL);
  EXPECT_EQ(num(3), 5);
}

// A command called as a statement (no result wanted) that pushes results
// anyway: they are dropped, the caller's registers stay as they were and the
// top is the frame's again, on the inline path and, with a call hook, on the
// general one.
TEST_F(CallTest, CommandAsStatementDropsItsResults) {
  set_command("three", [](qvVmState* s) -> int32_t {
    cmd_push_number(s, 7);
    cmd_push_number(s, 8);
    cmd_push_number(s, 9);
    return 3;
  });
  const char* program = R"(
        .maxstack 4
        LOADK r0 k"keep"
        GETGLOBAL r1 k"three"
        LOADK r2 k"arg"
        LOADK r3 k"above"
        CALL r1 2 1
        RETURN r0 0
    )";
  for (bool hooked : {false, true}) {
    if (hooked)
      vm_set_hook(
          L, [](qvVmState*, qvVmDebugInfo*, int32_t*) {}, VM_MASK_CALL, 0);
    ASSERT_EQ(run(program), 0) << hooked;
    ASSERT_EQ(results.size(), 4u) << hooked;
    EXPECT_EQ(str(0), "keep") << hooked;
    EXPECT_EQ(results[1].tag, VM_TFUNCTION) << hooked;
    EXPECT_EQ(str(2), "arg") << hooked;
    EXPECT_EQ(num(3), 7) << hooked << ": the slot above the arguments keeps the first push";
  }
}

TEST_F(CallTest, ErrorsRecordTheLineOfTheFailingInstruction) {
  static int32_t line;
  line = 0;
  vm_services.set_error_line = [](int32_t l) { line = l; };
  EXPECT_EQ(run(R"(
        .line 3
        LOADK r0 k1
        .line 7
        DIV r0 r0 k0
        RETURN r0 2
    )"),
            ERR_ZERODIVISION);
  EXPECT_EQ(line, 7);
  EXPECT_EQ(run(".line 4\nGETGLOBAL r0 k\"fail\"\n.line 5\nCALL r0 1 1\nRETURN r0 1\n"), 1138);
}

}  // namespace

namespace {

TEST_F(CallTest, ProtectedCCallPassesItsPointer) {
  static void* seen;
  static int marker;
  seen = nullptr;
  const ptrdiff_t before = L->top - L->base;
  auto take = [](qvVmState* s) -> int32_t {
    seen = cmd_arg(s, 1)->tag == VM_TLIGHTUSERDATA ? cmd_arg(s, 1)->v.p : nullptr;
    return 0;
  };
  EXPECT_EQ(vm_protected_c_call(L, take, &marker), 0);
  EXPECT_EQ(seen, &marker);
  EXPECT_EQ(vm_protected_c_call(
                L, [](qvVmState*) -> int32_t { return 1138; }, nullptr),
            1138);
  EXPECT_EQ(vm_protected_c_call(
                L, [](qvVmState* s) -> int32_t { return vm_raise_error(s, ERR_WRONGOP); }, nullptr),
            ERR_WRONGOP);
  EXPECT_EQ(L->top - L->base, before);
}

}  // namespace
