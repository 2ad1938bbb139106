// FindStr, ReverseFindStr, CountStr, ReplaceStr, StartsWith, EndsWith,
// CompareStr and SplitStr.
#include <cstring>

#include "libs/string/str_args.h"
#include "libs/string/str_search.h"
#include "libs/string/string_commands.h"
#include "runtime/commands.h"

namespace {

// The first t in hay[0, hl) with the command's case rule; *match_len gets
// the bytes it covers.
const char* find(const char* hay, size_t hl, const qvTextArg& t, int case_sensitive, int mode, size_t* match_len) {
  // An exact match covers as many bytes as the needle; a match that ignores case may not, so there
  // the search routine sets the length. Callers may use *match_len only after a hit.
  if (case_sensitive) {
    *match_len = t.bytes;
    return strlib_find(hay, t.s, hl, t.bytes);
  }
  return strlib_find_nocase(hay, t.s, hl, t.bytes, mode, match_len);
}

// Compares t.bytes bytes at p without checking how many are left, so the caller has to make sure
// that many remain.
bool equal_at(const char* p, const qvTextArg& t, int case_sensitive, int mode) {
  if (case_sensitive) return std::memcmp(p, t.s, t.bytes) == 0;
  if (mode == RT_MODE_UTF8) return rt_utf8_memicmp(p, t.s, t.bytes) == 0;
  for (size_t i = 0; i < t.bytes; i++) {
    if (rt_latin1_tolower(static_cast<unsigned char>(p[i])) != rt_latin1_tolower(static_cast<unsigned char>(t.s[i])))
      return false;
  }
  return true;
}

// Returns the lower-case code of one character and moves the caller's pointer past it, so two
// texts can be walked in step even if their characters differ in byte width.
uint32_t fold_char(const char** p, const char* end, int mode) {
  uint32_t c = static_cast<unsigned char>(**p);
  if (mode == RT_MODE_UTF8) {
    *p += rt_utf8_decode(*p, end, &c);
    return rt_uni_tolower(c);
  }
  (*p)++;
  return static_cast<uint32_t>(rt_latin1_tolower(static_cast<int>(c)));
}

// StartsWith (at_end false) and EndsWith.
int32_t affix(qvVmState* L, bool at_end) {
  rt_check_args(L, 2, 4);
  const int mode = strlib_arg_encoding(L, 4);
  const qvTextArg s = rt_arg_text(L, 1, mode);
  const qvTextArg t = rt_arg_text(L, 2, mode);
  const int case_sensitive = strlib_arg_case(L, 3);
  int result = 0;
  // An empty affix never matches. The length test also keeps s.len - t.len below from wrapping
  // around zero.
  if (t.bytes > 0 && t.s[0] != '\0' && t.len <= s.len) {
    if (case_sensitive) {
      // Having enough characters does not mean having enough bytes: three ASCII characters take 3
      // bytes, two accented ones can take 4. Without this test memcmp could leave the text.
      if (t.bytes <= s.bytes) result = std::memcmp(at_end ? s.s + s.bytes - t.bytes : s.s, t.s, t.bytes) == 0;
    } else {
      // When case is ignored, the end position is counted in characters, because the matching tail
      // may have another byte length than t.
      const char* p = s.s + (at_end ? rt_char_offset(s.s, s.bytes, s.len - t.len, mode) : 0);
      const char* pe = s.s + s.bytes;
      const char* q = t.s;
      const char* qe = t.s + t.bytes;
      result = 1;
      while (q < qe && result) {
        // The text running out before the affix counts as a mismatch, and this must be tested
        // first because fold_char reads a byte at p.
        if (p >= pe || fold_char(&p, pe, mode) != fold_char(&q, qe, mode)) result = 0;
      }
    }
  }
  vm_push_number(L, result);
  return 1;
}

}  // namespace

