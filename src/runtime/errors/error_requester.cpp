// The error requester: the message, and while applet code runs also the
// file, line and command where the error happened.
#include <cstdio>
#include <cstring>

#include "platform/requester/requester.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/registry/registry_internal.h"
#include "runtime/runtime_services.h"
#include "runtime/text/text_util.h"

namespace {

constexpr size_t REQUESTER_TEXT_SIZE = 1024;

const char *buttons_of(int kind) {
  switch (kind) {
    case RT_BUTTONS_OK_CANCEL:
      return "OK|Cancel";
    case RT_BUTTONS_YES_NO:
      return "Yes|No";
    case RT_BUTTONS_YES_NO_CANCEL:
      return "Yes|No|Cancel";
    // Every kind outside the three listed, RT_BUTTONS_OK included, gets the single OK button, so
    // the requester is not left without one.
    default:
      return "OK";
  }
}

}  // namespace

size_t rt_error_requester_text(qvVmState *L, const char *message, int plain, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (message == nullptr) message = "";
  // Without position reporting the message goes out alone. Its length is measured on the buffer
  // after the copy, so it counts what was stored there rather than the length of the message.
  if (plain != 0 || rt_state.error_position == 0) {
    rt_copy_string(buffer, size, message);
    return std::strlen(buffer);
  }
  // rt_error_file returns the text of a static string that its next call overwrites. rt_error_line
  // works out its result without touching that string, so the file text is still intact when it is
  // formatted.
  const char *file = rt_file_part(rt_error_file(L));
  const int32_t line = rt_error_line(L);
  const char *command = rt_error_position().command;
  int n;
  if (command[0] != '\0' && std::strcmp(command, "----") != 0)
    n = std::snprintf(buffer, size, "%s\n%s: %s (%s: %d - %s: %s)", message, rt_get_message(RT_MSG_FILE), file,
                      rt_get_message(RT_MSG_CURRENT_LINE), line, rt_get_message(RT_MSG_IN_FUNCTION), command);
  else
    n = std::snprintf(buffer, size, "%s\n%s: %s (%s: %d)", message, rt_get_message(RT_MSG_FILE), file,
                      rt_get_message(RT_MSG_CURRENT_LINE), line);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // snprintf reports the length the whole text needed, even when it had to cut it. With size 1024
  // and n 1500 this returns 1023, the characters stored before the terminator.
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int rt_show_error_requester(qvVmState *L, const char *message, int plain, int button_kind) {
  char text[REQUESTER_TEXT_SIZE];
  rt_error_requester_text(L, message, plain, text, sizeof text);
  return rt_services()->error_requester(L, "QuorvantaPlayer", text, buttons_of(button_kind), X11_ICON_ERROR);
}
