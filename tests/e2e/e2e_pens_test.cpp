// The palette library's pen commands reach the text library's pens through
// the program, which connects the two.
#include "e2e_fixture.h"
#include "text/layout/text_state.h"

namespace {

// SetDrawPen(5)
const std::string kSetDrawPen = ".maxstack 4\nGETGLOBAL r0 k\"setdrawpen\"\nLOADK r1 k5\nCALL r0 2 1\n";

TEST_F(qvE2ETest, SetDrawPenSetsTheTextAndBulletPens) {
  std::vector<std::string> args{"quorvanta", assemble("pens", e2e_applet(kSetDrawPen))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  EXPECT_EQ(e2e_run_in_process(args), 0);
  EXPECT_EQ(text_state()->s.pen, 5);
  EXPECT_EQ(text_state()->s.bulletpen, 5);
}

}  // namespace
