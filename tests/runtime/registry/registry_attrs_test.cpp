// The argument-count check, runtime attributes with their hooks, typed
// hooks, the command registry and calling a script function by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_call.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

// Checks the runtime's shared registries from outside: argument counts, tagged attributes and
// their hooks, typed hooks, command tables and calls to script functions by name. The registries
// outlive a single test, so the fixture resets them before and after each one. The hook callbacks
// are plain functions that log what they receive in hook_seen and calls. The reset does not touch
// those logs, so a test clears them before the step it measures and then compares the log, in
// order, with the value the runtime returned.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { rt_reset_registries(); }
  void TearDown() override { rt_reset_registries(); }
};

// ------------------------------------------------------------------ argument check

template <int Min, int Max>
int32_t checked(qvVmState *L) {
  // A failed check does not come back here; if it did, the 0 below would report success for a
  // wrong count.
  rt_check_args(L, Min, Max);
  return 0;
}

TEST_F(Registry, CheckArgs) {
  qvCommandCall cc;
  cc.add("One", checked<1, 1>);
  // With a minimum of 0, a maximum of 0 is a real limit, so one argument is already too many.
  cc.add("None", checked<0, 0>);
  // A maximum of -1 sets no upper limit, so nine arguments pass.
  cc.add("AtLeastOne", checked<1, -1>);
  cc.add("OpenEnded", checked<2, 0>);  // a maximum of 0 above a minimum sets no limit
  struct Case {
    const char *command;
    int args;
    int32_t code;
  } cases[] = {
      {"One", 0, ERR_MISSINGPARAMTR},
      {"One", 1, 0},
      {"One", 2, ERR_TOOMANYARGS},
      {"None", 0, 0},
      {"None", 1, ERR_TOOMANYARGS},
      {"AtLeastOne", 0, ERR_MISSINGPARAMTR},
      {"AtLeastOne", 9, 0},
      {"OpenEnded", 1, ERR_MISSINGPARAMTR},
      {"OpenEnded", 7, 0},
  };
  for (const Case &c : cases) {
    // Only the count matters, so every argument is the number 1; a count of 0 gives an empty list.
    std::vector<qvCallValue> args(static_cast<size_t>(c.args), qvCallValue(1));
    EXPECT_EQ(cc.call_values(c.command, args).code, c.code) << c.command << " with " << c.args;
  }
}

// ------------------------------------------------------------------ attributes

std::vector<std::pair<uint32_t, intptr_t>> hook_seen;

// Logs before it decides, so tags it turns down show up in hook_seen too.
int mask_setter(qvVmState *, uint32_t tag, intptr_t value) {
  hook_seen.emplace_back(tag, value);
  return tag == 4 ? 1 : 0;
}
// Adds 1000 to the logged tag so that one list shows which hook was asked: tag 33 appears as 33
// from mask_setter and as 1033 from here.
int late_setter(qvVmState *, uint32_t tag, intptr_t value) {
  hook_seen.emplace_back(tag + 1000, value);
  return tag == 33 ? 1 : 0;
}
int mask_getter(qvVmState *, uint32_t tag, intptr_t *out) {
  // A tag it does not answer leaves *out untouched, so the caller's old value stays.
  if (tag != 4 && tag != 22) return 0;
  *out = tag == 4 ? 3 : 99;
  return 1;
}

TEST_F(Registry, RuntimeAttributesAndCallbackDepth) {
  intptr_t depth = -1;
  intptr_t exit_on_error = -1;
  EXPECT_EQ(rt_get_attrs(nullptr, {{RT_ATTR_CALLBACK_DEPTH, &depth}, {RT_ATTR_EXIT_ON_ERROR, &exit_on_error}}), 2);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(exit_on_error, 1);  // on by default

  // The return value counts the pairs taken, not the depth. The depth itself adds up: two settings
  // of 1 make 2, and the 0 that follows takes one off, which leaves 1.
  EXPECT_EQ(rt_set_attrs(nullptr, {{RT_ATTR_CALLBACK_DEPTH, 1}, {RT_ATTR_CALLBACK_DEPTH, 1}}), 2);
  EXPECT_EQ(rt_set_attr(nullptr, RT_ATTR_CALLBACK_DEPTH, 0), 1);
  EXPECT_EQ(rt_get_attr(nullptr, RT_ATTR_CALLBACK_DEPTH, -1), 1);

  // The tag array form, as plugins pass it; the list ends at tag 0.
  intptr_t quiet = -1;
  intptr_t preload = -1;
  // The pair behind the {0, 0} must not be read. It would switch exit-on-error off, and the last
  // check of this test still finds 1.
  qvTagItem set[] = {{RT_ATTR_QUIET, 1}, {RT_ATTR_PRELOAD, 1}, {0, 0}, {RT_ATTR_EXIT_ON_ERROR, 0}};
  EXPECT_EQ(rt_set_attrs(nullptr, set), 2);
  // For reading, the data word of each tag holds the address that receives the answer, hence the
  // casts.
  qvTagItem get[] = {{RT_ATTR_QUIET, reinterpret_cast<uintptr_t>(&quiet)},
                     {RT_ATTR_PRELOAD, reinterpret_cast<uintptr_t>(&preload)},
                     {0, 0}};
  EXPECT_EQ(rt_get_attrs(nullptr, get), 2);
  EXPECT_EQ(quiet, 1);
  EXPECT_EQ(preload, 1);
  EXPECT_EQ(rt_get_attr(nullptr, RT_ATTR_EXIT_ON_ERROR, -1), 1);
}

