/*
 * Paces the passes of the frame loop and measures their rate. EnterFrameTiming sets up a
 * FrameTimer; each TimeFrame call then measures the time since last_frame_start, waits or skips a
 * drawing, and takes new start times. CountFrames feeds one process-wide FrameCounter, which
 * writes the rate and play time into the system state.
 */
#include "engine/game/frame_timing.h"

#include <algorithm>
#include <thread>

#include "engine/events/system_values.h"
#include "engine/shell/game_random.h"
#include "engine/shell/system_state.h"
#include "media/core/system_services.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"

namespace engine {
namespace frame_timing_detail {

class MediaClock final : public FrameClock {
 public:
  int32_t Milliseconds() override { return ZiDiv::GetMillisecondCount(); }
  uint64_t Microseconds() override { return ZiDiv::GetMicrosecondCount(); }
  void Wait(int32_t milliseconds) override { ZiDiv::WaitMilliseconds(milliseconds); }
  int Pump() override { return ZiDiv::PumpWindowMessages(); }
};

void ShiftDurations(FrameTimer& timer, int32_t newest) {
  timer.durations[2] = timer.durations[1];
  timer.durations[1] = timer.durations[0];
  timer.durations[0] = newest;
}

}  // namespace frame_timing_detail

FrameClock& MediaFrameClock() {
  static frame_timing_detail::MediaClock clock;
  return clock;
}

// Rounded apart from the triple period: a step of 1 gives 17 here but 50 there, not 3 x 17 = 51,
// so timing over three frames stays closer to 16.6 ms each.
int32_t FramePeriod(int32_t frame_step) { return static_cast<int32_t>(frame_step * 16.6 + 0.5); }

int32_t TriplePeriod(int32_t frame_step) { return static_cast<int32_t>(frame_step * 16.6 * 3 + 0.5); }

void EnterFrameTiming(FrameTimer& timer, FrameClock& clock, int32_t frame_step) {
  timer.speed_total = 0.0f;
  timer.last_frame_start = clock.Milliseconds();
  timer.period = FramePeriod(frame_step);
  timer.default_period = timer.period;
  timer.triple_period = TriplePeriod(frame_step);
  timer.durations = {timer.period, timer.period, timer.period};
  timer.skip_count = 0;
  timer.lag_sum = 0;
  // The balance is kept with the scene record, which every restart makes anew, and the loop is
  // entered only after a restart.
  timer.lag_balance = 0;
}

void TimeFrame(FrameTimer& timer, FrameClock& clock, int32_t frames_per_second, float speed_factor) {
  using frame_timing_detail::ShiftDurations;
  if (frames_per_second >= kPreciseFramesPerSecond) {
    const int32_t now = clock.Milliseconds();
    ShiftDurations(timer, now - timer.last_frame_start);
    // Waits coarsely and leaves the rest to the loop below. A negative lag_balance from the other
    // branch shortens the wait: 5 ms elapsed with a balance of -4 waits 7 ms, not 11.
    clock.Wait(std::max(0, timer.lag_balance + kPreciseCoarseWait - timer.durations[0]));
    while (clock.Pump() == 0) {
      const uint64_t elapsed = clock.Microseconds() - timer.last_frame_start_us;
      // A clock that went back gives a huge unsigned difference: read it signed, keep spinning.
      if (static_cast<int64_t>(elapsed) > static_cast<int64_t>(kPrecisePeriodMicroseconds)) break;
      // Other ready threads run between the turns; on an idle processor this returns at once.
      std::this_thread::yield();
    }
    timer.lag_sum = 0;
    timer.lag_balance = 0;
    if (timer.speed_total >= 1.0f) timer.draw_flag = 1;
  } else {
    const int32_t now = clock.Milliseconds();
    const int32_t late = now - timer.period - timer.last_frame_start;
    // Lateness adds up after a drawn frame but is replaced after a skipped one. From 0 with a
    // period of 17, a drawn frame of 25 ms gives 8 and a skip; a skipped one of 5 ms then gives
    // -12, and drawing resumes.
    if (timer.draw_flag != 0) {
      timer.lag_sum += std::max(0, late);
    } else {
      timer.lag_sum = late;
    }
    ShiftDurations(timer, now - timer.last_frame_start);
    if (timer.lag_sum > 0) {
      ++timer.skip_count;
      timer.draw_flag = 0;
      if (timer.skip_count > 1) {
        timer.draw_flag = 1;
        timer.skip_count = 0;
        timer.lag_sum = 0;
      }
    } else {
      if (timer.draw_flag != 0) {
        // Evens out the last three frames: durations of 10, 17 and 17 against 50 wait 6 ms. The
        // wait is added to durations[0] because last_frame_start is taken after it, so the next
        // measurement leaves it out.
        const int32_t wait = std::max(0, timer.triple_period - timer.durations[0] - timer.durations[1] -
                                             timer.durations[2]);
        clock.Wait(wait);
        timer.durations[0] += wait;
        timer.lag_balance -= wait;
      }
      timer.draw_flag = 1;
      timer.skip_count = 0;
    }
  }
  timer.speed_total += speed_factor;
  timer.last_frame_start = clock.Milliseconds();
  timer.last_frame_start_us = clock.Microseconds();
}

void FrameCounter::Count(bool count, int32_t now, SystemState& system) {
  if (!started_) {
    started_ = true;
    window_start_ = now;
    second_start_ = now;
  }
  if (count) {
    ++frames_;
    // A window closes only on a counted frame, so the rate keeps its last value while nothing is
    // counted.
    if (now - window_start_ >= 500) {
      ring_[static_cast<size_t>(slot_)] = frames_;
      slot_ = (slot_ + 1) % 2;
      frames_ = 0;
      window_start_ = now;
    }
  }
  // The remainder carries over: 2300 ms add 2 to play_time, move second_start_ by 2000 and leave
  // 300 in into_second_.
  if (now - second_start_ >= 1000) {
    const int32_t seconds = (now - second_start_) / 1000;
    system.play_time += seconds;
    second_start_ += seconds * 1000;
    // System value 30 counts the milliseconds from here, on the engine's tick clock.
    GetSystemValueSources().second_added_tick = GetTickCount();
  }
  into_second_ = now - second_start_;
  system.measured_frames = ring_[0] + ring_[1];
}

FrameCounter& GetFrameCounter() {
  static FrameCounter counter;
  return counter;
}

void CountFrames(bool count) { GetFrameCounter().Count(count, ZiDiv::GetMillisecondCount(), GetSystemState()); }

}  // namespace engine
