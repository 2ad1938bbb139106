// Menus: trees made from script tables and their limits, menus replaced
// and freed while displays show them or not, item lookup by identifier
// and the item commands' refusals.
#include "display/window/menu.h"

#include <cstring>
#include <iterator>

#include "display_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

// Builds the script tables that CreateMenu reads and looks up the menus that result, so each test
// states its tree in one expression.
class qvMenuTest : public qvDisplayTest {
 protected:
  // The text sits at index 0, the identifier and flags under names; flags of 0 make a plain item
  // without a state.
  static qvCallTable leaf(const char *text, const char *id, int32_t flags = 0) {
    return qvCallTable{{0, text}, {"id", id}, {"flags", flags}};
  }
  // A level: its items at 0, 1, 2, ...
  static qvCallTable level(std::vector<qvCallValue> items) {
    // Keys count up from 0 without gaps, so two items become entries 0 and 1. An empty vector
    // gives an empty table, which serves as a submenu without items.
    qvCallTable t;
    for (size_t i = 0; i < items.size(); ++i) t.entries.push_back({qvCallValue(static_cast<int>(i)), items[i]});
    return t;
  }
  // The table at index 1 is what turns an entry into a title with a submenu.
  static qvCallTable title(const char *text, qvCallTable items) { return qvCallTable{{0, text}, {1, items}}; }

  // The result code is dropped, and tests dereference the pointer directly, so call this only for
  // an identifier that was created before.
  static qvMenu *menu(int32_t id) {
    qvMenu *found = nullptr;
    menu_find(qvObjectRef{id, nullptr}, &found);
    return found;
  }
  // Walks the whole object list, so a menu left behind under another identifier, or under none, is
  // counted too.
  static int count_menus() { return static_cast<int>(std::ranges::distance(rt_objects(menu_first()))); }
};

struct qvTreeCase {
  const char *what;
  qvCallTable tree;
  int32_t code;
};

TEST_F(qvMenuTest, TreesOutsideTheRulesAreRefusedAndNothingIsKept) {
  using T = qvCallTable;
  // Wrapped in "File" and "Sub" below, this puts "x" on the fourth level: File, Sub, Deep, x.
  const T sub3 = level({title("Deep", level({leaf("x", "x")}))});
  const std::vector<qvTreeCase> cases = {
      {"first element nil", T{{1, title("File", level({leaf("Open", "open")}))}}, ERR_EMPTYMENUTREE},
      {"empty title", level({title("", level({leaf("Open", "open")}))}), ERR_WRONGUSAGE},
      {"separator as title", level({T{}}), ERR_STRINGEXPECTED},
      {"number as title", level({T{{0, 5}}}), ERR_STRINGEXPECTED},
      {"element not a table", level({qvCallValue("File")}), ERR_TABLEORNIL},
      {"submenu neither table nor nil", level({T{{0, "File"}, {1, 3}}}), ERR_TABLEORNIL},
      {"toggle and radio", level({title("File", level({leaf("Open", "open", 9)}))}), ERR_RADIOTOGGLEMENU},
      {"fourth level", level({title("File", level({title("Sub", sub3)}))}), ERR_MENUCOMPLEXITY},
  };
  // The cases share identifier 1 and fail at different depths; a count of 0 after each shows that
  // no half-built tree stays in the list.
  for (const qvTreeCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cc.call("CreateMenu", 1, c.tree).code, c.code);
    EXPECT_EQ(count_menus(), 0);
  }
}

TEST_F(qvMenuTest, ThreeLevelsWithSeparatorsMakeTheTree) {
  const qvCallTable sub = level({leaf("Small", "small", MENUITEM_RADIO), leaf("Large", "large", MENUITEM_RADIO)});
  // An empty table is a separator here inside a submenu, while the same table on the top level is
  // refused above with ERR_STRINGEXPECTED.
  const qvCallTable file =
      level({leaf("Open", "open"), qvCallTable{}, title("Size", sub), leaf("Quit", "quit", MENUITEM_TOGGLE)});
  // With nil as identifier the call returns the menu's pointer, which then stands in for a number
  // in FreeMenu.
  const qvCallResult r = cc.call("CreateMenu", nil, level({title("File", file), title("Help", level({}))}));
  ASSERT_EQ(r.code, 0);
  auto *m = static_cast<qvMenu *>(r.pointer(0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->header.type, MENU_TYPE);
  // File, Open, separator, Size, Small, Large, Quit, Help.
  EXPECT_EQ(menu_count_items(m->tree, 0), 8);
  // The first child is "Open", so its next sibling is the separator, known by its null name.
  const qvDisplayMenuItem *separator = m->tree->child->next;
  EXPECT_EQ(separator->name, nullptr);
  EXPECT_STREQ(m->tree->next->name, "Help");
  qvDisplayMenuItem *head = nullptr;
  // Identifiers match regardless of case. For a radio item the lookup also gives the first item of
  // its group, here "small".
  const qvDisplayMenuItem *large = menu_find_item(m->tree, "LARGE", &head);
  ASSERT_NE(large, nullptr);
  EXPECT_STREQ(large->name, "Large");
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->id, "small");
  // The head still points at "small" from the lookup before, so null afterwards proves that it is
  // cleared for an item outside a radio group.
  EXPECT_NE(menu_find_item(m->tree, "quit", &head), nullptr);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(cc.call("FreeMenu", m).code, 0);
  EXPECT_EQ(count_menus(), 0);
}

