// A 640 x 480 screenshot: the graph's rectangle written as a PNG at compression level 6 by the
// graphics front end (as the screenshot key saves it), against libpng writing the same pixels
// (read back from our file) with the same colour type, filters and level, in the same run.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_picture.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_save.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/image_readers.h"
#include "bench/support/temp_path.h"

namespace screenshot_bench {

using namespace ZiDiv;

// The run's own folder, removed with what the benchmarks wrote into it when the program ends.
struct RunFolder {
  // Missing parent folders are created as well, and a failure throws.
  RunFolder() : path(bench_support::ProcessTempPath("ostel_screenshot_bench")) { std::filesystem::create_directories(path); }
  ~RunFolder() {
    std::error_code ignored;
    // The overload with an error code does not throw when files cannot be removed; an exception
    // leaving a destructor would end the program.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// The first call creates the folder, and it is deleted when static objects are destroyed at exit.
// The name is kept in its own static string, so the returned reference stays valid between calls.
const std::string& Folder() {
  static const RunFolder folder;
  static const std::string name = folder.path.string();
  return name;
}

// Starts graphics and decodes the picture once, on first use. A failed start is kept as -1, and
// callers treat any negative handle as failure.
int Graph() {
  static const int graph = [] {
    InitializeBaseImageModule();
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(640, 480, 32, 60);
    if (StartGraphicsSystem() != 0) return -1;
    const std::string png = bench_support::MakeBenchPictureFile(640, true);
    return MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  }();
  return graph;
}

// Each pass overwrites the same file, so the time covers encoding as well as file output.
void BM_ScreenshotPng(benchmark::State& state) {
  const int graph = Graph();
  if (graph < 0) {
    state.SkipWithError("graphics did not start");
    return;
  }
  const std::string name = Folder() + "/ours.png";
  for (auto _ : state) {
    if (SaveGraphRectToPng(graph, 0, 0, 640, 480, name.c_str(), 6) != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
}

// The pixels and colour type our writer stored.
struct Written {
  // Stays empty when a step of OurPixels fails, which the size test in BM_LibpngLevel6 then
  // catches.
  std::vector<uint8_t> pixels;
  int color_type = PNG_COLOR_TYPE_RGB;
  int channels = 3;
};

// Saves the screenshot itself instead of relying on BM_ScreenshotPng, which a benchmark filter may
// leave out. The file is read back once and the result is kept for later calls.
const Written& OurPixels() {
  static const Written written = [] {
    Written w;
    const int graph = Graph();
    const std::string name = Folder() + "/ours.png";
    if (graph < 0 || SaveGraphRectToPng(graph, 0, 0, 640, 480, name.c_str(), 6) != 0) return w;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, name.c_str()) == 0) return w;
    // Libpng fills in format from the file's header. Only the presence of alpha is kept from it:
    // asking for plain RGB or RGBA makes the reader deliver 8 bits a channel, which matches the
    // bit depth written below.
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    w.channels = alpha ? 4 : 3;
    w.color_type = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    w.pixels.resize(PNG_IMAGE_SIZE(image));
    // A failed read may leave part of the buffer filled, so it is emptied to mark the failure.
    if (png_image_finish_read(&image, nullptr, w.pixels.data(), 0, nullptr) == 0) w.pixels.clear();
    return w;
  }();
  return written;
}

void BM_LibpngLevel6(benchmark::State& state) {
  const Written& w = OurPixels();
  // Expects 640 * 480 * 3 = 921600 bytes, or 1228800 with alpha. This also guarantees that the 480
  // row pointers below stay inside the buffer.
  if (w.pixels.size() != size_t{640} * 480 * static_cast<size_t>(w.channels)) {
    state.SkipWithError("no pixels");
    return;
  }
  const std::string name = Folder() + "/peer.png";
  std::vector<png_bytep> rows(480);
  // Libpng takes non-const row pointers, though writing only reads the rows. With three channels,
  // row 1 starts at byte 1920.
  for (size_t y = 0; y < 480; ++y) rows[y] = const_cast<png_bytep>(&w.pixels[y * 640 * static_cast<size_t>(w.channels)]);
  for (auto _ : state) {
    FILE* file = std::fopen(name.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here. The jump buffer
    // belongs to the png struct, so it must be set again for each new one, before the calls that
    // may fail.
    if (setjmp(png_jmpbuf(png)) != 0) {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      state.SkipWithError("libpng");
      break;
    }
    png_init_io(png, file);
    // Allowing all filters lets libpng choose one for each row, which costs time, so this setting
    // has to match the writer it is compared with.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, 640, 480, 8, w.color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    // Opening, struct set-up and closing are inside the loop because the save call on the other
    // side also starts from a file name each time.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
}

BENCHMARK(BM_ScreenshotPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngLevel6)->Unit(benchmark::kMillisecond);

}  // namespace screenshot_bench

BENCHMARK_MAIN();
