// The covered runs of an image's lines, kept in groups of lines, against
// the same runs kept line by line: after every rectangle each line has the
// same runs (or is covered in both) and the count of open lines agrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "fx/cover_lines.h"

namespace {

// The runs of every line kept one by one.
struct PerLine {
  std::vector<int32_t> head, tail;
  int32_t open;

  PerLine(int32_t count, int32_t length) : head(count, 0), tail(count, length), open(count) {}

  void add(int32_t first, int32_t end, int32_t from, int32_t to) {
    for (int32_t line = first; line < end; ++line) {
      int32_t &h = head[line], &t = tail[line];
      if (h >= t) continue;
      if (from <= h) h = std::max(h, to);
      if (to >= t) t = std::min(t, from);
      if (h >= t) --open;
    }
  }
};

// Both trackers fed the same spans agree line by line, and the groups stay
// in order with no two neighbours alike.
void expect_same(const qvCoverLines &lines, const PerLine &model, int step) {
  ASSERT_EQ(lines.open, model.open) << "after span " << step;
  ASSERT_FALSE(lines.groups.empty());
  ASSERT_EQ(lines.groups.front().first, 0);
  for (size_t i = 0; i < lines.groups.size(); ++i) {
    const qvCoverGroup &g = lines.groups[i];
    const int32_t next = i + 1 < lines.groups.size() ? lines.groups[i + 1].first : lines.count;
    ASSERT_LT(g.first, next) << "after span " << step;
    if (i > 0) {
      const qvCoverGroup &before = lines.groups[i - 1];
      ASSERT_FALSE(before.head == g.head && before.tail == g.tail) << "unjoined groups after span " << step;
    }
    for (int32_t line = g.first; line < next; ++line) {
      const bool covered = model.head[line] >= model.tail[line];
      ASSERT_EQ(g.head >= g.tail, covered) << "line " << line << " after span " << step;
      if (covered) continue;
      ASSERT_EQ(g.head, model.head[line]) << "line " << line << " after span " << step;
      ASSERT_EQ(g.tail, model.tail[line]) << "line " << line << " after span " << step;
    }
  }
}

struct Span {
  int32_t first, end, from, to;
};

struct Case {
  const char *name;
  int32_t count, length;
  std::vector<Span> spans;
  int32_t open_at_end;  // lines left open after the last span; -1: any
};

// Stripes of 4 lines, even ones filled from the start, odd ones from the
// end, in steps of 3 (the last step reaching the end).
std::vector<Span> stripes(int32_t count, int32_t length) {
  std::vector<Span> spans;
  for (int32_t at = 0; at < length; at += 3) {
    const int32_t to = std::min(at + 3, length);
    for (int32_t side = 0; side < count; side += 8) {
      spans.push_back(Span{side, std::min(side + 4, count), at, to});
      if (side + 4 < count) spans.push_back(Span{side + 4, std::min(side + 8, count), length - to, length - at});
    }
  }
  return spans;
}

// Every line covered from the middle out, its two end pixels last: whole
// in pixels, never found so.
std::vector<Span> middle_out(int32_t count, int32_t length) {
  std::vector<Span> spans;
  for (int32_t half = 1; half < length / 2; ++half)
    spans.push_back(Span{0, count, length / 2 - half, length / 2 + half});
  spans.push_back(Span{0, count, 0, 1});
  spans.push_back(Span{0, count, length - 1, length});
  return spans;
}

std::vector<Span> random_spans(int32_t count, int32_t length, uint32_t seed, int n) {
  std::mt19937 random(seed);
  std::vector<Span> spans;
  for (int i = 0; i < n; ++i) {
    const int32_t a = static_cast<int32_t>(random() % count), b = static_cast<int32_t>(random() % count);
    const int32_t c = static_cast<int32_t>(random() % (length + 1)), d = static_cast<int32_t>(random() % (length + 1));
    // Spans from either end most of the time, so that lines get covered.
    int32_t from = std::min(c, d), to = std::max(c, d) + 1;
    if (i % 3 == 0) from = 0;
    if (i % 3 == 1) to = length;
    spans.push_back(Span{std::min(a, b), std::max(a, b) + 1, from, std::min(to, length)});
  }
  return spans;
}

TEST(CoverLines, GroupsAgreeWithLineByLineRuns) {
  const std::vector<Case> cases = {
      {"one rectangle over everything", 9, 7, {{0, 9, 0, 7}}, 0},
      {"stripes from both ends", 30, 20, stripes(30, 20), 0},
      {"stripes, count not a multiple", 27, 11, stripes(27, 11), 0},
      {"middle out", 12, 10, middle_out(12, 10), 12},
      {"single lines one by one",
       5,
       3,
       {{4, 5, 0, 3}, {0, 1, 0, 3}, {2, 3, 1, 3}, {2, 3, 0, 1}, {1, 2, 0, 2}, {3, 4, 0, 3}, {1, 2, 2, 3}},
       0},
      {"random A", 37, 23, random_spans(37, 23, 1, 400), -1},
      {"random B", 64, 5, random_spans(64, 5, 2, 300), -1},
      {"random C", 3, 90, random_spans(3, 90, 3, 200), -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qvCoverLines lines;
    fx_cover_lines_reset(lines, c.count, c.length);
    PerLine model(c.count, c.length);
    expect_same(lines, model, 0);
    int step = 0;
    for (const Span &s : c.spans) {
      ++step;
      if (s.first >= s.end || s.from >= s.to) continue;
      fx_cover_lines_add(lines, s.first, s.end, s.from, s.to);
      model.add(s.first, s.end, s.from, s.to);
      expect_same(lines, model, step);
      if (HasFatalFailure()) return;
    }
    if (c.open_at_end >= 0) {
      EXPECT_EQ(lines.open, c.open_at_end);
    }
  }
}

// A reset after use starts over with nothing covered.
TEST(CoverLines, ResetForgetsEarlierSpans) {
  qvCoverLines lines;
  fx_cover_lines_reset(lines, 10, 10);
  fx_cover_lines_add(lines, 0, 10, 0, 10);
  EXPECT_EQ(lines.open, 0);
  fx_cover_lines_reset(lines, 4, 6);
  EXPECT_EQ(lines.open, 4);
  ASSERT_EQ(lines.groups.size(), 1u);
  EXPECT_EQ(lines.groups[0].head, 0);
  EXPECT_EQ(lines.groups[0].tail, 6);
}

}  // namespace
