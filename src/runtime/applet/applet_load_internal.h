// Shared by the applet loader's modules: the state of one load.
#pragma once

#include <cstdint>

#include "runtime/applet/applet.h"
#include "runtime/applet/applet_reader.h"

struct qvResourceDecl;
struct qvDisplayDecl;

struct qvAppletLoad {
  qvVmState *state;
  qvConfig *config;
  qvApplet *applet;
  qvAppletReader reader;
  // The title of section 4 before the default display exists.
  char pending_title[RT_HEADER_FIELD];
  int32_t has_pending_title;
  // The default display that the applet's display sections added.
  qvResourceDecl *default_display;
  int32_t chunk_read;
};

void rt_free_applet_labels(qvAppletLabel *first);

// Reads the section with this tag (already consumed): 0 or an error code.
int32_t rt_read_applet_section(qvAppletLoad *load, int32_t tag);

// The icon block of a plain applet (after section 1) or, for an applet
// inflated from a container, the one in the container file.
int32_t rt_read_icon_block(qvAppletLoad *load);
int32_t rt_read_container_icons(qvAppletLoad *load, const char *container, int64_t position);

// Inflates a "QVZ" container that begins at `start` in `in` into the file
// `target`; *out_stored gets the container's length (8 + the compressed
// bytes used). 0, or 1005, 1052 (target recorded), 1306-1309, 1000.
int32_t rt_inflate_applet(qvVfsFile *in, int64_t start, const char *target, int64_t *out_stored);
