// A graph from a 1024x1024 RGBA PNG held in memory (decode, image set-up, transfer into the
// graph's image and the kept restore source) against libpng's simplified reader decoding the
// same bytes into a BGRA buffer, in the same run.
#include <benchmark/benchmark.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_picture.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/image_readers.h"

namespace graph_load_bench {

using namespace ZiDiv;

const std::string& Png() {
  static const std::string file = bench_support::MakeBenchPictureFile(1024, true);
  return file;
}

bool StartGraphics() {
  InitializeBaseImageModule();
  SetCreateGraphSwitchA(0);
  SetCreateGraphSwitchB(0);
  SetImageLoadSwitch(0);
  SetScreenMode(640, 480, 32, 60);
  return StartGraphicsSystem() == 0;
}

void BM_MakeGraphFromMemoryImage(benchmark::State& state) {
  static const bool started = StartGraphics();
  if (!started) {
    state.SkipWithError("graphics did not start");
    return;
  }
  const std::string& png = Png();
  for (auto _ : state) {
    const int graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
    if (graph < 0) {
      state.SkipWithError("refused");
      break;
    }
    ReleaseGraphHandle(graph);
  }
}

void BM_LibpngSimplifiedRead(benchmark::State& state) {
  const std::string& png = Png();
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
      state.SkipWithError("libpng");
      break;
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
      state.SkipWithError("libpng");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK(BM_MakeGraphFromMemoryImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSimplifiedRead)->Unit(benchmark::kMillisecond);

}  // namespace graph_load_bench

BENCHMARK_MAIN();