TEST_F(Registry, UnknownTagsGoToTheHooksInOrder) {
  hook_seen.clear();
  // Without hooks an unknown tag is skipped, and tag 22 is never answered
  // by the runtime itself.
  EXPECT_EQ(rt_set_attrs(nullptr, {{4, 2}}), 0);
  // Setting succeeds, yet reading it back gives the caller's default of -7 as long as no get hook
  // answers.
  EXPECT_EQ(rt_set_attr(nullptr, RT_ATTR_ERROR_POSITION, 1), 1);
  EXPECT_EQ(rt_get_attr(nullptr, RT_ATTR_ERROR_POSITION, -7), -7);

  // Hooks are asked in the order they are added; swapping these two would change the log expected
  // below.
  ASSERT_EQ(rt_add_set_attr_hook(mask_setter), 0);
  ASSERT_EQ(rt_add_set_attr_hook(late_setter), 0);
  ASSERT_EQ(rt_add_get_attr_hook(mask_getter), 0);
  // Three of the four tags count as set: 4, 33 and the runtime's own. Tag 77 is offered to both
  // hooks but adds nothing.
  EXPECT_EQ(rt_set_attrs(nullptr, {{4, 2}, {33, 1}, {77, 5}, {RT_ATTR_QUIET, 1}}), 3);
  // Tag 4 stops at the first hook; 33 passes through both; 77 nobody takes;
  // the runtime's own tag never reaches a hook.
  EXPECT_EQ(hook_seen, (std::vector<std::pair<uint32_t, intptr_t>>{{4, 2}, {33, 1}, {1033, 1}, {77, 5}, {1077, 5}}));

  intptr_t mask = 0;
  intptr_t position = 0;
  intptr_t unknown = 12;
  // Two of three tags are answered; the variable for tag 77 keeps its 12.
  EXPECT_EQ(rt_get_attrs(nullptr, {{4, &mask}, {RT_ATTR_ERROR_POSITION, &position}, {77, &unknown}}), 2);
  EXPECT_EQ(mask, 3);
  EXPECT_EQ(position, 99);  // the getter hook answered, not the stored 1
  EXPECT_EQ(unknown, 12);
}

// ------------------------------------------------------------------ typed hooks

std::vector<std::string> calls;
int32_t wait_rounds = 0;

int32_t wait_a(void *user, int32_t arg) {
  calls.push_back(std::string("wait ") + static_cast<const char *>(user) + std::to_string(arg));
  // Raised before the choice below, so the first, second and third call answer 0, -1 and 5.
  ++wait_rounds;
  // 0 and -1 both mean "not yet".
  return wait_rounds < 2 ? 0 : wait_rounds < 3 ? -1 : 5;
}
int32_t poll_zero(qvVmState *, void *user) {
  calls.push_back(std::string("poll ") + static_cast<const char *>(user));
  return 0;
}
int32_t poll_stop(qvVmState *, void *user) {
  calls.push_back(std::string("poll ") + static_cast<const char *>(user));
  return 7;
}
// Logs only the second of the two values given to the run: a run with 1 and 2 logs 2.
int32_t notify(intptr_t b, void *user) {
  calls.push_back(std::string("notify ") + static_cast<const char *>(user) + std::to_string(b));
  return 1;  // ignored: every hook runs
}
int32_t display(intptr_t a, intptr_t b, void *user) {
  calls.push_back(std::string("display ") + static_cast<const char *>(user) + std::to_string(a) + std::to_string(b));
  return 1;
}

