// The GTK font and colour selection dialogs. They run on the GTK thread.
#include "platform/os/os_thread.h"
#include "platform/requester/requester_block.h"
#include "platform/requester/requester_gtk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using qvg::Widget;

// Pango weights to the fontconfig weights of the font result.
int fontconfig_weight(int pango_weight) {
  // Just exact weights are matched: 700 gives 200, while the normal 400 and values in between,
  // such as 350, fall to the default of 80.
  switch (pango_weight) {
    case 100:
      return 0;
    case 200:
      return 40;
    case 300:
      return 50;
    case 380:
      return 75;
    case 500:
      return 100;
    case 600:
      return 180;
    case 700:
      return 200;
    case 800:
      return 205;
    case 900:
      return 210;
    case 1000:
      return 215;
    default:
      return 80;
  }
}

// Upright text gives 0. The italic flag in read_font tests for the same 100 and 110, so these
// numbers must change together.
int fontconfig_slant(int pango_style) {
  if (pango_style == qvg::PANGO_STYLE_OBLIQUE) return 110;
  if (pango_style == qvg::PANGO_STYLE_ITALIC) return 100;
  return 0;
}

void read_font(Widget *dialog, int response, void *context) {
  auto *block = static_cast<qvRequestBlock *>(context);
  block->result = 0;
  if (response != qvg::RESPONSE_OK && response != qvg::RESPONSE_APPLY) return;
  char *name =
      qvg::gtk_font_selection_dialog_get_font_name(x11_gtk_cast(dialog, qvg::gtk_font_selection_dialog_get_type));
  if (name == nullptr) return;
  qvFontResult *out = block->font_result;
  *out = qvFontResult{};
  // Without Pango the family, slant and weight stay unknown; the size below
  // is read from the name itself.
  qvg::FontDescription *font = os_ensure_pango_bound() ? qvg::pango_font_description_from_string(name) : nullptr;
  if (font != nullptr) {
    // The family string belongs to the font description, so it has to be converted before the
    // description is freed.
    char *family = x11_from_gtk_text(qvg::pango_font_description_get_family(font));
    if (family != nullptr) {
      // A family longer than the fixed field is cut to fit and still ends in a null byte.
      std::snprintf(out->name, sizeof out->name, "%s", family);
      os_free(family);
    }
    out->slant = fontconfig_slant(qvg::pango_font_description_get_style(font));
    out->weight = fontconfig_weight(qvg::pango_font_description_get_weight(font));
    qvg::pango_font_description_free(font);
  }
  // The size is the number after the last space of the name.
  const char *space = std::strrchr(name, ' ');
  // "Sans Bold 12" gives 12 and "Sans 10.5" gives 10, since atoi stops at the point. A name
  // without a space gives 0.
  out->size = space != nullptr ? std::atoi(space + 1) : 0;
  // These three weights are what fontconfig_weight returns for the Pango weights 600, 700 and 800.
  out->bold = out->weight == 180 || out->weight == 200 || out->weight == 205 ? 1 : 0;
  out->italic = out->slant == 100 || out->slant == 110 ? 1 : 0;
  qvg::g_free(name);
  block->result = 1;
}

void read_color(Widget *dialog, int response, void *context) {
  auto *block = static_cast<qvRequestBlock *>(context);
  // The colour is -1 unless one is really read; the result separates a cancelled dialog, 0, from a
  // missing selection widget, -1.
  block->color = -1;
  block->result = 0;
  if (response != qvg::RESPONSE_OK) return;
  Widget *selection = x11_color_selection_of(dialog);
  if (selection == nullptr) {
    block->result = -1;
    return;
  }
  qvg::GdkColor color{};
  qvg::gtk_color_selection_get_current_color(x11_gtk_cast(selection, qvg::gtk_color_selection_get_type), &color);
  // GDK channels have 16 bits, and the high byte of each is kept: red 0xFFFF, green 0x8000 and
  // blue 0 pack into 0xFF8000.
  block->color = static_cast<int32_t>(((color.red >> 8) << 16) | ((color.green >> 8) << 8) | (color.blue >> 8));
  block->result = 1;
}

}  // namespace

void x11_gtk_font_dialog(qvRequestBlock *block) {
  qvGtkText title(block->title);
  Widget *dialog = qvg::gtk_font_selection_dialog_new(title.get());
  if (dialog == nullptr) {
    block->result = -1;
    return;
  }
  // The preset has the family first and the size last, as in "Sans 12", the same form read_font
  // takes apart. Without a family the size is ignored and the dialog opens with its own default
  // font.
  if (block->font_name != nullptr && block->font_name[0] != '\0') {
    char preset[300];
    std::snprintf(preset, sizeof preset, "%s %d", block->font_name, block->font_size);
    qvGtkText converted(preset);
    qvg::gtk_font_selection_dialog_set_font_name(x11_gtk_cast(dialog, qvg::gtk_font_selection_dialog_get_type),
                                                 converted.get());
  }
  x11_run_dialog(dialog, read_font, block, false);
}

void x11_gtk_color_dialog(qvRequestBlock *block) {
  qvGtkText title(block->title);
  Widget *dialog = qvg::gtk_color_selection_dialog_new(title.get());
  if (dialog == nullptr) {
    block->color = -1;
    block->result = -1;
    return;
  }
  Widget *selection = x11_color_selection_of(dialog);
  // An initial colour of -1 means none was given, and the dialog then starts with its own default.
  if (selection != nullptr && block->initial_color != -1) {
    // This reverses the packing in read_color: 0x80 becomes 0x8000, which shifts back down to
    // 0x80, so a colour left as it was comes back with the same value.
    auto channel = [](int32_t color, int shift) { return static_cast<uint16_t>(((color >> shift) & 0xFF) << 8); };
    qvg::GdkColor color{0, channel(block->initial_color, 16), channel(block->initial_color, 8),
                        channel(block->initial_color, 0)};
    qvg::gtk_color_selection_set_current_color(x11_gtk_cast(selection, qvg::gtk_color_selection_get_type), &color);
  }
  x11_run_dialog(dialog, read_color, block, false);
}
