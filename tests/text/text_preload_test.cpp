// Font declarations of an applet become OpenFont calls with the options
// their flags carry.
#include "quorvanta/error_codes.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/options/config.h"
#include "text/fonts/text_font_list.h"
#include "text_fixture.h"

namespace {

using TextPreload = qvTextTest;

TEST_F(TextPreload, FontDeclarationsOpenTheirFonts) {
  qvConfig config{};
  qvResourceDecl decl{};
  decl.kind = RT_DECL_FONT;
  decl.id = 2;
  decl.file_name = const_cast<char *>("topaz");
  decl.value = 8;
  ASSERT_EQ(rt_call_decl_command(cc.state(), &config, &decl), 0);
  qvFontObject *object;
  ASSERT_EQ(text_get_font({2, nullptr}, &object), 0);
  EXPECT_EQ(object->font, font_default());
  // Points come from bit 0x20000, which the default bitmap font refuses.
  decl.file_name = const_cast<char *>(":::default_bitmap");
  decl.flags = 0x20000;
  EXPECT_EQ(rt_call_decl_command(cc.state(), &config, &decl), ERR_WRONGUSAGE);
  decl.flags = 0x10000;
  decl.file_name = const_cast<char *>("missing.font");
  EXPECT_EQ(rt_call_decl_command(cc.state(), &config, &decl), ERR_OPENFONT);
}

}  // namespace
