// The text layer's services table: without the text library's font list,
// vector text finds no font of the built-in engine's kind, no font owns a
// handle key and there are no handles to free; without the draw library
// there is no pen image.
#include <gtest/gtest.h>

#include "text/text_services.h"

#include "quorvanta/error_codes.h"
#include "text/fonts/text_fonts.h"

namespace {

// This pointer stays null throughout; the tests use its address as a handle list they can
// recognise, so a source pointing here has a non-null handles pointer to an empty list.
qvVectorFontNode *stand_in_list = nullptr;
int freed = 0;

// The slots are filled by position, and the lambdas capture nothing, so they convert to plain
// function pointers.
const qvTextFontList kOneFont = {
    [](qvVectorFontSource *out) {
      *out = {4, nullptr, 20, &stand_in_list};
      return 0;
    },
    [](uint32_t) { return &stand_in_list; },
    [](void (*free_handle)(qvVectorFontNode *)) { free_handle(nullptr); },
    [](uint32_t, qvVectorFontSource *out) {
      *out = {4, nullptr, 20, &stand_in_list};
      return 0;
    },
};

TEST(TextServices, ANullTableOrNullSlotsGiveARunWithoutTheLibraries) {
  const qvTextServices none{};
  // The first round installs a null table pointer, the second a table whose slots are all null;
  // both must behave alike.
  for (const qvTextServices *installed : {static_cast<const qvTextServices *>(nullptr), &none}) {
    qvTextServices full = *text_services();
    full.font_list = kOneFont;
    // A working font list goes in first, and the assertion below proves it answers, so the errors
    // that follow come from the install being tested.
    text_install_services(&full);
    qvVectorFontSource source{};
    ASSERT_EQ(text_current_vector_font(&source), 0);
    text_install_services(installed);

    // The source is filled beforehand so that the zero kind and null handles show that the failing
    // call clears its output.
    source = {4, nullptr, 20, &stand_in_list};
    EXPECT_EQ(text_current_vector_font(&source), ERR_VFONTTYPE);
    EXPECT_EQ(source.kind, 0);
    EXPECT_EQ(source.handles, nullptr);
    EXPECT_EQ(text_font_by_key(7), nullptr);
    source = {4, nullptr, 20, &stand_in_list};
    EXPECT_EQ(text_vector_font_by_key(7, &source), ERR_VFONT);
    EXPECT_EQ(source.size, 0);
    EXPECT_EQ(source.handles, nullptr);
    freed = 0;
    // The slot in kOneFont would run this callback once, so a count of 0 shows that the replaced
    // list is no longer reached.
    text_free_vector_fonts([](qvVectorFontNode *) { freed++; });
    EXPECT_EQ(freed, 0);
    qvImage image{};
    EXPECT_EQ(text_services()->make_pen_image(nullptr, nullptr, 0, 0, 0, nullptr, 0, &image), ERR_UNSUPPORTEDFEAT);
  }
  text_services_reset();
}

TEST(TextServices, InstallingACopyWithTheFontListChangedKeepsThePenImage) {
  qvTextServices services = *text_default_services();
  services.make_pen_image = [](const qvDisplay *, const qvBGPic *, int32_t, int32_t, int32_t, const uint32_t *, int32_t,
                               qvImage *) { return int32_t{0}; };
  text_install_services(&services);
  // The second install starts from the table read back, so it carries the replaced pen image
  // function along. That function returns 0, which tells it apart from ERR_UNSUPPORTEDFEAT.
  services = *text_services();
  services.font_list = kOneFont;
  // One null slot in a filled list must affect its own lookup alone: the key lookup gives null
  // while the current vector font is still found.
  services.font_list.font_by_key = nullptr;
  text_install_services(&services);
  qvImage image{};
  EXPECT_EQ(text_services()->make_pen_image(nullptr, nullptr, 0, 0, 0, nullptr, 0, &image), 0);
  qvVectorFontSource source{};
  EXPECT_EQ(text_current_vector_font(&source), 0);
  EXPECT_EQ(source.handles, &stand_in_list);
  EXPECT_EQ(text_font_by_key(7), nullptr);
  text_services_reset();
}

}  // namespace
