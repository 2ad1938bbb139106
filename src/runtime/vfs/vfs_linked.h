// Files linked into the applet: a name that the applet carries a file for
// maps to the ":::chunk" name of that file's bytes inside the applet (or the
// program) file.
//
// Main thread only: the result lives in a static buffer.
#pragma once

#include <cstdint>

struct qvVmState;

// One linked file as the applet loader keeps it (applet section 26), in
// load order.
struct qvLinkedFile {
  qvLinkedFile *next;
  char name[1024];       // as linked; fonts as "::font:" + font name
  char container[1024];  // the file it lies in; empty for the program file
  int64_t offset;        // relative to the start of the applet
  int64_t size;
};

// What the lookup needs of the loaded applet.
struct qvVfsLinkedSet {
  const qvLinkedFile *first;
  int64_t base_offset;       // where the applet begins inside its file
  const char *program_path;  // the container of entries without one
};

// Where the linked files come from: the applet loader installs a source
// that fills the set and answers 1, or 0 when no applet is loaded. Default
// (and NULL): none.
using qvVfsLinkedSource = int (*)(qvVmState *state, qvVfsLinkedSet *out);
void vfs_set_linked_source(qvVfsLinkedSource source);
qvVfsLinkedSource vfs_linked_source(void);

// The chunk name of the linked file that `name` names, or `name` itself.
// Plain mode compares without case, "\" read as "/" on both sides, and
// skips the "::font:" entries. Font mode (for names longer than four
// characters that do not end in ".ttf" or ".otf") compares without case
// against the "::font:" entries, a ".font" ending cut off. *out_is_font
// (may be NULL) tells whether a font entry matched.
const char *vfs_resolve_linked_file(qvVmState *state, const char *name, int font_mode, int *out_is_font);
// The same for string argument `narg` of the running command; anything but
// a string (or a number, which converts) raises ERR_STREXPECTED.
const char *vfs_resolve_linked_arg(qvVmState *state, int narg, int font_mode, int *out_is_font);
