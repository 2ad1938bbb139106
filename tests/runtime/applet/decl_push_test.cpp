// Declaration payloads as the tables the preload passes to commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/applet/decl_records.h"
#include "runtime/options/config.h"
#include "support/command_call.h"

namespace {

char *text(const char *s) { return const_cast<char *>(s); }

TEST(DeclPush, MenuTreeBecomesNestedArraysFromZero) {
  // File / { Open (id, hotkey), Quit (no name) }, then Help without children.
  qvMenuItem quit{nullptr, nullptr, nullptr, nullptr, nullptr, 4};
  qvMenuItem open{&quit, nullptr, text("Open"), text("open"), text("O"), 2};
  qvMenuItem help{nullptr, nullptr, text("Help"), nullptr, nullptr, 0};
  qvMenuItem file{&help, &open, text("File"), text("file"), nullptr, 1};
  static const qvMenuItem *g_first;
  g_first = &file;
  qvCommandCall cc;
  cc.add("Menu", [](qvVmState *L) -> int32_t {
    rt_push_menu_tree(L, g_first);
    return 1;
  });
  qvCallResult r = cc.call("Menu");
  ASSERT_EQ(r.code, 0);
  const qvCallTable &menu = r[0].tab();
  ASSERT_EQ(menu.size(), 2u);
  const qvCallTable &f = menu[0].tab();
  EXPECT_EQ(f[0], qvCallValue("File"));
  EXPECT_EQ(f["flags"], qvCallValue(1));
  EXPECT_EQ(f["id"], qvCallValue("file"));
  EXPECT_EQ(f.find("hotkey"), nullptr);
  const qvCallTable &children = f[1].tab();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].tab()[0], qvCallValue("Open"));
  EXPECT_EQ(children[0].tab()["hotkey"], qvCallValue("O"));
  EXPECT_EQ(children[0].tab()["flags"], qvCallValue(2));
  EXPECT_EQ(children[1].tab()[0], qvCallValue(""));
  EXPECT_EQ(children[1].tab()["flags"], qvCallValue(4));
  EXPECT_EQ(children[1].tab().find("id"), nullptr);
  const qvCallTable &h = menu[1].tab();
  EXPECT_EQ(h[0], qvCallValue("Help"));
  EXPECT_EQ(h.find(1), nullptr);
  EXPECT_EQ(h.find("id"), nullptr);
}

TEST(DeclPush, MenuNestedPastTheLimitIsAnError) {
  static qvMenuItem chain[RT_DECL_MAX_DEPTH + 1];
  for (int i = 0; i <= RT_DECL_MAX_DEPTH; ++i)
    chain[i] = qvMenuItem{nullptr, i < RT_DECL_MAX_DEPTH ? &chain[i + 1] : nullptr, text("x"), nullptr, nullptr, 0};
  qvCommandCall cc;
  // Answers how many levels the pushed table has (walked in the VM: the
  // deep table itself is more than a result should carry).
  cc.add("Menu", [](qvVmState *L) -> int32_t {
    rt_push_menu_tree(L, &chain[0]);
    int levels = 1;
    for (;;) {
      vm_raw_get_index(L, -1, 0);  // the level's only item
      vm_raw_get_index(L, -1, 1);  // its children
      vm_remove(L, -2);
      vm_remove(L, -2);
      if (vm_type_of(L, -1) != VM_TTABLE) break;
      ++levels;
    }
    vm_push_number(L, levels);
    return 1;
  });
  EXPECT_EQ(cc.call("Menu").code, ERR_MENUCOMPLEXITY);
  // The deepest tree the reader accepts still goes through.
  chain[RT_DECL_MAX_DEPTH - 1].children = nullptr;
  qvCallResult r = cc.call("Menu");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), RT_DECL_MAX_DEPTH);
}

TEST(DeclPush, IconImageNames) {
  static qvConfig config{};
  std::snprintf(config.applet_path, sizeof config.applet_path, "%s", "/apps/game.qva");
  static qvImageRef image{};
  static std::string long_name;
  qvCommandCall cc;
  cc.add("Name", [](qvVmState *L) -> int32_t {
    vm_new_table(L);
    int32_t err = rt_linked_resource_name(L, "image", &image, &config);
    return err != 0 ? err : 1;
  });
  struct Row {
    const char *name;
    int32_t linked;
    const char *result;
  } rows[] = {
      {"gfx/icon.png", 0, "gfx/icon.png"},
      {"gfx/icon.png", 1, ":::chunk500:64*gfx/icon.png?/apps/game.qva"},
      {nullptr, 0, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.result);
    image = qvImageRef{};
    image.name = text(row.name);
    image.linked = row.linked;
    image.data_offset = 500;
    image.data_size = 64;
    qvCallResult r = cc.call("Name");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r[0].tab()["image"], qvCallValue(row.result));
  }
  // A linked name too long for a chunk name is an error, not a cut name.
  long_name.assign(5000, 'a');
  image.name = long_name.data();
  image.linked = 1;
  EXPECT_EQ(cc.call("Name").code, ERR_MEM);
}

}  // namespace
