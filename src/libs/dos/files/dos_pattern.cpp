// The wildcard matcher. A "*" is retried only from the most recent star:
// when a later part fails, moving an earlier star on can never help, since
// the later star can already take any run the earlier one would give up.
// That keeps a match within pattern length times name length steps, where
// retrying every star in turn grows exponentially with their number.
#include "libs/dos/files/dos_pattern.h"

#include <cstddef>

namespace {

using Bytes = const unsigned char *;

// The end of the class that begins at `p` ("[" already passed): the
// position of its closing "]", or nullptr when the pattern ends first.
Bytes class_end(Bytes p, Bytes end) {
  if (p < end && *p == '!') p++;
  if (p < end && *p == ']') p++;  // a leading "]" is a member
  while (p < end && *p != ']') p++;
  return p < end ? p : nullptr;
}

// Whether `c` is in the class [p, close): a "-" between two members forms a
// range when it is not the first member, the member after it is not the
// end, and the member before it is the smaller byte; else it is a member.
bool in_class(Bytes p, Bytes close, unsigned char c) {
  for (; p < close; p++) {
    if (p + 2 < close && p[1] == '-' && p[0] < p[2]) {
      if (c >= p[0] && c <= p[2]) return true;
      p += 2;
      continue;
    }
    if (*p == c) return true;
  }
  return false;
}

// One pattern element against one byte: consumed pattern bytes, or 0 when
// it does not match. `p` is not a "*".
size_t match_one(Bytes p, Bytes end, unsigned char c) {
  switch (*p) {
    case '?':
      return 1;
    case '#':
      return c >= '0' && c <= '9' ? 1 : 0;
    case '[': {
      Bytes body = p + 1;
      Bytes close = class_end(body, end);
      if (close == nullptr) return c == '[' ? 1 : 0;
      const bool negated = *body == '!';
      if (negated) body++;
      return in_class(body, close, c) != negated ? static_cast<size_t>(close - p + 1) : 0;
    }
    default:
      return *p == c ? 1 : 0;
  }
}

bool match(Bytes p, Bytes pend, Bytes n, Bytes nend) {
  Bytes star = nullptr;    // the pattern just after the latest "*"
  Bytes resume = nullptr;  // where that star's run ends in the name
  while (n < nend) {
    if (p < pend && *p == '*') {
      while (p < pend && *p == '*') p++;
      if (p == pend) return true;
      star = p;
      resume = n;
      continue;
    }
    if (p < pend) {
      if (size_t used = match_one(p, pend, *n)) {
        p += used;
        n++;
        continue;
      }
    }
    if (star == nullptr) return false;
    p = star;
    n = ++resume;
  }
  while (p < pend && *p == '*') p++;
  return p == pend;
}

Bytes bytes(std::string_view s) { return reinterpret_cast<Bytes>(s.data()); }

}  // namespace

bool dos_match_pattern(std::string_view pattern, std::string_view name) {
  return match(bytes(pattern), bytes(pattern) + pattern.size(), bytes(name), bytes(name) + name.size());
}

bool dos_match_pattern_list(std::string_view list, std::string_view name) {
  for (;;) {
    const size_t cut = list.find(';');
    const std::string_view alternative = list.substr(0, cut);
    if (alternative.empty()) return false;
    if (dos_match_pattern(alternative, name)) return true;
    if (cut == std::string_view::npos) return false;
    list.remove_prefix(cut + 1);
  }
}
