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

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "bench/support/brief_run.h"
#include "engine/game/engine.h"
#include "engine/game/game_program.h"
#include "engine/game/scene_world.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/graphics_state.h"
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

// What one run of the scene measured, per frame.
struct Figures {
  double main_cpu_us;
  double wall_us;
  double draws;       // device draw calls per frame (0 in software)
  double gl_draws;    // OpenGL draws per frame (0 in software)
  int32_t api_type;  // the graphics path the frames ran on
  int32_t frames;
};

enum Path { kSoftware = 0, kDirect3D11 = 1, kDirect3D9 = 2 };

inline int64_t DrawCalls(Path path) {
  if (path == kDirect3D11) return ZiDiv::GetD3D11VertexBatch().draw_calls;
  if (path == kDirect3D9) return ZiDiv::GetD3D9DrawState().draw_calls;
  return 0;
}

// Runs the busy scene in this process on the path asked for, on a screen of width x height, and
// measures MeasuredFrames() frames after it has settled.
inline Figures RunScene(Path path, int32_t width, int32_t height) {
  setenv("OSTEL_HEADLESS", "1", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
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
  game_test_support::FakeFrameClock clock;
  engine::StartUpEnvironment environment = engine::ProcessStartUpEnvironment(0, nullptr, world);
  environment.clock = &clock;
  engine::GameProgram program(engine, environment);
  program.CaptureSound("/dev/null");
  Figures figures{0, 0, 0, 0, -1, 0};
  const int measured = MeasuredFrames();
  int64_t last_frame = 0;
  uint64_t start_ns = 0, start_cpu_ns = 0;
  int64_t start_draws = 0, start_gl_draws = 0;
  // The pump runs on the main thread, so its thread clock is the main thread's.
  clock.on_pump = [&] {
    const int64_t frame = program.frames_run();
    if (clock.end || frame < kSettleFrames || frame == last_frame) return;
    last_frame = frame;
    if (start_ns == 0) {
      figures.api_type = ZiDiv::GetGraphicsApiType();
      start_ns = ClockNs(CLOCK_MONOTONIC);
      start_cpu_ns = ClockNs(CLOCK_THREAD_CPUTIME_ID);
      start_draws = DrawCalls(path);
      start_gl_draws = platform::gl::GetDrawsSent();
      CALLGRIND_TOGGLE_COLLECT;
      return;
    }
    if (++figures.frames < measured) return;
    CALLGRIND_TOGGLE_COLLECT;
    figures.wall_us = static_cast<double>(ClockNs(CLOCK_MONOTONIC) - start_ns) / measured / 1000.0;
    figures.main_cpu_us = static_cast<double>(ClockNs(CLOCK_THREAD_CPUTIME_ID) - start_cpu_ns) / measured / 1000.0;
    figures.draws = static_cast<double>(DrawCalls(path) - start_draws) / measured;
    figures.gl_draws = static_cast<double>(platform::gl::GetDrawsSent() - start_gl_draws) / measured;
    clock.end = true;
  };
  program.StartUp();
  program.ShutDown();
  return figures;
}

// The graphics system starts once per process: each path runs in a child process of its own,
// which sends its figures back through a pipe.
inline void BM_BusiestFrame(benchmark::State& state) {
  const Path path = static_cast<Path>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const int32_t width = height == 720 ? 1280 : 640;
  Figures figures{0, 0, 0, 0, -1, 0};
  for (auto _ : state) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      const Figures measured = RunScene(path, width, height);
      const ssize_t written = write(pipe_ends[1], &measured, sizeof measured);
      _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    close(pipe_ends[1]);
    const ssize_t got = child > 0 ? read(pipe_ends[0], &figures, sizeof figures) : 0;
    close(pipe_ends[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (got != static_cast<ssize_t>(sizeof figures)) figures = Figures{0, 0, 0, 0, -1, 0};
  }
  const int expected = path == kDirect3D11  ? ZiDiv::kGraphicsApiDirect3D11
                       : path == kDirect3D9 ? ZiDiv::kGraphicsApiDirect3D9
                                            : ZiDiv::kGraphicsApiSoftware;
  if (figures.frames < MeasuredFrames() || figures.api_type != expected) {
    state.SkipWithError("the path asked for did not run the scene");
    return;
  }
  state.counters["main_cpu_us"] = figures.main_cpu_us;
  state.counters["wall_us"] = figures.wall_us;
  if (path != kSoftware) {
    state.counters["draws_per_frame"] = figures.draws;
    state.counters["gl_draws_per_frame"] = figures.gl_draws;
  }
}

}  // namespace busiest_frame_bench
