// Printing at the display's text cursor, and the layout option readers the
// print commands share with the layers library.
#pragma once

#include <cstdint>

#include "text/layout/text_layout.h"

struct qvDisplay;
struct qvVmState;

// The current display, or a raised ERR_WRONGUSAGE without one.
qvDisplay *text_print_display(qvVmState *L);
// Prints at the display's cursor with its margins and tab stops;
// `no_direct` forbids drawing a new layer's image directly. 0 or an error
// code.
int32_t text_print_string(qvVmState *L, const char *text, int32_t no_direct);
// The "tabs" field of the table at idx: at most 31 stops, sorted. 0 or an
// error code; *given tells whether the field was there.
int32_t text_read_tabs(qvVmState *L, int idx, qvTextOptions *options, int *given);
// The four list fields and their "def" forms. 0 or an error code.
int32_t text_read_list_options(qvVmState *L, int idx, qvTextOptions *options, bool apply_defaults, int *given);
// The "wraptable" field: wrapcount entries and one zeroed word more (the
// caller frees options->wraptable). 0 or an error code.
int32_t text_read_wrap_table(qvVmState *L, int idx, qvTextOptions *options);
