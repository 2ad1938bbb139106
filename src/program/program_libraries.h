// The command libraries this program has, in one table: start-up registers
// them in its own fixed order and shutdown frees them in its own, so the
// order of the table does not matter. A library that is not listed
// registers nothing. Tests build their library stacks from the same table.
#pragma once

#include "runtime/startup/startup.h"

extern const qvLibraryEntry qv_program_libraries[];
extern const int qv_program_library_count;

// The listed library of that name, or NULL.
const qvLibraryEntry *qv_program_library(const char *name);
