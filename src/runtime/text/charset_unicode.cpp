// Unicode character classes and simple case mappings over the range tables
// that tools/gen_charset_tables.py generates from the Unicode character data.
#include <iterator>

#include "runtime/text/charset.h"
#include "runtime/text/charset_tables.h"

namespace {
#include "runtime/generated/unicode_tables.inc"

template <typename Row>
const Row *find_row(const Row *rows, size_t count, uint32_t c) {
  // The first row whose last code point is not below c.
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (rows[mid].last < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == count) return nullptr;
  const Row *row = &rows[lo];
  if (c < row->first) return nullptr;
  if (row->step != 1 && (c - row->first) % row->step != 0) return nullptr;
  return row;
}

template <size_t N>
int member(const qvUniRange (&rows)[N], uint32_t c) {
  return rt_uni_in_table(rows, N, c) ? 1 : 0;
}

template <size_t N>
uint32_t mapped(const qvUniCase (&rows)[N], uint32_t c) {
  return rt_uni_map(rows, N, c);
}

}  // namespace

bool rt_uni_in_table(const qvUniRange *rows, size_t count, uint32_t c) { return find_row(rows, count, c) != nullptr; }

uint32_t rt_uni_map(const qvUniCase *rows, size_t count, uint32_t c) {
  const qvUniCase *row = find_row(rows, count, c);
  return row ? static_cast<uint32_t>(static_cast<int64_t>(c) + row->delta) : c;
}

int rt_uni_isalpha(uint32_t c) { return member(uni_letter, c); }
int rt_uni_islower(uint32_t c) { return member(uni_lower, c); }
int rt_uni_isupper(uint32_t c) { return member(uni_upper, c); }
int rt_uni_iscntrl(uint32_t c) { return member(uni_cntrl, c); }
int rt_uni_isdigit(uint32_t c) { return member(uni_digit, c); }
int rt_uni_isxdigit(uint32_t c) { return member(uni_xdigit, c); }
int rt_uni_ispunct(uint32_t c) { return member(uni_punct, c); }
int rt_uni_isspace(uint32_t c) { return member(uni_space, c); }

int rt_uni_isgraph(uint32_t c) {
  if (member(uni_space, c)) return 0;
  return member(uni_graph, c) || member(uni_mark, c);
}

// A blank prints; the control characters among the white space (tab, line
// feed ...) and the line and paragraph separators do not.
int rt_uni_isprint(uint32_t c) {
  if (member(uni_space, c)) return !member(uni_cntrl, c) && c != 0x2028 && c != 0x2029;
  return rt_uni_isgraph(c);
}

// Decimal digits count as well as the other numeric characters: a digit is
// alphanumeric in every mode.
int rt_uni_isalnum(uint32_t c) { return member(uni_letter, c) || member(uni_digit, c) || member(uni_numeric, c); }

// ASCII skips the tables' search: start-up lowers thousands of command and
// constant names.
uint32_t rt_uni_tolower(uint32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return mapped(uni_to_lower, c);
}
uint32_t rt_uni_toupper(uint32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  return mapped(uni_to_upper, c);
}
uint32_t rt_uni_totitle(uint32_t c) { return mapped(uni_to_title, c); }
uint32_t rt_uni_fold(uint32_t c) { return mapped(uni_fold, c); }

const char *rt_uni_version(void) { return RT_UNICODE_VERSION; }
