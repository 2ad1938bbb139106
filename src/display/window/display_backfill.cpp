// The backfill of full-screen displays: a display of its own behind the
// full-screen window, covering its monitor, whose picture and brush are
// made and freed through the script commands of the picture and brush
// libraries.
#include "display/window/display_backfill.h"

#include <cstring>
#include <functional>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_object.h"
#include "display/window/display_open.h"
#include "display/window/display_route.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

// The values follow the order of the names in disp_parse_backfill's kTypes, counted from 1:
// "texture" at index 2 gives 3. A new type has to be added in both places.
constexpr int32_t kColour = 1, kGradient = 2, kTexture = 3, kPicture = 4;
// The object registry's type of brushes.
constexpr int32_t kBrushType = 3;

// Carries one command call through the single data pointer of vm_run_protected. `rc` holds the
// command's own outcome, separate from the code that the protected run returns.
struct qvScriptCall {
  const char *name;
  std::function<int(qvVmState *)> push;  // pushes the arguments, answers their count
  qvObjectRef *result;                   // the handle returned, or NULL
  int32_t rc;
};

// Runs under vm_run_protected. It can return early with values still on the stack, because
// call_script resets the top afterwards. The result is written only after a successful call, so a
// failed command leaves the caller's reference as it was.
void run_call(qvVmState *L, void *data) {
  auto *call = static_cast<qvScriptCall *>(data);
  vm_get_global(L, call->name);
  if (vm_type_of(L, -1) != VM_TFUNCTION) {
    call->rc = ERR_UNSUPPORTEDFEAT;
    return;
  }
  const int nargs = call->push(L);
  call->rc = vm_call(L, nargs, call->result != nullptr ? 1 : 0);
  if (call->rc == 0 && call->result != nullptr)
    *call->result = qvObjectRef{0, const_cast<void *>(vm_to_pointer(L, -1))};
}

// Calls the script command (its global name, in lower case) and leaves the
// stack as it was: 0 or the command's error.
int32_t call_script(qvVmState *L, const char *name, std::function<int(qvVmState *)> push, qvObjectRef *result) {
  const int top = vm_get_top(L);
  qvScriptCall call{name, std::move(push), result, 0};
  const int32_t rc = vm_run_protected(L, run_call, &call);
  vm_set_top(L, top);
  // An error of the protected run itself comes first, since call.rc may still be its initial 0
  // then.
  return rc != 0 ? rc : call.rc;
}

// The handle wins over the id. References filled by run_call have id 0 and can be named only by
// their handle.
void push_ref(qvVmState *L, qvObjectRef ref) {
  if (ref.handle != nullptr)
    vm_push_pointer(L, ref.handle);
  else
    vm_push_number(L, ref.id);
}

bool is_set(qvObjectRef ref) { return ref.handle != nullptr || ref.id != 0; }

// Fills backfill_brush for the texture and picture types; the others need no brush and succeed at
// once. A given file name takes precedence over brush_id, whose brush is copied, so the backfill
// frees a brush of its own and not the script's.
int32_t make_brush(qvVmState *L, qvDisplay *d, const qvBackfill &bf, int32_t width, int32_t height) {
  if (bf.type != kTexture && bf.type != kPicture) return 0;
  int32_t rc = 0;
  if (bf.brush_file[0] != '\0') {
    // The brush loads like a preloaded one, with the run's attribute 1.
    const int32_t saved = rt_get_attr(L, RT_ATTR_QUIET, 0);
    rt_set_attr(L, RT_ATTR_QUIET, 1);
    rc = call_script(
        L, "loadbrush",
        [&](qvVmState *S) {
          vm_push_nil(S);
          vm_push_string(S, bf.brush_file);
          if (bf.type == kTexture) return 2;
          vm_push_number(S, bf.transparency);
          return 3;
        },
        &d->backfill_brush);
    // call_script hands a failure back as a code, so the saved attribute is put back after a
    // failed load too.
    rt_set_attr(L, RT_ATTR_QUIET, saved);
  } else {
    rc = call_script(
        L, "copybrush",
        [&](qvVmState *S) {
          vm_push_number(S, bf.brush_id);
          vm_push_nil(S);
          return 2;
        },
        &d->backfill_brush);
  }
  // Only a picture brush is scaled, to the full size of the backfill picture. The command works on
  // the brush already held in backfill_brush, so no new handle is taken.
  if (rc != 0 || bf.type != kPicture || bf.scale_picture == 0) return rc;
  return call_script(
      L, "scalebrush",
      [&](qvVmState *S) {
        push_ref(S, d->backfill_brush);
        vm_push_number(S, width);
        vm_push_number(S, height);
        vm_push_number(S, bf.smooth_scale);
        return 4;
      },
      nullptr);
}

