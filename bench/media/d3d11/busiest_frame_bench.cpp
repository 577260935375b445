// The demo's busiest frame drawn on the Direct3D 11 device (over OpenGL, headless) against the
// same frames on the software renderer, in one run: main_cpu_us, the main thread's CPU time per
// frame, is the figure compared (the device's goal is at most half the software path's and under
// 1 ms).
#include "bench/support/busiest_frame.h"

BENCHMARK(busiest_frame_bench::BM_BusiestFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
