// Character codes and byte values, character and byte offsets, validation,
// encoding conversion and the eleven character class tests.
#include <cstring>

#include "libs/string/str_args.h"
#include "libs/string/string_commands.h"
#include "runtime/commands.h"

namespace {

// The character at character index `pos` of a validated text: its code
// (byte value in ISO-8859-1 mode) and byte width.
uint32_t strlib_char_at(const char* s, size_t bytes, size_t pos, int mode, int* width) {
  // The caller must have checked that pos lies inside the text, because s[off] is read here
  // without a test.
  const size_t off = rt_char_offset(s, bytes, pos, mode);
  uint32_t c = static_cast<unsigned char>(s[off]);
  *width = 1;
  if (mode == RT_MODE_UTF8) *width = rt_utf8_decode(s + off, s + bytes, &c);
  return c;
}

// Reads (s, position (0), enc) of the commands that look at one character;
// false when the position lies outside the text.
bool arg_char(qvVmState* L, int enc_idx, uint32_t* c, int* width, int* mode) {
  *mode = strlib_arg_encoding(L, enc_idx);
  // len counts characters and bytes counts bytes; positions are compared with the first, while
  // decoding needs the second as its limit.
  size_t len, bytes;
  const char* s = rt_arg_string_chars(L, 1, &len, *mode, &bytes);
  const int64_t pos = rt_opt_int64(L, 2, 0);
  // The negative test comes first because the cast to unsigned would turn -1 into a huge number.
  // An empty text fails here even at the default position 0.
  if (pos < 0 || static_cast<uint64_t>(pos) >= len) return false;
  *c = strlib_char_at(s, bytes, static_cast<size_t>(pos), *mode, width);
  return true;
}

// Both class functions switch over these values and fall back to 0, so a new class needs a case in
// each of them.
enum qvCharClass {
  CC_ALNUM,
  CC_ALPHA,
  CC_CNTRL,
  CC_DIGIT,
  CC_GRAPH,
  CC_LOWER,
  CC_PRINT,
  CC_PUNCT,
  CC_SPACE,
  CC_UPPER,
  CC_XDIGIT,
};

bool ascii_digit(uint32_t c) { return c >= '0' && c <= '9'; }

// ISO-8859-1 mode: the 8-bit tables answer 1, the "C" locale's classes
// answer their class bit.
int latin1_class(qvCharClass k, uint32_t c) {
  const int b = static_cast<int>(c);
  switch (k) {
    case CC_ALNUM:
      return ascii_digit(c) || rt_latin1_isalpha(b) ? 1 : 0;
    case CC_ALPHA:
      return rt_latin1_isalpha(b) ? 1 : 0;
    case CC_CNTRL:
      // Codes 0 to 31 and 127 count as control characters; 128 to 159 answer 0 here.
      return c < 32 || c == 127 ? 2 : 0;
    case CC_DIGIT:
      return ascii_digit(c) ? 2048 : 0;
    case CC_GRAPH:
      return rt_latin1_isgraph(b) ? 1 : 0;
    case CC_LOWER:
      return rt_latin1_islower(b) ? 1 : 0;
    case CC_PRINT:
      return c == ' ' || rt_latin1_isgraph(b) ? 1 : 0;
    case CC_PUNCT:
      // Or-ing with 32 folds ASCII capitals onto small letters: 'A' is 65 and becomes 97, so it is
      // excluded. '[' is 91 and becomes 123, just past 'z', so it stays punctuation.
      return c > 32 && c < 127 && !ascii_digit(c) && !((c | 32) >= 'a' && (c | 32) <= 'z') ? 4 : 0;
    case CC_SPACE:
      // The range from tab to carriage return covers codes 9 to 13, which includes line feed,
      // vertical tab and form feed.
      return c == ' ' || (c >= '\t' && c <= '\r') ? 8192 : 0;
    case CC_UPPER:
      return rt_latin1_isupper(b) ? 1 : 0;
    case CC_XDIGIT:
      // The same folding accepts both cases: 'F' (70) becomes 102 and passes, 'G' (71) becomes 103
      // and fails.
      return ascii_digit(c) || ((c | 32) >= 'a' && (c | 32) <= 'f') ? 4096 : 0;
  }
  return 0;
}

// The helpers' nonzero answers are reduced to 1, so UTF-8 mode gives plain 0 or 1 for each class.
int unicode_class(qvCharClass k, uint32_t c) {
  int r = 0;
  switch (k) {
    case CC_ALNUM:
      r = rt_uni_isalnum(c);
      break;
    case CC_ALPHA:
      r = rt_uni_isalpha(c);
      break;
    case CC_CNTRL:
      r = rt_uni_iscntrl(c);
      break;
    case CC_DIGIT:
      r = rt_uni_isdigit(c);
      break;
    case CC_GRAPH:
      r = rt_uni_isgraph(c);
      break;
    case CC_LOWER:
      r = rt_uni_islower(c);
      break;
    case CC_PRINT:
      r = rt_uni_isprint(c);
      break;
    case CC_PUNCT:
      r = rt_uni_ispunct(c);
      break;
    case CC_SPACE:
      r = rt_uni_isspace(c);
      break;
    case CC_UPPER:
      r = rt_uni_isupper(c);
      break;
    case CC_XDIGIT:
      r = rt_uni_isxdigit(c);
      break;
  }
  return r != 0 ? 1 : 0;
}

// Shared body of the class commands: it fetches one character through arg_char, then picks the
// class table by the encoding in argument 3. A position outside the text is an error, not a 0.
int32_t class_test(qvVmState* L, qvCharClass k) {
  rt_check_args(L, 1, 3);
  uint32_t c;
  int width, mode;
  if (!arg_char(L, 3, &c, &width, &mode)) return ERR_WRONGUSAGE;
  // The number for a match depends on the mode: the digit '7' gives 1 in UTF-8 mode and 2048 in
  // ISO-8859-1 mode. Scripts can rely only on zero against nonzero.
  vm_push_number(L, mode == RT_MODE_UTF8 ? unicode_class(k, c) : latin1_class(k, c));
  return 1;
}

}  // namespace