// Makes backfill_bgpic in one of three ways: gradient, texture or plain colour. The texture path
// hands over backfill_brush, so make_brush must have run before.
int32_t make_picture(qvVmState *L, qvDisplay *d, const qvBackfill &bf, int32_t width, int32_t height) {
  const int32_t start = bf.start_color == -1 && bf.type == kPicture ? 0 : bf.start_color;
  // A picture backfill gets a gradient behind its brush once an end colour other than -1 is set.
  // With start -1 and end 255 it runs from 0 to 255.
  const bool gradient = bf.type == kGradient || (bf.type == kPicture && bf.end_color != -1);
  if (gradient)
    return call_script(
        L, "creategradientbgpic",
        [&](qvVmState *S) {
          vm_push_nil(S);
          vm_push_number(S, 0);
          // The cast keeps a colour with its top bit set positive: -16777216 becomes 4278190080.
          vm_push_number(S, static_cast<uint32_t>(start));
          vm_push_number(S, static_cast<uint32_t>(bf.end_color));
          vm_push_number(S, width);
          vm_push_number(S, height);
          return 6;
        },
        &d->backfill_bgpic);
  if (bf.type == kTexture)
    return call_script(
        L, "createtexturedbgpic",
        [&](qvVmState *S) {
          vm_push_nil(S);
          push_ref(S, d->backfill_brush);
          vm_push_number(S, width);
          vm_push_number(S, height);
          return 4;
        },
        &d->backfill_bgpic);
  const uint32_t colour = start == -1 ? 0u : static_cast<uint32_t>(start);
  return call_script(
      L, "createbgpic",
      [&](qvVmState *S) {
        vm_push_nil(S);
        vm_push_number(S, width);
        vm_push_number(S, height);
        vm_push_number(S, colour);
        return 4;
      },
      &d->backfill_bgpic);
}

// A picture backfill shows its brush at x, y of the picture, through its
// alpha channel, else its mask, else whole. The picture is a bitmap from
// then on: rendered anew from its fill it would lose the brush.
int32_t draw_brush(qvVmState *, qvDisplay *d, const qvBackfill &bf) {
  if (bf.type != kPicture) return 0;
  qvShownImage shown{};
  if (int32_t rc = gfx_lookup_image(kBrushType, d->backfill_brush, 0, 0, &shown)) return rc;
  const qvImage &brush = shown.image;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(d->backfill_bgpic, 0, &pic)) return rc;
  qvImage *set = pic->base;
  const int32_t x = gfx_resolve_x(bf.x, brush.width, set->width, 0.0);
  const int32_t y = gfx_resolve_y(bf.y, brush.height, set->height, 0.0);
  // A palette brush is drawn through its colours, its transparent pen as
  // the mask.
  qvBitmap *rgb = brush.rgb, *mask = brush.mask, *alpha = brush.alpha;
  qvImage made{};
  // A brush without an rgb plane is converted into `made`, and the three plane pointers then
  // borrow from it. That is why `made` is freed only after the blits.
  if (rgb == nullptr && brush.pixels != nullptr) {
    if (int32_t rc = gfx_palette_to_rgb(brush, 0, 0, brush.width, brush.height, img_pen(brush), true, &made)) return rc;
    rgb = made.rgb;
    mask = made.mask;
    alpha = made.alpha;
  }
  if (rgb != nullptr) {
    if (alpha != nullptr)
      bmp_blit_alpha_any(rgb, 0, 0, set->rgb, x, y, brush.width, brush.height, alpha);
    else if (mask != nullptr)
      bmp_blit_masked(rgb, 0, 0, set->rgb, x, y, brush.width, brush.height, mask);
    else
      bmp_blit(rgb, 0, 0, set->rgb, x, y, brush.width, brush.height);
  }
  img_free(&made);
  pic->vector = 0;
  return 0;
}

}  // namespace

// Reads the "backfill" sub-table into `bf`. If it is no table, `bf` stays untouched and the result
// is 0. `idx` must be an absolute stack index, as the key pushed first would shift a relative one.
int32_t disp_parse_backfill(qvVmState *L, int idx, qvBackfill *bf) {
  vm_push_string(L, "backfill");
  vm_get_table(L, idx);
  const int t = vm_get_top(L);
  if (vm_type_of(L, t) != VM_TTABLE) {
    vm_pop(L, 1);
    return 0;
  }
  char type[32] = "";
  int32_t rc = 0;
  if (rt_get_option_string(L, t, "type", type, sizeof type) != 0) {
    static const char *const kTypes[] = {"color", "gradient", "texture", "picture"};
    int32_t code = 0;
    for (int i = 0; i < 4; ++i)
      if (strcasecmp(type, kTypes[i]) == 0) code = i + 1;
    // An unknown name does not return at once: the remaining options are still read and the
    // sub-table is popped, so the stack is balanced on the error path too.
    if (code == 0) rc = ERR_WRONGUSAGE;
    bf->type = code;
  }
  rt_get_option_int(L, t, "color", &bf->start_color);
  // Shares its field with "color" and is read second, so it wins when a table gives both.
  rt_get_option_int(L, t, "startcolor", &bf->start_color);
  rt_get_option_int(L, t, "endcolor", &bf->end_color);
  rt_get_option_int(L, t, "x", &bf->x);
  rt_get_option_int(L, t, "y", &bf->y);
  rt_get_option_int(L, t, "brush", &bf->brush_id);
  rt_get_option_int(L, t, "scalepicture", &bf->scale_picture);
  rt_get_option_int(L, t, "hidetitlebar", &bf->hide_title_bar);
  rt_get_option_int(L, t, "smoothscale", &bf->smooth_scale);
  rt_get_option_string(L, t, "brushfile", bf->brush_file, sizeof bf->brush_file);
  vm_pop(L, 1);
  return rc;
}

