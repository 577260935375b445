// The demo's busiest scene in a real window on the three graphics paths in one run, at window
// scale 1 (640 x 480) and 2 (F4: 1280 x 960): the processor time of a frame, every thread of the
// process counted (Mesa's rasteriser threads among them), on each device path against the
// software path's.
//
// BM_WindowPathsAgainstSoftware: each round plays the scene once on each path (software, the
// Direct3D 11 device, the older Direct3D 9 device), each in a child process of its own: frames
// measured at scale 1 once the scene has settled, then F4, then as many at scale 2 once the
// window has settled at its new size, on a clock whose waits cost nothing (so every frame is
// drawn and its time is its work alone) while the window's messages are pumped as in play.
// Rounds alternate the paths, so that a machine whose load changes weighs on each alike.
// Counters, per frame over all rounds: P_cpu_us_Sx, the process's processor time of path P at
// scale S, and P_vs_software_Sx, that time over the software path's (the goal: at most 1.2);
// P_wall_us_Sx the wall time, reported, not judged.
//
// The window is a real one on the display in DISPLAY; without one, on a virtual desktop (Xvfb
// with a window manager) started for the run when both are installed, else headless (Mesa's
// surfaceless EGL), which the label says.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/brief_run.h"
#include "bench/support/busiest_frame.h"
#include "tests/support/virtual_display.h"

namespace window_paths_bench {

using namespace busiest_frame_bench;

constexpr int kWidth = 640, kHeight = 480;
constexpr Path kPaths[] = {kSoftware, kDirect3D11, kDirect3D9};
constexpr const char* kPathNames[] = {"software", "d3d11", "d3d9"};

// Where the windows of the run are: the display in DISPLAY, a virtual desktop of the run's own,
// or none (headless).
struct WindowPlace {
  std::unique_ptr<testsupport::VirtualDesktop> desktop;
  std::string label;
  bool real = false;
};

WindowPlace& Place() {
  static WindowPlace place = [] {
    WindowPlace p;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != 0) {
      p.real = true;
      p.label = std::string("window on ") + display;
    } else if (testsupport::ProgramExists("Xvfb") && testsupport::ProgramExists("openbox")) {
      p.desktop = std::make_unique<testsupport::VirtualDesktop>(1920, 1080);
      if (p.desktop->ok()) {
        const std::string environment = p.desktop->Environment();
        setenv("DISPLAY", environment.substr(environment.find('=') + 1).c_str(), 1);
        p.real = true;
        p.label = "window on a virtual desktop (Xvfb)";
      } else {
        p.label = "headless: the virtual desktop did not start (" + p.desktop->error() + ")";
      }
    } else {
      p.label = "headless: no display, and no Xvfb with a window manager";
    }
    if (!p.real) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    return p;
  }();
  return place;
}

void BM_WindowPathsAgainstSoftware(benchmark::State& state) {
  WindowPlace& place = Place();
  SceneOptions options;
  options.real_pump = place.real;
  options.twice = true;
  options.sized_early = bench_support::BriefRun();
  options.settle = bench_support::Amount(120, 30);
  options.measured = bench_support::Amount(300, 5);
  const int rounds = bench_support::Amount(3, 1);
  // Sums over the rounds: [path][scale].
  double cpu[3][2] = {}, wall[3][2] = {};
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (int p = 0; p < 3; ++p) {
        const SceneFigures figures = RunSceneInChild(kPaths[p], kWidth, kHeight, options);
        if (figures.api_type != ExpectedApi(kPaths[p])) {
          state.SkipWithError((std::string(kPathNames[p]) + ": the path asked for did not run the scene").c_str());
          return;
        }
        for (int s = 0; s < 2; ++s) {
          const PhaseFigures& f = figures.phases[s];
          if (f.frames < options.measured || f.client_width != kWidth * (s + 1) ||
              f.client_height != kHeight * (s + 1)) {
            state.SkipWithError((std::string(kPathNames[p]) + ": the window was not at scale " +
                                 std::to_string(s + 1) + " for the frames measured there")
                                    .c_str());
            return;
          }
          cpu[p][s] += f.process_cpu_us;
          wall[p][s] += f.wall_us;
        }
      }
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int s = 0; s < 2; ++s) {
      const std::string scale = "_" + std::to_string(s + 1) + "x";
      state.counters[kPathNames[p] + std::string("_cpu_us") + scale] = cpu[p][s] / rounds;
      state.counters[kPathNames[p] + std::string("_wall_us") + scale] = wall[p][s] / rounds;
      if (p != 0) state.counters[kPathNames[p] + std::string("_vs_software") + scale] = cpu[p][s] / cpu[0][s];
    }
  }
  state.SetLabel(place.label);
}
BENCHMARK(BM_WindowPathsAgainstSoftware)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace window_paths_bench

BENCHMARK_MAIN();
