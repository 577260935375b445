#pragma once
// The frame loop's timing and its frame counter, on an injected clock.
//
// The timing keeps a steady period from the game's frame step: while the counter shows at least
// 54 frames in the last second it waits precisely to 16.65 ms a frame; below that it skips
// drawing single frames to catch up, never two in a row. The counter counts frames in two
// windows of 500 ms and advances the play time in whole seconds.
#include <array>
#include <cstdint>

namespace engine {

class SystemState;

// Clocks, waits and the message pump of the frame loop. The media layer's clocks back it in the
// program; tests drive a fake one.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  virtual int32_t Milliseconds() = 0;
  virtual uint64_t Microseconds() = 0;
  // Waits the milliseconds, pumping window messages meanwhile.
  virtual void Wait(int32_t milliseconds) = 0;
  // Pumps window messages once; non-zero when the program must end.
  virtual int Pump() = 0;
};

// The media layer's millisecond and microsecond counters, WaitMilliseconds and
// PumpWindowMessages.
FrameClock& MediaFrameClock();

inline constexpr int32_t kPreciseFramesPerSecond = 54;
inline constexpr int32_t kPreciseCoarseWait = 16;
inline constexpr uint64_t kPrecisePeriodMicroseconds = 16650;

struct FrameTimer {
  uint8_t draw_flag = 0;  // 1: the coming frame step draws
  float speed_total = 0.0f;
  int32_t last_frame_start = 0;
  int32_t period = 17;
  int32_t default_period = 17;
  int32_t triple_period = 50;
  std::array<int32_t, 3> durations{17, 17, 17};  // newest first
  uint64_t last_frame_start_us = 0;
  uint8_t present_flag = 0;  // 1: the frame step drew, so the next pass presents
  // Kept across passes of one entry of the loop.
  int32_t lag_sum = 0;
  int32_t skip_count = 0;
  // Never positive: what the on-time waits of the lag branch took beyond the period.
  int32_t lag_balance = 0;
};

// The period for a frame step: int(step x 16.6 + 0.5); the triple period int(step x 16.6 x 3 + 0.5).
int32_t FramePeriod(int32_t frame_step);
int32_t TriplePeriod(int32_t frame_step);

// The entry of the frame loop: periods from the frame step, the durations at the period, the
// speed total, skip counter and lag balance cleared, the last frame start now.
void EnterFrameTiming(FrameTimer& timer, FrameClock& clock, int32_t frame_step);

// The timing at the start of one pass, with the counter's frames per second; then the speed
// total grows by the speed factor and the frame starts are taken again.
void TimeFrame(FrameTimer& timer, FrameClock& clock, int32_t frames_per_second, float speed_factor);

// The frame counter: frames per 500 ms window in a ring of two, and the play time in whole
// seconds. It lives for the whole process.
class FrameCounter {
 public:
  // Counts a frame when count is set; the play time advances either way. Writes the frames per
  // second and the play time into the system state.
  void Count(bool count, int32_t now, SystemState& system);

  int32_t second_start() const { return second_start_; }
  int32_t into_second() const { return into_second_; }

 private:
  bool started_ = false;
  std::array<int32_t, 2> ring_{};
  int32_t slot_ = 0;
  int32_t frames_ = 0;
  int32_t window_start_ = 0;
  int32_t second_start_ = 0;
  int32_t into_second_ = 0;
};

// The process's counter and CountFrames on it, with the media layer's clock.
FrameCounter& GetFrameCounter();
void CountFrames(bool count);

}  // namespace engine
