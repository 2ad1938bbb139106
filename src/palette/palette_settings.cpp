// The palette settings and their installation into the draw library.
#include "palette/palette_settings.h"

#include "display/window/draw_image.h"
#include "palette/palette.h"
#include "palette/palette_services.h"
#include "shapes/draw_style.h"

namespace {

qvPaletteSettings settings;
qvDrawPaletteSettings draw_view;  // the draw library's copy of mode and dither

}  // namespace

qvPaletteSettings &pal_settings(void) { return settings; }

void pal_settings_reset(void) {
  settings = qvPaletteSettings{};
  settings.palettemode = PALETTEMODE_REMAP_VALUE;
  settings.dithermode = 0;
  settings.transparentthreshold = 128;
  settings.targettype = PALETTE_TARGET_DISPLAY;
  settings.targetref = qvObjectRef{0, nullptr};
  settings.textpens = qvTextPens{1, 2, 3, 1};
  draw_view = qvDrawPaletteSettings{settings.palettemode, settings.dithermode};
}

void pal_settings_install(void) {
  draw_view = qvDrawPaletteSettings{settings.palettemode, settings.dithermode};
  draw_set_palette_settings(&draw_view);
  pal_services()->set_text_pens(settings.textpens);
}
