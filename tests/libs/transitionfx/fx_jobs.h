// Cases on a layer of a display with layers on, driving asynchronous
// transition jobs: a job started through a command ("async" set, object 1)
// and then stepped or jumped with AsyncDrawFrame.
#pragma once

#include "display/window/async_draw.h"
#include "transitionfx_fixture.h"

class qvFxLayerJobTest : public qvTransitionFxTest {
 protected:
  // Display 1 at 80 x 60 with layers on and noise brush 1 of the size.
  void open_with_brush(int32_t width, int32_t height) {
    d = open(80, 60);
    ASSERT_NE(d, nullptr);
    make_noise_brush(1, width, height);
    ASSERT_EQ(cc->call("EnableLayers").code, 0);
  }

  // The job of `command` on object 1 with the effect, or NULL when the
  // command failed or pushed no job.
  qvAsyncDraw *start(const char *command, int32_t effect, qvCallTable extra = {}) {
    extra.entries.emplace_back("type", effect);
    extra.entries.emplace_back("async", true);
    const qvCallResult r = cc->call(command, 1, extra);
    EXPECT_EQ(r.code, 0);
    if (r.code != 0 || r.size() != 1) return nullptr;
    return static_cast<qvAsyncDraw *>(r.pointer(0));
  }
  static qvTransition *record(qvAsyncDraw *job) { return static_cast<qvTransition *>(job->user); }
  // The next frame (or the end), and a jump to frame n.
  int32_t step(qvAsyncDraw *job) { return cc->call("AsyncDrawFrame", static_cast<void *>(job)).code; }
  int32_t jump(qvAsyncDraw *job, int32_t n) { return cc->call("AsyncDrawFrame", static_cast<void *>(job), n).code; }

  qvDisplay *d = nullptr;
};
