// Coroutines: status in order, values through resume and yield, errors of
// dead and wrong coroutines, and the per-line hook on new coroutines.
#include "system_fixture.h"

namespace {

// sum(a, b) yields a + b, then returns what the next resume passed; self()
// asks for the status of the coroutine in global "co" (itself).
const char* const script = R"(
    .function sum
      .params 2
      .maxstack 6
      ADD r2 r0 r1
      GETGLOBAL r3 k"yieldcoroutine"
      MOVE r4 r2
      CALL r3 2 2
      RETURN r3 2
    .end
    .function self
      .maxstack 4
      .line 1
      GETGLOBAL r0 k"getcoroutinestatus"
      GETGLOBAL r1 k"co"
      .line 2
      CALL r0 2 2
      RETURN r0 2
    .end
    .maxstack 2
    CLOSURE r0 sum
    SETGLOBAL r0 k"sum"
    CLOSURE r0 self
    SETGLOBAL r0 k"self"
    RETURN r0 1
)";

enum { CR_RUNNING = 0, CR_SUSPENDED = 1, CR_DEAD = 2 };

class CoroutinesTest : public SystemLibTest {
 protected:
  void SetUp() override {
    SystemLibTest::SetUp();
    ASSERT_EQ(run_script(script), 0);
  }
  qvCallValue create(const char* function) {
    qvCallResult r = cc->call("CreateCoroutine", cc->global(function));
    EXPECT_EQ(r.code, 0);
    return r.size() > 0 ? r[0] : qvCallValue();
  }
};

TEST_F(CoroutinesTest, StatusGoesSuspendedRunningDead) {
  qvCallValue co = create("sum");
  EXPECT_EQ(cc->call("GetCoroutineStatus", co).num(0), CR_SUSPENDED);
  qvCallResult first = cc->call("ResumeCoroutine", co, 1, 2);
  ASSERT_EQ(first.code, 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.num(0), 3);
  EXPECT_EQ(cc->call("GetCoroutineStatus", co).num(0), CR_SUSPENDED);
  qvCallResult second = cc->call("ResumeCoroutine", co, 7);
  ASSERT_EQ(second.code, 0);
  EXPECT_EQ(second.num(0), 7);
  EXPECT_EQ(cc->call("GetCoroutineStatus", co).num(0), CR_DEAD);
  EXPECT_EQ(cc->call("ResumeCoroutine", co).code, ERR_DEADRESUME);
  EXPECT_EQ(cc->call("ResumeCoroutine", co, 1, 2).code, ERR_DEADRESUME);
  // A refused resume leaves nothing behind that looks alive.
  EXPECT_EQ(cc->call("GetCoroutineStatus", co).num(0), CR_DEAD);

  qvCallValue inner = create("self");
  cc->set_global("co", inner);
  qvCallResult running = cc->call("ResumeCoroutine", inner);
  ASSERT_EQ(running.code, 0);
  EXPECT_EQ(running.num(0), CR_RUNNING);
}

TEST_F(CoroutinesTest, WrongArguments) {
  EXPECT_EQ(cc->call("CreateCoroutine", 5).code, ERR_FUNCEXPECTED);
  EXPECT_EQ(cc->call("CreateCoroutine").code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc->call("ResumeCoroutine", qvCallTable{}).code, ERR_THREADEXPECTED);
  EXPECT_EQ(cc->call("GetCoroutineStatus", 1).code, ERR_THREADEXPECTED);
  // Yielding outside a coroutine (a command called from C) is refused.
  EXPECT_NE(cc->call("YieldCoroutine", 1).code, 0);
}

TEST_F(CoroutinesTest, NewCoroutinesCarryTheLineHook) {
  static int lines;
  lines = 0;
  vm_services.line_hook = [](qvVmState*, qvVmDebugInfo*, int32_t* error) {
    ++lines;
    *error = 0;
  };
  qvCallValue co = create("self");
  cc->set_global("co", co);
  ASSERT_EQ(cc->call("ResumeCoroutine", co).code, 0);
  vm_services_reset();
  EXPECT_GE(lines, 1);
}

}  // namespace
