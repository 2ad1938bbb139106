// The four pattern commands: find (captures, or positions and captures),
// the iterator and substitution. Matcher faults come back as qvPatternFault
// and leave the command as its error code.
#include <cstdio>
#include <cstring>

#include "libs/math/math_api.h"
#include "libs/string/pattern.h"
#include "libs/string/str_args.h"
#include "libs/string/string_commands.h"
#include "runtime/commands.h"

namespace {

// Runs the matcher over a subject string and turns what it finds into VM results. The two direct
// finds share one search and differ in whether positions come before the captures. The iterator
// command builds a closure that keeps its byte position in an upvalue between calls. Substitution
// walks the subject once, appending replaced and untouched text to a buffer. Each run sets up its
// own qvPatternState, resets it before an attempt and reads captures only after a match.
[[noreturn]] void fault(int32_t code) { throw qvPatternFault{code}; }

inline const char* next_char(bool utf8, const char* s, const char* end) {
  return utf8 ? rt_utf8_next_char(s, end) : s + 1;
}

// The start counts characters from zero and may equal the length, so an empty match can still
// succeed at the very end. A failed search gives the single value -1 in both variants.
int32_t pattern_find(qvVmState* L, bool with_positions) {
  rt_check_args(L, 2, 4);
  const int mode = strlib_arg_encoding(L, 4);
  size_t chars, ls, lp;
  const char* src = rt_arg_string_chars(L, 1, &chars, mode, &ls);
  const char* p = rt_arg_string_chars(L, 2, nullptr, mode, &lp);
  const int64_t start = rt_opt_int64(L, 3, 0);
  if (start < 0 || static_cast<uint64_t>(start) > chars) return ERR_WRONGUSAGE;
  const bool utf8 = mode == RT_MODE_UTF8;
  const char* pend = p + lp;
  const bool anchored = lp > 0 && *p == '^';
  // The matcher has no case for a leading '^' and would compare it as an ordinary character, so it
  // is stripped here and passed on as a flag.
  if (anchored) p++;
  qvPatternState ms;
  strlib_pat_init(&ms, L, src, ls, p, static_cast<size_t>(pend - p), utf8);
  try {
    const char *s, *e;
    if (!strlib_pat_search(&ms, p, rt_char_offset(src, ls, static_cast<size_t>(start), mode), anchored, &s, &e)) {
      vm_push_number(L, -1);
      return 1;
    }
    if (!with_positions) return strlib_pat_push_captures(&ms, s, e);
    const size_t first = rt_char_count(src, static_cast<size_t>(s - src), mode);
    const size_t length = rt_char_count(s, static_cast<size_t>(e - s), mode);
    vm_push_number(L, static_cast<double>(first));
    // Positions are zero-based and the last is inclusive: "ll" in "hello" gives 2 and 2 + 2 - 1 =
    // 3, while an empty match at 2 gives 2 and 1.
    vm_push_number(L, static_cast<double>(first) + static_cast<double>(length) - 1);
    // Null bounds keep the whole match from being pushed when the pattern has no captures; the
    // result is then just the two positions.
    return 2 + strlib_pat_push_captures(&ms, nullptr, nullptr);
  } catch (const qvPatternFault& f) {
    return f.code;
  }
}

// The iterator closure: upvalues subject, pattern, next byte position.
template <bool U>
int32_t pattern_iterate(qvVmState* L) {
  const char* src = vm_to_string(L, vm_upvalue_index(1));
  const size_t ls = vm_string_length(L, vm_upvalue_index(1));
  const char* p = vm_to_string(L, vm_upvalue_index(2));
  const size_t lp = vm_string_length(L, vm_upvalue_index(2));
  const int64_t pos = vm_double_to_int64(vm_to_number(L, vm_upvalue_index(3)));
  // A stored position of ls + 1 marks a finished iteration: it fails this test and the call
  // returns no values.
  if (src == nullptr || p == nullptr || pos < 0 || static_cast<uint64_t>(pos) > ls) return 0;
  qvPatternState ms;
  strlib_pat_init(&ms, L, src, ls, p, lp, U);
  const char* end = src + ls;
  try {
    for (const char* s = src + pos;; s = next_char(U, s, end)) {
      strlib_pat_reset(&ms);
      const char* e = strlib_pat_match(&ms, s, p);
      if (e != nullptr) {
        // After an empty match the next search starts one character
        // on; at the end, past it, so the iteration ends.
        size_t next = static_cast<size_t>(e - src);
        // Pattern "a*" on "ba" gives an empty match at 0 (next 1), then "a" (next 2), then an
        // empty match at the end, which stores 3, one more than ls.
        if (e == s) next = s < end ? static_cast<size_t>(next_char(U, s, end) - src) : ls + 1;
        vm_push_number(L, static_cast<double>(next));
        vm_replace(L, vm_upvalue_index(3));
        return strlib_pat_push_captures(&ms, s, e);
      }
      // Tested after the attempt, so the end position itself is tried once before the loop gives
      // up.
      if (s >= end) return 0;
    }
  } catch (const qvPatternFault& f) {
    return f.code;
  }
}

void add_position(qvVmBuffer* b, int64_t pos) {
  // Holds the 20 characters of the lowest 64-bit value and the terminator.
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(pos));
  vm_buffer_add_bytes(b, text, static_cast<size_t>(n));
}

