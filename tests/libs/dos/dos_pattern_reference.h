// The wildcard matcher as its rules read, retrying every star at every
// position: exponential in the number of stars, so only for short patterns.
// The reference that the tests and the fuzz target compare the library's
// matcher with.
#pragma once

#include <cstddef>
#include <string>

inline bool dos_plain_class_match(const std::string &p, size_t i, unsigned char c, size_t *next) {
  size_t j = i + 1;
  const bool negated = j < p.size() && p[j] == '!';
  if (negated) j++;
  size_t close = j;
  if (close < p.size() && p[close] == ']') close++;
  while (close < p.size() && p[close] != ']') close++;
  if (close >= p.size()) {
    *next = i + 1;
    return c == '[';
  }
  bool in = false;
  for (size_t k = j; k < close; k++) {
    const auto lo = static_cast<unsigned char>(p[k]);
    if (k + 2 < close && p[k + 1] == '-' && lo < static_cast<unsigned char>(p[k + 2])) {
      in = in || (c >= lo && c <= static_cast<unsigned char>(p[k + 2]));
      k += 2;
    } else {
      in = in || c == lo;
    }
  }
  *next = close + 1;
  return in != negated;
}

inline bool dos_plain_match(const std::string &p, size_t i, const std::string &n, size_t k) {
  if (i == p.size()) return k == n.size();
  if (p[i] == '*') {
    // A run of stars is one star.
    while (i + 1 < p.size() && p[i + 1] == '*') i++;
    for (size_t at = k; at <= n.size(); at++)
      if (dos_plain_match(p, i + 1, n, at)) return true;
    return false;
  }
  if (k == n.size()) return false;
  const auto c = static_cast<unsigned char>(n[k]);
  size_t next = i + 1;
  bool ok;
  switch (p[i]) {
    case '?':
      ok = true;
      break;
    case '#':
      ok = c >= '0' && c <= '9';
      break;
    case '[':
      ok = dos_plain_class_match(p, i, c, &next);
      break;
    default:
      ok = static_cast<unsigned char>(p[i]) == c;
  }
  return ok && dos_plain_match(p, next, n, k + 1);
}
