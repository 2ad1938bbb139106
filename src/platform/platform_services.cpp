// The platform's services table and the default of every slot.
#include "platform/platform_services.h"

#include "platform/os/os_errors.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_services.h"

#include <cstdint>
#include <cstring>

namespace {

// The default event wait: short plain sleeps, for a platform without the
// event layer's wait on the wake-up pipe and the X connections.
constexpr uint32_t kWaitStepMs = 2;

int default_abort_requested(void) { return 0; }

int default_event_wait(qvVmState *, int) {
  if (os_services()->abort_requested()) return ERR_USERABORT;
  os_sleep_ms(kWaitStepMs);
  return os_services()->abort_requested() ? ERR_USERABORT : 0;
}

int default_event_poll(qvVmState *, int, int *out_code) {
  *out_code = 0;
  return 0;
}

int default_adapter_active(void) { return 0; }

int default_adapter_wake(void) { return 0; }

int default_add_interval(qvVmState *, qvTimerRef *ref, int milliseconds) {
  return os_set_timer(OS_TIMER_ADD_INTERVAL, *ref, milliseconds);
}

void default_clear_interval(qvVmState *, qvTimerRef *ref) { os_set_timer(OS_TIMER_REMOVE_INTERVAL, *ref, 0); }

int default_post_event(qvDisplay *, int, int, int, int, void *) { return 0; }

const char *default_message(int) { return ""; }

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

constexpr qvPlatformServices kDefaults = {
    default_abort_requested, default_event_wait,   default_event_poll,     default_adapter_active,
    default_adapter_wake,    default_add_interval, default_clear_interval, default_post_event,
    default_message,         default_text_mode,    default_latin1_to_utf8, default_utf8_to_latin1,
    default_set_error_name,  default_temp_dir,     default_open_catalog,   default_catalog_string,
    default_close_catalog,   &x11_services_table,
};

qvPlatformServices g_services = kDefaults;

#define QV_TAKE(slot) \
  if (given->slot != nullptr) g_services.slot = given->slot

}  // namespace

void os_install_services(const qvPlatformServices *given) {
  x11_services_take(given != nullptr ? given->x11 : nullptr);
  g_services = kDefaults;
  g_error_name[0] = '\0';
  if (given == nullptr) return;
  QV_TAKE(abort_requested);
  QV_TAKE(event_wait);
  QV_TAKE(event_poll);
  QV_TAKE(adapter_active);
  QV_TAKE(adapter_wake);
  QV_TAKE(add_interval);
  QV_TAKE(clear_interval);
  QV_TAKE(post_event);
  QV_TAKE(message);
  QV_TAKE(text_mode);
  QV_TAKE(latin1_to_utf8);
  QV_TAKE(utf8_to_latin1);
  QV_TAKE(set_error_name);
  QV_TAKE(temp_dir);
  QV_TAKE(open_catalog);
  QV_TAKE(catalog_string);
  QV_TAKE(close_catalog);
}

#undef QV_TAKE

const qvPlatformServices *os_services(void) { return &g_services; }

void os_services_reset(void) { os_install_services(nullptr); }

bool os_latin1_mode(void) { return g_services.text_mode() == OS_TEXT_LATIN1; }

void os_set_error_name(const char *text) { g_services.set_error_name(text ? text : ""); }

const char *os_recorded_error_name(void) { return g_error_name; }