TEST_F(Registry, TypedHooksByType) {
  // Writable arrays, because a string literal does not convert to the void pointer a hook takes.
  // The letter tells the hooks apart in the log.
  char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
  EXPECT_EQ(rt_add_hook(5, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(rt_add_hook(-1, nullptr, nullptr, 0), nullptr);

  // Placed ahead of the wait_a hooks, so the walk has to pass over it to reach "a".
  ASSERT_NE(rt_add_hook(RT_HOOK_WAIT, nullptr, d, RT_CALL_NATIVE), nullptr);  // no callback: skipped
  ASSERT_NE(rt_add_wait_hook(wait_a, a), nullptr);
  ASSERT_NE(rt_add_wait_hook(wait_a, b), nullptr);
  qvHook *p_busy = rt_add_poll_hook(poll_stop, a);
  rt_add_poll_hook(poll_zero, b);
  // Sits between b and d and would answer 7; if it were called, the log would show "poll c" and
  // the walk would end before d.
  qvHook *p_foreign = rt_add_hook(RT_HOOK_POLL, reinterpret_cast<void (*)(void)>(poll_stop), c, RT_CALL_FOREIGN);
  rt_add_poll_hook(poll_stop, d);
  rt_add_poll_hook(poll_zero, c);
  rt_add_notify_hook(RT_HOOK_NOTIFY, notify, a);
  qvHook *n_disabled = rt_add_notify_hook(RT_HOOK_NOTIFY, notify, b);
  rt_add_notify_hook(RT_HOOK_NOTIFY, notify, c);
  // Has the same callback as the notify hooks but another type, so d stays silent when
  // RT_HOOK_NOTIFY runs.
  rt_add_notify_hook(RT_HOOK_ENCODING, notify, d);
  rt_add_display_hook(display, a);
  rt_add_display_hook(display, b);
  ASSERT_NE(p_foreign, nullptr);

  // Type 0: the first eligible hook alone, until it answers nonzero.
  calls.clear();
  // Hook b is never asked, because the walk repeats a until it answers 5. The 1 in the log is not
  // one of the two zeros passed here.
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_WAIT, 0, 0), 5);
  EXPECT_EQ(calls, (std::vector<std::string>{"wait a1", "wait a1", "wait a1"}));

  // Type 1: skips busy and foreign hooks; a zero result goes on, the first
  // nonzero one ends the walk.
  p_busy->busy = 1;
  calls.clear();
  // The walk passes over busy a, gets 0 from b, passes over foreign c and stops at d with 7, so
  // the last hook is not reached.
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_POLL, 0, 0), 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"poll b", "poll d"}));

  // Types 2-4: every eligible hook, whatever it answers.
  rt_disable_hook(n_disabled, 1);
  calls.clear();
  // The result is 0 although each hook that ran returned 1.
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_NOTIFY, 1, 2), 0);
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_ENCODING, 1, 3), 0);
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_DISPLAY, 8, 1), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"notify a2", "notify c2", "notify d3", "display a81", "display b81"}));

  // Marking all busy silences every type; removing a hook unlinks it.
  rt_mark_hooks_busy(1);
  calls.clear();
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_POLL, 0, 0), 0);
  EXPECT_TRUE(calls.empty());
  rt_mark_hooks_busy(0);
  // This hook comes first among the poll hooks and answers 7; if it were still linked and free,
  // the log would hold "poll a" alone.
  rt_remove_hook(p_busy);
  calls.clear();
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_POLL, 0, 0), 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"poll b", "poll d"}));
}

// ------------------------------------------------------------------ commands

int32_t cmd_nop(qvVmState *) { return 0; }

TEST_F(Registry, CommandSpellingComesFromTheFirstTable) {
  // The registry keeps the table's address, not a copy, so the table must outlive the
  // registration. The pair of null pointers ends it.
  static const qvCommandEntry first[] = {{"DisplayBrush", cmd_nop}, {"FreeBrush", cmd_nop}, {nullptr, nullptr}};
  static const qvCommandEntry second[] = {{"displaybrush", cmd_nop}, {"WaitEvent", cmd_nop}, {nullptr, nullptr}};
  ASSERT_EQ(rt_register_commands(first, "brush"), 0);
  // The name is a temporary that is gone after this statement, so the registry needs its own copy,
  // which it cuts from 100 to 63 characters.
  ASSERT_EQ(rt_register_commands(second, std::string(100, 'x').c_str()), 0);
  // Lookup ignores case, and the spelling comes from the table registered first, not from the
  // later "displaybrush".
  EXPECT_STREQ(rt_command_spelling("displaybrush"), "DisplayBrush");
  EXPECT_STREQ(rt_command_spelling("WAITEVENT"), "WaitEvent");
  EXPECT_EQ(rt_command_spelling("nothing"), nullptr);
  const qvCommandRegistryEntry *e = rt_command_registry();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->library, "brush");
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(std::string(e->next->library), std::string(63, 'x'));
  EXPECT_EQ(e->next->table, second);
}

