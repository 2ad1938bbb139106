// Display definitions: their defaults, the default display of an applet, and
// the reader of a display declaration's payload with the gradient and
// backfill records inside it.
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_reader.h"
#include "runtime/applet/decl_records.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"

namespace {

// Fills display definitions from defaults and from the applet file, and translates display mode
// names to codes and back. rt_read_display_decl presets a definition with rt_init_display_def,
// then reads as many groups of fields as the applet's layout version stores and stops there, so
// fields missing from older files keep their defaults. The gradient and backfill readers work on
// records inside the definition, and the backfill reader also serves an applet section. They share
// the reader's sticky error, which is checked between groups.
constexpr char kDefaultTitle[] = "Quorvanta";
// Stands for "centred" in x and y, where 0 and small negative numbers are real positions.
constexpr int32_t kCentred = -100000;
constexpr double kFixedOne = 65536.0;
constexpr double kMillion = 1000000.0;

// Both minor limits are included: (5, 0, 1) matches 5.0 and 5.1 but not 5.2.
bool version_is(const qvApplet *applet, int32_t major, int32_t minor_low, int32_t minor_high) {
  return applet->layout_major == major && applet->layout_minor >= minor_low && applet->layout_minor <= minor_high;
}

// A count of regions, then that many; all are read, the first 64 kept.
void read_regions(qvAppletReader *r, int32_t *count, qvDisplayRegion *regions) {
  int32_t n = rt_read_length(r);
  // A region is five BE32 values, 20 bytes. The product is taken in 64 bits because a large count
  // times 20 would overflow an int32_t. On refusal the caller's count stays as it was.
  if (r->error == 0 && static_cast<int64_t>(n) * 20 > rt_reader_left(r)) {
    rt_reader_fail(r, ERR_READ);
    return;
  }
  *count = n < RT_DISPLAY_MAX_REGIONS ? n : RT_DISPLAY_MAX_REGIONS;
  for (int32_t i = 0; i < n && r->error == 0; i++) {
    qvDisplayRegion region;
    region.type = rt_read_be32(r);
    region.x = rt_read_be32(r);
    region.y = rt_read_be32(r);
    region.width = rt_read_be32(r);
    region.height = rt_read_be32(r);
    // Regions past the array are still read, so the fields that follow them stay in step.
    if (i < RT_DISPLAY_MAX_REGIONS) regions[i] = region;
  }
}

}  // namespace

void disp_init_backfill(qvBackfill *backfill) {
  *backfill = qvBackfill{};
  backfill->start_color = -1;
  backfill->end_color = -1;
  backfill->transparency = -1;
  backfill->x = kCentred;
  backfill->y = kCentred;
}

namespace {

struct qvModeName {
  const char *name;
  int32_t code;
};

const qvModeName kModeNames[] = {
    {"windowed", 1},        {"fullscreen", 2},       {"fullscreenscale", 7}, {"ask", 3},
    {"fakefullscreen", 6},  {"moderequester", 4},    {"systemscale", 8},     {"__modeswitch", 9},
    {"autofullscreen", 10}, {"layerfullscreen", 11},
};

}  // namespace

// Ignores case and gives -1 for an unknown name.
int32_t disp_mode_code(const char *name) {
  for (const qvModeName &m : kModeNames)
    if (rt_stricmp(m.name, name) == 0) return m.code;
  return -1;
}

const char *disp_mode_name(int32_t code) {
  for (const qvModeName &m : kModeNames)
    if (m.code == code) return m.name;
  // This text is not in the table, so passing it back to disp_mode_code gives -1; the display
  // table uses that to detect unknown codes.
  return "(not found)";
}

void disp_init_mode_settings(qvModeSettings *settings) {
  *settings = qvModeSettings{};
  settings->mode = 1;
  disp_init_backfill(&settings->backfill);
}

// With `keep` set, the stops and the angle survive while the other values return to their
// defaults.
void bgpic_init_gradient(qvGradient *gradient, int keep) {
  gradient->style = 2;
  gradient->centerx = 0.5;
  gradient->centery = 0.5;
  gradient->balance = 0.5;
  gradient->border = 0;
  if (!keep) {
    gradient->stop_count = 0;
    gradient->angle = 0;
  }
}

