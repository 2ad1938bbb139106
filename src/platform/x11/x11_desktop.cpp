// Desktop services of the Linux platform.
#include "platform/x11/x11_desktop.h"

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_services.h"

#include "quorvanta/error_codes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Answers desktop requests on Linux from environment variables, /proc and a helper process.
// Functions that return text fill a caller-supplied buffer through this helper, which truncates to
// fit, always terminates, turns null into an empty string and leaves a zero-sized buffer
// untouched. Message ports have no implementation here, so both port calls just return error
// codes.
void copy_text(char *buffer, size_t size, const char *text) {
  if (size == 0) return;
  std::snprintf(buffer, size, "%s", text != nullptr ? text : "");
}

}  // namespace

int64_t x11_free_memory_from(const char *path) {
  FILE *file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  char line[256];
  int64_t kilobytes = 0;
  static const char kKey[] = "MemFree:";
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // The length leaves out the terminating zero, so this is a prefix match.
    if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    const char *digits = line + sizeof kKey - 1;
    while (*digits == ' ' || *digits == '\t') ++digits;
    // Parsing stops at the first non-digit: "MemFree:  2048 kB" yields 2048.
    kilobytes = std::strtoll(digits, nullptr, 10);
    break;
  }
  std::fclose(file);
  return kilobytes;
}

int64_t x11_get_free_memory(void) { return x11_free_memory_from("/proc/meminfo"); }

int os_open_url(const char *url) {
  if (url == nullptr) return 0;
  pid_t child = fork();
  if (child == 0) {
    char *const arguments[] = {const_cast<char *>("xdg-open"), const_cast<char *>(url), nullptr};
    execvp("xdg-open", arguments);
    // Reached only if execvp fails; _exit keeps the child from flushing stdio buffers copied from
    // the parent.
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    // Reaps the child so no zombie remains, retrying when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return 0;
}

int os_create_port(const char *) { return ERR_CREATEPORT; }

int os_send_message(const char *port, const char *, void *) {
  os_set_error_name(port != nullptr ? port : "");
  return ERR_FINDPORT;
}

int os_get_prefs_dir(char *buffer, size_t size) {
  const char *home = std::getenv("HOME");
  char path[4096];
  std::snprintf(path, sizeof path, "%s/.quorvantix", home != nullptr ? home : "");
  os_make_dir(path);
  // strncat's limit counts appended characters only, hence the extra byte kept for the terminator.
  std::strncat(path, "/preferences", sizeof path - std::strlen(path) - 1);
  copy_text(buffer, size, path);
  return os_make_dir(path);
}

int os_get_system_path(int kind, char *buffer, size_t size) {
  switch (kind) {
    case 6:
      copy_text(buffer, size, std::getenv("HOME"));
      return 1;
    case 7:
      copy_text(buffer, size, std::getenv("USER"));
      return 1;
    case 13:
      copy_text(buffer, size, "/tmp");
      return 1;
    default:
      copy_text(buffer, size, "");
      return 0;
  }
}

void os_get_program_path(char *buffer, size_t size, int raw) {
  const char *path = x11_neighbours().program_path();
  if (raw || !os_latin1_mode()) {
    copy_text(buffer, size, path);
    return;
  }
  char *converted = os_services()->utf8_to_latin1(path, 0);
  // Falls back to the unconverted UTF-8 path when conversion yields null.
  copy_text(buffer, size, converted != nullptr ? converted : path);
  os_free(converted);
}

void os_beep(void) {
  // Character 7 is the ASCII bell; without the flush it could sit in the stdout buffer.
  std::fputc(7, stdout);
  std::fflush(stdout);
}
