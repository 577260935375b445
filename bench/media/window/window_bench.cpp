// The message pump and the millisecond wait, each against a peer in the same run:
// - an idle pass of PumpWindowMessages (headless window, nothing queued) against the bare event
//   poll of the window system it is built on;
// - the error of WaitMilliseconds over 500 waits of 5 ms and of 16 ms (mean and 99th
//   percentile, in microseconds) against clock_nanosleep of the same length.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "bench/support/brief_run.h"

namespace window_bench {

const int kWaits = bench_support::Amount(500, 10);

class StartedLibrary {
 public:
  StartedLibrary() {
    setenv("OSTEL_HEADLESS", "1", 1);
    setenv("OSTEL_LOCK_DIR", "/tmp", 0);
    ZiDiv::SetLogFileEnabled(0);
    ZiDiv::SetWindowTitle("window bench");
    ZiDiv::ChangeWindowMode(1);  // a window: the library starts in full screen unless asked
    started_ = ZiDiv::InitializeMediaLibrary() == 0;
  }
  ~StartedLibrary() { ZiDiv::TerminateMediaLibrary(); }
  bool started() const { return started_; }

 private:
  bool started_;
};

StartedLibrary& Library() {
  static StartedLibrary library;
  return library;
}

double NowMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

void IdlePumpPass(benchmark::State& state) {
  if (!Library().started()) {
    state.SkipWithError("library did not start");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ZiDiv::PumpWindowMessages());
}
BENCHMARK(IdlePumpPass);

void BareEventPoll(benchmark::State& state) {
  if (!Library().started()) {
    state.SkipWithError("library did not start");
    return;
  }
  SDL_Event event;
  for (auto _ : state) {
    SDL_PumpEvents();
    benchmark::DoNotOptimize(SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT));
  }
}
BENCHMARK(BareEventPoll);

void ReportErrors(benchmark::State& state, std::vector<double>& errors) {
  std::sort(errors.begin(), errors.end());
  double sum = 0;
  for (double e : errors) sum += e;
  state.counters["mean_error_us"] = sum / static_cast<double>(errors.size());
  state.counters["p99_error_us"] = errors[errors.size() * 99 / 100];
  state.counters["max_error_us"] = errors.back();
}

// Runs 500 waits of the benchmark's length through `wait` and reports how late each ended.
template <void (*Wait)(int milliseconds)>
void WaitError(benchmark::State& state) {
  const int ms = static_cast<int>(state.range(0));
  std::vector<double> errors;
  for (auto _ : state) {
    errors.clear();
    for (int i = 0; i < kWaits; ++i) {
      double start = NowMicroseconds();
      Wait(ms);
      errors.push_back(NowMicroseconds() - start - ms * 1000.0);
    }
  }
  ReportErrors(state, errors);
}

void LibraryWait(int milliseconds) { ZiDiv::WaitMilliseconds(milliseconds); }

void PlainSleep(int milliseconds) {
  timespec length{0, milliseconds * 1000000L};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &length, nullptr);
}

void WaitMillisecondsError(benchmark::State& state) {
  if (!Library().started()) {
    state.SkipWithError("library did not start");
    return;
  }
  WaitError<LibraryWait>(state);
}
BENCHMARK(WaitMillisecondsError)->Arg(5)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

void ClockNanosleepError(benchmark::State& state) { WaitError<PlainSleep>(state); }
BENCHMARK(ClockNanosleepError)->Arg(5)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace window_bench

BENCHMARK_MAIN();
