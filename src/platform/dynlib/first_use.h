// The C libraries that read pictures, fonts and compressed data (FreeType,
// libpng, libjpeg and zlib) and Xlib, opened with the dynamic loader on their first
// use instead of being linked: mapping and relocating them cost every start
// about half a millisecond, and most runs use none of them before their first
// font, picture or compressed file. Each library has an API record of the
// functions our code calls (first_use_freetype.h, first_use_png.h, first_use_jpeg.h,
// first_use_zlib.h, platform/x11/x11_library.h), typed from the library's own header; a user asks the
// library's ensure function first and calls through the record only when it
// answered 0, so nothing unbound is ever called. A library that cannot be
// opened, or lacks a function, is reported once on stderr and answers
// ERR_OPENLIB from then on.
#pragma once

#include <cstdint>

#define QV_DYNLIB_FIRST_USE_MEMBER(name) decltype(&::name) name;

enum qvFirstUseLibrary {
  QV_DYNLIB_FREETYPE,
  QV_DYNLIB_PNG,
  QV_DYNLIB_JPEG,
  QV_DYNLIB_ZLIB,
  QV_DYNLIB_X11,
  QV_DYNLIB_FIRST_USE_COUNT
};

// 0 once the library's record is filled, else ERR_OPENLIB. Thread-safe; once
// bound a call costs one atomic load.
int32_t os_ensure_library_bound(qvFirstUseLibrary library);

// Whether the library's record is filled, without binding it.
bool os_library_bound(qvFirstUseLibrary library);

// Tests: the next binding opens `file` (a soname or a path) instead of the
// library's own soname; NULL gives the soname back. Either way the library
// binds again at its next use and a failure is reported again. A record that
// was filled before keeps its addresses (the library stays mapped) until a
// binding succeeds.
void os_first_use_library_file(qvFirstUseLibrary library, const char *file);