void rt_init_display_def(qvDisplayDecl *def) {
  // Clears the whole record first, so callers may pass memory with any contents; defaults that are
  // not zero must be set after this.
  std::memset(def, 0, sizeof *def);
  rt_copy_string(def->title, sizeof def->title, kDefaultTitle);
  def->width = 640;
  def->height = 480;
  def->x = kCentred;
  def->y = kCentred;
  def->scale_factor = 1.0;
  def->fill_style = 1;
  bgpic_init_gradient(&def->gradient, 0);
  def->menu = -1;
  disp_init_mode_settings(&def->mode);
}

// Appends a display with id 1 at the end of the declarations. The applet's list owns it; *out is
// only a pointer into that list and is NULL on failure.
int32_t rt_add_default_display(qvApplet *applet, const char *title, qvResourceDecl **out) {
  if (out != nullptr) *out = nullptr;
  auto *decl = static_cast<qvResourceDecl *>(os_alloc(sizeof(qvResourceDecl), 1));
  auto *def = static_cast<qvDisplayDecl *>(os_alloc(sizeof(qvDisplayDecl), 0));
  // Both blocks are obtained before anything is linked, so running out of memory leaves the applet
  // unchanged.
  if (decl == nullptr || def == nullptr) {
    os_free(decl);
    os_free(def);
    return ERR_MEM;
  }
  rt_init_display_def(def);
  def->flags |= RT_DISPLAY_ACTIVE;
  if (title != nullptr) rt_copy_string(def->title, sizeof def->title, title);
  decl->kind = RT_DECL_DISPLAY;
  decl->id = 1;
  decl->value = -1;
  decl->payload = def;
  qvResourceDecl **tail = &applet->decls;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = decl;
  if (out != nullptr) *out = decl;
  return 0;
}

int32_t rt_read_gradient_decl(qvAppletReader *r, qvGradient *gradient) {
  gradient->style = rt_read_byte(r);
  // Fractions are stored as millionths: 500000 becomes 0.5.
  gradient->centerx = rt_read_be32(r) / kMillion;
  gradient->centery = rt_read_be32(r) / kMillion;
  gradient->balance = rt_read_be32(r) / kMillion;
  gradient->border = rt_read_be32(r) / kMillion;
  int32_t count = rt_read_byte(r);
  gradient->stop_count = count < RT_GRADIENT_MAX_STOPS ? count : RT_GRADIENT_MAX_STOPS;
  // Runs over the stored count, not the kept one: stops beyond RT_GRADIENT_MAX_STOPS are read and
  // dropped so that the next field starts at the right byte.
  for (int32_t i = 0; i < count && r->error == 0; i++) {
    qvGradientStop stop;
    stop.color = static_cast<uint32_t>(rt_read_be32(r));
    stop.position = rt_read_be32(r) / kMillion;
    if (i < RT_GRADIENT_MAX_STOPS) gradient->stops[i] = stop;
  }
  return r->error;
}

// The type byte decides which fields follow. Other types have no data, and fields that a type does
// not store keep what the caller had in them.
int32_t rt_read_backfill(qvAppletReader *r, const qvApplet *applet, qvBackfill *backfill) {
  backfill->type = rt_read_byte(r);
  switch (backfill->type) {
    case 1:
      backfill->start_color = rt_read_be32(r);
      break;
    case 2:
      backfill->start_color = rt_read_be32(r);
      backfill->end_color = rt_read_be32(r);
      break;
    case 3:
      backfill->brush_id = rt_read_be32(r);
      break;
    case 4:
      backfill->brush_id = rt_read_be32(r);
      backfill->x = rt_read_be32(r);
      backfill->y = rt_read_be32(r);
      backfill->start_color = rt_read_be32(r);
      backfill->end_color = rt_read_be32(r);
      // The scale byte exists from layout 3.2 on and the smooth byte from 6.0 on. A 5.0 file has
      // the first only.
      if (applet->layout_major > 3 || (applet->layout_major == 3 && applet->layout_minor > 1))
        backfill->scale_picture = rt_read_byte(r);
      if (applet->layout_major > 5) backfill->smooth_scale = rt_read_byte(r);
      backfill->brush_file[0] = '\0';
      break;
    default:
      break;
  }
  return r->error;
}

