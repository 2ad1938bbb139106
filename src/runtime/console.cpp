/*
 * Formats text and writes it to stdout, converting it to UTF-8 when the text mode is Latin-1. The
 * progress functions go through the same print path, so conversion and the optional flush apply to
 * them too, while the quiet flag silences only them and not plain printing. The flags and the
 * message source sit in one shared state of atomics that is read anew on each call. Nothing here
 * records that a progress line is open, so the caller has to follow a pending one with the done or
 * failed call.
 */
#include "runtime/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "runtime/text/charset.h"

namespace {

constexpr int MSG_DONE = 95;
constexpr int MSG_FAILED = 108;
constexpr size_t PROGRESS_MAX = 511;

const char *builtin_message(int id) {
  switch (id) {
    case MSG_DONE:
      return "done";
    case MSG_FAILED:
      return "failed";
    default:
      return "";
  }
}

struct qvConsoleState {
  std::atomic<int> quiet{0};
  std::atomic<int> force_flush{0};
  std::atomic<const char *(*)(int)> message{builtin_message};
};

qvConsoleState console;

const char *message_text(int id) {
  // A source may return NULL for a text it lacks; the built-in one then steps in, which is "" for
  // ids other than 95 and 108.
  const char *text = console.message.load()(id);
  return text ? text : builtin_message(id);
}

void write_out(const char *text, size_t length) {
  if (rt_text_mode() == RT_ENCODING_LATIN1 && length > 0) {
    char *converted = rt_latin1_to_utf8_dup(text, length);
    if (converted) {
      std::fwrite(converted, 1, std::strlen(converted), stdout);
      os_free(converted);
      return;
    }
  }
  std::fwrite(text, 1, length, stdout);
}

// The name shown for a file in progress messages: for a chunk name of a
// linked file the name it was linked under; then the part after the last
// "/" or "\", else after the first ":".
std::string display_name(const char *name) {
  std::string shown = name;
  qvOsChunkName parts;
  if (os_split_chunk_name(name, &parts)) shown.assign(parts.name, parts.name_length);
  if (shown.size() > 1) {
    // "a:b/c.png" gives "c.png" by its slash, and "a:c.png" gives the same by its colon.
    size_t sep = shown.find_last_of("/\\");
    if (sep != std::string::npos) return shown.substr(sep + 1);
    size_t colon = shown.find(':');
    if (colon != std::string::npos) return shown.substr(colon + 1);
  }
  return shown;
}

// Fills "%s" of the text with the name and "%%" with "%"; every other byte,
// including any other "%" sequence, stays as it is.
std::string fill_name(const char *text, const std::string &name) {
  std::string out;
  for (const char *p = text; *p; p++) {
    // "%%s" comes out as a plain "%s": the pair is consumed first, and the "s" is then copied as
    // an ordinary byte.
    if (p[0] == '%' && p[1] == 's') {
      out += name;
      p++;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      p++;
    } else {
      out += *p;
    }
  }
  if (out.size() > PROGRESS_MAX) out.resize(PROGRESS_MAX);
  return out;
}

}  // namespace

void rt_console_printf(const char *format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  // The returned length leaves out the NUL, so 511 bytes still fit. Longer text is formatted again
  // at full size, with the arguments restarted because the first pass used them up.
  if (static_cast<size_t>(n) < sizeof small) {
    write_out(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    write_out(big.data(), static_cast<size_t>(n));
  }
  if (console.force_flush.load()) std::fflush(stdout);
}

void rt_console_write(const char *text) { rt_console_printf("%s", text); }

void rt_print_progress(const char *text, const char *file_name, int pending) {
  if (console.quiet.load()) return;
  std::string line = file_name ? fill_name(text, display_name(file_name)) : std::string(text);
  rt_console_printf(pending ? "%s..." : "%s\n", line.c_str());
}

void rt_print_done(int) {
  if (console.quiet.load()) return;
  rt_console_printf("%s\n", message_text(MSG_DONE));
}

void rt_print_failed(void) {
  if (console.quiet.load()) return;
  rt_console_printf("%s\n", message_text(MSG_FAILED));
}

void rt_console_set_quiet(int quiet) { console.quiet.store(quiet != 0); }
int rt_console_quiet(void) { return console.quiet.load(); }
void rt_console_set_force_flush(int on) { console.force_flush.store(on != 0); }

void rt_console_set_message_source(const char *(*message)(int id)) {
  console.message.store(message ? message : builtin_message);
}

qvConsoleMessageSource rt_console_message_source(void) { return console.message.load(); }

void rt_console_reset(void) {
  console.quiet.store(0);
  console.force_flush.store(0);
  console.message.store(builtin_message);
}
