// Reading one line of standard input for a script: the prompt goes through
// the console, the line comes back without its line end and, in ISO-8859-1
// mode, converted from the terminal's UTF-8.
#include <cstdio>
#include <cstring>
#include <string>

#include "libs/system/system_commands.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/options/config.h"
#include "vm/vm.h"

namespace {

// The longest line read, in bytes; the rest stays for the next read.
constexpr size_t kLineSize = 16384;

// The line in the script's encoding, or "" at the end of input: 0 or
// ERR_TEXTCONVERT.
int32_t read_console_line(std::string *out) {
  out->clear();
  char line[kLineSize];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 0;
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) length--;
  line[length] = '\0';
  if (rt_text_mode() == RT_ENCODING_UTF8) {
    out->assign(line, length);
    return 0;
  }
  if (!rt_utf8_validate(line, length, nullptr)) return ERR_TEXTCONVERT;
  char *converted = rt_utf8_to_latin1_dup(line, length);
  if (converted == nullptr) return ERR_MEM;
  out->assign(converted);
  os_free(converted);
  return 0;
}

int32_t prompt(qvVmState *L) {
  const char *text = vm_check_string(L, 1, nullptr);
  if (text[0] != '\0') rt_console_write(text);
  std::fflush(stdout);
  std::string line;
  if (int32_t rc = read_console_line(&line)) return rc;
  vm_push_bytes(L, line.data(), line.size());
  return 1;
}

}  // namespace

int32_t system_cmd_console_prompt(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return prompt(L);
}

int32_t system_cmd_debug_prompt(qvVmState *L) {
  rt_check_args(L, 1, 1);
  if (rt_run_options()->no_debug != 0) {
    vm_push_string(L, "");
    return 1;
  }
  return prompt(L);
}
