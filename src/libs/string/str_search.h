// Plain substring search inside byte ranges, with and without case, as the
// search, count and replace commands use it.
#pragma once

#include <cstddef>

// The first needle in the haystack (case-sensitive), or NULL. An empty
// needle is found at the start.
const char* strlib_find(const char* hay, const char* needle, size_t hl, size_t nl);
// The same, written as the plain first-byte scan; strlib_find must answer
// exactly as this one does (a test holds them together).
const char* strlib_find_plain(const char* hay, const char* needle, size_t hl, size_t nl);
// The first needle without regard to case in text mode `mode`, or NULL;
// *match_len gets the bytes the match covers in the haystack (in UTF-8 mode
// its first character may be longer or shorter than the needle's). The
// needle must not be empty.
const char* strlib_find_nocase(const char* hay, const char* needle, size_t hl, size_t nl, int mode, size_t* match_len);