// The order of the reads is the file format. Each early return marks where the record ends for
// some layout version, and reading on would take bytes of the next declaration.
int32_t rt_read_display_decl(qvAppletReader *r, const qvApplet *applet, qvDisplayDecl *def) {
  rt_init_display_def(def);
  def->bgpic = rt_read_be32(r);
  def->x = rt_read_be32(r);
  def->y = rt_read_be32(r);
  def->width = rt_read_be32(r);
  def->height = rt_read_be32(r);
  def->color = rt_read_be32(r);
  def->gradient.startcolor = static_cast<uint32_t>(def->color);
  def->flags = static_cast<uint32_t>(rt_read_be32(r));
  def->unused = rt_read_be32(r);
  def->scale_width = rt_read_be32(r);
  def->scale_height = rt_read_be32(r);
  read_regions(r, &def->drag_region_count, def->drag_regions);
  read_regions(r, &def->size_region_count, def->size_regions);
  // An empty title leaves the field alone, so the display keeps the default title set by
  // rt_init_display_def.
  rt_read_pstring(r, def->title, sizeof def->title);
  if (r->error != 0 || !rt_decl_version_at_least(applet, 4, 7)) return r->error;

  def->fill_style = rt_read_byte(r);
  def->gradient.endcolor = static_cast<uint32_t>(rt_read_be32(r));
  def->gradient.angle = rt_read_be16(r);
  def->texture_brush = rt_read_be32(r);
  def->texture_x = rt_read_be32(r);
  def->texture_y = rt_read_be32(r);
  // Layout 4 records, from 4.7 on, end after the texture fields.
  if (r->error != 0 || applet->layout_major == 4) return r->error;

  // 5.0 and 5.1 end after the gradient, 5.2 after the next string, and later 5.x files after the
  // orientation byte.
  if (rt_read_gradient_decl(r, &def->gradient) != 0 || version_is(applet, 5, 0, 1)) return r->error;
  rt_read_pstring(r, def->name_a, sizeof def->name_a);
  if (r->error != 0 || version_is(applet, 5, 0, 2)) return r->error;
  def->orientation = rt_read_byte(r);
  if (r->error != 0 || applet->layout_major == 5) return r->error;

  def->monitor = rt_read_byte(r);
  // The menu id follows its "present" byte only when that byte is not 0:
  // a display without a menu stores the byte alone, and reading four more
  // bytes would shift every field after it.
  def->menu = rt_read_byte(r) != 0 ? rt_read_be32(r) : -1;
  def->mode.mode = rt_read_byte(r);
  def->mode.desktop = rt_read_byte(r);
  def->mode.screen_width = rt_read_be16(r);
  def->mode.screen_height = rt_read_be16(r);
  def->mode.screen_depth = rt_read_byte(r);
  def->hide_title_bar = rt_read_byte(r);
  rt_read_backfill(r, applet, &def->mode.backfill);
  rt_read_pstring(r, def->x_server, sizeof def->x_server);
  rt_read_pstring(r, def->name_b, sizeof def->name_b);
  rt_read_pstring(r, def->name_c, sizeof def->name_c);
  // Before 8.0 the scale factor is not stored and stays at its default of 1.0.
  if (r->error != 0 || !rt_decl_version_at_least(applet, 8, 0)) return r->error;

  rt_read_pstring(r, def->name_d, sizeof def->name_d);
  // Stored as 16.16 fixed point: 98304 / 65536 gives 1.5.
  def->scale_factor = rt_read_be32(r) / kFixedOne;
  def->flags2 = static_cast<uint32_t>(rt_read_be32(r));
  if (r->error != 0 || applet->layout_major == 8) return r->error;

  def->immersive_mode = rt_read_byte(r);
  def->palette = rt_read_be32(r);
  def->fill_pen = rt_read_be32(r);
  return r->error;
}