// A replacement string: "%0" the match, "%1".."%9" a capture, "%%" a "%".
void add_replacement_text(qvPatternState* ms, qvVmBuffer* b, const char* s, const char* e, const char* news, size_t l) {
  const char* end = news + l;
  while (news < end) {
    // A byte search works in UTF-8 as well, because no byte of a multi-byte character equals '%'.
    const char* esc = static_cast<const char*>(std::memchr(news, '%', static_cast<size_t>(end - news)));
    if (esc == nullptr) {
      vm_buffer_add_bytes(b, news, static_cast<size_t>(end - news));
      return;
    }
    vm_buffer_add_bytes(b, news, static_cast<size_t>(esc - news));
    news = esc + 1;
    // A '%' as the last character has nothing to escape and is an error, not a literal.
    if (news >= end) fault(ERR_ESCREPLACE);
    uint32_t c;
    int k = 1;
    bool digit;
    if (ms->utf8) {
      k = rt_utf8_decode(news, end, &c);
      digit = rt_uni_isdigit(c) != 0;
    } else {
      c = static_cast<unsigned char>(*news);
      digit = c >= '0' && c <= '9';
    }
    news += k;
    if (c == '%') {
      vm_buffer_add_char(b, '%');
    } else if (!digit) {
      fault(ERR_ESCREPLACE);
    } else if (c == '0') {
      vm_buffer_add_bytes(b, s, static_cast<size_t>(e - s));
    } else {
      // A digit of another script names no capture.
      const int idx = c <= '9' ? static_cast<int>(c - '1') : STRLIB_PAT_MAXCAPTURES;
      const char* text;
      size_t len;
      int64_t pos;
      // Index 0 falls back to the whole match when the pattern has no captures, so "<%1>" turns a
      // matched "ab" into "<ab>".
      strlib_pat_get_capture(ms, idx, s, e, &text, &len, &pos);
      if (pos >= 0)
        add_position(b, pos);
      else
        vm_buffer_add_bytes(b, text, len);
    }
  }
}

// A table or function replacement; Nil or False keeps the match.
void add_replacement_value(qvPatternState* ms, qvVmBuffer* b, const char* s, const char* e, int type) {
  qvVmState* L = ms->L;
  if (type == VM_TFUNCTION) {
    if (!vm_check_stack(L, 1)) fault(ERR_STACK);
    // Stack slot 3 holds the replacement. The function gets the captures, or the whole match if
    // there are none, and must leave exactly one result.
    vm_push_copy(L, 3);
    const int n = strlib_pat_push_captures(ms, s, e);
    const int32_t code = vm_call(L, n, 1);
    if (code != 0) fault(code);
  } else {
    if (!vm_check_stack(L, 2)) fault(ERR_STACK);
    // The table key is the first capture, or the whole match without captures; a position capture
    // makes it a number.
    strlib_pat_push_capture(ms, 0, s, e);
    vm_get_table(L, 3);
  }
  if (!vm_to_boolean(L, -1)) {
    vm_pop(L, 1);
    vm_push_bytes(L, s, static_cast<size_t>(e - s));
  } else if (vm_type_of(L, -1) != VM_TSTRING && vm_type_of(L, -1) != VM_TNUMBER) {
    fault(ERR_INVREPLACE);
  }
  vm_buffer_add_value(b);
}

}  // namespace

int32_t string_cmd_pattern_find_str_short(qvVmState* L) { return pattern_find(L, false); }

