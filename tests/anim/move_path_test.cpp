// The move engine's path and effects without a display: each frame's
// position, as the engine computes it, against small models of the
// formulas written here (a plain Bresenham walk, the sine and curve
// formulas, the bounce and damping turning points).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "anim/move.h"
#include "quorvanta/error_codes.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

struct Move {
  int32_t x1, y1, x2, y2, speed, effect;
};

// Every frame's position until the move arrives (a runaway stops at 10000).
Points run(const Move &m, int32_t *rc = nullptr) {
  qvMoveJob *job = sprite_new_move_job();
  job->x = m.x1;
  job->y = m.y1;
  job->target_x = m.x2;
  job->target_y = m.y2;
  job->effect = m.effect;
  int32_t speed = 0;
  int32_t error = move_resolve_speed(m.speed, &speed);
  job->speed = speed;
  if (error == 0) error = move_prepare_path(job);
  if (rc != nullptr) *rc = error;
  Points out;
  int32_t done = 0;
  while (error == 0 && done == 0 && out.size() < 10000) {
    move_advance(job, &done);
    out.emplace_back(job->x, job->y);
  }
  move_free_path(job);
  std::free(job);
  return out;
}

std::vector<int32_t> xs(const Points &p) {
  std::vector<int32_t> out;
  for (const auto &q : p) out.push_back(q.first);
  return out;
}

// Main-axis positions of a straight move: s a frame, the last at the target.
std::vector<int32_t> straight(int32_t from, int32_t to, int32_t s) {
  std::vector<int32_t> out;
  const int32_t dir = to > from ? 1 : -1;
  for (int32_t at = from + dir * s;; at += dir * s) {
    if ((at - to) * dir >= 0) {
      out.push_back(to);
      return out;
    }
    out.push_back(at);
  }
}

// The local extremes a main coordinate passes, then where it settles.
std::vector<int32_t> turns(const std::vector<int32_t> &v) {
  std::vector<int32_t> out;
  for (size_t i = 1; i + 1 < v.size(); ++i)
    if ((v[i] - v[i - 1]) * (v[i + 1] - v[i]) < 0) out.push_back(v[i]);
  out.push_back(v.back());
  return out;
}

TEST(MovePath, SpeedsAndStraightMovesEndExactlyAtTheTarget) {
  struct Case {
    Move m;
    std::vector<int32_t> main;
  } cases[] = {
      {{0, 0, 100, 0, MOVE_NORMALSPEED, 0}, straight(0, 100, 10)},
      {{0, 0, 100, 0, 30, 0}, {30, 60, 90, 100}},
      {{0, 0, 100, 0, MOVE_FASTSPEED, 0}, straight(0, 100, 15)},
      {{0, 0, 100, 0, MOVE_SLOWSPEED, 0}, straight(0, 100, 5)},
      {{100, 5, 0, 5, MOVE_NORMALSPEED, 0}, straight(100, 0, 10)},
  };
  for (const Case &c : cases) {
    const Points p = run(c.m);
    EXPECT_EQ(xs(p), c.main) << c.m.speed;
    for (const auto &q : p) EXPECT_EQ(q.second, c.m.y1);
  }
  EXPECT_EQ(run({0, 0, 100, 0, MOVE_NORMALSPEED, 0}).size(), 10u);
  for (int32_t bad : {0, -7, -4, INT32_MIN}) {
    int32_t s = 0;
    EXPECT_EQ(move_resolve_speed(bad, &s), ERR_WRONGUSAGE) << bad;
  }
}

TEST(MovePath, AVerticalMoveUsesYAsItsMainAxis) {
  const Points p = run({7, 0, 7, -45, MOVE_NORMALSPEED, 0});
  std::vector<int32_t> ys;
  for (const auto &q : p) {
    ys.push_back(q.second);
    EXPECT_EQ(q.first, 7);
  }
  EXPECT_EQ(ys, straight(0, -45, 10));
  // A steep line: y steps by the speed, x follows the line.
  const Points steep = run({0, 0, 20, 100, 10, 0});
  ASSERT_EQ(steep.size(), 10u);
  for (size_t i = 0; i < steep.size(); ++i) EXPECT_EQ(steep[i].second, 10 * static_cast<int32_t>(i + 1));
  EXPECT_EQ(steep.back(), std::make_pair(20, 100));
}

