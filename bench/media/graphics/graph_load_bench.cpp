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

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/image_readers.h"

namespace graph_load_bench {

using namespace ZiDiv;

// A picture with smooth areas, fine detail and varying alpha, written by our own writer.
std::string MakePng(int size) {
  BASEIMAGE image{};
  CreateBaseImageARGB8(size, size, &image);
  uint32_t seed = 12345;
  for (int y = 0; y < size; ++y) {
    uint8_t* row = static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch;
    for (int x = 0; x < size; ++x) {
      seed = seed * 214013u + 2531011u;
      const int noise = static_cast<int>((seed >> 16) & 15);
      row[x * 4] = static_cast<uint8_t>(x / 8 + noise);
      row[x * 4 + 1] = static_cast<uint8_t>(y / 8 + ((x / 64 + y / 64) & 1) * 64);
      row[x * 4 + 2] = static_cast<uint8_t>((x + y) / 16);
      row[x * 4 + 3] = static_cast<uint8_t>(255 - (x / 16) % 128);
    }
  }
  const std::string path = (std::filesystem::temp_directory_path() / "ostel_graph_bench.png").string();
  const std::u16string wide(path.begin(), path.end());
  SaveBaseImagePng(wide.c_str(), &image, 6);
  ReleaseBaseImage(&image);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(path);
  return bytes.str();
}

const std::string& Png() {
  static const std::string file = MakePng(1024);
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
