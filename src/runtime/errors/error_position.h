// The error position (source file, line and command that reports show), the
// hook through which the VM hands every command error to the runtime (with
// the exit-on-error mode), the last error code and the error requester.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVmState;
using qvVmCFunction = int32_t (*)(qvVmState *L);

constexpr size_t RT_ERROR_SOURCE_SIZE = 1024;
constexpr size_t RT_ERROR_COMMAND_SIZE = 128;

// Overwritten by each failure; lives for the whole run.
struct qvErrorPosition {
  char source[RT_ERROR_SOURCE_SIZE];    // chunk name of the running script code
  char command[RT_ERROR_COMMAND_SIZE];  // running function or command; "----" when none
  int32_t line;                         // -1 when none
};

const qvErrorPosition &rt_error_position(void);

// Error line -1, command "----" (the source name stays).
void rt_reset_error_context(void);
// The current line that the VM's raise stores before the walk.
void rt_set_error_line(int32_t line);
// The command that runs on the runtime's behalf (the preload's commands);
// NULL puts back "----".
void rt_set_error_command(const char *name);
// Fills the error position from the VM's call levels.
void rt_capture_error_context(qvVmState *L);

// The file and line that the user wrote, through the applet's include-line
// table or the script's "beginline": "" and -1 when there is none.
const char *rt_error_file(qvVmState *L);
int32_t rt_error_line(qvVmState *L);

// Formats the code (rt_format_error) and returns the length written; with
// the error-position flag (attribute 22) set also the file and line, else
// NULL and 0. out_file and out_line may be NULL.
size_t rt_error_text(qvVmState *L, int32_t code, char *buffer, size_t size, const char **out_file, int32_t *out_line);

// Called by the VM for every command error but 0 and ERR_YIELD: records the
// last error code; with exit-on-error off returns (outside callbacks the
// position is reset); on, captures the position, outside callbacks sets the
// abort flag, and throws the code.
void rt_error_hook(qvVmState *L, int32_t code);

// Builds the requester text: the message alone when `plain` is set or the
// error-position flag is clear, else the message with file, line and
// command. Always terminated when size > 0; returns the length.
size_t rt_error_requester_text(qvVmState *L, const char *message, int plain, char *buffer, size_t size);
// Button kinds of the error requester.
enum : int {
  RT_BUTTONS_OK = 0,
  RT_BUTTONS_OK_CANCEL = 1,
  RT_BUTTONS_YES_NO = 2,
  RT_BUTTONS_YES_NO_CANCEL = 3,
};
// Shows that text in the system requester titled "QuorvantaPlayer" and
// returns the chosen button's value (0 when the requester failed).
int rt_show_error_requester(qvVmState *L, const char *message, int plain, int button_kind);
// The system requester the error requester goes through: (state, title,
// text, button string, icon kind) -> the chosen button's value, 0 when it
// failed: the error_requester slot of the runtime's services table.
using qvErrorRequesterFn = int (*)(qvVmState *L, const char *title, const char *text, const char *buttons,
                                   int32_t icon);
// The VM's command_starting slot: clears the last error code unless the
// command is the last_error_command slot of the runtime's services table.
// command is that one.
void rt_command_starting(qvVmState *L, qvVmCFunction fn);

// Fills the VM services slots that belong to the runtime: error hook, error
// line, position capture, error name and argument, command_starting.
void rt_install_vm_services(void);
// No source, no command, line -1 (tests).
void rt_reset_error_position(void);

// Puts those slots back to the VM's defaults and clears the position, the
// exempted command and the last error code (tests).
void rt_reset_vm_services(void);
