// Asynchronous drawing objects through AsyncDrawFrame and the job
// commands, with a fake job of ten frames that records what it is asked.
#include <gtest/gtest.h>

#include <vector>

#include "display/window/async_draw.h"
#include "graphics_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// Steps, cancels, finishes and shuts down asynchronous drawing jobs whose callbacks only count
// calls. SetUp registers those callbacks with a pointer to the fixture's own FakeJob, so its
// counters stay readable after the job object is freed. AsyncDrawFrame reaches the job through
// frame or query, and frame raises the finished flag at the last frame. The free callback then
// records whether the job ended completed (1) or cancelled (0).
struct FakeJob {
  int32_t current = 0;
  int32_t total = 10;
  int draws = 0;
  int redraws = 0;
  std::vector<int32_t> jumps;
  int finishes = 0;
  int frees = 0;
  // Starts at -1 so that a cancelled job (0) differs from one whose free callback never ran.
  int32_t completed = -1;
  bool free_self_on_frame = false;
  qvAsyncDraw *job = nullptr;
  qvVmState *L = nullptr;

  static int32_t frame(void *user, int32_t *finished) {
    auto *f = static_cast<FakeJob *>(user);
    ++f->draws;
    // With a total of 10, the call that moves current from 9 to 10 sets the flag; earlier calls
    // leave it untouched.
    if (++f->current == f->total) *finished = 1;
    // The job's owner may go away inside its own callback.
    if (f->free_self_on_frame) disp_free_async_draw(f->L, qvObjectRef{0, f->job}, 0);
    return 0;
  }
  static void finish(void *user, int32_t) { ++static_cast<FakeJob *>(user)->finishes; }
  static void free(void *user, int32_t completed) {
    auto *f = static_cast<FakeJob *>(user);
    ++f->frees;
    f->completed = completed;
  }
  static intptr_t query(int32_t op, intptr_t param, void *user) {
    auto *f = static_cast<FakeJob *>(user);
    switch (op) {
      case ADQ_FRAME_COUNT:
        return f->total;
      case ADQ_CURRENT_FRAME:
        return f->current;
      case ADQ_JUMP:
        // For a jump, param carries the address of the wanted frame number, not the number itself.
        f->current = *reinterpret_cast<int32_t *>(param);
        f->jumps.push_back(f->current);
        return 0;
      case ADQ_REDRAW:
        ++f->redraws;
        return 0;
      default:
        return 0;
    }
  }
};

class AsyncDraw : public qvGraphicsTest {
 protected:
  void SetUp() override {
    qvGraphicsTest::SetUp();
    fake.L = cc.state();
    ASSERT_EQ(disp_add_async_draw(ADF_FX, FakeJob::frame, 0, FakeJob::finish, FakeJob::free, FakeJob::query, &fake,
                                  &fake.job),
              0);
    // Kept apart from fake.job, which dangles once the job is freed, while tests still look the
    // handle up.
    handle = fake.job->header.handle;
    d->layers_on = 1;
  }
  qvCallResult frame() { return cc.call("AsyncDrawFrame", handle); }
  qvCallResult frame(double n) { return cc.call("AsyncDrawFrame", handle, n); }

  FakeJob fake;
  void *handle = nullptr;
};

TEST_F(AsyncDraw, TenFramesThenTrueOnceAndTheJobIsGone) {
  for (int i = 0; i < 10; ++i) {
    const qvCallResult r = frame();
    ASSERT_EQ(r.code, 0);
    EXPECT_FALSE(r[0].boolean_value()) << i;
  }
  // The tenth draw set the finished flag but still returned false. This eleventh call draws
  // nothing, frees the job and returns true.
  const qvCallResult last = frame();
  ASSERT_EQ(last.code, 0);
  EXPECT_TRUE(last[0].boolean_value());
  EXPECT_EQ(fake.draws, 10);
  EXPECT_EQ(fake.finishes, 1);
  EXPECT_EQ(fake.completed, 1);
  // A freed job's handle matches nothing, as every handle lookup reports.
  EXPECT_EQ(frame().code, ERR_FINDARRAY);
  EXPECT_EQ(cc.call("AsyncDrawFrame", 7).code, ERR_FINDASYNCDRAW);
  EXPECT_EQ(rt_error_args().arg, 7);
}

