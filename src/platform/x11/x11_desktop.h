// Small Linux services beside the X11 driver: free memory, opening documents
// and URLs, the preferences directory and system paths, the program's path,
// the terminal bell, and the message ports of other platforms (refused here).
#pragma once

#include <cstddef>
#include <cstdint>

// The "MemFree:" value of "/proc/meminfo" in kilobytes, 0 when unknown.
int64_t x11_get_free_memory(void);
// The same from another file in that layout (for tests).
int64_t x11_free_memory_from(const char *path);
// Runs "xdg-open" with the text as its only argument (fork and exec, never a
// shell) and waits for it; failures are not reported: 0.
int os_open_url(const char *url);
// Message ports do not exist here: 1256, and 1275 with the port name recorded.
int os_create_port(const char *name);
int os_send_message(const char *port, const char *message, void *reserved);
// "$HOME/.quorvantix/preferences" into the buffer, creating both levels
// (mode 0755): the result of creating the second (an existing directory
// gives its error code, which callers ignore).
int os_get_prefs_dir(char *buffer, size_t size);
// Kind 6 the value of HOME, 7 of USER, 13 "/tmp" (an unset variable gives an
// empty text): 1, or 0 with an empty buffer for another kind.
int os_get_system_path(int kind, char *buffer, size_t size);
// The program's full path, converted to ISO-8859-1 in that text mode unless
// `raw` is set; cut to the buffer.
void os_get_program_path(char *buffer, size_t size, int raw);
// The BEL character on standard output.
void os_beep(void);
