// Small services: random bytes, console output, the standard requester
// button sets, the catalog service, and the hooks that do nothing on Linux.
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

// Independent helpers that keep no state of their own between calls. Random bytes come from the
// kernel device, with interrupted calls retried and short reads continued until the count is met.
// Console text is formatted in full, converted if the mode asks for it, then written to stdout.
// That conversion and the catalog calls go through os_services(), so it must be usable before
// them. The remaining hooks ignore their arguments and return at most a fixed value.
int os_get_random_bytes(void *buffer, size_t count) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  auto *p = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == count;
}

void os_console_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the printing pass needs its own copy, ended on both ways
  // out.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // The measured length leaves out the terminator: "abc" measures 3 and needs 4 bytes.
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);

  char *converted = os_latin1_mode() ? os_services()->latin1_to_utf8(text.data(), 0) : nullptr;
  std::fputs(converted != nullptr ? converted : text.data(), stdout);
  os_free(converted);
}

int os_standard_button_kind(const char **holder, int *out_kind) {
  struct Set {
    const char *text;
    int kind;
  };
  static constexpr Set kSets[] = {{"OK", 3}, {"OK|Cancel", 0}, {"Yes|No", 1}, {"Yes|No|Cancel", 2}};
  if (*holder == nullptr) return 0;
  for (const Set &set : kSets) {
    // The whole text must match: "ok|cancel" stores 0, while "Cancel|OK" passes all four rows and
    // returns 0 with nothing changed.
    if (strcasecmp(*holder, set.text) == 0) {
      *holder = nullptr;
      *out_kind = set.kind;
      return 1;
    }
  }
  return 0;
}

void *os_open_catalog(qvVmState *state, const char *name, void *extra) {
  return os_services()->open_catalog(state, name, extra);
}

const char *os_get_catalog_string(void *catalog, int id, const char *fallback) {
  return os_services()->catalog_string(catalog, id, fallback);
}

void os_close_catalog(void *catalog) { os_services()->close_catalog(catalog); }

intptr_t os_call_foreign_plugin_fn(void *function, int argument_count, ...) {
  (void)function;
  (void)argument_count;
  return 0;
}

int os_init_hook(void) { return 0; }

void os_noop_hook(const char *text) { (void)text; }

void os_reset_key_state(void *display) { (void)display; }

void *os_monitor_directory(const char *path, void *record) {
  (void)path;
  (void)record;
  return nullptr;
}

void os_stop_monitor(void *handle) { (void)handle; }