int32_t string_cmd_find_str(qvVmState* L) {
  rt_check_args(L, 2, 5);
  const int mode = strlib_arg_encoding(L, 5);
  const qvTextArg s = rt_arg_text(L, 1, mode);
  const qvTextArg t = rt_arg_text(L, 2, mode);
  const int case_sensitive = strlib_arg_case(L, 3);
  const int64_t start = rt_opt_int64(L, 4, 0);
  if (start < 0) return ERR_WRONGUSAGE;
  double result = -1;
  // Empty text, an empty needle or a start at or beyond the end gives -1; only a negative start is
  // an error.
  if (s.len > 0 && t.len > 0 && static_cast<uint64_t>(start) < s.len) {
    const size_t from = rt_char_offset(s.s, s.bytes, static_cast<size_t>(start), mode);
    size_t n;
    const char* hit = find(s.s + from, s.bytes - from, t, case_sensitive, mode, &n);
    // The hit is counted from the beginning of the text, not from the start position: "bc" in
    // "abcabc" from 2 is found at 4.
    if (hit != nullptr) result = static_cast<double>(rt_char_count(s.s, static_cast<size_t>(hit - s.s), mode));
  }
  vm_push_number(L, result);
  return 1;
}

int32_t string_cmd_reverse_find_str(qvVmState* L) {
  rt_check_args(L, 2, 5);
  const int mode = strlib_arg_encoding(L, 5);
  const qvTextArg s = rt_arg_text(L, 1, mode);
  const qvTextArg t = rt_arg_text(L, 2, mode);
  const int case_sensitive = strlib_arg_case(L, 3);
  // The search begins at the last character by default. For an empty text that default is -1, so
  // the check below returns an error.
  const int64_t start = rt_opt_int64(L, 4, static_cast<int64_t>(s.len) - 1);
  if (start < 0 || static_cast<uint64_t>(start) >= s.len) return ERR_WRONGUSAGE;
  if (t.len == 0 || t.len > s.len) {
    vm_push_number(L, -1);
    return 1;
  }
  // ci is the last index where t still fits, lowered to start if that is smaller. In "abcabc",
  // "bc" gives 4; with start 3 the scan tries 3 and 2, then matches at 1.
  size_t ci = s.len - t.len;
  if (static_cast<uint64_t>(start) < ci) ci = static_cast<size_t>(start);
  const char* p = s.s + rt_char_offset(s.s, s.bytes, ci, mode);
  const char* end = s.s + s.bytes;
  for (;;) {
    // t fits by character count, yet in UTF-8 it may need more bytes than remain, so the byte test
    // must come before equal_at.
    if (static_cast<size_t>(end - p) >= t.bytes && equal_at(p, t, case_sensitive, mode)) {
      vm_push_number(L, static_cast<double>(ci));
      return 1;
    }
    // Leaving at index 0 comes before the step back, which would otherwise move p in front of the
    // text and wrap ci.
    if (ci == 0) break;
    p = mode == RT_MODE_UTF8 ? rt_utf8_prev_char(s.s, p) : p - 1;
    ci--;
  }
  vm_push_number(L, -1);
  return 1;
}

int32_t string_cmd_count_str(qvVmState* L) {
  rt_check_args(L, 2, 5);
  const int mode = strlib_arg_encoding(L, 5);
  const qvTextArg s = rt_arg_text(L, 1, mode);
  const qvTextArg t = rt_arg_text(L, 2, mode);
  const int case_sensitive = strlib_arg_case(L, 3);
  const int64_t start = rt_opt_int64(L, 4, 0);
  if (start < 0) return ERR_WRONGUSAGE;
  double count = 0;
  if (s.len > 0 && t.len > 0 && static_cast<uint64_t>(start) < s.len) {
    const char* p = s.s + rt_char_offset(s.s, s.bytes, static_cast<size_t>(start), mode);
    const char* end = s.s + s.bytes;
    size_t n;
    while (p < end) {
      const char* hit = find(p, static_cast<size_t>(end - p), t, case_sensitive, mode, &n);
      if (hit == nullptr) break;
      count++;
      // Continuing behind the match counts occurrences without overlap: "aa" in "aaaa" gives 2.
      // The step uses the matched length, not t.bytes, as the two can differ when case is ignored.
      p = hit + n;
    }
  }
  vm_push_number(L, count);
  return 1;
}

