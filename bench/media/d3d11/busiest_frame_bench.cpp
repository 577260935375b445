// The demo's busiest frame drawn on the Direct3D 11 device (over OpenGL, headless) against the
// same frames on the software renderer, in one run, at 640 x 480 and at 1280 x 720: main_cpu_us,
// the main thread's CPU time per frame, is the figure compared (the device's goal: at most the
// software path's at 640 x 480, at most half of it at 1280 x 720).
#include "bench/support/busiest_frame.h"

BENCHMARK(busiest_frame_bench::BM_BusiestFrame)->ArgsProduct({{0, 1}, {480, 720}})->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
