// The preload: plugin requirements, the default display, the command-line
// display overrides, shared picture loads, then one command call per
// declared resource and the displays last.
//
// A declaration whose command the program does not serve (or whose
// arguments the runtime cannot build) ends the start with
// ERR_UNSUPPORTEDFEAT at that declaration's line.
#include "runtime/applet/preload.h"

#include <atomic>
#include <cstring>

#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/decl_display_table.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/applet/require_tags.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"

namespace {

constexpr uint32_t kLoadAlpha = RT_DECL_LOAD_ALPHA;
constexpr uint32_t kLoadTransparency = RT_DECL_LOAD_TRANSPARENCY;
constexpr uint32_t kLoadPalette = RT_DECL_LOAD_PALETTE;

// The flags that required plugins returned, ORed (bit 0x1 hidden displays,
// 0x2 "systemscale" displays, 0x4 the smooth-scale answer); the display
// library reads them when it opens the displays.
int32_t preload_flags = 0;

// Open while a required plugin starts: the only time a plugin may install
// itself as the display or requester adapter.
std::atomic<bool> requiring_plugins{false};

int32_t require_plugin(qvVmState *L, const char *name, int32_t version, int32_t revision, const qvRequireTag *tags) {
  int32_t flags = 0;
  requiring_plugins = true;
  int32_t rc = rt_require_plugin(L, name, version, revision, tags, &flags);
  requiring_plugins = false;
  if (rc != 0) return rc;
  preload_flags |= flags;
  return 0;
}

int32_t require_listed_plugins(qvVmState *L) {
  const char *list = rt_run_options()->require_plugins;
  if (list == nullptr) return 0;
  for (const char *name = list; *name != '\0'; name += std::strlen(name) + 1) {
    qvRequireTag *tags = nullptr;
    if (int32_t rc = rt_parse_require_tags(rt_run_options()->require_tags, name, &tags)) return rc;
    int32_t rc = require_plugin(L, name, 0, 0, tags);
    rt_free_require_tags(tags);
    if (rc != 0) return rc;
  }
  return 0;
}

bool is_picture_kind(int32_t kind) { return kind == RT_DECL_BRUSH || kind == RT_DECL_ANIM || kind == RT_DECL_SPRITE; }

// Later declarations of the same picture with the same load options take
// it from the picture cache that the earlier one fills.
void mark_shared_loads(qvApplet *applet) {
  for (qvResourceDecl *a = applet->decls; a != nullptr; a = a->next) {
    if (!is_picture_kind(a->kind) || a->file_name == nullptr || a->payload == nullptr) continue;
    qvLoadOptionsDecl *first = static_cast<qvLoadOptionsDecl *>(a->payload);
    if (first->cached_load || (a->kind != RT_DECL_BRUSH && first->frames == 0)) continue;
    for (qvResourceDecl *b = a->next; b != nullptr; b = b->next) {
      if (!is_picture_kind(b->kind) || b->file_name == nullptr || b->payload == nullptr) continue;
      qvLoadOptionsDecl *later = static_cast<qvLoadOptionsDecl *>(b->payload);
      const uint32_t same = kLoadTransparency | kLoadPalette;
      if (later->cached_load || (b->kind != RT_DECL_BRUSH && later->frames == 0)) continue;
      if (rt_stricmp(a->file_name, b->file_name) != 0 || first->scale_width != later->scale_width ||
          first->scale_height != later->scale_height || first->smooth_scale != later->smooth_scale ||
          ((static_cast<uint32_t>(a->flags) ^ static_cast<uint32_t>(b->flags)) & same) != 0)
        continue;
      later->cached_load = 1;
      first->cache = 1;
      if ((b->flags & kLoadAlpha) != 0 && (a->flags & kLoadAlpha) == 0) first->cache_alpha = 1;
    }
  }
}

void apply_overrides(qvDisplayDecl *def, const qvApplet *applet) {
  if (applet->display_mode != 0) def->mode.mode = applet->display_mode;
  if (applet->scr_width != -1) def->mode.screen_width = applet->scr_width;
  if (applet->scr_height != -1) def->mode.screen_height = applet->scr_height;
  if (applet->scr_depth != -1) def->mode.screen_depth = applet->scr_depth;
  if (applet->scale_factor != 1.0) def->scale_factor = applet->scale_factor;
  if (applet->scale_width != 0) def->scale_width = applet->scale_width;
  if (applet->scale_height != 0) def->scale_height = applet->scale_height;
  if (applet->monitor != 0) def->monitor = applet->monitor;
  if (applet->backfill.type != 0)
    def->mode.backfill = applet->backfill;
  else if (applet->hide_title_bar != 0)
    def->hide_title_bar = applet->hide_title_bar;
  def->flags |= applet->display_flags;
  def->flags2 |= applet->display_flags2;
  if (applet->x_server[0] != '\0') std::memcpy(def->x_server, applet->x_server, sizeof def->x_server);
}

void apply_display_overrides(const qvConfig *config, qvApplet *applet) {
  if (config->display_locked) return;
  for (qvResourceDecl *d = applet->decls; d != nullptr; d = d->next)
    if (d->kind == RT_DECL_DISPLAY && d->payload != nullptr && (config->all_displays || d->id == 1))
      apply_overrides(static_cast<qvDisplayDecl *>(d->payload), applet);
}

bool global_is_function(qvVmState *L, const char *name) {
  int top = vm_get_top(L);
  vm_get_global(L, name);
  bool is_function = vm_type_of(L, -1) == VM_TFUNCTION;
  vm_set_top(L, top);
  return is_function;
}

int32_t create_resource(qvVmState *L, const qvConfig *config, qvResourceDecl *decl) {
  rt_set_attr(L, RT_ATTR_QUIET, 1);
  rt_set_error_command(rt_decl_command_name(decl->kind));
  rt_set_error_line(decl->source_line);
  int32_t rc = rt_call_decl_command(L, config, decl);
  if (rc == 0) rt_set_error_command(nullptr);
  return rc;
}

// The saved window placement ("rememberposition") is read from the
// applet's preferences once they exist; until then no "__placement" key
// goes out and the window size overrides are the restore size.
int32_t create_display(qvVmState *L, const qvConfig *config, const qvApplet *applet, const qvResourceDecl *decl,
                       bool bgpic1_declared) {
  // Without the display library nothing opens displays.
  if (!global_is_function(L, "createdisplay")) return 0;
  rt_set_attr(L, RT_ATTR_QUIET, 1);
  rt_set_attr(L, RT_ATTR_PRELOAD, 1);
  rt_set_error_command("CreateDisplay");
  rt_set_error_line(decl->source_line);
  qvDisplayTableContext context{preload_flags, bgpic1_declared, 0, 0};
  // The window size overrides go where the other overrides went.
  if (!config->display_locked && (config->all_displays || decl->id == 1)) {
    context.restore_width = applet->win_width;
    context.restore_height = applet->win_height;
  }
  int32_t rc = rt_call_create_display(L, decl, context);
  if (rc == 0) rt_set_error_command(nullptr);
  return rc;
}

int32_t preload_steps(qvVmState *L, qvConfig *config, qvApplet *applet) {
  preload_flags = 0;
  if (int32_t rc = rt_services()->app_icons.build_app_images(config->quiet == 0 ? 1 : 0)) return rc;
  if (int32_t rc = require_listed_plugins(L)) return rc;
  bool have_display = false;
  bool have_bgpic1 = false;
  for (const qvResourceDecl *d = applet->decls; d != nullptr; d = d->next) {
    if (d->kind == RT_DECL_DISPLAY && d->id == 1) have_display = true;
    if (d->kind == RT_DECL_BGPIC && d->id == 1) have_bgpic1 = true;
    if (d->kind == RT_DECL_PLUGIN)
      if (int32_t rc = require_plugin(L, d->file_name != nullptr ? d->file_name : "", d->value, d->flags,
                                      static_cast<const qvRequireTag *>(d->payload)))
        return rc;
  }
  if (int32_t rc = rt_services()->start_font_engine()) return rc;
  if (!have_display)
    if (int32_t rc = rt_add_default_display(applet, applet->title[0] != '\0' ? applet->title : nullptr, nullptr))
      return rc;
  apply_display_overrides(config, applet);
  mark_shared_loads(applet);

  rt_set_attr(L, RT_ATTR_PRELOAD, 1);
  rt_set_attr(L, RT_ATTR_ERROR_POSITION, 1);
  for (qvResourceDecl *d = applet->decls; d != nullptr; d = d->next) {
    if (d->kind == RT_DECL_DISPLAY || d->kind == RT_DECL_PLUGIN || d->kind == RT_DECL_WARNING ||
        d->kind == RT_DECL_KIND17)
      continue;
    if (int32_t rc = create_resource(L, config, d)) return rc;
    rt_reset_error_context();
    if (int32_t rc = rt_progress_step_unlinked()) return rc;
  }
  for (const qvResourceDecl *d = applet->decls; d != nullptr; d = d->next) {
    if (d->kind == RT_DECL_WARNING && !rt_run_options()->no_debug && d->file_name != nullptr)
      rt_console_printf("*** WARNING %s ***\n", d->file_name);
    if (d->kind == RT_DECL_DISPLAY)
      if (int32_t rc = create_display(L, config, applet, d, have_bgpic1)) return rc;
  }
  return 0;
}

}  // namespace

int32_t rt_preload_resources(qvVmState *L, qvConfig *config, qvApplet *applet) {
  const int32_t line_before = rt_error_position().line;
  // After a failure the position stays on the failing declaration for the
  // report, and shutdown frees what is left.
  const int32_t rc = preload_steps(L, config, applet);
  // Pictures decoded for several declarations are not kept past the
  // preload.
  rt_services()->picture_decls.preload_done();
  if (rc != 0) return rc;
  rt_set_attr(L, RT_ATTR_PRELOAD, 0);
  rt_set_attr(L, RT_ATTR_QUIET, config->quiet);
  rt_set_attr(L, RT_ATTR_ERROR_POSITION, 0);
  rt_set_error_line(line_before);
  while (qvResourceDecl *d = applet->decls) {
    applet->decls = d->next;
    rt_free_decl(d);
  }
  return 0;
}

int32_t rt_preload_flags(void) { return preload_flags; }

bool rt_plugin_startup_open(void) { return requiring_plugins; }

void rt_set_plugin_startup_open(bool open) { requiring_plugins = open; }
