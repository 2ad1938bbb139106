// Paths through their commands: the stream, the drawing state, copies and
// the item iterator.
#include <gtest/gtest.h>

#include <string>

#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"
#include "support/command_table.h"
#include "vector/vector_fixture.h"
#include "vector/vector_path.h"

namespace {

using PathCommands = VectorTest;

// Compares names and order with the library's table, so a command that is added, removed or moved
// there has to be changed here too.
TEST(VectorTable, HoldsTheThirtyEightCommands) {
  const std::vector<std::string> expected = {
      "StartPath",     "FreePath",        "ClearPath",      "IsPathEmpty",     "CopyPath",         "AppendPath",
      "MoveTo",        "RelMoveTo",       "LineTo",         "RelLineTo",       "CurveTo",          "RelCurveTo",
      "StartSubPath",  "ClosePath",       "AddArcToPath",   "AddCircleToPath", "AddEllipseToPath", "AddBoxToPath",
      "AddTextToPath", "PathItems",       "SetLineJoin",    "SetLineCap",      "SetFillRule",      "GetLineJoin",
      "GetLineCap",    "GetFillRule",     "SetMiterLimit",  "GetMiterLimit",   "SetDash",          "GetDash",
      "ForcePathUse",  "SetVectorEngine", "GetPathExtents", "NormalizePath",   "TranslatePath",    "GetCurrentPoint",
      "DrawPath",      "PathToBrush"};
  EXPECT_EQ(qv_table_names(lib_vectorgraphics_commands), expected);
}

// Calls an iterator that PathItems returned.
qvCallResult next_item(qvCommandCall &cc, const qvCallValue &iterator) {
  // The iterator keeps its own position: setting the global anew for each call does not start it
  // over.
  cc.set_global("nextitem", iterator);
  return cc.call("nextitem");
}

TEST_F(PathCommands, EmptyUntilAnItemAndAgainAfterClearPath) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  EXPECT_EQ(cc.call("IsPathEmpty", 1)[0], qvCallValue(true));
  qvCallResult it = cc.call("PathItems", 1);
  ASSERT_EQ(it.code, 0);
  // The end of the items is a call without results, not an error or a nil value.
  EXPECT_EQ(next_item(cc, it[0]).size(), 0u);
  ASSERT_EQ(cc.call("MoveTo", 1, 5, 5).code, 0);
  EXPECT_EQ(cc.call("IsPathEmpty", 1)[0], qvCallValue(false));
  ASSERT_EQ(cc.call("ClearPath", 1).code, 0);
  EXPECT_EQ(cc.call("IsPathEmpty", 1)[0], qvCallValue(true));
  // A number that was never started is an error for queries and for adding items alike; MoveTo
  // does not create the path.
  EXPECT_EQ(cc.call("IsPathEmpty", 9).code, ERR_FINDPATH);
  EXPECT_EQ(cc.call("MoveTo", 9, 0, 0).code, ERR_FINDPATH);
}

TEST_F(PathCommands, TextFieldsTakeTheirPaddedSizeWithZeroedPadding) {
  struct Case {
    std::string text;
    size_t advance;
  };
  // The text follows 12 bytes of item type, font key and size. Its field is the length rounded up
  // to a multiple of 4, plus 4: 3 and 4 characters take 8 bytes, 7 take 12, and an empty text
  // still takes 4.
  for (const Case &c : {Case{"abc", 12 + 8}, Case{"abcd", 12 + 8}, Case{"abcdefg", 12 + 12}, Case{"", 12 + 4}}) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(cc.call("StartPath", 1).code, 0);
    ASSERT_EQ(add_text(1, c.text, 20), 0);
    const qvPath *p = path(1);
    EXPECT_EQ(p->used, c.advance);
    // Runs 4 bytes past the used length, so it covers the padding and also the zero that has to
    // stand where the next item's type would be.
    for (size_t i = 12 + c.text.size(); i < p->used + 4; i++) EXPECT_EQ(p->stream[i], 0) << i;
    EXPECT_EQ(vec_item_size(p->stream, p->used), c.advance);
  }
}

