// The error position: which source, line and command were running when an
// error was raised, and the translation of that position into the file and
// line the user wrote (through the applet's include-line table, or the
// script file's first line).
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/applet/applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/registry/registry_internal.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"
#include "vm/vm_debug_api.h"

namespace {

constexpr const char *NO_COMMAND = "----";

qvErrorPosition g_position = {"", "----", -1};
// What rt_error_file hands out: it outlives the registry string it came from.
std::string g_error_file;

int32_t clamp_line(int64_t line) {
  return line < INT32_MIN ? INT32_MIN : line > INT32_MAX ? INT32_MAX : static_cast<int32_t>(line);
}

bool command_unknown() { return std::strcmp(g_position.command, NO_COMMAND) == 0; }

void set_command(const char *name) { rt_copy_string(g_position.command, sizeof g_position.command, name); }

// Takes the level's name for the command name when the level names one.
void take_level_name(const qvVmDebugInfo &ar) {
  const bool named = ar.namewhat != nullptr && ar.namewhat[0] != '\0';
  if (ar.what != nullptr && std::strcmp(ar.what, "Quorvanta") == 0) {
    if (!named)
      set_command("<<unnamed>>");
    else
      set_command(ar.name != nullptr ? ar.name : "anonymous");
  } else if (ar.what != nullptr && std::strcmp(ar.what, "C") == 0 && ar.name != nullptr) {
    // The machine knows commands lower-cased; reports use the library's spelling.
    const char *spelled = rt_command_spelling(ar.name);
    set_command(spelled != nullptr ? spelled : ar.name);
  }
}

bool is_script_file(qvVmState *L, std::string *out_name) {
  const char *script = L != nullptr ? vm_registry_get_string(L, "script") : nullptr;
  if (script == nullptr || std::strcmp(script, ":none:") == 0) return false;
  if (out_name != nullptr) *out_name = script;
  return true;
}

// The include entry that holds the error line of applet code, or NULL.
const qvIncludeLine *applet_entry(qvVmState *L) {
  const qvApplet *applet = rt_get_applet_record(L);
  if (applet == nullptr || g_position.line < 0) return nullptr;
  const char *source = g_position.source[0] == '?' ? "" : g_position.source;
  for (const qvIncludeLine *e = applet->include_lines; e != nullptr; e = e->next)
    if (std::strcmp(e->holding_file, source) == 0 && g_position.line >= e->first_line &&
        g_position.line <= e->last_line)
      return e;
  return nullptr;
}

}  // namespace

const qvErrorPosition &rt_error_position(void) { return g_position; }

void rt_reset_error_context(void) {
  g_position.line = -1;
  set_command(NO_COMMAND);
}

void rt_set_error_line(int32_t line) { g_position.line = line; }

void rt_set_error_command(const char *name) { set_command(name != nullptr ? name : NO_COMMAND); }

void rt_capture_error_context(qvVmState *L) {
  if (L == nullptr) return;
  bool source_found = false;
  qvVmDebugInfo ar{};
  for (int32_t level = 0; vm_get_stack_level(L, level, &ar) != 0; ++level) {
    vm_get_info(L, "Snl", &ar);
    if (!source_found && ar.source != nullptr && ar.source[0] != '=' && ar.source[0] != '?') {
      rt_copy_string(g_position.source, sizeof g_position.source, ar.source);
      source_found = true;
    }
    if (command_unknown()) take_level_name(ar);
    // Inside a command the raise knows no line: the calling level has it.
    if (level == 1 && g_position.line == -1) g_position.line = ar.currentline;
  }
}

const char *rt_error_file(qvVmState *L) {
  std::string script;
  if (is_script_file(L, &script)) {
    g_error_file = script;
  } else {
    const qvIncludeLine *entry = applet_entry(L);
    g_error_file = entry != nullptr ? entry->included_file : "";
  }
  return g_error_file.c_str();
}

int32_t rt_error_line(qvVmState *L) {
  std::string script;
  if (is_script_file(L, &script)) {
    if (g_position.line < 0) return -1;
    int64_t line = int64_t{g_position.line} - static_cast<int64_t>(vm_registry_get_number(L, "beginline")) + 1;
    // Lines of the files that the script included come before its own.
    const qvApplet *applet = rt_get_applet_record(L);
    for (const qvIncludeLine *e = applet != nullptr ? applet->include_lines : nullptr; e != nullptr; e = e->next)
      if (rt_stricmp(e->included_file, script.c_str()) == 0) line += int64_t{e->last_line} - e->first_line;
    return clamp_line(line);
  }
  const qvIncludeLine *entry = applet_entry(L);
  if (entry == nullptr) return -1;
  return clamp_line(int64_t{g_position.line} - entry->first_line + entry->first_included_line + 1);
}

size_t rt_error_text(qvVmState *L, int32_t code, char *buffer, size_t size, const char **out_file, int32_t *out_line) {
  const size_t n = rt_format_error(code, buffer, size);
  const bool positioned = rt_state.error_position != 0;
  if (out_file != nullptr) *out_file = positioned ? rt_error_file(L) : nullptr;
  if (out_line != nullptr) *out_line = positioned ? rt_error_line(L) : 0;
  return n;
}

void rt_reset_error_position(void) {
  g_position.source[0] = '\0';
  rt_reset_error_context();
  g_error_file.clear();
}
