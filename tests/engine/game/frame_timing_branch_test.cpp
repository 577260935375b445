// Which timing branch a frame takes: the precise one from 54 frames a second up, the lag one below.
#include <gtest/gtest.h>

#include <vector>

#include "engine/game/frame_timing.h"
#include "tests/engine/game/fake_frame_clock.h"

namespace frame_timing_branch_test {

// A frame of 10 ms at frame step 1 (P 17): the precise branch waits 16 - 10 = 6 ms and leaves the
// draw flag as it was (clear); the lag branch is on time (10 - 17 < 0), waits nothing while the
// flag is clear, and sets it.
TEST(FrameTimingBranch, ThePreciseBranchStartsAtFiftyFourFramesASecond) {
  struct Case {
    int32_t fps;
    std::vector<int32_t> waits;
    int32_t draw_flag;
  };
  const Case cases[] = {{30, {}, 1}, {53, {}, 1}, {54, {6}, 0}, {55, {6}, 0}, {60, {6}, 0}};
  for (const Case& c : cases) {
    game_test_support::FakeFrameClock clock;
    engine::FrameTimer timer;
    engine::EnterFrameTiming(timer, clock, 1);
    clock.Advance(10);
    engine::TimeFrame(timer, clock, c.fps, 1.0f);
    EXPECT_EQ(clock.waits, c.waits) << c.fps;
    EXPECT_EQ(timer.draw_flag, c.draw_flag) << c.fps;
  }
}

}  // namespace frame_timing_branch_test
