// The search loop over subject positions and the capture readers that the
// pattern commands share.
#include <cstring>

#include "libs/string/pattern.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Moves the matcher through the subject until it succeeds, and then translates the captures left
// in the state into text or positions. Readers must run before the next reset, with the bounds the
// search returned.
[[noreturn]] void fault(int32_t code) { throw qvPatternFault{code}; }

inline const char* next_char(const qvPatternState* ms, const char* s) {
  return ms->utf8 ? rt_utf8_next_char(s, ms->src_end) : s + 1;
}

}  // namespace

bool strlib_pat_search(qvPatternState* ms, const char* p, size_t from, bool anchored, const char** out_start,
                       const char** out_end) {
  const char* s = ms->src_init + from;
  const int first = anchored ? -1 : strlib_pat_first_literal(ms, p);
  for (;;) {
    if (first >= 0 && s < ms->src_end && static_cast<unsigned char>(*s) != first) {
      // No such byte left means no match anywhere ahead, not even an empty one.
      s = static_cast<const char*>(std::memchr(s, first, static_cast<size_t>(ms->src_end - s)));
      if (s == nullptr) return false;
    }
    strlib_pat_reset(ms);
    const char* e = strlib_pat_match(ms, s, p);
    if (e != nullptr) {
      *out_start = s;
      *out_end = e;
      return true;
    }
    // An empty match at the very end is tried once.
    if (anchored || s >= ms->src_end) return false;
    s = next_char(ms, s);
  }
}

void strlib_pat_get_capture(const qvPatternState* ms, int i, const char* s, const char* e, const char** out_text,
                            size_t* out_len, int64_t* out_pos) {
  *out_pos = -1;
  if (i >= ms->level) {
    // Without captures, index 0 stands for the whole match, provided its bounds were given.
    if (i != 0 || s == nullptr) fault(ERR_INVCAPIDX);
    *out_text = s;
    *out_len = static_cast<size_t>(e - s);
    return;
  }
  const qvPatternCapture& cap = ms->capture[i];
  // The matcher accepts a pattern with a missing ')', so it is reported here, on reading the
  // capture.
  if (cap.len == STRLIB_CAP_UNFINISHED) fault(ERR_UNFINISHEDCAPTURE);
  if (cap.len == STRLIB_CAP_POSITION) {
    // Positions are one-based characters: "()" at the start of the subject gives 0 + 1 = 1.
    const size_t chars =
        ms->utf8 ? rt_utf8_count_chars(ms->src_init, cap.init) : static_cast<size_t>(cap.init - ms->src_init);
    *out_pos = static_cast<int64_t>(chars) + 1;
    *out_text = nullptr;
    *out_len = 0;
    return;
  }
  *out_text = cap.init;
  *out_len = static_cast<size_t>(cap.len);
}

void strlib_pat_push_capture(qvPatternState* ms, int i, const char* s, const char* e) {
  const char* text;
  size_t len;
  int64_t pos;
  strlib_pat_get_capture(ms, i, s, e, &text, &len, &pos);
  if (pos >= 0)
    vm_push_number(ms->L, static_cast<double>(pos));
  else
    vm_push_bytes(ms->L, text, len);
}

int strlib_pat_push_captures(qvPatternState* ms, const char* s, const char* e) {
  // One value for the whole match, or none if the caller passed null bounds.
  const int n = (ms->level == 0 && s != nullptr) ? 1 : ms->level;
  if (!vm_check_stack(ms->L, n + 2)) fault(ERR_STACK);
  for (int i = 0; i < n; i++) strlib_pat_push_capture(ms, i, s, e);
  return n;
}
