// Applying the option slots after both parses, in a fixed order; the first
// error ends start-up.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/applet_reader.h"
#include "runtime/console.h"
#include "runtime/options/config.h"
#include "runtime/options/options_read.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"

namespace {

// One row of the switch table. When slot is given, rt_apply_options removes the clears bits from
// each display word and then adds the flag bits, so a row can undo a bit that an earlier row set.
struct qvFlagOption {
  int32_t slot;
  uint32_t flags;    // bits of display_flags
  uint32_t flags2;   // bits of display_flags2
  uint32_t clears;   // bits of display_flags cleared
  uint32_t clears2;  // bits of display_flags2 cleared
};

// The positive forms first: the negated ones come after them and win.
constexpr qvFlagOption kFlagOptions[] = {
    {RT_OPT_BORDERLESS, 0x1, 0, 0, 0},
    {RT_OPT_SIZEABLE, 0x2, 0, 0, 0},
    {RT_OPT_FIXED, 0x4, 0, 0, 0},
    {RT_OPT_NOMODESWITCH, 0x8, 0, 0, 0},
    {RT_OPT_HIDEPOINTER, 0x10, 0, 0, 0},
    {RT_OPT_NOHIDE, 0x20, 0, 0, 0},
    {RT_OPT_AUTOSCALE, 0x40, 0, 0, 0},
    {RT_OPT_SMOOTHSCALE, 0x80, 0, 0, 0},
    {RT_OPT_LAYERSCALE, 0x100, 0, 0, 0},
    {RT_OPT_KEEPPROPORTIONS, 0x8000, 0, 0, 0},
    {RT_OPT_FITSCALE, 0x10000, 0, 0, 0},
    {RT_OPT_NOLIVERESIZE, 0x20000, 0, 0, 0},
    {RT_OPT_ALWAYSONTOP, 0x400000, 0, 0, 0},
    {RT_OPT_DISABLEBLANKER, 0x1000000, 0, 0, 0},
    {RT_OPT_MAXIMIZED, 0x10000000, 0, 0, 0},
    {RT_OPT_NOSCALEENGINE, 0x40000000, 0, 0, 0},
    {RT_OPT_NATIVEUNITS, 0x80000000u, 0, 0, 0},
    {RT_OPT_SCALESWITCH, 0, 0x2, 0, 0},
    {RT_OPT_SOFTWARERENDERER, 0, 0x20, 0, 0},
    {RT_OPT_VSYNC, 0, 0x40, 0, 0},
    {RT_OPT_NOSCALESWITCH, 0, 0x4, 0, 0x2},
    {RT_OPT_NOKEEPPROPORTIONS, 0, 0x8, 0x8000, 0},
    {RT_OPT_NOSMOOTHSCALE, 0, 0x10, 0x80, 0},
};

struct qvModeOption {
  int32_t slot;
  int32_t mode;
};

// The options that choose a display mode. At most one of them may be given, which
// apply_display_mode checks.
constexpr qvModeOption kModeOptions[] = {
    {RT_OPT_WINDOW, 1},         {RT_OPT_FULLSCREEN, 2},      {RT_OPT_FULLSCREENSCALE, 7},
    {RT_OPT_FAKEFULLSCREEN, 6}, {RT_OPT_MODEREQUESTER, 4},   {RT_OPT_ASKDISPLAYMODE, 3},
    {RT_OPT_SYSTEMSCALE, 8},    {RT_OPT_AUTOFULLSCREEN, 10}, {RT_OPT_LAYERFULLSCREEN, 11},
};

// Numbers going into 32-bit fields saturate (NaN gives 0).
int32_t saturate(double value) {
  // The tests must come before the cast: NaN fails both range comparisons, and casting NaN or an
  // out-of-range double to int32_t is undefined. Fractions are cut toward zero, so 2.9 gives 2 and
  // -2.9 gives -2.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// A read-only view of the parsed slots, passed to the apply functions. It holds only a pointer, so
// the values must outlive it. The numeric readers return 0 or an error code, and on an error they
// leave *out as it was.
class qvApplyContext {
 public:
  explicit qvApplyContext(const qvOptionValues *values) : values_(values) {}

  bool given(int32_t slot) const { return values_->set[slot]; }
  // The pointer belongs to the slot's string, so text that must outlive the slots has to be
  // copied.
  const char *text(int32_t slot) const { return values_->text[slot].c_str(); }

  // A number option; *percent (may be NULL) tells whether a "%" followed.
  int32_t number(int32_t slot, double *out, bool *percent = nullptr) const {
    size_t consumed = 0;
    int32_t error = 0;
    double value = rt_parse_number_literal(text(slot), &consumed, &error);
    if (error != 0) return error;
    // consumed is the index of the first character after the literal: for "50%" it is 2 and
    // text[2] is the percent sign. For a plain "50" the same read hits the terminator. A percent
    // sign in front is different, as it starts a binary number: "%101" gives 5.
    if (percent != nullptr) *percent = text(slot)[consumed] == '%';
    *out = value;
    return 0;
  }

  int32_t integer(int32_t slot, int32_t *out) const {
    double value = 0;
    if (int32_t rc = number(slot, &value)) return rc;
    *out = saturate(value);
    return 0;
  }

  // A size that may be a percentage: "50%" stores -50.
  int32_t size(int32_t slot, int32_t *out) const {
    double value = 0;
    bool percent = false;
    // The sign tells the two forms apart in the one field: "640" stores 640 as a plain size, while
    // a percentage goes in negated.
    if (int32_t rc = number(slot, &value, &percent)) return rc;
    *out = saturate(percent ? -value : value);
    return 0;
  }

 private:
  const qvOptionValues *values_;
};

int32_t apply_encoding(const qvApplyContext &o) {
  // Without the option script_latin1 keeps the value it had.
  if (!o.given(RT_OPT_ENCODING)) return 0;
  if (rt_stricmp(o.text(RT_OPT_ENCODING), "iso8859_1") == 0)
    rt_run_options()->script_latin1 = 1;
  else if (rt_stricmp(o.text(RT_OPT_ENCODING), "utf8") == 0)
    rt_run_options()->script_latin1 = 0;
  else
    return ERR_BADENCODING;
  return 0;
}

int32_t apply_scaling(const qvApplyContext &o, qvConfig *config, qvApplet *applet) {
  // The two scaling methods exclude each other, and this is checked before anything is stored.
  if (o.given(RT_OPT_AUTOSCALE) && o.given(RT_OPT_LAYERSCALE)) return ERR_CONSOLEARG;
  if (o.given(RT_OPT_ALLDISPLAYS)) config->all_displays = 1;
  // The factor, width and height below count only together with one of the two scaling options;
  // otherwise they are not even parsed. all_displays is set above this return because it does not
  // depend on them.
  if (!o.given(RT_OPT_AUTOSCALE) && !o.given(RT_OPT_LAYERSCALE)) return 0;
  // A factor takes precedence over a size. With a factor of 2 and a scale width of 640,
  // scale_factor becomes 2 and scale_width is left alone.
  if (o.given(RT_OPT_SCALEFACTOR)) return o.number(RT_OPT_SCALEFACTOR, &applet->scale_factor);
  if (o.given(RT_OPT_SCALEWIDTH))
    if (int32_t rc = o.size(RT_OPT_SCALEWIDTH, &applet->scale_width)) return rc;
  if (o.given(RT_OPT_SCALEHEIGHT))
    if (int32_t rc = o.size(RT_OPT_SCALEHEIGHT, &applet->scale_height)) return rc;
  return 0;
}

int32_t apply_screen(const qvApplyContext &o, qvApplet *applet) {
  if (o.given(RT_OPT_SCRDEPTH))
    if (int32_t rc = o.integer(RT_OPT_SCRDEPTH, &applet->scr_depth)) return rc;
  if (o.given(RT_OPT_SCRWIDTH))
    if (int32_t rc = o.integer(RT_OPT_SCRWIDTH, &applet->scr_width)) return rc;
  if (o.given(RT_OPT_SCRHEIGHT))
    if (int32_t rc = o.integer(RT_OPT_SCRHEIGHT, &applet->scr_height)) return rc;
  if (o.given(RT_OPT_MONITOR)) {
    // Read into a local first, so a refused number never reaches the applet record.
    int32_t monitor = 0;
    if (int32_t rc = o.integer(RT_OPT_MONITOR, &monitor)) return rc;
    // Monitors count from 1 in the option and from 0 in the record, so "2" is stored as 1. Testing
    // before the subtraction also keeps a value saturated to INT32_MIN from overflowing.
    if (monitor < 1) return ERR_MONITORRANGE;
    applet->monitor = monitor - 1;
  }
  return 0;
}

int32_t apply_backfill(const qvApplyContext &o, qvApplet *applet) {
  if (o.given(RT_OPT_HIDETITLEBAR)) applet->hide_title_bar = 1;
  if (!o.given(RT_OPT_BACKFILL)) return 0;
  const char *mode = o.text(RT_OPT_BACKFILL);
  bool start = o.given(RT_OPT_STARTCOLOR), end = o.given(RT_OPT_ENDCOLOR);
  bool brush = o.given(RT_OPT_BRUSH), brush_file = o.given(RT_OPT_BRUSHFILE);
  int32_t type = 0;
  // Tells whether the options that the mode requires were given. It stays false for an unknown
  // mode name, so the one test after the chain rejects both cases.
  bool complete = false;
  if (rt_stricmp(mode, "COLOR") == 0) {
    type = 1;
    complete = start;
  } else if (rt_stricmp(mode, "GRADIENT") == 0 || rt_stricmp(mode, "RAINBOW") == 0) {
    type = 2;
    complete = start && end;
  } else if (rt_stricmp(mode, "TEXTURE") == 0 || rt_stricmp(mode, "PICTURE") == 0) {
    // Both names share the brush requirement and differ only in the stored type: 3 for TEXTURE, 4
    // for PICTURE.
    type = rt_stricmp(mode, "TEXTURE") == 0 ? 3 : 4;
    complete = brush || brush_file;
  }
  // Giving both brush sources is an error in every mode, even in COLOR, which needs neither. The
  // backfill record is untouched until this test has passed.
  if (!complete || (brush && brush_file)) return ERR_BACKFILL;

  qvBackfill &b = applet->backfill;
  b.type = type;
  if (brush)
    if (int32_t rc = o.integer(RT_OPT_BRUSH, &b.brush_id)) return rc;
  if (brush_file) rt_copy_string(b.brush_file, sizeof b.brush_file, o.text(RT_OPT_BRUSHFILE));
  // Colours are stored whenever they are given, whatever the mode, so a PICTURE backfill can carry
  // a start colour too.
  if (start)
    if (int32_t rc = o.integer(RT_OPT_STARTCOLOR, &b.start_color)) return rc;
  if (end)
    if (int32_t rc = o.integer(RT_OPT_ENDCOLOR, &b.end_color)) return rc;
  if (o.given(RT_OPT_SCALEPICTURE)) b.scale_picture = 1;
  if (o.given(RT_OPT_PICXPOS))
    if (int32_t rc = o.integer(RT_OPT_PICXPOS, &b.x)) return rc;
  if (o.given(RT_OPT_PICYPOS))
    if (int32_t rc = o.integer(RT_OPT_PICYPOS, &b.y)) return rc;
  if (o.given(RT_OPT_PICTRANS))
    if (int32_t rc = o.integer(RT_OPT_PICTRANS, &b.transparency)) return rc;
  return 0;
}

int32_t apply_sound(const qvApplyContext &o, qvConfig *config) {
  if (o.given(RT_OPT_QUIET)) {
    config->quiet = 1;
    // Kept apart from the value, so that an explicit choice can be told from a default.
    config->quiet_given = 1;
  }
  if (o.given(RT_OPT_NOSOUND)) config->no_sound = 1;
  if (o.given(RT_OPT_FORCESOUND)) config->force_sound = 1;
  if (o.given(RT_OPT_NUMCHANNELS)) {
    int32_t channels = 0;
    if (int32_t rc = o.integer(RT_OPT_NUMCHANNELS, &channels)) return rc;
    // Checked on the local copy, so num_channels never receives zero or a negative count from
    // here.
    if (channels < 1) return ERR_CONSOLEARG;
    config->num_channels = channels;
  }
  return 0;
}

// A new copy of an option's text, replacing what the field held.
int32_t keep_text(const qvApplyContext &o, int32_t slot, char **field, bool split) {
  if (!o.given(slot)) return 0;
  const char *text = o.text(slot);
  // The split form turns "a|b" into the strings "a" and "b" followed by an empty one; the plain
  // form keeps the bars as they are.
  char *copy = split ? rt_split_bar_list(text) : rt_dup_bytes(text, std::strlen(text));
  // The copy is made before the old text is freed, so when memory runs out the field still holds a
  // valid block.
  if (copy == nullptr) return ERR_MEM;
  // The field owns its block, which is freed here on replacement or later by rt_reset_run_options.
  os_free(*field);
  *field = copy;
  return 0;
}

int32_t apply_paths_and_plugins(const qvApplyContext &o) {
  qvRunOptions *run = rt_run_options();
  if (o.given(RT_OPT_TEMPDIR)) rt_copy_string(run->temp_dir, sizeof run->temp_dir, o.text(RT_OPT_TEMPDIR));
  if (o.given(RT_OPT_NOCHDIR)) run->no_chdir = 1;
  if (int32_t rc = keep_text(o, RT_OPT_SKIPPLUGINS, &run->skip_plugins, true)) return rc;
  if (int32_t rc = keep_text(o, RT_OPT_REQUIREPLUGINS, &run->require_plugins, true)) return rc;
  if (int32_t rc = keep_text(o, RT_OPT_REQUIRETAGS, &run->require_tags, false)) return rc;
  return keep_text(o, RT_OPT_SETCONSTANTS, &run->set_constants, false);
}

// Has no result because no number is parsed and no memory is allocated for the fields here: the
// options are switches or texts copied into fixed-size arrays.
void apply_debug_and_devices(const qvApplyContext &o, qvApplet *applet) {
  qvRunOptions *run = rt_run_options();
  if (o.given(RT_OPT_DEBUGDEVICE)) {
    run->debug_device = 1;
    rt_copy_string(run->debug_device_name, sizeof run->debug_device_name, o.text(RT_OPT_DEBUGDEVICE));
  }
  if (o.given(RT_OPT_DEBUGOUTPUT)) run->debug_output = 1;
  if (o.given(RT_OPT_NODEBUG)) run->no_debug = 1;
  if (o.given(RT_OPT_FORCEFLUSH)) {
    run->force_flush = 1;
    // The console is told directly as well, in addition to the switch kept in the run options.
    rt_console_set_force_flush(1);
  }
  if (o.given(RT_OPT_OVERRIDEPLACEMENT)) run->override_placement = 1;
  if (o.given(RT_OPT_PRINTERROR)) run->print_error = 1;
  if (o.given(RT_OPT_FORMATERROR)) run->format_error = 1;
  if (o.given(RT_OPT_AUDIODEVICE))
    rt_copy_string(run->audio_device, sizeof run->audio_device, o.text(RT_OPT_AUDIODEVICE));
  if (o.given(RT_OPT_XSERVER)) rt_copy_string(applet->x_server, sizeof applet->x_server, o.text(RT_OPT_XSERVER));
  if (o.given(RT_OPT_NOMOUSEHOOK)) run->no_mouse_hook = 1;
  if (o.given(RT_OPT_SOFTTIMER)) {
    run->soft_timer = 1;
    // The soft timer is recorded twice, in the run options and as a bit of the applet settings.
    rt_applet_settings()->flags |= 0x1;
  }
}

int32_t apply_display_mode(const qvApplyContext &o, qvApplet *applet) {
  int32_t mode = 0;
  for (const qvModeOption &m : kModeOptions) {
    if (!o.given(m.slot)) continue;
    // 0 means that no mode has been found yet, so a second given row is a conflict. WINDOW with
    // FULLSCREEN sets mode to 1 on the first row and fails on the second.
    if (mode != 0) return ERR_CONSOLEARG;
    mode = m.mode;
  }
  // With no mode option the applet record keeps its own display mode.
  if (mode != 0) applet->display_mode = mode;
  return 0;
}

}  // namespace

// Each step writes straight into the records and nothing is rolled back, so after an error the
// earlier steps remain applied and the records are only partly updated.
int32_t rt_apply_options(const qvOptionValues *values, qvConfig *config, qvApplet *applet) {
  qvApplyContext o(values);
  if (int32_t rc = apply_encoding(o)) return rc;
  for (const qvFlagOption &f : kFlagOptions) {
    if (!o.given(f.slot)) continue;
    // Bits that no given option names stay as the applet record had them. With both
    // KEEPPROPORTIONS and NOKEEPPROPORTIONS given, the first row sets 0x8000, the later one clears
    // it again and sets 0x8 in display_flags2.
    applet->display_flags = (applet->display_flags & ~f.clears) | f.flags;
    applet->display_flags2 = (applet->display_flags2 & ~f.clears2) | f.flags2;
  }
  if (o.given(RT_OPT_WINWIDTH))
    if (int32_t rc = o.size(RT_OPT_WINWIDTH, &applet->win_width)) return rc;
  if (o.given(RT_OPT_WINHEIGHT))
    if (int32_t rc = o.size(RT_OPT_WINHEIGHT, &applet->win_height)) return rc;
  if (int32_t rc = apply_scaling(o, config, applet)) return rc;
  if (int32_t rc = apply_screen(o, applet)) return rc;
  if (int32_t rc = apply_backfill(o, applet)) return rc;
  if (int32_t rc = apply_sound(o, config)) return rc;
  if (int32_t rc = apply_paths_and_plugins(o)) return rc;
  apply_debug_and_devices(o, applet);
  return apply_display_mode(o, applet);
}
