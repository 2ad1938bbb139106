// Where bitmap fonts are looked for: the user font paths that AddFontPath
// adds, then the current directory and its "Fonts" directories.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds a directory: nothing when an equal name is stored already (compared
// without case in the text mode); 0, ERR_LOCK2 with the path recorded when
// it cannot be locked, or ERR_MEM. The full name of the directory is kept.
int32_t font_add_path(const char *path);
void font_free_paths(void);
// The number of stored paths and the path at `index` in the order added.
size_t font_path_count(void);
const char *font_path(size_t index);
// Finds the contents file of a bitmap font by its name (".font" added when
// missing): true with its path in the buffer. Absolute names are not
// searched.
bool font_find_bitmap_file(const char *name, char *buffer, size_t size);