TEST_F(PathCommands, StreamGrowsInStepsOf1024OrByALargeItemsNeed) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 0).code, 0);
  EXPECT_EQ(path(1)->capacity, 1024);
  // 24-byte items: the 38th leaves less than the 128 bytes an append asks.
  for (int i = 0; i < 37; i++) ASSERT_EQ(cc.call("LineTo", 1, i, i).code, 0);
  EXPECT_EQ(path(1)->capacity, 1024);
  // The MoveTo and 37 lines use 38 * 24 = 912 bytes and leave 112 of 1024, less than 128, so this
  // line makes the stream grow. The line before it still found 1024 - 888 = 136 free.
  ASSERT_EQ(cc.call("LineTo", 1, 1, 1).code, 0);
  EXPECT_EQ(path(1)->capacity, 2048);

  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  const std::string big(3000, 'x');
  ASSERT_EQ(add_text(2, big, 10), 0);
  // A large item gets just what it asks for, without rounding up to a step of 1024: by the sizes
  // above 3000 characters take 3004 bytes, and with the 128 that makes 3132.
  EXPECT_EQ(path(2)->capacity, static_cast<int32_t>(128 + vec_text_field_size(big.size())));
  // Building the string from a bare pointer stops at the first zero byte, so this also relies on
  // the zeroed padding behind the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(path(2)->stream + 12)), big);
}

TEST_F(PathCommands, DrawingStateIsStoredAsGiven) {
  EXPECT_EQ(cc.call("GetMiterLimit").num(0), 10);
  // The setter answers with the limit now in force, 4, and not with the 10 it replaced.
  EXPECT_EQ(cc.call("SetMiterLimit", 4).num(0), 4);
  EXPECT_EQ(cc.call("GetMiterLimit").num(0), 4);
  ASSERT_EQ(cc.call("SetLineJoin", 7).code, 0);
  // The 7 is read back unchanged: the setter neither clamps nor refuses it.
  EXPECT_EQ(cc.call("GetLineJoin").num(0), 7);
  ASSERT_EQ(cc.call("SetFillRule", 1).code, 0);
  EXPECT_EQ(cc.call("GetFillRule").num(0), 1);
  // Without dashes the answer is a single -1, where otherwise the offset and a table of lengths
  // come back.
  EXPECT_EQ(cc.call("GetDash").num(0), -1);
  // The first number is the offset and the rest are the lengths, so 2, 5, 3 comes back as offset 2
  // and a table with 5 at index 0 and 3 at index 1.
  ASSERT_EQ(cc.call("SetDash", 2, 5, 3).code, 0);
  qvCallResult dash = cc.call("GetDash");
  ASSERT_EQ(dash.size(), 2u);
  EXPECT_EQ(dash.num(0), 2);
  EXPECT_EQ(dash[1].tab()[0].num(), 5);
  EXPECT_EQ(dash[1].tab()[1].num(), 3);
  EXPECT_EQ(dash[1].tab().size(), 2u);
  ASSERT_EQ(cc.call("SetDash", 0, -1).code, 0);
  EXPECT_EQ(cc.call("GetDash").size(), 1u);
  EXPECT_EQ(cc.call("GetDash").num(0), -1);
  // An offset alone is not enough: at least one length, or the -1 that clears the dashes, has to
  // follow.
  EXPECT_EQ(cc.call("SetDash", 1).code, ERR_MISSINGPARAMTR);
}

TEST_F(PathCommands, BoxCornersAreClampedAndListedFromZero) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  // roundlevel applies to all four corners and cornerb replaces it for the one at index 1. Both
  // are then held to 0 to 100, so 150 becomes 100 and -5 becomes 0.
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 1, 2, 30, 40, qvCallTable{{"roundlevel", 150}, {"cornerb", -5}}).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 5, 5).code, 0);
  // The refused call must not leave a half-made item behind; the iterator below ends after two
  // boxes.
  EXPECT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 5, 5, 3).code, ERR_TABEXPECTED);
  qvCallResult it = cc.call("PathItems", 1);
  qvCallResult box = next_item(cc, it[0]);
  ASSERT_EQ(box.size(), 1u);
  const qvCallTable &t = box[0].tab();
  EXPECT_EQ(t["type"].str(), "Box");
  EXPECT_EQ(t["width"].num(), 30);
  const qvCallTable &round = t["round"].tab();
  EXPECT_EQ(round[0].num(), 100);
  EXPECT_EQ(round[1].num(), 0);
  EXPECT_EQ(round[2].num(), 100);
  EXPECT_EQ(round[3].num(), 100);
  EXPECT_TRUE(round[4].is_nil());
  // A box added without options still has its table of corners, filled with 0.
  EXPECT_EQ(next_item(cc, it[0])[0].tab()["round"].tab()[0].num(), 0);
  EXPECT_EQ(next_item(cc, it[0]).size(), 0u);
}

