// The frame loop's timing and frame counter on a fake clock: both branches, the skip rule, the
// on-time wait and the play time.
#include "engine/game/frame_timing.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/events/system_values.h"
#include "engine/shell/system_state.h"
#include "tests/support/service_fakes.h"
#include "tests/engine/game/fake_frame_clock.h"

namespace frame_timing_test {

using engine::FrameTimer;
using game_test_support::FakeFrameClock;

class FrameTiming : public testing::Test {
 protected:
  // Enters the loop at the frame step, then lets one frame's work take `work` ms and times it.
  void Enter(int32_t step) { engine::EnterFrameTiming(timer, clock, step); }
  void Frame(int32_t work, int32_t fps, float speed = 1.0f) {
    clock.Advance(work);
    engine::TimeFrame(timer, clock, fps, speed);
  }

  FakeFrameClock clock;
  FrameTimer timer;
};

TEST_F(FrameTiming, PreciseBranchWaitsToTheSixteenMillisecondMarkThenSpins) {
  Enter(1);
  Frame(0, 60);
  timer.speed_total = 1.0f;
  clock.waits.clear();
  const uint64_t start_us = timer.last_frame_start_us;
  Frame(5, 60);
  ASSERT_EQ(clock.waits.size(), 1u);
  // Five ms since the last start: 16 - 5 = 11 ms coarse wait.
  EXPECT_EQ(clock.waits[0], 11);
  // The spin ends just past 16,650 us after the last start.
  EXPECT_GT(clock.now_us - start_us, engine::kPrecisePeriodMicroseconds);
  EXPECT_LE(clock.now_us - start_us, engine::kPrecisePeriodMicroseconds + 2 * clock.pump_cost_us);
  EXPECT_EQ(timer.draw_flag, 1);
  EXPECT_EQ(timer.lag_sum, 0);
  EXPECT_EQ(timer.lag_balance, 0);
}

TEST_F(FrameTiming, PreciseBranchSpinStopsWhenThePumpEnds) {
  Enter(1);
  clock.pump_cost_us = 0;
  clock.end = true;
  Frame(0, 60);
  EXPECT_EQ(clock.pumps, 1);
}

TEST_F(FrameTiming, PreciseBranchNeverClearsTheDrawFlag) {
  Enter(1);
  timer.draw_flag = 1;
  // Frame-skip 2: a speed total below 1 does not stop drawing while the flag is already set.
  Frame(30, 60, 0.25f);
  EXPECT_EQ(timer.draw_flag, 1);
  timer.draw_flag = 0;
  timer.speed_total = 0.25f;
  Frame(1, 60, 0.25f);
  EXPECT_EQ(timer.draw_flag, 0);
}

TEST_F(FrameTiming, TwoLateFramesInARowSkipOnlyTheFirst) {
  Enter(1);
  timer.draw_flag = 1;
  Frame(40, 30);  // 23 ms late
  EXPECT_EQ(timer.draw_flag, 0);
  EXPECT_EQ(timer.skip_count, 1);
  Frame(40, 30);  // late again: drawn, and the lag is forgiven
  EXPECT_EQ(timer.draw_flag, 1);
  EXPECT_EQ(timer.skip_count, 0);
  EXPECT_EQ(timer.lag_sum, 0);
}

// An on-time frame ends a run of skips: a late frame after it is skipped again, its lateness
// added to the (negative) lag sum of the on-time frame. P 17 at frame step 1.
TEST_F(FrameTiming, ALateFrameAfterAnOnTimeOneIsSkippedAgain) {
  Enter(1);
  timer.draw_flag = 1;
  const struct {
    int32_t work;
    uint8_t draw;
    int32_t skips, lag;
  } kFrames[] = {
      {40, 0, 1, 23},   // 40 - 17 late
      {10, 1, 0, -7},   // on time: the sum starts afresh at 10 - 17
      {40, 0, 1, 16},   // -7 + 23
      {41, 1, 0, 0},    // late twice in a row: drawn, the sum forgiven
      {9, 1, 0, 0},     // 8 ms early with the flag set: only a lateness above 0 adds
  };
  int frame = 0;
  for (const auto& row : kFrames) {
    SCOPED_TRACE(++frame);
    Frame(row.work, 30);
    EXPECT_EQ(timer.draw_flag, row.draw);
    EXPECT_EQ(timer.skip_count, row.skips);
    EXPECT_EQ(timer.lag_sum, row.lag);
  }
}

// In the precise branch a frame is drawn once the speed factors added since the last drawing
// reach 1: the first frame after 1 + 1 / factor frames (frame-skip 0, 1 and 2).
TEST_F(FrameTiming, ThePreciseBranchDrawsOnceTheSpeedFactorsAddUpToOne) {
  const struct {
    float speed;
    int first_drawn;
  } kRows[] = {{1.0f, 2}, {0.5f, 3}, {0.25f, 5}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.speed);
    Enter(1);
    timer.draw_flag = 0;
    int frame = 0;
    while (timer.draw_flag == 0 && frame < 9) {
      ++frame;
      Frame(5, 60, row.speed);
    }
    EXPECT_EQ(frame, row.first_drawn);
  }
}

