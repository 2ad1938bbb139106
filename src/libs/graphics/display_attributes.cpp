// GetAttribute of displays (reference 0: the current display).
#include <cstdint>

#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_monitors.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/pointer_image.h"
#include "libs/graphics/get_attribute.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_window.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Each name is a single bit of the window's flag word, so the rows that test them are independent:
// flags of 0x4002 answer 1 for SIZEABLE and NOCLOSE and 0 for the other four.
constexpr uint32_t kBorderless = 0x1, kSizeable = 0x2, kFixed = 0x4, kNoModeSwitch = 0x8, kNoHide = 0x20,
                   kNoClose = 0x4000;
// The same numbers that scripts know as DOUBLEBUFFER, DISPLAY and BGPIC in lib_graphics_constants.
// Scripts compare the OUTPUTDEVICE results with those, so both places have to change together.
constexpr int32_t kDoubleBuffer = 38, kTypeDisplay = 21, kTypeBGPic = 1;

// Returns the count of pushed results, here 1, so a case can push and return in one expression. A
// caller that has pushed more values before adds their number.
int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

int32_t text(qvVmState *L, const char *value) {
  vm_push_string(L, value);
  return 1;
}

// A scale mode counts only with both sizes above zero. Otherwise the SCALEWIDTH and SCALEHEIGHT
// rows fall back to the unscaled size and INTERPOLATE answers 0.
bool scaling(const qvDisplay *d) {
  return (d->scale_flags.autoscale != 0 || d->scale_flags.layerscale != 0) && d->scale_width > 0 && d->scale_height > 0;
}

// The size of the image the picture shows. Without a picture, or with one that shows no image yet,
// the window's own size stands in, so both outputs are set on every path.
void picture_size(const qvDisplay *d, int32_t *width, int32_t *height) {
  const qvImage *shown = d->bgpic != nullptr ? d->bgpic->shown : nullptr;
  *width = shown != nullptr ? shown->width : d->x11.width;
  *height = shown != nullptr ? shown->height : d->x11.height;
}

// Where drawing goes: kind, object and target kind (double buffering: the
// double-buffer kind alone).
int32_t output_device(qvVmState *L, const qvDisplay *d) {
  // Double buffering is tested first and hides the selected target: the answer is 38, 0, 0 even
  // while a brush or picture is selected.
  if (d->dbuf_on != 0) {
    number(L, kDoubleBuffer);
    number(L, 0);
    // The last call returns 1 and two values were pushed before it, so the command reports three
    // results, as every path here does.
    return number(L, 0) + 2;
  }
  const qvBGPic *out = disp_globals().output;
  // A missing output picture counts as the display itself. This test also guarantees that the
  // output is not null for the code below, which dereferences it.
  if (d->target_type == TARGET_DISPLAY || out == nullptr) {
    number(L, kTypeDisplay);
    graphics_push_object(L, &d->header);
    return number(L, 0) + 2;
  }
  if (d->target_type == TARGET_PICTURE) {
    number(L, kTypeBGPic);
    graphics_push_object(L, &out->header);
    return number(L, 0) + 2;
  }
  // A wrapper names the selected object by its reference.
  number(L, out->wrap_type);
  rt_push_object_ref(L, qvObjectRef{out->header.id, out->header.handle});
  // A wrapped picture reports kind 0, just like a directly selected one. For any other wrapped
  // object the display's target type is passed on.
  const int32_t kind = out->wrap_type == kTypeBGPic ? 0 : d->target_type;
  return number(L, kind) + 2;
}

// Colour bits, not storage bits: a 32-bit format is reported as 24, while a 16-bit one stays 16. A
// driver without a format yet is taken as 32 and so also answers 24.
int32_t host_depth(void) {
  const int format = x11_driver.display_pixel_format;
  const int bits = format == X11_FORMAT_NONE ? 32 : gfx_format_bits(format);
  return bits == 32 ? 24 : bits;
}

