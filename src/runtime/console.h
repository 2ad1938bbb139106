// Console output: formatted printing, and the start-up and loading progress
// lines ("Loading brush x.png... done").
#pragma once

// Prints to stdout; in ISO-8859-1 mode the formatted text is converted to
// UTF-8 first (when memory for that runs out, it is printed unconverted).
// Flushes afterwards when console flushing (the FORCEFLUSH option) is on.
void rt_console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same for a finished text (the VM's trace lines come this way).
void rt_console_write(const char *text);

// Prints a progress message unless the run is quiet. With a file name the
// text is a format whose "%s" takes the file's display name (at most 511
// bytes result; "%%" gives "%"); without one it is printed as it is. The
// file name itself is never read as a format. With `pending` the line ends
// in "..." and stays open for rt_print_done or rt_print_failed; otherwise it
// ends with a newline.
void rt_print_progress(const char *text, const char *file_name, int pending);
// End an open progress line with catalog message 95 "done" or 108 "failed"
// and a newline, unless the run is quiet. The argument of rt_print_done is
// not used (callers pass their error code).
void rt_print_done(int unused = 0);
void rt_print_failed(void);

// The console's own copies of the settings it reads on every print.
// Quiet: runtime attribute 1. Force flush: the FORCEFLUSH option.
void rt_console_set_quiet(int quiet);
int rt_console_quiet(void);
void rt_console_set_force_flush(int on);
// The catalog lookup for messages 95 and 108; NULL restores the built-in
// texts.
void rt_console_set_message_source(const char *(*message)(int id));
using qvConsoleMessageSource = const char *(*)(int id);
qvConsoleMessageSource rt_console_message_source(void);
// Back to the defaults (not quiet, no flushing, built-in texts).
void rt_console_reset(void);
