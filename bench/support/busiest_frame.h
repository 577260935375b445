#pragma once
// The demo's busiest frame on one graphics path, for the benchmarks that set the paths side by
// side in one run.
//
// BM_BusiestFrame/P/H: path P, 0 software, 1 the Direct3D 11 device, 2 the older Direct3D 9
// device (asked for by "Old_DirectX_Use=1" as a game does), on a screen H pixels high: 480 is
// 640 x 480, 720 is 1280 x 720 (maps large enough to cover it). Whole frames of the busy demo
// scene (the first map with its tiles and auto tiles, the player and a follower, twenty
// characters walking at random, the picture and an open message window), after the scene has
// settled, on a clock whose waits cost nothing. Counters: main_cpu_us, the main thread's CPU
// time per frame (the figure compared against the software path's), draws_per_frame, the
// device's draw calls, gl_draws_per_frame, the draws the OpenGL stand-ins sent for them, and
// wall_us, the wall time per frame (on Mesa's software rasteriser the device's drawing runs on
// threads of its own, so wall time is reported, not judged). The music is mixed after each
// frame as the sound capture does, on every path alike.
//
// Under valgrind's callgrind (--collect-atstart=no) only the main thread's measured frames are
// counted: instruction counts are the repeatable second measure.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/brief_run.h"
#include "engine/game/engine.h"
#include "engine/game/frame_timing.h"
#include "engine/game/game_program.h"
#include "engine/game/scene_world.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/graphics_state.h"
#include "media/window/window_state.h"
#include "platform/gl/gl_context.h"
#include "tests/engine/game/fake_frame_clock.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace busiest_frame_bench {

namespace fs = std::filesystem;

constexpr int64_t kSettleFrames = 120;
// The frames measured; a brief run (CI's) measures a few, only to see every path run the scene.
inline int MeasuredFrames() { return bench_support::Amount(300, 10); }

inline uint64_t ClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

enum Path { kSoftware = 0, kDirect3D11 = 1, kDirect3D9 = 2 };

inline int64_t DrawCalls(Path path) {
  if (path == kDirect3D11) return ZiDiv::GetD3D11VertexBatch().draw_calls;
  if (path == kDirect3D9) return ZiDiv::GetD3D9DrawState().draw_calls;
  return 0;
}

// A frame clock whose time moves by one frame step at each pump and whose waits cost nothing,
// so that every frame is drawn and a frame's processor time is its work alone; with
// `real_pump` set the window's own messages are pumped too, as in play (a real window is
// resized, exposed and shown through them).
class SceneClock final : public engine::FrameClock {
 public:
  explicit SceneClock(bool real_pump) : real_pump_(real_pump) {}
  int32_t Milliseconds() override { return fake.Milliseconds(); }
  uint64_t Microseconds() override { return fake.Microseconds(); }
  void Wait(int32_t milliseconds) override {
    fake.Wait(milliseconds);
    if (real_pump_) engine::MediaFrameClock().Pump();
  }
  int Pump() override {
    const int fake_end = fake.Pump();
    const int real_end = real_pump_ ? engine::MediaFrameClock().Pump() : 0;
    return fake_end != 0 || real_end != 0 ? -1 : 0;
  }

  game_test_support::FakeFrameClock fake;

 private:
  bool real_pump_;
};

// How a scene run goes: the window's messages pumped as in play or not, the frames measured at
// each window scale (1, then 2 after F4 is pressed when `twice` is set) after `settle` frames.
// With `sized_early`, the frames at scale 2 start as soon as the window has twice its first
// size (a brief run's), `settle` frames after F4 at the latest.
struct SceneOptions {
  bool real_pump = false;
  bool twice = false;
  bool sized_early = false;
  int64_t settle = kSettleFrames;
  int measured = MeasuredFrames();
};

// What one phase (one window scale) of a scene run measured, per frame.
struct PhaseFigures {
  double main_cpu_us;     // the main thread's processor time
  double process_cpu_us;  // the whole process's: every thread, the rasteriser's own among them
  double wall_us;
  double draws;     // device draw calls (0 in software)
  double gl_draws;  // OpenGL draws (0 in software)
  int32_t client_width, client_height;  // the window's client area while it was measured
  int32_t frames;
};

struct SceneFigures {
  int32_t api_type;  // the graphics path the frames ran on
  PhaseFigures phases[2];
};

// F4 steps the window from scale 1 to 2.
constexpr uint8_t kKeyF4 = 0x3E;