TEST_F(qvMenuTest, TheFirstItemInDepthFirstOrderWins) {
  // All three identifiers match "Dup". Depth first meets Inner before Outer, although Outer is one
  // level higher; a search level by level would give Outer.
  const qvCallTable tree =
      level({title("A", level({title("Sub", level({leaf("Inner", "dup")})), leaf("Outer", "DUP")})),
             title("B", level({leaf("Later", "dup")}))});
  ASSERT_EQ(cc.call("CreateMenu", 1, tree).code, 0);
  qvDisplayMenuItem *head = nullptr;
  const qvDisplayMenuItem *found = menu_find_item(menu(1)->tree, "Dup", &head);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "Inner");
  EXPECT_EQ(menu_find_item(menu(1)->tree, "missing", &head), nullptr);
}

TEST_F(qvMenuTest, LongTextsAreCutAndOptionsCopied) {
  const std::string long_text(1000, 'x');
  const qvCallTable item{{0, long_text}, {"id", long_text}, {"hotkey", "Ctrl+O"}};
  ASSERT_EQ(cc.call("CreateMenu", 1, level({title("File", level({item}))})).code, 0);
  const qvDisplayMenuItem *node = menu(1)->tree->child;
  // The limit counts characters without the terminating zero, so a buffer for such a text needs
  // one byte more.
  EXPECT_EQ(std::strlen(node->name), MENU_TEXT_MAX);
  EXPECT_EQ(std::strlen(node->id), MENU_TEXT_MAX);
  EXPECT_STREQ(node->hotkey, "Ctrl+O");
}

TEST_F(qvMenuTest, ASecondCreateReplacesUnlessADisplayShowsIt) {
  const qvCallTable one = level({title("One", level({leaf("A", "a")}))});
  const qvCallTable two = level({title("Two", level({leaf("B", "b")}))});
  ASSERT_EQ(cc.call("CreateMenu", 1, one).code, 0);
  // Nothing shows menu 1 yet, so the same identifier frees the old tree and the count stays at 1.
  ASSERT_EQ(cc.call("CreateMenu", 1, two).code, 0);
  EXPECT_EQ(count_menus(), 1);
  EXPECT_STREQ(menu(1)->tree->name, "Two");

  // SetDisplayAttributes takes no display identifier and works on the current display.
  make_current(1);
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"menu", 1}}).code, 0);
  EXPECT_EQ(display(1)->menu, menu(1));
  EXPECT_EQ(cc.call("CreateMenu", 1, one).code, ERR_MENUATTACHED);
  EXPECT_EQ(cc.call("FreeMenu", 1).code, ERR_MENUATTACHED);
  // The old tree is still whole, so the attachment check must come before anything is freed.
  EXPECT_STREQ(menu(1)->tree->name, "Two");
  EXPECT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"menu", 7}}).code, ERR_FINDMENU);
  // False detaches the menu, which makes the following FreeMenu succeed; the second one no longer
  // finds it.
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"menu", false}}).code, 0);
  EXPECT_EQ(display(1)->menu, nullptr);
  EXPECT_EQ(cc.call("FreeMenu", 1).code, 0);
  EXPECT_EQ(cc.call("FreeMenu", 1).code, ERR_FINDMENU);
}

TEST_F(qvMenuTest, ItemCommandsRefuseWhatTheyCannotServe) {
  const qvCallTable items = level({leaf("Plain", "plain"), leaf("On", "on", MENUITEM_TOGGLE),
                                   leaf("R1", "r1", MENUITEM_RADIO), leaf("R2", "r2", MENUITEM_RADIO)});
  ASSERT_EQ(cc.call("CreateMenu", 1, level({title("File", items)})).code, 0);
  make_current(1);
  // Each call gets one check further than the last: no display given, unknown display, display
  // without a menu, closed display, and then the item itself.
  EXPECT_EQ(cc.call("SelectMenuItem", 0, "on").code, ERR_NOCONTEXTMENU);
  EXPECT_EQ(cc.call("SelectMenuItem", 9, "on").code, ERR_FINDDISPLAY);
  EXPECT_EQ(cc.call("SelectMenuItem", 1, "on").code, ERR_NOMENU);
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"menu", 1}}).code, 0);
  EXPECT_EQ(cc.call("SelectMenuItem", 1, "on").code, ERR_CLOSEDDISPLAY);
  // The state checks that follow need an open window; they are told
  // apart without one by opening the display's state only.
  display(1)->state = DISPSTATE_OPEN;
  EXPECT_EQ(cc.call("SelectMenuItem", 1, "nothing").code, ERR_FINDMENUITEM);
  // "plain" is neither toggle nor radio, so it has no selected state to set or read.
  EXPECT_EQ(cc.call("SelectMenuItem", 1, "plain").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("IsMenuItemSelected", 1, "plain").code, ERR_WRONGUSAGE);
  // A radio item can be selected but not deselected.
  EXPECT_EQ(cc.call("DeselectMenuItem", 1, "r1").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SelectMenuItem", 1, "R2").code, 0);
  EXPECT_EQ(cc.call("DisableMenuItem", 1, "plain").code, 0);
  // The built-in driver has no menu bar: every state reads 0.
  EXPECT_EQ(cc.call("IsMenuItemSelected", 1, "on").num(0), 0);
  EXPECT_EQ(cc.call("IsMenuItemDisabled", 1, "plain").num(0), 0);
  display(1)->x11.fullscreen = 1;
  EXPECT_EQ(cc.call("EnableMenuItem", 1, "plain").code, ERR_FULLSCREEN);
  display(1)->x11.fullscreen = 0;
  // No window stands behind the open state, so it is taken back before the fixture tears the
  // display down.
  display(1)->state = DISPSTATE_CLOSED;
}

}  // namespace
