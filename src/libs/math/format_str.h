// The formatting core behind the string library's FormatStr command: the
// directive grammar ("%", flags "-+ #0", a width and a precision of at most
// two digits each, a conversion) and the formatting of one argument by the
// C library. The command reads the arguments; nothing here touches a VM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How a directive reads its argument.
enum qvFormatKind : int32_t {
  STRLIB_FORMAT_INT = 0,       // d i c: truncated to a signed 32-bit integer
  STRLIB_FORMAT_UNSIGNED = 1,  // o u x X: the 32-bit pattern
  STRLIB_FORMAT_DOUBLE = 2,    // e E f g G
  STRLIB_FORMAT_STRING = 3,    // s
  STRLIB_FORMAT_QUOTED = 4,    // q, the system's own quoting
};

// Flags, width and precision together may be at most this long.
inline constexpr size_t STRLIB_FORMAT_SPEC_MAX = 18;
// Strings of this many bytes or more are appended whole by a directive
// without precision ("%s", "%20s").
inline constexpr size_t STRLIB_FORMAT_LONG_STRING = 100;

// One parsed directive: its text as the C library takes it ("%" up to and
// including the conversion, zero-terminated).
struct qvFormatDirective {
  char text[STRLIB_FORMAT_SPEC_MAX + 3];
  size_t length;  // bytes of the format used, "%" included
  char conversion;
  qvFormatKind kind;
  bool has_precision;
};

// Parses the directive at p (which points at a "%"; end is one past the
// format's last byte; zero bytes are ordinary bytes). 0, or ERR_WRONGUSAGE
// for a "%" at the end, a third width or precision digit, a specification
// longer than STRLIB_FORMAT_SPEC_MAX, or an unknown conversion. "%%" is not
// a directive; the caller handles it.
int32_t math_format_parse(const char* p, const char* end, qvFormatDirective* out);

// Appends one formatted argument to out.
void math_format_int(const qvFormatDirective* d, int32_t value, std::string* out);
void math_format_unsigned(const qvFormatDirective* d, uint32_t value, std::string* out);
void math_format_double(const qvFormatDirective* d, double value, std::string* out);
// The text must be zero-terminated at text[len]; the C library stops at an
// embedded zero byte, the long-string case appends all len bytes.
void math_format_string(const qvFormatDirective* d, const char* text, size_t len, std::string* out);
// The string in double quotes; zero bytes become "\000", and a backslash
// goes before every double quote, backslash and line feed.
void math_format_quoted(const char* text, size_t len, std::string* out);
