// The runtime hooks of the file, process and locale services, and their
// stand-ins.
#include "platform/os_runtime_hooks.h"

#include "platform/os_thread.h"

#include <cstdint>
#include <cstring>

namespace {

int default_text_mode(void) { return OS_TEXT_UTF8; }

size_t length_or_strlen(const char *text, size_t length) { return length ? length : std::strlen(text); }

char *default_latin1_to_utf8(const char *text, size_t length) {
  length = length_or_strlen(text, length);
  size_t needed = length + 1;
  for (size_t i = 0; i < length; i++) needed += static_cast<uint8_t>(text[i]) >= 0x80;
  auto *out = static_cast<char *>(os_alloc(needed, 0));
  if (out == nullptr) return nullptr;
  char *p = out;
  for (size_t i = 0; i < length; i++) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *p = '\0';
  return out;
}

char *default_utf8_to_latin1(const char *text, size_t length) {
  length = length_or_strlen(text, length);
  auto *out = static_cast<char *>(os_alloc(length + 1, 0));
  if (out == nullptr) return nullptr;
  const auto *s = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *end = s + length;
  char *p = out;
  while (s < end) {
    uint8_t c = *s++;
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    // Decode one sequence leniently; anything outside U+0080..U+00FF is "?".
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t code = c & (0x3F >> extra);
    int got = 0;
    while (got < extra && s < end && (*s & 0xC0) == 0x80) code = (code << 6) | (*s++ & 0x3F), got++;
    *p++ = (extra == 1 && got == 1 && code >= 0x80 && code <= 0xFF) ? static_cast<char>(code) : '?';
  }
  *p = '\0';
  return out;
}

char g_error_name[1024];

void default_set_error_name(const char *text) {
  std::strncpy(g_error_name, text ? text : "", sizeof g_error_name - 1);
  g_error_name[sizeof g_error_name - 1] = '\0';
}

const char *default_temp_dir(void) { return "/tmp"; }

void *default_open_catalog(qvVmState *, const char *, void *) { return nullptr; }

const char *default_catalog_string(void *, int, const char *fallback) { return fallback; }

void default_close_catalog(void *) {}

constexpr qvOsRuntimeHooks kDefaults = {
    default_text_mode,      default_latin1_to_utf8, default_utf8_to_latin1, default_set_error_name,
    default_temp_dir,       default_open_catalog,   default_catalog_string, default_close_catalog,
};

qvOsRuntimeHooks g_hooks = kDefaults;

}  // namespace

void os_set_runtime_hooks(const qvOsRuntimeHooks *hooks) {
  g_hooks = kDefaults;
  g_error_name[0] = '\0';
  if (hooks == nullptr) return;
  if (hooks->text_mode) g_hooks.text_mode = hooks->text_mode;
  if (hooks->latin1_to_utf8) g_hooks.latin1_to_utf8 = hooks->latin1_to_utf8;
  if (hooks->utf8_to_latin1) g_hooks.utf8_to_latin1 = hooks->utf8_to_latin1;
  if (hooks->set_error_name) g_hooks.set_error_name = hooks->set_error_name;
  if (hooks->temp_dir) g_hooks.temp_dir = hooks->temp_dir;
  if (hooks->open_catalog) g_hooks.open_catalog = hooks->open_catalog;
  if (hooks->catalog_string) g_hooks.catalog_string = hooks->catalog_string;
  if (hooks->close_catalog) g_hooks.close_catalog = hooks->close_catalog;
}

void os_reset_runtime_hooks(void) { os_set_runtime_hooks(nullptr); }

const qvOsRuntimeHooks *os_runtime_hooks(void) { return &g_hooks; }

bool os_latin1_mode(void) { return g_hooks.text_mode() == OS_TEXT_LATIN1; }

void os_set_error_name(const char *text) { g_hooks.set_error_name(text ? text : ""); }

const char *os_recorded_error_name(void) { return g_error_name; }