// This reads its arguments itself instead of using arg_char, because an empty text has to answer 0
// where arg_char would report failure.
int32_t string_cmd_asc(qvVmState* L) {
  rt_check_args(L, 1, 3);
  const int mode = strlib_arg_encoding(L, 3);
  size_t len, bytes;
  const char* s = rt_arg_string_chars(L, 1, &len, mode, &bytes);
  const int64_t pos = rt_opt_int64(L, 2, 0);
  // This test precedes the position check, so an empty text, or one that begins with a zero byte,
  // gives 0 whatever position was asked for.
  if (bytes == 0 || s[0] == '\0') {
    vm_push_number(L, 0);
    return 1;
  }
  if (pos < 0 || static_cast<uint64_t>(pos) >= len) return ERR_WRONGUSAGE;
  int width;
  vm_push_number(L, strlib_char_at(s, bytes, static_cast<size_t>(pos), mode, &width));
  return 1;
}

int32_t string_cmd_chr(qvVmState* L) {
  rt_check_args(L, 1, 2);
  const int64_t code = rt_arg_int64(L, 1);
  const int mode = strlib_arg_encoding(L, 2);
  if (mode == RT_MODE_UTF8) {
    // Code 0 is refused in UTF-8 mode, whereas the single-byte branch below turns it into an empty
    // string.
    if (code <= 0 || code > 0x10FFFF) return ERR_WRONGUSAGE;
    // Codes up to 0x10FFFF take at most four bytes in UTF-8, so the buffer has one to spare.
    char out[5];
    const int n = rt_utf8_encode(out, static_cast<uint32_t>(code));
    vm_push_bytes(L, out, static_cast<size_t>(n));
    return 1;
  }
  if (code < 0 || code > 255) return ERR_WRONGUSAGE;
  const char byte = static_cast<char>(code);
  vm_push_bytes(L, &byte, code == 0 ? 0 : 1);
  return 1;
}