TEST_F(FrameTiming, OnTimeFramesWaitForTheTriplePeriod) {
  Enter(3);  // P 50, triple period 149
  timer.draw_flag = 1;
  clock.waits.clear();
  Frame(20, 20);
  ASSERT_EQ(clock.waits.size(), 1u);
  // Durations 20, 50, 50: 149 - 120 = 29 ms, added to the newest duration and the balance.
  EXPECT_EQ(clock.waits[0], 29);
  EXPECT_EQ(timer.durations[0], 49);
  EXPECT_EQ(timer.lag_balance, -29);
  EXPECT_EQ(timer.draw_flag, 1);
}

// A balance left by the on-time waits of the slower branch shortens the first precise frame's
// coarse wait only: the precise branch then forgets it, and the next frame waits 16 - 5 again.
TEST_F(FrameTiming, ThePreciseBranchUsesAndThenForgetsTheBalanceOfTheSlowerBranch) {
  Enter(3);
  timer.draw_flag = 1;
  Frame(20, 20);
  ASSERT_EQ(timer.lag_balance, -29);
  const struct {
    int32_t work;
    int32_t wait;
  } kFrames[] = {{5, 0}, {5, 11}, {7, 9}};  // max(0, -29 + 16 - 5), then 16 - 5 and 16 - 7
  for (const auto& frame : kFrames) {
    clock.waits.clear();
    Frame(frame.work, 60);
    ASSERT_EQ(clock.waits.size(), 1u);
    EXPECT_EQ(clock.waits[0], frame.wait) << frame.work;
    EXPECT_EQ(timer.lag_balance, 0);
  }
}

// The balance belongs to the scene record, which each restart makes anew; the loop is entered
// again only after a restart, so an entry starts without it: the first precise frame then waits
// the whole 16 - 5 ms.
TEST_F(FrameTiming, AnEntryAfterARestartStartsWithoutTheBalanceOfTheSlowerBranch) {
  Enter(3);
  timer.draw_flag = 1;
  Frame(20, 20);
  ASSERT_EQ(timer.lag_balance, -29);
  Enter(3);
  EXPECT_EQ(timer.lag_balance, 0);
  clock.waits.clear();
  Frame(5, 60);
  ASSERT_EQ(clock.waits.size(), 1u);
  EXPECT_EQ(clock.waits[0], 11);
}

TEST_F(FrameTiming, StepZeroHasNoPeriodAndNeverWaitsInTheLagBranch) {
  Enter(0);
  EXPECT_EQ(timer.period, 0);
  EXPECT_EQ(timer.triple_period, 0);
  clock.waits.clear();
  for (int i = 0; i < 20; ++i) Frame(i % 3, 10);
  for (int32_t wait : clock.waits) EXPECT_EQ(wait, 0);
}