// The cross coordinate of each main coordinate on the integer line: error
// term 2 dy - dx, on a positive term one step across and 2 (dy - dx) added,
// else 2 dy.
std::vector<int32_t> bresenham(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1), sy = y2 > y1 ? 1 : -1;
  std::vector<int32_t> out;
  int32_t y = y1, e = 2 * dy - dx;
  for (int32_t x = x1; x <= x2; ++x) {
    out.push_back(y);
    if (e > 0) {
      y += sy;
      e += 2 * (dy - dx);
    } else {
      e += 2 * dy;
    }
  }
  return out;
}

TEST(MovePath, DiagonalsFollowTheIntegerLineBothWays) {
  const std::vector<int32_t> line = bresenham(0, 0, 100, 37);
  for (int32_t speed : {1, 7, 10}) {
    const Points p = run({0, 0, 100, 37, speed, 0});
    for (const auto &q : p) EXPECT_EQ(q.second, line[q.first]) << "x " << q.first << " speed " << speed;
    EXPECT_EQ(p.back(), std::make_pair(100, 37));
    // Backwards along the same pixels.
    const Points back = run({100, 37, 0, 0, speed, 0});
    for (const auto &q : back) EXPECT_EQ(q.second, line[q.first]) << "x " << q.first;
    EXPECT_EQ(back.back(), std::make_pair(0, 0));
  }
  // Falling to the right: the cross axis steps down.
  const std::vector<int32_t> down = bresenham(0, 50, 80, 20);
  for (const auto &q : run({0, 50, 80, 20, 1, 0})) EXPECT_EQ(q.second, down[q.first]);
}

TEST(MovePath, BounceTurnsAtItsFivePointsAndSettles) {
  EXPECT_EQ(turns(xs(run({0, 0, 100, 0, 10, MOVEFX_BOUNCE}))), (std::vector<int32_t>{260, 20, 140, 80, 110, 100}));
  EXPECT_EQ(turns(xs(run({100, 0, 0, 0, 10, MOVEFX_BOUNCE}))), (std::vector<int32_t>{-160, 80, -40, 20, -10, 0}));
  // The cross coordinate stays on the line beyond both ends, and the
  // start lies on it.
  const Points p = run({0, 0, 100, 50, 10, MOVEFX_BOUNCE});
  for (const auto &q : p) EXPECT_EQ(q.second * 2, q.first) << q.first;
  EXPECT_EQ(p.back(), std::make_pair(100, 50));
  const Points r = run({100, 50, 0, 0, 10, MOVEFX_BOUNCE});
  for (const auto &q : r) EXPECT_EQ(q.second * 2, q.first) << q.first;
  EXPECT_EQ(r.back(), std::make_pair(0, 0));
}

TEST(MovePath, DampedGoesOnPastTheTargetTurnsOnceAndStopsOnIt) {
  std::vector<int32_t> want = straight(0, 100, 10);
  for (int32_t x = 108; x <= 180; x += 8) want.push_back(x);
  for (int32_t x = 176; x >= 100; x -= 4) want.push_back(x);
  EXPECT_EQ(xs(run({0, 0, 100, 0, 10, MOVEFX_DAMPED})), want);
  // Backwards, and on a slope: the start on the line, the end exact.
  std::vector<int32_t> back = straight(100, 0, 10);
  for (int32_t x = -8; x >= -80; x -= 8) back.push_back(x);
  for (int32_t x = -76; x <= 0; x += 4) back.push_back(x);
  const Points r = run({100, 100, 0, 0, 10, MOVEFX_DAMPED});
  EXPECT_EQ(xs(r), back);
  for (const auto &q : r) EXPECT_EQ(q.second, q.first);
  const Points f = run({0, 0, 100, 100, 10, MOVEFX_DAMPED});
  for (const auto &q : f) EXPECT_EQ(q.second, q.first);
}

TEST(MovePath, SmoothOutSlowsInsideSixSpeedsOfTheTarget) {
  // Speed 20: the zone is 120 pixels, the step 2, never below 1.
  std::vector<int32_t> want;
  int32_t at = 0, s = 20;
  while (true) {
    at += s;
    if (at >= 300) {
      want.push_back(300);
      break;
    }
    want.push_back(at);
    if (300 - at <= 120) s = std::max(1, s - 2);
  }
  const std::vector<int32_t> got = xs(run({0, 0, 300, 0, 20, MOVEFX_SMOOTHOUT}));
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[8], 180);  // the last frame at full speed
  EXPECT_EQ(got[9], 198);
}