TEST_F(PathCommands, ItemsComeBackAsTables) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("RelMoveTo", 1, 1, 2).code, 0);
  ASSERT_EQ(cc.call("CurveTo", 1, 1, 2, 3, 4, 5, 6).code, 0);
  ASSERT_EQ(cc.call("StartSubPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddArcToPath", 1, 10, 20, 5, 6, 0, 90, false).code, 0);
  ASSERT_EQ(cc.call("AddCircleToPath", 1, 50, 50, 20).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  ASSERT_EQ(add_text(1, "Hi", 12), 0);
  qvCallValue it = cc.call("PathItems", 1)[0];
  qvCallTable t = next_item(cc, it)[0].tab();
  EXPECT_EQ(t["type"].str(), "MoveTo");
  // Relative and absolute forms share one type name; only this field tells RelMoveTo from MoveTo.
  EXPECT_EQ(t["rel"].num(), 1);
  EXPECT_EQ(t["y"].num(), 2);
  t = next_item(cc, it)[0].tab();
  EXPECT_EQ(t["type"].str(), "CurveTo");
  EXPECT_EQ(t["rel"].num(), 0);
  EXPECT_EQ(t["y3"].num(), 6);
  EXPECT_EQ(next_item(cc, it)[0].tab()["type"].str(), "NewSubPath");
  t = next_item(cc, it)[0].tab();
  EXPECT_EQ(t["type"].str(), "Arc");
  EXPECT_EQ(t["clockwise"].num(), 0);
  EXPECT_EQ(t["end"].num(), 90);
  t = next_item(cc, it)[0].tab();
  // A circle is kept with the fields of an arc: one radius, 20, for both axes, and a full
  // clockwise turn from 0 to 360.
  EXPECT_EQ(t["ra"].num(), 20);
  EXPECT_EQ(t["rb"].num(), 20);
  EXPECT_EQ(t["start"].num(), 0);
  EXPECT_EQ(t["end"].num(), 360);
  EXPECT_EQ(t["clockwise"].num(), 1);
  EXPECT_EQ(next_item(cc, it)[0].tab()["type"].str(), "ClosePath");
  t = next_item(cc, it)[0].tab();
  EXPECT_EQ(t["type"].str(), "Text");
  EXPECT_EQ(t["text"].str(), "Hi");
  EXPECT_EQ(t["size"].num(), 12);
  EXPECT_EQ(next_item(cc, it).size(), 0u);
}

TEST_F(PathCommands, StartPathReplacesAndNilGivesAHandle) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 5, 5).code, 0);
  // Starting a number that is in use throws away its items instead of failing or adding to them.
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  EXPECT_EQ(cc.call("IsPathEmpty", 1)[0], qvCallValue(true));
  qvCallResult h = cc.call("StartPath", nil);
  ASSERT_EQ(h.size(), 1u);
  ASSERT_EQ(cc.call("LineTo", h[0], 1, 1).code, 0);
  EXPECT_EQ(cc.call("FreePath", h[0]).code, 0);
  // A handle that was freed and a number that was never started fail with different codes, because
  // the handle is checked as a value of its own.
  EXPECT_EQ(cc.call("FreePath", h[0]).code, ERR_FINDARRAY);
  EXPECT_EQ(cc.call("FreePath", 4).code, ERR_FINDPATH);
}

TEST_F(PathCommands, StartPathSnapshotsTheStyles) {
  ASSERT_EQ(cc.call("SetDash", 1, 4, 2).code, 0);
  draw_style_defaults()->line_width = 6;
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  // Clears the current dashes after the path was started; the path has to keep the ones it took
  // then.
  ASSERT_EQ(cc.call("SetDash", 0, -1).code, 0);
  const qvPathSnapshot *s = path(1)->style;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->draw.line_width, 6);
  // Counts the lengths 4 and 2; the offset 1 is not among them.
  ASSERT_EQ(s->path.dashcount, 2);
  EXPECT_EQ(s->path.dashes[1], 2);
}