int32_t string_cmd_byte_asc(qvVmState* L) {
  rt_check_args(L, 1, 2);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  const int64_t pos = rt_opt_int64(L, 2, 0);
  if (pos < 0 || static_cast<uint64_t>(pos) >= len) return ERR_WRONGUSAGE;
  // The unsigned cast keeps high bytes positive: 0xE9 gives 233, not -23.
  vm_push_number(L, static_cast<unsigned char>(s[pos]));
  return 1;
}

// Unlike string_cmd_chr, code 0 yields a string of one zero byte here, and no encoding plays a
// part.
int32_t string_cmd_byte_chr(qvVmState* L) {
  rt_check_args(L, 1, 1);
  const int64_t code = rt_arg_int64(L, 1);
  if (code < 0 || code > 255) return ERR_WRONGUSAGE;
  const char byte = static_cast<char>(code);
  vm_push_bytes(L, &byte, 1);
  return 1;
}

// Builds a table indexed from 0 and closed by a 0 entry: "AB" gives 65 at index 0, 66 at 1 and 0
// at 2. string_cmd_array_to_str reads the same layout back.
int32_t string_cmd_str_to_array(qvVmState* L) {
  rt_check_args(L, 1, 2);
  const int mode = strlib_arg_encoding(L, 2);
  size_t len, bytes;
  const char* s = rt_arg_string_chars(L, 1, &len, mode, &bytes);
  vm_new_table(L);
  const char* end = s + bytes;
  int i = 0;
  for (const char* p = s; p < end; i++) {
    uint32_t c = static_cast<unsigned char>(*p);
    // The step is the width of the decoded character, while i rises by one, so table indexes
    // follow characters rather than bytes.
    p += mode == RT_MODE_UTF8 ? rt_utf8_decode(p, end, &c) : 1;
    vm_push_number(L, c);
    vm_raw_set_index(L, -2, i);
  }
  // i now equals the number of characters, so the closing 0 lands right behind the last code. An
  // empty text still gets it, at index 0.
  vm_push_number(L, 0);
  vm_raw_set_index(L, -2, i);
  return 1;
}

int32_t string_cmd_array_to_str(qvVmState* L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  const int mode = strlib_arg_encoding(L, 2);
  qvVmBuffer b;
  vm_buffer_init(L, &b);
  // The loop has no upper limit; it ends at the first entry that is 0 or not of number type, so a
  // gap in the table ends the text too.
  for (int i = 0;; i++) {
    vm_raw_get_index(L, 1, i);
    const bool number = vm_type_of(L, -1) == VM_TNUMBER;
    const int64_t v = number ? rt_arg_int64(L, -1) : 0;
    // Popping before the value is used leaves the stack as it was on each way out of the round.
    vm_pop(L, 1);
    if (v == 0) break;
    if (mode == RT_MODE_UTF8) {
      if (v < 0 || v > 0x10FFFF) return ERR_WRONGUSAGE;
      char out[5];
      const int n = rt_utf8_encode(out, static_cast<uint32_t>(v));
      vm_buffer_add_bytes(&b, out, static_cast<size_t>(n));
    } else {
      // Just the low eight bits are kept, so 321 becomes 65 ('A') and -1 becomes 255. UTF-8 mode
      // refuses out-of-range codes instead.
      vm_buffer_add_char(&b, static_cast<char>(v & 0xFF));
    }
  }
  vm_buffer_push_result(&b);
  return 1;
}

int32_t string_cmd_char_width(qvVmState* L) {
  rt_check_args(L, 1, 3);
  uint32_t c;
  int width, mode;
  if (!arg_char(L, 3, &c, &width, &mode)) return ERR_WRONGUSAGE;
  // The result is the byte width of the character, which is 1 for each character in ISO-8859-1
  // mode.
  vm_push_number(L, width);
  return 1;
}

int32_t string_cmd_byte_offset(qvVmState* L) {
  rt_check_args(L, 2, 3);
  const int mode = strlib_arg_encoding(L, 3);
  size_t len, bytes;
  const char* s = rt_arg_string_chars(L, 1, &len, mode, &bytes);
  const int64_t pos = rt_arg_int64(L, 2);
  // A position equal to the length is refused, so the end of the text has no offset here.
  if (pos < 0 || static_cast<uint64_t>(pos) >= len) return ERR_WRONGUSAGE;
  vm_push_number(L, static_cast<double>(rt_char_offset(s, bytes, static_cast<size_t>(pos), mode)));
  return 1;
}

