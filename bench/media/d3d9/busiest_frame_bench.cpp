// The demo's busiest frame on the older Direct3D 9 device (over OpenGL, headless) against the
// same frames on the software renderer and on the Direct3D 11 device, in one run: main_cpu_us,
// the main thread's CPU time per frame, is the figure compared (the older device's goal is at
// most half the software path's).
#include "bench/support/busiest_frame.h"

BENCHMARK(busiest_frame_bench::BM_BusiestFrame)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