int32_t string_cmd_replace_str(qvVmState* L) {
  rt_check_args(L, 3, 6);
  const int mode = strlib_arg_encoding(L, 6);
  const qvTextArg s = rt_arg_text(L, 1, mode);
  const qvTextArg t = rt_arg_text(L, 2, mode);
  const qvTextArg r = rt_arg_text(L, 3, mode);
  const int case_sensitive = strlib_arg_case(L, 4);
  const int64_t start = rt_opt_int64(L, 5, 0);
  if (start < 0) return ERR_WRONGUSAGE;
  // With nothing to search or nothing to look for, the first argument is returned unchanged.
  if (s.bytes == 0 || t.bytes == 0) {
    vm_set_top(L, 1);
    return 1;
  }
  const char* p = s.s + rt_char_offset(s.s, s.bytes, static_cast<size_t>(start), mode);
  const char* end = s.s + s.bytes;
  qvVmBuffer b;
  vm_buffer_init(L, &b);
  // The part before the start position is copied as it is, so the result is the whole text and not
  // just the searched part.
  vm_buffer_add_bytes(&b, s.s, static_cast<size_t>(p - s.s));
  while (p < end) {
    size_t n;
    const char* hit = find(p, static_cast<size_t>(end - p), t, case_sensitive, mode, &n);
    if (hit == nullptr) break;
    vm_buffer_add_bytes(&b, p, static_cast<size_t>(hit - p));
    vm_buffer_add_bytes(&b, r.s, r.bytes);
    // The search resumes in the source text behind the match, so inserted text is not searched
    // again and replacing "a" with "aa" comes to an end.
    p = hit + n;
  }
  // What follows the last match is copied here; without a match this is the whole remainder.
  vm_buffer_add_bytes(&b, p, static_cast<size_t>(end - p));
  vm_buffer_push_result(&b);
  return 1;
}

int32_t string_cmd_starts_with(qvVmState* L) { return affix(L, false); }

int32_t string_cmd_ends_with(qvVmState* L) { return affix(L, true); }

int32_t string_cmd_compare_str(qvVmState* L) {
  rt_check_args(L, 2, 4);
  const int mode = strlib_arg_encoding(L, 4);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const qvTextArg b = rt_arg_text(L, 2, mode);
  const int case_sensitive = strlib_arg_case(L, 3);
  // The collation order and the case rule come from rt_strcoll; the encoding only affects how the
  // two arguments are read.
  vm_push_number(L, rt_strcoll(a.s, b.s, case_sensitive));
  return 1;
}

// Splits by exact bytes and returns a table indexed from 0 plus the number of pieces. There is no
// encoding or case argument, and zero bytes are kept through the explicit lengths.
int32_t string_cmd_split_str(qvVmState* L) {
  rt_check_args(L, 2, 3);
  size_t len, seplen;
  const char* s = vm_check_string(L, 1, &len);
  const char* sep = vm_check_string(L, 2, &seplen);
  const int merge = rt_opt_flag(L, 3, 0);
  // An empty separator would match at piece again and again without moving it, so the loop below
  // would not end.
  if (seplen == 0) return ERR_WRONGUSAGE;
  vm_new_table(L);
  const char* end = s + len;
  const char* piece = s;
  int n = 0;
  for (;;) {
    const char* hit = strlib_find(piece, sep, static_cast<size_t>(end - piece), seplen);
    if (hit == nullptr) break;
    vm_push_bytes(L, piece, static_cast<size_t>(hit - piece));
    vm_raw_set_index(L, -2, n++);
    piece = hit + seplen;
    // Merging skips repeats that directly follow a separator: "a,,b" gives "a" and "b" instead of
    // three pieces. A leading separator still produces one empty first piece.
    if (merge != 0) {
      while (static_cast<size_t>(end - piece) >= seplen && std::memcmp(piece, sep, seplen) == 0) piece += seplen;
    }
  }
  // The rest, zero bytes included, is the last piece.
  vm_push_bytes(L, piece, static_cast<size_t>(end - piece));
  vm_raw_set_index(L, -2, n++);
  // The count is at least 1, because even an empty text yields one empty piece.
  vm_push_number(L, n);
  return 2;
}
