// The pattern matcher of the string library: single-character classes with
// repetition suffixes, anchors, captures, back references, balanced pairs
// and frontiers, matched by recursive backtracking over bytes (ISO-8859-1)
// or over decoded UTF-8 code points.
//
// The matcher itself touches no VM value: malformed patterns and capture
// misuse end it with a qvPatternFault exception carrying the error code,
// which the pattern commands catch and return. That keeps the matcher
// usable without a VM and keeps its failures from ever returning into a
// half-unwound search.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVmState;

inline constexpr int STRLIB_PAT_MAXCAPTURES = 32;
// Nesting the matcher allows before "Pattern too complex!".
inline constexpr int32_t STRLIB_PAT_MAXDEPTH = 200;
// Capture lengths that are no byte count.
inline constexpr ptrdiff_t STRLIB_CAP_UNFINISHED = -1;
inline constexpr ptrdiff_t STRLIB_CAP_POSITION = -2;

struct qvPatternCapture {
  const char* init;
  ptrdiff_t len;  // bytes, or STRLIB_CAP_UNFINISHED / STRLIB_CAP_POSITION
};

// One search; lives on the stack of the command.
struct qvPatternState {
  int32_t depth;  // levels left before ERR_COMPLEXPATTERN
  const char* src_init;
  const char* src_end;
  const char* p_end;
  qvVmState* L;   // for the commands that push results; may be NULL
  int32_t level;  // captures opened so far
  qvPatternCapture capture[STRLIB_PAT_MAXCAPTURES];
  int utf8;
};

// Thrown by the matcher and the capture readers; never leaves a command.
struct qvPatternFault {
  int32_t code;
};

void strlib_pat_init(qvPatternState* ms, qvVmState* L, const char* s, size_t ls, const char* p, size_t lp, int utf8);
// Resets the depth counter and the captures: call before every attempt.
inline void strlib_pat_reset(qvPatternState* ms) {
  ms->depth = STRLIB_PAT_MAXDEPTH;
  ms->level = 0;
}
// The recursive matcher: the end of a match of pattern p at subject s, or
// NULL. Throws qvPatternFault.
const char* strlib_pat_match(qvPatternState* ms, const char* s, const char* p);
// The position after the single-character class at p. Throws.
const char* strlib_pat_class_end(qvPatternState* ms, const char* p);
// One character (byte or code point) against the class p .. ep.
int strlib_pat_single_match(const qvPatternState* ms, uint32_t c, const char* p, const char* ep);
// A character against the set p ('[') .. ec (its closing ']').
int strlib_pat_bracket_match(const qvPatternState* ms, uint32_t c, const char* p, const char* ec);
// The class tests behind "%a" and friends: cl is the class letter.
int strlib_pat_class_byte(uint32_t c, uint32_t cl);
int strlib_pat_class_utf8(uint32_t c, uint32_t cl);

// The byte that a match must begin with when the pattern starts with a
// plain character that has to be there (no "*", "?" or "-" after it); -1
// otherwise. Searches skip ahead to it.
int strlib_pat_first_literal(const qvPatternState* ms, const char* p);

// The search loop shared by the iterator and the tests: tries every
// position from `from` (a byte offset) to the subject's end, one character
// at a time (only `from` when anchored); *out_start and *out_end get the
// match. False when nothing matched. Throws.
bool strlib_pat_search(qvPatternState* ms, const char* p, size_t from, bool anchored, const char** out_start,
                       const char** out_end);

// Capture i of the last match s .. e: its text, or for a position capture
// *out_pos (1-based character position; else -1). Index 0 with no capture
// opened is the whole match. Throws ERR_INVCAPIDX / ERR_UNFINISHEDCAPTURE.
void strlib_pat_get_capture(const qvPatternState* ms, int i, const char* s, const char* e, const char** out_text,
                            size_t* out_len, int64_t* out_pos);
// Pushes capture i (see above) onto the VM stack. Throws.
void strlib_pat_push_capture(qvPatternState* ms, int i, const char* s, const char* e);
// Pushes every capture, or the whole match when there is none and s is not
// NULL; returns the count. Throws (ERR_STACK when there is no room).
int strlib_pat_push_captures(qvPatternState* ms, const char* s, const char* e);