TEST_F(FrameTiming, NeverTwoSkipsInARowWhateverTheLateness) {
  Enter(1);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> work(0, 60);
  bool last_skipped = false;
  for (int i = 0; i < 2000; ++i) {
    Frame(work(random), 30);
    const bool skipped = timer.draw_flag == 0;
    ASSERT_FALSE(skipped && last_skipped) << "frame " << i;
    last_skipped = skipped;
  }
}

TEST(FrameCounter, CountsFramesPerHalfSecondAndWholeSeconds) {
  engine::SystemState system;
  engine::FrameCounter counter;
  int32_t now = 5000;
  // 60 frames a second for two seconds, one every 16 or 17 ms.
  for (int i = 0; i < 120; ++i) {
    counter.Count(true, now, system);
    now += i % 3 == 0 ? 16 : 17;
  }
  EXPECT_GE(system.measured_frames, 58);
  EXPECT_LE(system.measured_frames, 62);
  EXPECT_EQ(system.play_time, 1);

  // Counting off: the frames stay, the play time goes on; 2,500 ms give 2 seconds and 500 over.
  engine::SystemState quiet;
  engine::FrameCounter other;
  other.Count(false, 0, quiet);
  other.Count(false, 2500, quiet);
  EXPECT_EQ(quiet.play_time, 2);
  EXPECT_EQ(other.into_second(), 500);
  EXPECT_EQ(other.second_start(), 2000);
  EXPECT_EQ(quiet.measured_frames, 0);
}

// System value 30 counts the milliseconds since the counter last added a whole second: the
// counter notes the engine's tick then, and not before the first second.
// A window ends at 500 ms exactly: frames counted every 100 ms from 0 put 6 frames (0 to 500) in
// the first window and 5 (600 to 1,000) in the second; 11 frames a second.
TEST(FrameCounter, AWindowEndsAtExactlyFiveHundredMilliseconds) {
  engine::SystemState system;
  engine::FrameCounter counter;
  for (int32_t now = 0; now <= 500; now += 100) counter.Count(true, now, system);
  EXPECT_EQ(system.measured_frames, 6);
  for (int32_t now = 600; now <= 1000; now += 100) counter.Count(true, now, system);
  EXPECT_EQ(system.measured_frames, 11);
  EXPECT_EQ(system.play_time, 1);
  EXPECT_EQ(counter.into_second(), 0);
}

TEST(FrameCounter, TheMillisecondsOfSystemValue30StartAtEachWholeSecond) {
  testsupport::FixedClock clock;
  engine::SystemState system;
  engine::FrameCounter counter;
  engine::GetSystemValueSources().second_added_tick = 0;
  clock.tick = 70000;
  counter.Count(true, 1000, system);
  counter.Count(true, 1900, system);
  EXPECT_EQ(engine::GetSystemValueSources().second_added_tick, 0u);
  clock.tick = 71234;
  counter.Count(true, 2010, system);
  EXPECT_EQ(system.play_time, 1);
  EXPECT_EQ(engine::GetSystemValueSources().second_added_tick, 71234u);
  clock.tick = 71234 + 420;
  EXPECT_EQ(engine::GetSystemValue(30), 420);
  clock.tick = 71234 + 5000;
  EXPECT_EQ(engine::GetSystemValue(30), 1999);
}

TEST(FrameCounter, ThirtyFramesASecondStayBelowThePreciseBranch) {
  engine::SystemState system;
  engine::FrameCounter counter;
  for (int32_t now = 0; now < 3000; now += 33) counter.Count(true, now, system);
  EXPECT_LT(system.measured_frames, engine::kPreciseFramesPerSecond);
  EXPECT_GE(system.measured_frames, 29);
}

}  // namespace frame_timing_test
