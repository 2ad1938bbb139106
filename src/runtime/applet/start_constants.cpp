// SETCONSTANTS, the main chunk and the applet's display-mode settings: the
// step between loading the applet and the preload.
#include "runtime/applet/start_constants.h"

#include <cstring>

#include "platform/os/os_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/decl_records.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/options/options_read.h"
#include "runtime/registry/registry.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"

namespace {

// Longest name accepted. The 64th name character makes the parse fail with ERR_ARGS; the name is
// not cut off.
constexpr size_t kNameMax = 63;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char *skip_blanks(const char *p) {
  while (is_blank(*p)) p++;
  return p;
}

// A bracketed string from the "[" at p; the position after its "]".
int32_t read_bracketed(const char *p, std::string *out, const char **end) {
  // Steps over the opening bracket. For "[a]]b]" the "]]" adds one "]", and the last "]" has no
  // second one after it and ends the loop, so the value is "a]b".
  p++;
  for (;;) {
    if (*p == '\0') return ERR_ARGS;
    if (*p == '[') {
      if (p[1] != '[') return ERR_ARGS;
      out->push_back('[');
      p += 2;
    } else if (*p == ']') {
      if (p[1] != ']') break;
      out->push_back(']');
      p += 2;
    } else {
      out->push_back(*p++);
    }
  }
  *end = p + 1;
  return 0;
}

// Carries the list in and the outcome back through the single data pointer of vm_run_protected.
// The caller keeps ownership of the list.
struct qvConstantsJob {
  const std::vector<qvScriptConstant> *items;
  int32_t result;
};

// Runs under protection: registering may allocate.
void define_constants(qvVmState *L, void *data) {
  qvConstantsJob *job = static_cast<qvConstantsJob *>(data);
  for (const qvScriptConstant &c : *job->items) {
    const char *str = nullptr;
    double num = 0;
    // The constants are registered one at a time, so a name given twice in the list is found here
    // on its second turn and fails as well. Nothing here removes those registered before the
    // failure.
    if (vm_find_constant(L, c.name.c_str(), &str, &num)) {
      rt_set_error_name(c.name.c_str());
      job->result = ERR_CSTDOUBLEDEF;
      return;
    }
    // A table of one constant, closed by the entry with the NULL name.
    const qvConstantEntry table[2] = {{c.name.c_str(), c.string ? c.string->c_str() : nullptr, c.number},
                                      {nullptr, nullptr, 0}};
    vm_register_constants(L, table, 1);
  }
}

int32_t load_main_chunk(qvVmState *L, qvConfig *config, qvApplet *applet) {
  // The switch receives the applet, so it runs before the chunk pointer and size are read from it
  // below.
  if (rt_run_options()->script_latin1) rt_switch_to_latin1(L, config, applet);
  rt_set_attr(L, RT_ATTR_ERROR_POSITION, 1);
  size_t size = applet->chunk != nullptr ? static_cast<size_t>(applet->chunk_size) : 0;
  int32_t rc = vm_load_buffer(L, applet->chunk, size, "main");
  // Reset before the code is returned, so a failed load does not leave the attribute on.
  rt_set_attr(L, RT_ATTR_ERROR_POSITION, 0);
  return rc;
}

// 0 means "not set" for the mode and the title bar setting, -1 for all the others.
bool mode_settings_set(const qvAppletSettings *s) {
  const qvModeSettings &m = s->mode;
  return m.mode != 0 || m.screen_width != -1 || m.screen_height != -1 || m.screen_depth != -1 || m.desktop != -1 ||
         m.backfill.type != -1 || s->hide_title_bar != 0;
}

int32_t apply_mode_settings(qvApplet *applet) {
  const qvAppletSettings *s = rt_applet_settings();
  // Leaving before the search keeps an applet without such settings from getting a display added.
  if (!mode_settings_set(s)) return 0;
  qvResourceDecl *display = nullptr;
  for (qvResourceDecl *d = applet->decls; d != nullptr && display == nullptr; d = d->next)
    if (d->kind == RT_DECL_DISPLAY && d->id == 1) display = d;
  if (display == nullptr)
    if (int32_t rc = rt_add_default_display(applet, applet->title[0] != '\0' ? applet->title : nullptr, &display))
      return rc;
  qvDisplayDecl *def = static_cast<qvDisplayDecl *>(display->payload);
  if (def == nullptr) return 0;
  const qvModeSettings &m = s->mode;
  if (m.mode != 0) def->mode.mode = m.mode;
  if (m.screen_width != -1) def->mode.screen_width = m.screen_width;
  if (m.screen_height != -1) def->mode.screen_height = m.screen_height;
  if (m.screen_depth != -1) def->mode.screen_depth = m.screen_depth;
  if (m.desktop != -1) def->mode.desktop = m.desktop;
  // The title bar setting is copied only when no backfill is set; with both, the backfill alone is
  // taken over.
  if (m.backfill.type != -1)
    def->mode.backfill = m.backfill;
  else if (s->hide_title_bar != 0)
    def->hide_title_bar = s->hide_title_bar;
  return 0;
}

}  // namespace

