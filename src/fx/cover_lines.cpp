#include "fx/cover_lines.h"

#include <algorithm>

namespace {

// Grows a line's covered runs by [from, to): true when that covered the
// line.
bool cover_span(int32_t &head, int32_t &tail, int32_t from, int32_t to) {
  if (head >= tail) return false;
  if (from <= head) head = std::max(head, to);
  if (to >= tail) tail = std::min(tail, from);
  return head >= tail;
}

bool same_runs(const qvCoverGroup &a, const qvCoverGroup &b) { return a.head == b.head && a.tail == b.tail; }

// The index of the group that begins at `line` (split off the one holding
// it when none does); the group count for the end of the lines.
size_t group_at(qvCoverLines &lines, int32_t line) {
  if (line >= lines.count) return lines.groups.size();
  auto after = std::upper_bound(lines.groups.begin(), lines.groups.end(), line,
                                [](int32_t value, const qvCoverGroup &g) { return value < g.first; });
  const size_t holder = static_cast<size_t>(after - lines.groups.begin()) - 1;
  if (lines.groups[holder].first == line) return holder;
  qvCoverGroup split = lines.groups[holder];
  split.first = line;
  lines.groups.insert(lines.groups.begin() + static_cast<std::ptrdiff_t>(holder) + 1, split);
  return holder + 1;
}

}  // namespace

void fx_cover_lines_reset(qvCoverLines &lines, int32_t count, int32_t length) {
  lines.groups.assign(1, qvCoverGroup{0, 0, length});
  lines.count = count;
  lines.length = length;
  lines.open = count;
}

void fx_cover_lines_add(qvCoverLines &lines, int32_t first, int32_t end, int32_t from, int32_t to) {
  const size_t begin = group_at(lines, first);
  const size_t stop = group_at(lines, end);
  for (size_t i = begin; i < stop; ++i) {
    qvCoverGroup &g = lines.groups[i];
    const int32_t next = i + 1 < lines.groups.size() ? lines.groups[i + 1].first : lines.count;
    if (!cover_span(g.head, g.tail, from, to)) continue;
    lines.open -= next - g.first;
    // Every covered line alike, so that covered groups join up.
    g.head = lines.length;
    g.tail = 0;
  }
  // The groups changed, and the two outside them, may now match their
  // neighbours.
  const size_t low = begin > 0 ? begin - 1 : 0;
  const size_t high = std::min(stop + 1, lines.groups.size());
  auto kept = std::unique(lines.groups.begin() + static_cast<std::ptrdiff_t>(low),
                          lines.groups.begin() + static_cast<std::ptrdiff_t>(high), same_runs);
  lines.groups.erase(kept, lines.groups.begin() + static_cast<std::ptrdiff_t>(high));
}
