// The frame loop against its budget and its pacing against a plain sleeping loop.
//
// BM_FrameLoopWork: one pass of the frame loop (timing, present, step, counter) on an empty map,
// drawing every frame to a front end that does nothing, on a clock whose waits cost nothing; the
// counter budget_percent is its time as a share of the 16.67 ms frame. BM_FrameBudgetPeer sleeps
// one such frame (clock_nanosleep), the budget itself in the same run.
//
// BM_FramePacing and BM_NanosleepPacingPeer: 600 frames each on real clocks, the frame loop's
// timing (precise branch) against a clock_nanosleep (TIMER_ABSTIME) loop of 16.65 ms; the
// counters are the 99th percentile and the mean of |period - 16.65 ms| in microseconds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/game/engine.h"
#include "engine/game/frame_timing.h"
#include "engine/game/game_scene.h"
#include "engine/game/scene_world.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "tests/support/idle_world.h"
#include "bench/support/brief_run.h"

namespace frame_loop_bench {

const int kPacedFrames = bench_support::Amount(600, 10);
constexpr int64_t kPeriodNs = 16650000;
constexpr double kFrameBudgetNs = 1e9 / 60.0;

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

engine::Engine& Wired() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

// Time that moves by itself, waits that cost nothing and a pump that never ends the program:
// only the loop's own work is measured.
class FreeClock final : public engine::FrameClock {
 public:
  int32_t Milliseconds() override { return static_cast<int32_t>(MonotonicNs() / 1000000); }
  // Every reading is a frame period later, so the precise branch's spin ends at once.
  uint64_t Microseconds() override { return microseconds_ += 20000; }
  void Wait(int32_t) override {}
  int Pump() override { return 0; }

 private:
  uint64_t microseconds_ = 0;
};

// The real clock without a window: waits sleep, the pump has nothing to do.
class RealClock final : public engine::FrameClock {
 public:
  int32_t Milliseconds() override { return static_cast<int32_t>(Now() / 1000000); }
  uint64_t Microseconds() override { return Now() / 1000; }
  void Wait(int32_t milliseconds) override {
    const timespec pause{0, static_cast<long>(milliseconds) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  int Pump() override { return 0; }
  static uint64_t Now() { return MonotonicNs(); }
};

void BM_FrameLoopWork(benchmark::State& state) {
  Wired();
  testsupport::IdleSceneWorld world;
  testsupport::IdleFrameHooks hooks;
  FreeClock clock;
  engine::GameScene scene(world, clock, hooks);
  engine::GetSceneState().scene_index = 1;
  engine::EnterFrameTiming(scene.timer, clock, 1);
  engine::GetSystemState().speed_factor = 1.0f;
  const uint64_t start = RealClock::Now();
  for (auto _ : state) {
    scene.timer.draw_flag = 1;
    benchmark::DoNotOptimize(scene.RunOnePass());
  }
  const double per_frame_ns = static_cast<double>(RealClock::Now() - start) / static_cast<double>(state.iterations());
  state.counters["budget_percent"] = 100.0 * per_frame_ns / kFrameBudgetNs;
}
BENCHMARK(BM_FrameLoopWork);

void BM_FrameBudgetPeer(benchmark::State& state) {
  for (auto _ : state) {
    const timespec pause{0, static_cast<long>(kFrameBudgetNs)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
  }
}
BENCHMARK(BM_FrameBudgetPeer)->UseRealTime()->Iterations(30);

void ReportErrors(benchmark::State& state, const std::vector<int64_t>& starts) {
  std::vector<double> errors;
  for (size_t i = 1; i < starts.size(); ++i) {
    errors.push_back(std::fabs(static_cast<double>(starts[i] - starts[i - 1] - kPeriodNs)) / 1000.0);
  }
  std::sort(errors.begin(), errors.end());
  double sum = 0;
  for (double e : errors) sum += e;
  state.counters["p99_error_us"] = errors[static_cast<size_t>(0.99 * static_cast<double>(errors.size() - 1))];
  state.counters["mean_error_us"] = sum / static_cast<double>(errors.size());
}

void BM_FramePacing(benchmark::State& state) {
  Wired();
  RealClock clock;
  engine::FrameTimer timer;
  std::vector<int64_t> starts;
  for (auto _ : state) {
    starts.clear();
    engine::EnterFrameTiming(timer, clock, 1);
    timer.last_frame_start_us = clock.Microseconds();
    for (int i = 0; i < kPacedFrames; ++i) {
      engine::TimeFrame(timer, clock, 60, 1.0f);
      starts.push_back(static_cast<int64_t>(RealClock::Now()));
    }
  }
  ReportErrors(state, starts);
}
BENCHMARK(BM_FramePacing)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NanosleepPacingPeer(benchmark::State& state) {
  std::vector<int64_t> starts;
  for (auto _ : state) {
    starts.clear();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < kPacedFrames; ++i) {
      next.tv_nsec += kPeriodNs;
      while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      starts.push_back(static_cast<int64_t>(RealClock::Now()));
    }
  }
  ReportErrors(state, starts);
}
BENCHMARK(BM_NanosleepPacingPeer)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace frame_loop_bench

BENCHMARK_MAIN();