int32_t rt_parse_set_constants(const char *text, std::vector<qvScriptConstant> *out) {
  out->clear();
  const char *p = skip_blanks(text);
  if (*p == '\0') return ERR_ARGS;
  for (;;) {
    // Also reached after each "|", so a trailing "|" or an empty item fails. Items already parsed
    // stay in the output list then.
    if (!is_letter(*p) && *p != '_') return ERR_ARGS;
    qvScriptConstant item;
    while (is_letter(*p) || is_digit(*p) || *p == '_' || *p == '!' || *p == '$') {
      if (item.name.size() == kNameMax) return ERR_ARGS;
      char c = *p++;
      item.name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    p = skip_blanks(p);
    // "Foo = 3 | BAR" gives foo with 3, then bar, which has no "=", with 1.
    if (*p == '=') {
      p = skip_blanks(p + 1);
      if (*p == '[') {
        std::string value;
        if (int32_t rc = read_bracketed(p, &value, &p)) return rc;
        item.string = std::move(value);
      } else {
        size_t consumed = 0;
        int32_t error = 0;
        item.number = rt_parse_number_literal(p, &consumed, &error);
        if (error != 0) return error;
        p += consumed;
      }
      p = skip_blanks(p);
    } else {
      item.number = 1;
    }
    out->push_back(std::move(item));
    if (*p == '\0') return 0;
    if (*p != '|') return ERR_ARGS;
    p = skip_blanks(p + 1);
  }
}

int32_t rt_define_script_constants(qvVmState *L, qvConfig *config, qvApplet *applet) {
  qvRunOptions *options = rt_run_options();
  if (options->set_constants != nullptr) {
    std::vector<qvScriptConstant> items;
    if (int32_t rc = rt_parse_set_constants(options->set_constants, &items)) return rc;
    qvConstantsJob job{&items, 0};
    int32_t rc = vm_run_protected(L, define_constants, &job);
    // Two codes can come back: that of the protected call itself, and the duplicate name noted in
    // the job, which counts only when the call succeeded.
    if (rc == 0) rc = job.result;
    if (rc != 0) return rc;
  }
  if (int32_t rc = load_main_chunk(L, config, applet)) return rc;

  qvAppletSettings *settings = rt_applet_settings();
  // Runs after the chunk is loaded, and only when a previous directory is known and the run
  // options do not forbid the change.
  if ((settings->flags & RT_APPLET_FLAG_RETURN_TO_START_DIR) != 0 && !options->no_chdir &&
      settings->previous_dir != nullptr)
    if (int rc = os_change_dir(settings->previous_dir, nullptr)) return rc;
  if ((settings->flags & RT_APPLET_FLAG_NO_DEBUG) != 0) options->no_debug = 1;
  if (int32_t rc = apply_mode_settings(applet)) return rc;
  return options->linked ? 0 : rt_progress_step();
}
