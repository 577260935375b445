#pragma once
// What the device benchmarks share: a main window opened headless once Mesa is set to draw on
// one thread, and the graphics system started and ended on the back end a benchmark puts in
// place.
#include <string>

#include "bench/support/bench_window.h"
#include "bench/support/gl_blit_peer.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"

namespace bench_support {

// The benchmark's main window (BenchMainWindow), opened after Mesa is set to draw on one thread,
// headless.
class OneThreadBenchWindow : public BenchMainWindow {
 public:
  OneThreadBenchWindow(const char* name, int width, int height)
      : BenchMainWindow(OneRasteriserThreadFirst(name), width, height) {}

 private:
  static std::string OneRasteriserThreadFirst(const char* name) {
    OneRasteriserThread();
    return name;
  }
};

// Starts the graphics system on the back end put in place, for a screen of width x height at 32
// bits with the graph and image switches off; whether it started on `api`.
inline bool StartBenchGraphics(int width, int height, int api) {
  ZiDiv::SetCreateGraphSwitchA(0);
  ZiDiv::SetCreateGraphSwitchB(0);
  ZiDiv::SetImageLoadSwitch(0);
  ZiDiv::SetScreenMode(width, height, 32, 60);
  ZiDiv::StartSoftImageManager();
  return ZiDiv::StartGraphicsSystem() == 0 && ZiDiv::GetGraphicsApiType() == api;
}

// Ends what StartBenchGraphics started, whether it succeeded or not.
inline void EndBenchGraphics() {
  ZiDiv::EndGraphicsSystem();
  ZiDiv::EndSoftImageManager();
}

}  // namespace bench_support