// Resolves the display first, then answers one attribute. A failed lookup returns its error before
// anything is pushed; otherwise the return value is the number of results, which is one for most
// rows, three for OUTPUTDEVICE and five for HOSTTASKBAR.
int32_t display_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvDisplay *d = nullptr;
  const qvObjectRef ref = rt_arg_object_ref(L, q.ref_index);
  // Both parts have to be empty: a reference with a handle is looked up even though its number is
  // 0.
  if (ref.id == 0 && ref.handle == nullptr) {
    d = disp_globals().current;
    if (d == nullptr) return ERR_WRONGUSAGE;
  } else if (int32_t rc = disp_find(ref, &d)) {
    return rc;
  }
  const qvX11DisplayFields &x = d->x11;
  int32_t w = 0, h = 0;
  picture_size(d, &w, &h);
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  const bool monitor = q.attribute == ATTR_MAXWIDTH || q.attribute == ATTR_MAXHEIGHT || q.attribute == ATTR_HOSTWIDTH ||
                       q.attribute == ATTR_HOSTHEIGHT;
  // Only these four rows ask for the monitor. The sizes stay 0 for the others, so a new row that
  // uses them has to be added to the condition above.
  if (monitor) disp_get_monitor(d, &mx, &my, &mw, &mh);
  qvDrawingPens pens;
  graphics_drawing_pens(&pens);
  const qvBGPic *pic = d->bgpic;
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, w);
    case ATTR_HEIGHT:
      return number(L, h);
    case ATTR_MAXWIDTH:
      // The third and fourth border values are totals of both sides, not single edges. With
      // borders {4, 24, 8, 28} on a monitor 1920 wide the largest width is 1920 - 8 = 1912.
      return number(L, mw - x.border[2]);
    case ATTR_MAXHEIGHT:
      return number(L, mh - x.border[3]);
    case ATTR_HOSTWIDTH:
      return number(L, mw);
    case ATTR_HOSTHEIGHT:
      return number(L, mh);
    case ATTR_BGPIC:
      return pic != nullptr ? graphics_push_object(L, &pic->header) : number(L, -1);
    case ATTR_LAYERS:
      return number(L, pic != nullptr ? pic->layer_count : 0);
    case ATTR_XPOS:
      return number(L, x.x);
    case ATTR_YPOS:
      return number(L, x.y);
    case ATTR_CURSORX:
      return number(L, d->text_x);
    case ATTR_CURSORY:
      return number(L, d->text_y);
    case ATTR_BORDERLEFT:
      return number(L, x.border[0]);
    case ATTR_BORDERTOP:
      return number(L, x.border[1]);
    case ATTR_BORDERRIGHT:
      // The total less the left edge leaves the right one: 8 - 4 = 4 for the borders above.
      return number(L, x.border[2] - x.border[0]);
    case ATTR_BORDERBOTTOM:
      return number(L, x.border[3] - x.border[1]);
    case ATTR_POINTER:
      return d->pointer != nullptr ? graphics_push_object(L, &static_cast<const qvPointer *>(d->pointer)->header)
                                   : number(L, -1);
    case ATTR_STATE:
      return number(L, d->state);
    case ATTR_ACTIVE:
      return number(L, x.has_focus);
    case ATTR_MODE:
      return number(L, x.fullscreen != 0 ? 2 : 1);
    case ATTR_SCALEMODE:
      // Autoscale wins when both flags are set, so the answer is 1 and not 2.
      return number(L, d->scale_flags.autoscale != 0 ? 1 : d->scale_flags.layerscale != 0 ? 2 : 0);
    case ATTR_SCALEWIDTH:
      return number(L, scaling(d) ? d->scale_width : w);
    case ATTR_SCALEHEIGHT:
      return number(L, scaling(d) ? d->scale_height : h);
    case ATTR_BORDERLESS:
      return number(L, (x.flags & kBorderless) != 0);
    case ATTR_FIXED:
      return number(L, (x.flags & kFixed) != 0);
    case ATTR_SIZEABLE:
      return number(L, (x.flags & kSizeable) != 0);
    case ATTR_NOHIDE:
      return number(L, (x.flags & kNoHide) != 0);
    case ATTR_NOMODESWITCH:
      return number(L, (x.flags & kNoModeSwitch) != 0);
    case ATTR_NOCLOSE:
      return number(L, (x.flags & kNoClose) != 0);
    case ATTR_TITLE:
      return text(L, x.title);
    case ATTR_MARGINLEFT:
      return number(L, d->text_margin_left);
    case ATTR_MARGINRIGHT:
      return number(L, d->text_margin_right);
    case ATTR_OUTPUTDEVICE:
      return output_device(L, d);
    case ATTR_DOUBLEBUFFER:
      return number(L, d->dbuf_on);
    case ATTR_HOSTDEPTH:
      return number(L, host_depth());
    case ATTR_MASKMODE:
      return number(L, gfx_state().mask_mode);
    case ATTR_ALPHAINTENSITY:
      return number(L, gfx_state().alpha_intensity);
    case ATTR_RAWWIDTH:
      return number(L, x.width);
    case ATTR_RAWHEIGHT:
      return number(L, x.height);
    case ATTR_LAYERSON:
      return number(L, d->layers_on);
    case ATTR_ORIENTATION:
    case ATTR_KEYBOARD:
    case ATTR_DENSITY:
    case ATTR_MAXIMIZED:
    case ATTR_IMMERSIVEMODE:
    case ATTR_SYSTEMBARS:
      // A desktop window: landscape, no soft keyboard, never maximised.
      return number(L, 0);
    case ATTR_XDPI:
    case ATTR_YDPI: {
      int dx = 0, dy = 0;
      x11_get_screen_dpi(&dx, &dy);
      return number(L, q.attribute == ATTR_XDPI ? dx : dy);
    }
    case ATTR_MONITOR:
      // Monitors are numbered from 0 inside and from 1 in scripts.
      return number(L, disp_monitor_of(d) + 1);
    case ATTR_ADAPTER:
      return text(L, plugin_loader_name(reinterpret_cast<uintptr_t>(gfx_adapter())));
    case ATTR_MENU:
      return number(L, -1);
    case ATTR_HOSTMONITORS:
      return number(L, disp_count_monitors(d));
    case ATTR_XSERVER:
      return text(L, x.server_name);
    case ATTR_HOSTTITLEBARHEIGHT:
      return number(L, x.border[1]);
    case ATTR_HOSTTASKBAR:
      // The row has five results, so five zeros are pushed to match the returned count.
      for (int i = 0; i < 5; ++i) number(L, 0);
      return 5;
    case ATTR_SPRITES:
      return number(L, sprite_count_on_screen(pic));
    case ATTR_HOSTSCALEX:
    case ATTR_HOSTSCALEY:
    case ATTR_HOSTSCALE:
      return number(L, x11_get_system_scale());
    case ATTR_DEPTH:
      // Only a picture with a palette has a depth of its own; without one the answer is 24, and
      // TRANSPARENTPEN answers -1 under the same condition.
      return number(L, pic != nullptr && pic->palette != nullptr ? pic->depth : 24);
    case ATTR_PALETTE:
      return graphics_push_palette_table(L, pic != nullptr ? pic->palette : nullptr, pic != nullptr ? pic->depth : 0);
    case ATTR_TRANSPARENTPEN:
      return number(L, pic != nullptr && pic->palette != nullptr ? pic->transparent_pen : -1);
    case ATTR_CYCLE:
      // Pictures keep no colour-cycle table.
      return graphics_push_cycle_table(L, nullptr, 0);
    case ATTR_PEN:
      return number(L, pens.pen);
    case ATTR_PALETTEMODE:
      return number(L, pens.palette_mode);
    case ATTR_DITHERMODE:
      return number(L, pens.dither_mode);
    case ATTR_SHADOWPEN:
      return number(L, pens.shadow_pen);
    case ATTR_BORDERPEN:
      return number(L, pens.border_pen);
    case ATTR_BULLETPEN:
      return number(L, pens.bullet_pen);
    case ATTR_INTERPOLATE:
      return number(L, scaling(d) ? x.smooth_scale : 0);
    case ATTR_SCALESWITCH:
      return number(L, disp_get_scaleswitch(d));
    default: {
      // The font rows are the current font's, answered by the font owner.
      const qvAttributeFn fonts = rt_attribute_handler(ATTR_TYPE_FONT);
      return fonts != nullptr ? fonts(L, q) : ERR_UNKNOWNATTR;
    }
  }
}

}  // namespace

void graphics_install_display_attributes(void) { rt_set_attribute_handler(ATTR_TYPE_DISPLAY, display_attribute); }