// The inverse of string_cmd_byte_offset: it takes a byte offset and returns the index of the
// character that contains that byte.
int32_t string_cmd_char_offset(qvVmState* L) {
  rt_check_args(L, 2, 3);
  size_t bytes;
  const char* s = vm_check_string(L, 1, &bytes);
  const int64_t off = rt_arg_int64(L, 2);
  const int mode = strlib_arg_encoding(L, 3);
  if (off < 0 || static_cast<uint64_t>(off) >= bytes) return ERR_WRONGUSAGE;
  size_t lead = static_cast<size_t>(off);
  // UTF-8 continuation bytes have the top bits 10, so stepping back over them reaches the lead
  // byte. In "éa" (C3 A9 61), offset 1 moves back to 0 and gives character 0; offset 2 stays and
  // gives character 1.
  if (mode == RT_MODE_UTF8) {
    while (lead > 0 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) lead--;
  }
  vm_push_number(L, static_cast<double>(rt_char_count(s, lead, mode)));
  return 1;
}

int32_t string_cmd_validate_str(qvVmState* L) {
  rt_check_args(L, 1, 2);
  size_t bytes;
  const char* s = vm_check_string(L, 1, &bytes);
  // Single-byte text has no invalid sequences, so the answer is valid at once, with -1 in place of
  // a character count.
  if (strlib_arg_encoding(L, 2) != RT_MODE_UTF8) {
    vm_push_number(L, 1);
    vm_push_number(L, -1);
    return 2;
  }
  size_t count = 0;
  const int ok = rt_utf8_validate(s, bytes, &count);
  vm_push_number(L, ok);
  vm_push_number(L, static_cast<double>(count));
  return 2;
}

int32_t string_cmd_convert_str(qvVmState* L) {
  rt_check_args(L, 3, 3);
  const char* s = vm_check_string(L, 1, nullptr);
  const int64_t from = rt_arg_int64(L, 2);
  const int64_t to = rt_arg_int64(L, 3);
  // Equal codes hand back the argument untouched, and this happens before the range check, so no
  // conversion error can arise from them.
  if (from == to) {
    vm_set_top(L, 1);
    return 1;
  }
  if (from < 0 || from > 1 || to < 0 || to > 1) return ERR_TEXTCONVERT;
  // The returned text belongs to this function and must be released with rt_free_text after the
  // push; a null result means there is nothing to free.
  char* out = rt_convert_encoding(s, static_cast<int>(from), static_cast<int>(to), nullptr);
  if (out == nullptr) return ERR_TEXTCONVERT;
  vm_push_string(L, out);
  rt_free_text(out);
  return 1;
}

int32_t string_cmd_is_al_num(qvVmState* L) { return class_test(L, CC_ALNUM); }
int32_t string_cmd_is_alpha(qvVmState* L) { return class_test(L, CC_ALPHA); }
int32_t string_cmd_is_cntrl(qvVmState* L) { return class_test(L, CC_CNTRL); }
int32_t string_cmd_is_digit(qvVmState* L) { return class_test(L, CC_DIGIT); }
int32_t string_cmd_is_graph(qvVmState* L) { return class_test(L, CC_GRAPH); }
int32_t string_cmd_is_lower(qvVmState* L) { return class_test(L, CC_LOWER); }
int32_t string_cmd_is_print(qvVmState* L) { return class_test(L, CC_PRINT); }
int32_t string_cmd_is_punct(qvVmState* L) { return class_test(L, CC_PUNCT); }
int32_t string_cmd_is_space(qvVmState* L) { return class_test(L, CC_SPACE); }
int32_t string_cmd_is_upper(qvVmState* L) { return class_test(L, CC_UPPER); }
int32_t string_cmd_is_x_digit(qvVmState* L) { return class_test(L, CC_XDIGIT); }