int32_t string_cmd_pattern_find_str_direct(qvVmState* L) { return pattern_find(L, true); }

int32_t string_cmd_pattern_find_str(qvVmState* L) {
  rt_check_args(L, 2, 3);
  const int mode = strlib_arg_encoding(L, 3);
  vm_check_string(L, 1, nullptr);
  vm_check_string(L, 2, nullptr);
  // Drops the encoding argument so that subject, pattern and the 0 pushed next are exactly the
  // three upvalues, in the order the iterator reads them. The mode lives on in the chosen template
  // instance.
  vm_set_top(L, 2);
  vm_push_number(L, 0);
  vm_push_c_closure(L, mode == RT_MODE_UTF8 ? pattern_iterate<true> : pattern_iterate<false>, 3);
  return 1;
}

int32_t string_cmd_pattern_replace_str(qvVmState* L) {
  rt_check_args(L, 3, 5);
  size_t ls, lp;
  const char* src = vm_check_string(L, 1, &ls);
  const char* p = vm_check_string(L, 2, &lp);
  const int type = vm_type_of(L, 3);
  if (type != VM_TNUMBER && type != VM_TSTRING && type != VM_TTABLE && type != VM_TFUNCTION) return ERR_WRONGUSAGE;
  // The default is the most matches there can be: an empty pattern on "abc" matches before each
  // letter and at the end, 4 = ls + 1. Zero or less copies the subject unchanged.
  const int64_t max_count = rt_opt_int64(L, 4, static_cast<int64_t>(ls) + 1);
  const bool utf8 = strlib_arg_encoding(L, 5) == RT_MODE_UTF8;
  size_t lnew = 0;
  const char* news = nullptr;
  if (type == VM_TNUMBER || type == VM_TSTRING) {
    news = vm_to_string(L, 3);
    lnew = vm_string_length(L, 3);
  }
  const char* pend = p + lp;
  const bool anchored = lp > 0 && *p == '^';
  if (anchored) p++;
  // Must follow the reading of arguments 4 and 5, which it discards.
  vm_set_top(L, 3);
  qvPatternState ms;
  strlib_pat_init(&ms, L, src, ls, p, static_cast<size_t>(pend - p), utf8);
  qvVmBuffer b;
  vm_buffer_init(L, &b);
  const char* s = src;
  const char* end = src + ls;
  int64_t n = 0;
  // An anchored pattern may match only at the start, so skipping ahead to a literal is ruled out.
  const int first = anchored ? -1 : strlib_pat_first_literal(&ms, p);
  try {
    while (n < max_count) {
      if (first >= 0 && s < end && static_cast<unsigned char>(*s) != first) {
        // No match can begin before the next such byte: copy up to it.
        const char* next = static_cast<const char*>(std::memchr(s, first, static_cast<size_t>(end - s)));
        if (next == nullptr) next = end;
        vm_buffer_add_bytes(&b, s, static_cast<size_t>(next - s));
        s = next;
      }
      strlib_pat_reset(&ms);
      const char* e = strlib_pat_match(&ms, s, p);
      if (e != nullptr) {
        n++;
        if (news != nullptr)
          add_replacement_text(&ms, &b, s, e, news, lnew);
        else
          add_replacement_value(&ms, &b, s, e, type);
      }
      // An empty match is replaced but consumes nothing, so the character after it is copied and
      // stepped over, or the loop would not advance. Replacing "x*" with "-" in "ab" gives "-a-b-"
      // and a count of 3.
      if (e != nullptr && e > s) {
        s = e;
      } else if (s < end) {
        // Unchanged characters are copied as they are, so bytes that
        // are no valid UTF-8 survive the substitution.
        if (!utf8) {
          vm_buffer_add_char(&b, *s++);
        } else {
          const char* next = rt_utf8_next_char(s, end);
          vm_buffer_add_bytes(&b, s, static_cast<size_t>(next - s));
          s = next;
        }
      } else {
        break;
      }
      if (anchored) break;
    }
  } catch (const qvPatternFault& f) {
    return f.code;
  }
  // Appends what was not visited, after the count limit or an anchored attempt; it is empty when
  // the loop reached the end.
  vm_buffer_add_bytes(&b, s, static_cast<size_t>(end - s));
  vm_buffer_push_result(&b);
  vm_push_number(L, static_cast<double>(n));
  return 2;
}