// Runs the busy scene in this process on the path asked for, on a screen of width x height, and
// measures `options.measured` frames once it has settled, then (with `options.twice`) as many at
// window scale 2 once the window has settled at its new size.
inline SceneFigures RunSceneWith(Path path, int32_t width, int32_t height, const SceneOptions& options) {
  if (options.real_pump) {
    unsetenv("OSTEL_HEADLESS");
    unsetenv("SDL_VIDEODRIVER");
  } else {
    setenv("OSTEL_HEADLESS", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (path == kDirect3D11)
    setenv("OSTEL_GRAPHICS", "d3d11", 1);
  else
    unsetenv("OSTEL_GRAPHICS");
  const testsupport::TempFolder folder;
  testsupport::GameFolderContent game = testsupport::BusyDemoGame(width, height);
  if (path == kDirect3D9)
    game.game_ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n";
  testsupport::WriteGameFolder(folder.path(), game);
  setenv("OSTEL_LOCK_DIR", folder.path().c_str(), 1);
  fs::current_path(folder.path());
  engine::Engine engine;
  engine::MapSceneWorld world(engine.text_windows(), engine.sound_manager());
  SceneClock clock(options.real_pump);
  engine::StartUpEnvironment environment = engine::ProcessStartUpEnvironment(0, nullptr, world);
  environment.clock = &clock;
  engine::GameProgram program(engine, environment);
  program.CaptureSound("/dev/null");
  // Phase p's frames start at starts[p]; F4 goes down as the first phase ends.
  int64_t starts[2] = {options.settle, 2 * options.settle + options.measured};
  const int phases = options.twice ? 2 : 1;
  if (options.twice) {
    const int64_t length = starts[1] + options.measured + 2;
    std::vector<std::pair<uint8_t, uint8_t>> runs;
    for (int64_t left = length; left > 0; left -= 200) runs.emplace_back(static_cast<uint8_t>(std::min<int64_t>(left, 200)), 0);
    const std::vector<testsupport::ScriptKeyPress> keys = {
        {static_cast<int32_t>(starts[0] + options.measured), kKeyF4, 1}};
    const std::string script = testsupport::WriteInputScript(runs, keys);
    program.PressInputScript(std::vector<uint8_t>(script.begin(), script.end()));
  }
  SceneFigures figures{-1, {}};
  int64_t last_frame = 0;
  int phase = 0;
  bool started = false;
  uint64_t start_ns = 0, start_cpu_ns = 0, start_process_ns = 0;
  int64_t start_draws = 0, start_gl_draws = 0;
  // The pump runs on the main thread, so its thread clock is the main thread's.
  clock.fake.on_pump = [&] {
    const int64_t frame = program.frames_run();
    if (options.sized_early && phase == 1 && !started && frame < starts[1] && frame != last_frame) {
      // Two frames after the window has reached twice its size, so that the present has
      // followed it.
      const ZiDiv::WindowSystemState& w = ZiDiv::GetWindowSystemState();
      if (w.client.right - w.client.left == 2 * figures.phases[0].client_width &&
          w.client.bottom - w.client.top == 2 * figures.phases[0].client_height)
        starts[1] = std::min(starts[1], frame + 2);
    }
    if (clock.fake.end || frame < starts[phase] || frame == last_frame) return;
    last_frame = frame;
    PhaseFigures& f = figures.phases[phase];
    if (!started) {
      started = true;
      figures.api_type = ZiDiv::GetGraphicsApiType();
      const ZiDiv::WindowSystemState& w = ZiDiv::GetWindowSystemState();
      f.client_width = w.client.right - w.client.left;
      f.client_height = w.client.bottom - w.client.top;
      start_ns = ClockNs(CLOCK_MONOTONIC);
      start_cpu_ns = ClockNs(CLOCK_THREAD_CPUTIME_ID);
      start_process_ns = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
      start_draws = DrawCalls(path);
      start_gl_draws = platform::gl::GetDrawsSent();
      CALLGRIND_TOGGLE_COLLECT;
      return;
    }
    if (++f.frames < options.measured) return;
    CALLGRIND_TOGGLE_COLLECT;
    const double count = options.measured;
    f.wall_us = static_cast<double>(ClockNs(CLOCK_MONOTONIC) - start_ns) / count / 1000.0;
    f.main_cpu_us = static_cast<double>(ClockNs(CLOCK_THREAD_CPUTIME_ID) - start_cpu_ns) / count / 1000.0;
    f.process_cpu_us = static_cast<double>(ClockNs(CLOCK_PROCESS_CPUTIME_ID) - start_process_ns) / count / 1000.0;
    f.draws = static_cast<double>(DrawCalls(path) - start_draws) / count;
    f.gl_draws = static_cast<double>(platform::gl::GetDrawsSent() - start_gl_draws) / count;
    started = false;
    if (++phase == phases) clock.fake.end = true;
  };
  program.StartUp();
  program.ShutDown();
  return figures;
}

// Runs the scene in a child process of its own (the graphics system starts once per process),
// which sends its figures back through a pipe; api_type -1 when the child sent none.
inline SceneFigures RunSceneInChild(Path path, int32_t width, int32_t height, const SceneOptions& options) {
  SceneFigures figures{-1, {}};
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return figures;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const SceneFigures measured = RunSceneWith(path, width, height, options);
    const ssize_t written = write(pipe_ends[1], &measured, sizeof measured);
    _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
  }
  close(pipe_ends[1]);
  const ssize_t got = child > 0 ? read(pipe_ends[0], &figures, sizeof figures) : 0;
  close(pipe_ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  if (got != static_cast<ssize_t>(sizeof figures)) figures = SceneFigures{-1, {}};
  return figures;
}

// The graphics interface a path's frames must run on.
inline int ExpectedApi(Path path) {
  return path == kDirect3D11  ? ZiDiv::kGraphicsApiDirect3D11
         : path == kDirect3D9 ? ZiDiv::kGraphicsApiDirect3D9
                              : ZiDiv::kGraphicsApiSoftware;
}

// Headless, the main thread's figures at window scale 1.
inline void BM_BusiestFrame(benchmark::State& state) {
  const Path path = static_cast<Path>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const int32_t width = height == 720 ? 1280 : 640;
  SceneFigures figures{-1, {}};
  for (auto _ : state) figures = RunSceneInChild(path, width, height, SceneOptions{});
  const PhaseFigures& f = figures.phases[0];
  if (f.frames < MeasuredFrames() || figures.api_type != ExpectedApi(path)) {
    state.SkipWithError("the path asked for did not run the scene");
    return;
  }
  state.counters["main_cpu_us"] = f.main_cpu_us;
  state.counters["wall_us"] = f.wall_us;
  if (path != kSoftware) {
    state.counters["draws_per_frame"] = f.draws;
    state.counters["gl_draws_per_frame"] = f.gl_draws;
  }
}

}  // namespace busiest_frame_bench
