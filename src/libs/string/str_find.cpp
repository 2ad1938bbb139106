// The two substring search routines.
#include <cstring>

#include "libs/string/str_search.h"
#include "runtime/commands.h"

// These routines search a byte range for a needle and return a pointer to the first match, or
// null. Two compare exact bytes; the third folds case by encoding and also reports how many bytes
// matched, since that can differ from the needle's length. Lengths are passed explicitly, so zero
// bytes are ordinary data.
const char* strlib_find(const char* hay, const char* needle, size_t hl, size_t nl) {
  // glibc's memmem finds the same first occurrence as the plain scan, in
  // linear time even for needles that nearly match everywhere.
  return static_cast<const char*>(memmem(hay, hl, needle, nl));
}

const char* strlib_find_plain(const char* hay, const char* needle, size_t hl, size_t nl) {
  if (nl == 0) return hay;
  const char* end = hay + hl;
  const char* p = hay;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<size_t>(end - p)));
    // Once fewer than nl bytes remain, no later start can fit either, and the test keeps memcmp
    // inside the text.
    if (p == nullptr || static_cast<size_t>(end - p) < nl) return nullptr;
    if (std::memcmp(p + 1, needle + 1, nl - 1) == 0) return p;
    p++;
  }
  return nullptr;
}

const char* strlib_find_nocase(const char* hay, const char* needle, size_t hl, size_t nl, int mode, size_t* match_len) {
  // An empty needle finds nothing here, whereas strlib_find_plain reports it at the start.
  if (nl == 0 || hl < 1) return nullptr;
  const char* end = hay + hl;
  if (mode != RT_MODE_UTF8) {
    const unsigned char* n = reinterpret_cast<const unsigned char*>(needle);
    const int first = rt_latin1_tolower(n[0]);
    for (const char* p = hay; static_cast<size_t>(end - p) >= nl; p++) {
      if (rt_latin1_tolower(static_cast<unsigned char>(*p)) != first) continue;
      size_t i = 1;
      while (i < nl && rt_latin1_tolower(static_cast<unsigned char>(p[i])) == rt_latin1_tolower(n[i])) i++;
      if (i == nl) {
        *match_len = nl;
        return p;
      }
    }
    return nullptr;
  }
  uint32_t c;
  const size_t first_len = static_cast<size_t>(rt_utf8_decode(needle, needle + nl, &c));
  const uint32_t first = rt_uni_tolower(c);
  const size_t rest = nl - first_len;
  for (const char* p = hay; p < end;) {
    const size_t n = static_cast<size_t>(rt_utf8_decode(p, end, &c));
    // The first character is compared by folded code, the rest by bytes of equal length. If it
    // takes 3 bytes in the text but 2 in the needle, with 4 more following, the match covers 7
    // bytes, not 6.
    if (rt_uni_tolower(c) == first && static_cast<size_t>(end - (p + n)) >= rest &&
        rt_utf8_memicmp(p + n, needle + first_len, rest) == 0) {
      *match_len = n + rest;
      return p;
    }
    p += n;
  }
  return nullptr;
}
