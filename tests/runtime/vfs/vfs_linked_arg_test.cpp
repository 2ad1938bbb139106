// Linked-file names given to a command as its argument.
#include <gtest/gtest.h>

#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_linked.h"
#include "support/command_call.h"

namespace {

qvLinkedFile g_entries[2];

TEST(VfsLinkedArg, ResolvesTheCommandsStringArgument) {
  g_entries[0] = qvLinkedFile{&g_entries[1], "::font:Topaz", "", 10, 20};
  g_entries[1] = qvLinkedFile{nullptr, "Gfx\\Logo.png", "/other", 30, 40};
  vfs_set_linked_source([](qvVmState *, qvVfsLinkedSet *out) {
    *out = qvVfsLinkedSet{g_entries, 100, "/prog"};
    return 1;
  });
  qvCommandCall cc;
  // Returns the resolved name of argument 2 (argument 1 is the font mode)
  // and the linked flag.
  cc.add("Resolve", [](qvVmState *L) -> int32_t {
    int is_font = -1;
    const char *name = vfs_resolve_linked_arg(L, 2, static_cast<int>(vm_check_number(L, 1)), &is_font);
    vm_push_string(L, name);
    vm_push_number(L, is_font);
    return 2;
  });
  struct Row {
    int font_mode;
    qvCallValue arg;
    const char *result;
    int is_font;
  } rows[] = {
      {0, "gfx/logo.PNG", ":::chunk130:40*Gfx\\Logo.png?/other", 0},
      {1, "topaz.font", ":::chunk110:20*Topaz?/prog", 1},
      {0, "topaz.font", "topaz.font", 0},  // plain mode never matches font entries
      {0, "unknown.png", "unknown.png", 0},
      {0, 42, "42", 0},  // a number converts like any string argument
      {0, nil, "", 0},   // and nil reads as the empty name
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.result);
    qvCallResult r = cc.call("Resolve", row.font_mode, row.arg);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.str(0), row.result);
    EXPECT_EQ(r.num(1), row.is_font);
  }
  // Anything but a string is the argument's error, not a crash or a name.
  for (const qvCallValue &bad : {qvCallValue(qvCallTable{}), qvCallValue(true)}) {
    qvCallResult r = cc.call("Resolve", 0, bad);
    EXPECT_EQ(r.code, ERR_STREXPECTED);
    EXPECT_EQ(r.error_arg, 2);
  }
  qvCallResult missing = cc.call("Resolve", 0);
  EXPECT_EQ(missing.code, ERR_STREXPECTED);
  vfs_set_linked_source(nullptr);
}

}  // namespace
