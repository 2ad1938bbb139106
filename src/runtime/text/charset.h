// The character-set layer. The script's text is UTF-8 (the default) or
// ISO-8859-1 by one global mode; every comparison without regard to case,
// every case change and every character class test goes through here and
// answers in the active mode: on Unicode code points with range tables in
// UTF-8 mode, on bytes with 256-entry tables in ISO-8859-1 mode. Also here:
// UTF-8 validation, decoding and stepping, conversion between the two
// encodings, and language-aware ordering.
//
// Invalid UTF-8 never stops a comparison or a conversion: it is decoded
// leniently or replaced by "?". Only callers that validate report it.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvTagItem;

// ---------------------------------------------------------------- text mode

enum {
  RT_ENCODING_LATIN1 = 0,  // ISO-8859-1
  RT_ENCODING_UTF8 = 1,
};

// RT_ENCODING_UTF8 or RT_ENCODING_LATIN1; the `IsUnicode` command returns it.
int rt_text_mode(void);
// Set at start-up (and by the applet's switch to ISO-8859-1), before worker
// threads exist; tests set it per case.
void rt_set_text_mode(int mode);
// The default encodings of script text (RT_ENCODING_*): the text
// library's, and the string library's (also the dos library's conversions).
// Both follow the text mode until set; the text library sets them when its
// font engine starts and by SetDefaultEncoding. A negative value goes back
// to following the text mode.
int rt_text_encoding(void);
void rt_set_text_encoding(int encoding);
int rt_string_encoding(void);
void rt_set_string_encoding(int encoding);

// ---------------------------------------------------------------- by mode

// Compare without regard to case: 0 when equal, else negative or positive.
// In UTF-8 mode `n` limits the bytes of each text; in ISO-8859-1 mode the
// bytes compared.
int rt_stricmp(const char *a, const char *b);
int rt_strnicmp(const char *a, const char *b, size_t n);
uint32_t rt_tolower(uint32_t c);
uint32_t rt_toupper(uint32_t c);
int rt_isgraph(uint32_t c);
int rt_isalpha(uint32_t c);
int rt_isalnum(uint32_t c);
// Case change in place. In UTF-8 mode a character whose mapped form needs a
// different number of bytes is left unchanged.
void rt_strlower(char *text);
void rt_strupper(char *text);
// Writes the character as a terminated text (a UTF-8 sequence, or one byte;
// "?" for a value above 255 in ISO-8859-1 mode) and returns its byte count.
// The buffer needs 5 bytes.
int rt_char_to_str(char *buffer, uint32_t c);
// Language-aware order: negative, 0 or positive. UTF-8 mode uses the
// collation matrices (rt_utf8_collate); ISO-8859-1 mode a plain byte compare
// when case-sensitive, else rt_stricmp.
int rt_strcoll(const char *a, const char *b, int case_sensitive);

// ---------------------------------------------------------------- UTF-8

// Strict validation (RFC 3629): 1 when the bytes are well-formed UTF-8, with
// the character count in *out_count; on the first bad sequence 0, with the
// count of characters before it. An empty text is valid. out_count may be
// NULL.
int rt_utf8_validate(const char *text, size_t length, size_t *out_count);
// The character count of valid text; 0 with *out_invalid set for invalid
// text (out_invalid may be NULL).
size_t rt_utf8_count_valid(const char *text, size_t length, int *out_invalid);
// The same up to the terminator.
size_t rt_utf8_strlen(const char *text, int *out_invalid);

// Lenient decoding of the sequence at `pos` (pos < end): returns its length
// (at least 1). Overlong forms and surrogates pass; a lead byte whose
// continuation bytes are missing stands alone as its own value.
int rt_utf8_decode(const char *pos, const char *end, uint32_t *out);
// rt_utf8_decode that gives code point 0 and length 0 at the end.
int rt_utf8_get_char(const char *pos, const char *end, uint32_t *out);
// Decodes the character at text[*index] (no validation; a terminator ends
// the sequence) and moves *index past it. A sequence of more than six bytes
// gives "?".
uint32_t rt_utf8_read_char(const char *text, size_t *index);
// Writes 1 to 4 bytes and a terminator and returns the byte count; above
// U+10FFFF only the terminator (0). The buffer needs 5 bytes.
int rt_utf8_encode(char *buffer, uint32_t c);

