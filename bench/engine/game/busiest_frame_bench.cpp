// The demo's busiest frame on the software path against the frame budget and against a memcpy
// of the frame.
//
// BM_BusiestFrame: whole frames of the busy demo scene at 640 x 480 on the software renderer,
// headless: the first map with its tiles and auto tiles, the player and a follower, twenty
// characters walking at random, the picture and an open message window, and the music, whose
// share of mixing (735 frames at 44100 Hz) is mixed after each frame as the sound capture does.
// Each iteration is one pass of the frame loop (timing, present, input, step, drawing), on a
// clock whose waits cost nothing, after the scene has settled. Counters: frame_us,
// budget_percent (its share of the 16.67 ms frame) and mixed_per_frame (sound frames mixed).
// BM_FrameMemcpyPeer: a memcpy of one 640 x 480 x 4 frame, the peer in the same run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "bench/engine/frame_memcpy_peer.h"
#include "engine/game/engine.h"
#include "engine/game/game_program.h"
#include "engine/game/scene_world.h"
#include "platform/audio/manual_output.h"
#include "tests/engine/game/fake_frame_clock.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace busiest_frame_bench {

namespace fs = std::filesystem;

constexpr int64_t kSettleFrames = 180;
constexpr int kMeasuredFrames = 900;
constexpr double kFrameBudgetNs = 1e9 / 60.0;
constexpr size_t kFrameBytes = 640 * 480 * 4;

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

void BM_BusiestFrame(benchmark::State& state) {
  setenv("OSTEL_HEADLESS", "1", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // One game folder for every repetition: the engine keeps the folder it started in for the
  // whole process.
  static const testsupport::TempFolder folder;
  static const bool written = [] {
    testsupport::WriteGameFolder(folder.path(), testsupport::BusyDemoGame());
    return true;
  }();
  (void)written;
  setenv("OSTEL_LOCK_DIR", folder.path().c_str(), 1);
  const fs::path working = fs::current_path();
  fs::current_path(folder.path());

  engine::Engine engine;
  engine::MapSceneWorld world(engine.text_windows(), engine.sound_manager());
  game_test_support::FakeFrameClock clock;
  engine::StartUpEnvironment environment = engine::ProcessStartUpEnvironment(0, nullptr, world);
  environment.clock = &clock;
  engine::GameProgram program(engine, environment);
  program.CaptureSound("/dev/null");
  int64_t last_frame = 0;
  bool running = true;
  uint64_t start_ns = 0, start_mixed = 0;
  // One iteration per frame the program has run, once the scene has settled.
  clock.on_pump = [&] {
    const int64_t frame = program.frames_run();
    if (!running || frame < kSettleFrames || frame == last_frame) return;
    last_frame = frame;
    if (start_ns == 0) {
      start_ns = MonotonicNs();
      start_mixed = platform::GetManualAudioFramesRendered();
    }
    if (!state.KeepRunning()) {
      running = false;
      clock.end = true;
    }
  };
  program.StartUp();
  const uint64_t elapsed_ns = MonotonicNs() - start_ns;
  const uint64_t mixed = platform::GetManualAudioFramesRendered() - start_mixed;
  program.ShutDown();
  fs::current_path(working);
  if (running || state.iterations() == 0) {
    state.SkipWithError("the busy scene did not run its frames");
    return;
  }
  const double per_frame_ns = static_cast<double>(elapsed_ns) / static_cast<double>(state.iterations());
  state.counters["frame_us"] = per_frame_ns / 1000.0;
  state.counters["budget_percent"] = 100.0 * per_frame_ns / kFrameBudgetNs;
  // 735 when the music was mixed with every frame.
  state.counters["mixed_per_frame"] = static_cast<double>(mixed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BusiestFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpyPeer(benchmark::State& state) { bench_support::CopyFramesWithMemcpy(state, kFrameBytes); }
BENCHMARK(BM_FrameMemcpyPeer)->Unit(benchmark::kMicrosecond);

}  // namespace busiest_frame_bench

BENCHMARK_MAIN();