TEST(MovePath, SineWavesCompleteWholeTurnsAtTheTarget) {
  for (int32_t effect : {MOVEFX_SINE, MOVEFX_BIGSINE}) {
    const double amplitude = effect == MOVEFX_SINE ? 50 : 200;
    const int32_t speed = 12, x1 = 10, x2 = 310, y = 240;
    const int32_t step = speed / 4, frames = (x2 - x1 + speed - 1) / speed;
    const int32_t start = (79 - (step * frames) % 79) % 79;
    const Points p = run({x1, y, x2, y, speed, effect});
    ASSERT_EQ(p.size(), static_cast<size_t>(frames + 1));
    for (int32_t k = 0; k < frames; ++k) {
      const int32_t index = (start + k * step) % 79;
      EXPECT_EQ(p[k].second, static_cast<int32_t>(y + amplitude * std::sin(0.08 * (index + 1)))) << k;
      EXPECT_EQ(p[k].first, std::min(x2, x1 + (k + 1) * speed));
    }
    EXPECT_EQ((start + frames * step) % 79, 0);
    EXPECT_EQ(p.back(), std::make_pair(x2, y));
  }
  // A step past the table's end wraps around instead of reading beyond it.
  const Points fast = run({0, 0, 5000, 0, 400, MOVEFX_SINE});
  EXPECT_EQ(fast.back(), std::make_pair(5000, 0));
}

TEST(MovePath, CurvesSwingAroundTheTargetLine) {
  for (int32_t effect : {MOVEFX_LOWERCURVE, MOVEFX_UPPERCURVE}) {
    const int32_t x1 = 300, x2 = 20, y = 100, speed = 10;
    const Points p = run({x1, y, x2, y, speed, effect});
    const double width = x1 - x2;
    for (size_t k = 0; k + 1 < p.size(); ++k) {
      const int32_t d = static_cast<int32_t>(k + 1) * speed;
      const auto amount = static_cast<int32_t>(150 * std::sin((d + 1) * M_PI / width));
      EXPECT_EQ(p[k].second, effect == MOVEFX_LOWERCURVE ? y + amount : y - amount) << k;
      EXPECT_EQ(p[k].first, x1 - d);
    }
    EXPECT_EQ(p.back(), std::make_pair(x2, y));
  }
}

TEST(MovePath, WaveEffectsOffTheHorizontalAreStraightMoves) {
  for (int32_t effect : {MOVEFX_SINE, MOVEFX_BIGSINE, MOVEFX_LOWERCURVE, MOVEFX_UPPERCURVE})
    EXPECT_EQ(run({0, 0, 100, 37, 10, effect}), run({0, 0, 100, 37, 10, 0}));
}

TEST(MovePath, PathsAcrossTheWholeRangeAreRefusedBeforeAnyAllocation) {
  int32_t rc = 0;
  EXPECT_TRUE(run({-1000000000, 0, 1000000000, 0, 10, 0}, &rc).empty());
  EXPECT_EQ(rc, ERR_MEM);
  EXPECT_TRUE(run({0, 0, 0, 2000000000, 10, MOVEFX_BOUNCE}, &rc).empty());
  EXPECT_EQ(rc, ERR_MEM);
  // Speeds near the end of the range neither wrap nor trap.
  const Points far = run({INT32_MAX - 100, 0, INT32_MAX - 10, 0, INT32_MAX, 0});
  EXPECT_EQ(far, (Points{{INT32_MAX - 10, 0}}));
  // The seam fails the table's allocation.
  sprite_move_fail_allocation(1);
  EXPECT_TRUE(run({0, 0, 50, 20, 10, 0}, &rc).empty());
  EXPECT_EQ(rc, ERR_MEM);
  sprite_move_fail_allocation(0);
}

TEST(MovePath, AnimSpeedsBecomeMilliseconds) {
  EXPECT_EQ(move_resolve_anim_speed(-1, false), 60);
  EXPECT_EQ(move_resolve_anim_speed(-2, false), 0);
  EXPECT_EQ(move_resolve_anim_speed(-3, false), 160);
  EXPECT_EQ(move_resolve_anim_speed(-4, false), MOVE_DEFAULTSPEED);
  EXPECT_EQ(move_resolve_anim_speed(-4, true), 60);
  EXPECT_EQ(move_resolve_anim_speed(-9, false), 0);
  EXPECT_EQ(move_resolve_anim_speed(3, false), 60);
  EXPECT_EQ(move_resolve_anim_speed(INT32_MAX, false), INT32_MAX);
}

}  // namespace
