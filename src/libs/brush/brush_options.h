// The option tables of the brush commands and the reference a new brush
// is made under.
#pragma once

#include <cstdint>

#include "runtime/registry/readers.h"
#include "runtime/registry/registry.h"

struct qvVmState;

struct qvBrushCreateOptions {
  int32_t alpha, mask, clear, hardware, smooth;
  int32_t palette_given, transparent_pen_given, fill_pen_given, display_given;
  int32_t transparent_pen, fill_pen;
  qvObjectRef palette, display;
};

// Reads CreateBrush's table (wrong types raise).
void brush_read_create_options(qvVmState *L, int idx, qvBrushCreateOptions *out);
// The combinations CreateBrush refuses: 0 or ERR_WRONGUSAGE.
int32_t brush_check_create_options(const qvBrushCreateOptions &o);
// The reference a new brush is inserted under: the id, or (Nil) a handle
// request that brush_insert answers with the new record's address.
qvObjectRef brush_new_ref(const qvNewObjectId &id);