// Byte length of the first n characters of a terminated text.
size_t rt_utf8_offset_of(const char *text, size_t n);
// Characters in `length` bytes.
size_t rt_utf8_char_count(const char *text, size_t length);
// Characters between two positions.
size_t rt_utf8_count_chars(const char *pos, const char *end);
inline size_t rt_utf8_count_range(const char *pos, const char *end) { return rt_utf8_count_chars(pos, end); }
// One character forward (never past `end`) or back (never before `start`).
const char *rt_utf8_next_char(const char *pos, const char *end);
const char *rt_utf8_prev_char(const char *start, const char *pos);

// Copies a terminated text into `out` (at least as large), replacing by "?"
// every byte that does not begin a well-formed sequence, and every
// sequence that decodes to a surrogate or above U+10FFFF.
void rt_utf8_sanitize(const char *text, char *out);

// Case-insensitive compares through the case-folding table: whole texts, at
// most n bytes of each, exactly n bytes of each.
int rt_utf8_stricmp(const char *a, const char *b);
int rt_utf8_strnicmp(const char *a, const char *b, size_t n);
int rt_utf8_memicmp(const void *a, const void *b, size_t n);

// Unicode character classes and simple case mappings.
int rt_uni_isalpha(uint32_t c);
int rt_uni_islower(uint32_t c);
int rt_uni_isupper(uint32_t c);
int rt_uni_iscntrl(uint32_t c);
int rt_uni_isdigit(uint32_t c);
int rt_uni_isxdigit(uint32_t c);
int rt_uni_ispunct(uint32_t c);
int rt_uni_isspace(uint32_t c);
int rt_uni_isgraph(uint32_t c);  // not white space; graphic or combining mark
int rt_uni_isprint(uint32_t c);  // a blank (not tab, line feed ...) or graphic
int rt_uni_isalnum(uint32_t c);  // letter, decimal digit or other numeric
uint32_t rt_uni_tolower(uint32_t c);
uint32_t rt_uni_toupper(uint32_t c);
uint32_t rt_uni_totitle(uint32_t c);
uint32_t rt_uni_fold(uint32_t c);
// The Unicode version the tables were generated from, e.g. "14.0.0".
const char *rt_uni_version(void);

// ---------------------------------------------------------------- ISO-8859-1

// Class tests and mappings of bytes 0..255; other values are no member and
// map to themselves.
int rt_latin1_isgraph(int c);
int rt_latin1_isalpha(int c);
int rt_latin1_isalnum(int c);
int rt_latin1_islower(int c);
int rt_latin1_isupper(int c);
int rt_latin1_tolower(int c);
int rt_latin1_toupper(int c);
// Compare bytes mapped to upper case: the difference of the first pair that
// differs, 0 at the terminator (or after n bytes).
int rt_latin1_stricmp(const char *a, const char *b);
int rt_latin1_strnicmp(const char *a, const char *b, size_t n);

// ---------------------------------------------------------------- conversions

// ISO-8859-1 to UTF-8 of `length` bytes (0: up to the terminator) into
// `out` (room for 2 x length + 1 bytes), terminated; returns the bytes
// written before the terminator.
size_t rt_latin1_to_utf8(const char *text, char *out, size_t length);
// The same into a new allocation of exactly the needed size (os_free it);
// NULL when memory runs out.
char *rt_latin1_to_utf8_dup(const char *text, size_t length);
// UTF-8 to ISO-8859-1 (characters above U+00FF become "?") into `out` (room
// for length + 1 bytes), terminated; returns the bytes written.
size_t rt_utf8_to_latin1(const char *text, char *out, size_t length);
// The same into a new allocation of length + 1 bytes; NULL when memory runs
// out.
char *rt_utf8_to_latin1_dup(const char *text, size_t length);
// A new allocation converted from encoding `from` to `to` (RT_ENCODING_*);
// tag 1 gives the length (0 or absent: up to the terminator). Only the two
// real conversions exist: any other pair (also two equal encodings), or no
// memory, gives NULL.
char *rt_convert_encoding(const char *text, int from, int to, const qvTagItem *tags);
// Frees a text from the conversions above (host-table entry).
void rt_free_text(char *text);

// ---------------------------------------------------------------- collation

// Language-aware order of two UTF-8 texts through the collation matrix of
// the wanted kind; 0 when a text is invalid UTF-8, when a character above
// U+024F is met, or when the matrix cannot be unpacked.
int rt_utf8_collate(const char *a, const char *b, int case_sensitive);
// Frees the collation data (shutdown); the next collation unpacks it again.
void rt_free_collation(void);