// Makes the brush, then the picture, then draws the one into the other; each step uses what the
// one before left in the display's references. On an error these references stay set, and
// disp_create_backfill frees them.
int32_t disp_build_backfill_bgpic(qvVmState *L, qvDisplay *d, const qvBackfill &bf, int32_t *out_y) {
  *out_y = 0;
  int32_t width = 0, height = 0;
  if (int32_t rc = disp_get_monitor(d, nullptr, nullptr, &width, &height)) return rc;
  if (bf.hide_title_bar == 0) {
    if (int32_t rc = disp_get_border_sizes(d)) return rc;
    *out_y = d->x11.border[1];
    // The picture covers only what lies below the title bar: a monitor 1080 high with a top border
    // of 30 gives y 30 and height 1050.
    height -= *out_y;
  }
  if (int32_t rc = make_brush(L, d, bf, width, height)) return rc;
  if (int32_t rc = make_picture(L, d, bf, width, height)) return rc;
  return draw_brush(L, d, bf);
}

// Builds the picture, opens a borderless display on it through the script command, then links both
// records. The new display is entered in `d` only once disp_find has resolved its handle.
int32_t disp_create_backfill(qvVmState *L, qvDisplay *d, const qvBackfill &bf) {
  int32_t y = 0;
  int32_t rc = disp_build_backfill_bgpic(L, d, bf, &y);
  qvObjectRef made{};
  if (rc == 0)
    rc = call_script(
        L, "createdisplay",
        [&](qvVmState *S) {
          vm_push_nil(S);
          vm_new_table(S);
          rt_set_field_int(S, "y", y);
          rt_set_field_int(S, "borderless", 1);
          rt_set_field_int(S, "fixed", 1);
          vm_push_string(S, "bgpic");
          push_ref(S, d->backfill_bgpic);
          vm_raw_set(S, -3);
          rt_set_field_int(S, "hidepointer", 1);
          // The record counts monitors from 0 and the option from 1, so monitor 0 is passed as 1.
          rt_set_field_int(S, "monitor", d->x11.monitor + 1);
          rt_set_field_int(S, "__backfill", 1);
          rt_set_field_string(S, "xserver", d->x11.server_name);
          return 2;
        },
        &made);
  qvDisplay *backfill = nullptr;
  if (rc == 0) rc = disp_find(made, &backfill);
  if (rc != 0) {
    // Half made: what was made goes.
    disp_free_backfill(L, d);
    return rc;
  }
  d->backfill_display = made;
  backfill->x11.fullscreen = d->x11.fullscreen;
  backfill->fake_fullscreen = d->fake_fullscreen;
  backfill->backfill_owner = d;
  return 0;
}

// Looks the display up by its reference on each call instead of keeping a pointer, and answers
// NULL when none is set or the lookup fails.
qvDisplay *disp_backfill_of(const qvDisplay *d) {
  if (!is_set(d->backfill_display)) return nullptr;
  qvDisplay *backfill = nullptr;
  return disp_find(d->backfill_display, &backfill) == 0 ? backfill : nullptr;
}

void disp_free_backfill(qvVmState *L, qvDisplay *d) {
  const qvObjectRef display = d->backfill_display, picture = d->backfill_bgpic, brush = d->backfill_brush;
  // The references are cleared before any command runs, so a nested call for the same display
  // finds nothing left to free. Without a VM state they are only forgotten.
  d->backfill_display = d->backfill_bgpic = d->backfill_brush = qvObjectRef{};
  if (L == nullptr) return;
  const struct {
    const char *command;
    qvObjectRef ref;
  } frees[] = {{"freedisplay", display}, {"freebgpic", picture}, {"freebrush", brush}};
  // The display goes first because it shows the picture. Unset entries are skipped, such as the
  // brush of a plain colour backfill, and one failed command does not stop the rest.
  for (const auto &f : frees) {
    if (!is_set(f.ref)) continue;
    // A display whose backfill goes keeps going: a failed free is reported
    // on the console only.
    const int32_t rc = call_script(
        L, f.command,
        [&](qvVmState *S) {
          push_ref(S, f.ref);
          return 1;
        },
        nullptr);
    if (rc != 0) rt_console_printf("%s: %d\n", f.command, rc);
  }
}