TEST_F(AsyncDraw, FrameNumbersDrawOnlyWhatIsNeeded) {
  const qvCallResult zero = frame(0);  // the job reports frame 0
  ASSERT_EQ(zero.code, 0);
  EXPECT_FALSE(zero[0].boolean_value());
  EXPECT_EQ(fake.draws, 0);
  ASSERT_EQ(frame(1).code, 0);  // the next frame
  EXPECT_EQ(fake.draws, 1);
  ASSERT_EQ(frame(5).code, 0);  // a jump with a redraw
  EXPECT_EQ(fake.jumps, std::vector<int32_t>{5});
  EXPECT_EQ(fake.redraws, 1);
  EXPECT_FALSE(frame(5)[0].boolean_value());  // the current frame
  EXPECT_EQ(fake.draws, 1);
  EXPECT_EQ(fake.redraws, 1);
  EXPECT_EQ(frame(11).code, ERR_ANIMFRAME);
  // Reaching the total returns true but keeps the job: the next call still finds its handle.
  EXPECT_TRUE(frame(10)[0].boolean_value());
  const qvCallResult over = frame(12);  // finished: out of range ends it
  ASSERT_EQ(over.code, 0);
  EXPECT_TRUE(over[0].boolean_value());
  EXPECT_EQ(fake.frees, 1);
}

TEST_F(AsyncDraw, TheDisplayAndTargetMustAllowTheCall) {
  d->layers_on = 0;
  EXPECT_EQ(frame(1).code, ERR_NOLAYERS);
  d->target_type = TARGET_MASK;
  EXPECT_EQ(frame().code, ERR_SELECTMASK);
  d->target_type = TARGET_ALPHACHANNEL;
  EXPECT_EQ(frame().code, ERR_SELECTALPHACHANNEL);
  d->target_type = 3;
  EXPECT_EQ(frame().code, ERR_SELECTBRUSH);
  // Back to a valid target, or the call would fail on the target type and not on the job's
  // display.
  d->target_type = DISPLAY_TYPE;
  fake.job->display = nullptr;
  EXPECT_EQ(frame().code, ERR_ADFWRONGDISP);
  fake.job->display = d;
  EXPECT_TRUE(disp_display_has_async_draws(d));
}

TEST_F(AsyncDraw, AFrameCallbackMayFreeItsOwnJob) {
  fake.free_self_on_frame = true;
  // The job is freed in mid-call, so the command must still return 0 without relying on it
  // afterwards.
  ASSERT_EQ(frame().code, 0);
  EXPECT_EQ(fake.frees, 1);
  EXPECT_EQ(fake.completed, 0);
  EXPECT_EQ(frame().code, ERR_FINDARRAY);
}

TEST_F(AsyncDraw, CancelSkipsTheFinishAndFinishCompletesWithTheFlag) {
  ASSERT_EQ(cc.call("CancelAsyncDraw", handle).code, 0);
  EXPECT_EQ(fake.finishes, 0);
  EXPECT_EQ(fake.completed, 0);
  // Lives on this test's stack, so its job must be freed before the test returns; FinishAsyncDraw
  // does that.
  FakeJob other;
  qvAsyncDraw *job = nullptr;
  ASSERT_EQ(disp_add_async_draw(ADF_ANIM, FakeJob::frame, 0, FakeJob::finish, FakeJob::free, nullptr, &other, &job), 0);
  job->finished = 1;
  ASSERT_EQ(cc.call("FinishAsyncDraw", job->header.handle).code, 0);
  EXPECT_EQ(other.finishes, 1);
  EXPECT_EQ(other.completed, 1);
}

TEST_F(AsyncDraw, ShutdownFreesEveryJobAsCancelled) {
  graphics_free_all(cc.state());
  EXPECT_EQ(fake.frees, 1);
  EXPECT_EQ(fake.completed, 0);
}

}  // namespace