TEST_F(PathCommands, CopiesAreIndependent) {
  ASSERT_EQ(cc.call("SetDash", 1, 4).code, 0);
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 5, 6).code, 0);
  EXPECT_EQ(cc.call("CopyPath", 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(cc.call("LineTo", 2, 1, 1).code, 0);
  ASSERT_EQ(cc.call("CopyPath", 1, 2).code, 0);
  EXPECT_EQ(path(2)->used, path(1)->used);
  // A MoveTo and a LineTo are both 24 bytes, so equal lengths would not show that path 2's own
  // LineTo is gone. The type of its first item does.
  EXPECT_EQ(next_item(cc, cc.call("PathItems", 2)[0])[0].tab()["type"].str(), "MoveTo");
  // Each path owns its array of dashes. With a shared one, freeing path 2 would take away the
  // lengths that path 1 is asked for below.
  EXPECT_NE(path(2)->style->path.dashes, path(1)->style->path.dashes);
  ASSERT_EQ(cc.call("FreePath", 2).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 9, 9).code, 0);
  EXPECT_EQ(path(1)->style->path.dashes[0], 4);
  qvCallResult copy = cc.call("CopyPath", 1, nil);
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(cc.call("IsPathEmpty", copy[0])[0], qvCallValue(false));
  EXPECT_EQ(cc.call("CopyPath", 7, 3).code, ERR_FINDPATH);
}

TEST_F(PathCommands, AppendingCopiesTheItemsOnly) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 1, 1).code, 0);
  ASSERT_EQ(cc.call("AppendPath", 1, 2).code, 0);
  // Appending an empty path is no error and leaves the MoveTo's 24 bytes.
  EXPECT_EQ(path(1)->used, 24u);
  EXPECT_EQ(cc.call("AppendPath", 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("LineTo", 2, 3, 3).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 2).code, 0);
  ASSERT_EQ(cc.call("AppendPath", 1, 2).code, 0);
  // The LineTo adds 24 bytes and the ClosePath 4, its type alone.
  EXPECT_EQ(path(1)->used, 24u + 28u);
  // The end marker has to be written again behind the appended items, since the old one was
  // overwritten by the first of them.
  EXPECT_EQ(vec_read_int(path(1)->stream + path(1)->used), 0);
  qvCallValue it = cc.call("PathItems", 1)[0];
  for (const char *type : {"MoveTo", "LineTo", "ClosePath"}) EXPECT_EQ(next_item(cc, it)[0].tab()["type"].str(), type);
  EXPECT_EQ(next_item(cc, it).size(), 0u);
}

TEST_F(PathCommands, IteratorSurvivesGrowthAndFreeing) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 1, 1).code, 0);
  qvCallValue it = cc.call("PathItems", 1)[0];
  EXPECT_EQ(next_item(cc, it)[0].tab()["type"].str(), "MoveTo");
  // The stream moves to a new buffer; the iterator follows it.
  for (int i = 0; i < 100; i++) ASSERT_EQ(cc.call("LineTo", 1, i, 2).code, 0);
  // With 101 items of 24 bytes the stream needs 2424 bytes, more than its first 1024. The next
  // item is the first line, whose x is 0.
  EXPECT_EQ(next_item(cc, it)[0].tab()["x"].num(), 0);
  ASSERT_EQ(cc.call("FreePath", 1).code, 0);
  EXPECT_EQ(next_item(cc, it).size(), 0u);
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 1, 1).code, 0);
  // The iterator belongs to the path it was made for, not to the number 1, so a new path under
  // that number is not listed.
  EXPECT_EQ(next_item(cc, it).size(), 0u);

  qvCallResult h = cc.call("StartPath", nil);
  ASSERT_EQ(cc.call("MoveTo", h[0], 1, 1).code, 0);
  qvCallValue by_handle = cc.call("PathItems", h[0])[0];
  ASSERT_EQ(cc.call("FreePath", h[0]).code, 0);
  EXPECT_EQ(next_item(cc, by_handle).size(), 0u);
}

TEST_F(PathCommands, VectorTextNeedsTheTextLibrarysFont) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  EXPECT_EQ(cc.call("AddTextToPath", 1, "Ab").code, ERR_VFONTTYPE);
  // The font is missing here as well, yet a bad option or a wrong argument type is what gets
  // reported: the arguments are checked before the font.
  EXPECT_EQ(cc.call("AddTextToPath", 1, "Ab", qvCallTable{{"encoding", 5}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("AddTextToPath", 1, "Ab", 5).code, ERR_TABEXPECTED);
}

TEST_F(PathCommands, ForcePathUseSetsTheFlag) {
  ASSERT_EQ(cc.call("ForcePathUse", true).code, 0);
  EXPECT_TRUE(vec_lib_state().force_paths);
  // The flag is taken from a number as well as from a boolean.
  ASSERT_EQ(cc.call("ForcePathUse", 0).code, 0);
  EXPECT_FALSE(vec_lib_state().force_paths);
}

}  // namespace