// Shutdown empties every registry and closes the event queue to posters.
int32_t shutdown_poll(qvVmState *, void *) { return 1; }
// Takes whatever tag it is offered, so a 0 from rt_set_attr after shutdown shows that the hook is
// gone.
int set_any(qvVmState *, uint32_t, intptr_t) { return 1; }

TEST_F(Registry, FreeRegistriesEmptiesEverything) {
  static const qvCommandEntry table[] = {{"Cmd", cmd_nop}, {nullptr, nullptr}};
  qvObjectHeader *list = nullptr;
  ASSERT_EQ(rt_register_commands(table, "lib"), 0);
  ASSERT_EQ(rt_register_object_list(&list), 0);
  ASSERT_EQ(rt_add_set_attr_hook(set_any), 0);
  ASSERT_NE(rt_add_poll_hook(shutdown_poll, nullptr), nullptr);
  ASSERT_EQ(rt_init_input_queue(), 0);
  ASSERT_EQ(rt_post_event(nullptr, 1, 0, 0, 0, nullptr), 1);

  ASSERT_EQ(rt_add_error_code("first user error"), RT_FIRST_USER_CODE);

  rt_free_registries(nullptr);
  EXPECT_EQ(rt_command_registry(), nullptr);
  // Getting the first number again proves the earlier code was released. This call adds a code
  // itself, so the next line releases the user codes once more.
  EXPECT_EQ(rt_add_error_code("again"), RT_FIRST_USER_CODE);  // the user codes went too
  rt_free_user_error_codes();
  EXPECT_EQ(rt_command_spelling("cmd"), nullptr);
  EXPECT_EQ(rt_set_attr(nullptr, 77, 1), 0);
  EXPECT_EQ(rt_run_hooks(nullptr, RT_HOOK_POLL, 0, 0), 0);
  EXPECT_EQ(rt_count_events(), 0);
  EXPECT_EQ(rt_post_event(nullptr, 1, 0, 0, 0, nullptr), 0);
  rt_reset_input_queue();
}

// ------------------------------------------------------------------ calling by name

TEST_F(Registry, CallFunctionPushesTypedArguments) {
  qvCommandCall cc;
  std::vector<qvCallValue> seen;
  cc.add("OnEvent", [&](qvVmState *L) -> int32_t {
    for (int i = 1; i <= vm_get_top(L); ++i) seen.push_back(cc.to_value(i));
    vm_push_string(L, "done");
    return 1;
  });
  qvVmState *L = cc.state();
  int handle_target = 0;
  // An object reference is pushed as its id or as its handle: this one arrives as 9, the next as
  // the pointer.
  qvObjectRef by_id{9, nullptr};
  qvObjectRef by_handle{0, &handle_target};
  const int top = vm_get_top(L);
  ASSERT_EQ(
      rt_call_function(L, "ONEVENT", 1, 7, RT_CALL_ARG_INT, intptr_t{-3}, RT_CALL_ARG_UINT, intptr_t{-1},
                       RT_CALL_ARG_STRING, reinterpret_cast<intptr_t>("hi"), RT_CALL_ARG_NIL, RT_CALL_ARG_POINTER,
                       reinterpret_cast<intptr_t>(&handle_target), RT_CALL_ARG_OBJECT,
                       reinterpret_cast<intptr_t>(&by_id), RT_CALL_ARG_OBJECT, reinterpret_cast<intptr_t>(&by_handle)),
      0);
  // The unsigned -1 arrives as 4294967295, while the signed -3 keeps its sign. The nil tag has no
  // value after it but still counts as one of the seven arguments.
  EXPECT_EQ(seen, (std::vector<qvCallValue>{-3, 4294967295.0, "hi", nil, &handle_target, 9, &handle_target}));
  // The result stays for the caller.
  ASSERT_EQ(vm_get_top(L), top + 1);
  EXPECT_EQ(cc.to_value(-1), qvCallValue("done"));
  vm_pop(L, 1);

  // Without a VM the call returns 0 instead of an error.
  EXPECT_EQ(rt_call_function(nullptr, "onevent", 0, 0), 0);
}

TEST_F(Registry, CallFunctionReturnsTheCommandsError) {
  qvCommandCall cc;
  cc.add("Fails", [](qvVmState *) -> int32_t { return ERR_READFILE; });
  cc.add("Caller", [](qvVmState *L) -> int32_t {
    // The error comes back as a plain return value and does not end Caller, which pushes it as a
    // number and finishes with code 0.
    vm_push_number(L, rt_call_function(L, "fails", 0, 0));
    return 1;
  });
  qvCallResult r = cc.call("Caller");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), ERR_READFILE);
}

}  // namespace
