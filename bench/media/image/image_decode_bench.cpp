// Decoding a 2048x2048 RGBA PNG with the own decoder and through the libpng reader, and a
// 1024x1024 JPEG through the libjpeg reader, each against the bare library call on the same
// file in the same run. The bare calls decode into a fresh buffer from the image allocator,
// as the readers do, so that the ratio measures the readers' own work.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_picture.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace image_decode_bench {

using namespace ZiDiv;

const std::string& PngFile() {
  static const std::string file = bench_support::MakeBenchPictureFile(2048, true);
  return file;
}

const std::string& JpegFile() {
  static const std::string file = bench_support::MakeBenchPictureFile(1024, false);
  return file;
}

void RunReader(benchmark::State& state, int (*reader)(StreamData*, BASEIMAGE*, int), const std::string& file) {
  for (auto _ : state) {
    MemoryStream* memory = OpenMemoryStream(file.data(), static_cast<uint32_t>(file.size()));
    StreamData stream{GetMemoryStreamDataOps(), memory};
    BASEIMAGE image{};
    if (reader(&stream, &image, 0) != 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(image.pixels);
    ReleaseBaseImage(&image);
    CloseMemoryStream(memory);
  }
}

void BM_PngOwnDecoder(benchmark::State& state) { RunReader(state, ReadPngImageDirect, PngFile()); }
void BM_PngThroughLibpng(benchmark::State& state) { RunReader(state, ReadPngImageLibrary, PngFile()); }
void BM_JpegThroughLibjpeg(benchmark::State& state) { RunReader(state, ReadJpegImage, JpegFile()); }

struct MemoryRead {
  const std::string* file;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t size) {
  auto* source = static_cast<MemoryRead*>(png_get_io_ptr(png));
  if (size > source->file->size() - source->at) png_error(png, "short");
  std::memcpy(data, source->file->data() + source->at, size);
  source->at += size;
}

// libpng's png_read_image into one block, with the same transformations.
void BM_PngBareLibpng(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryRead source{&PngFile(), 0};
    if (setjmp(png_jmpbuf(png)) != 0) {
      state.SkipWithError("libpng");
      png_destroy_read_struct(&png, &info, nullptr);
      break;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // A fresh image each time from the image allocator, as a reader makes one.
    uint8_t* block = static_cast<uint8_t*>(AllocImageMemory(row_bytes * height));
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = block + y * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(block);
    FreeImageMemory(block);
  }
}

// libjpeg's jpeg_read_scanlines, one line at a time, from memory.
void BM_JpegBareLibjpeg(benchmark::State& state) {
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(JpegFile().data()),
                 static_cast<unsigned long>(JpegFile().size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const size_t stride = size_t{info.output_width} * info.output_components;
    uint8_t* pixels = static_cast<uint8_t*>(AllocImageMemory(stride * info.output_height));
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels + info.output_scanline * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels);
    FreeImageMemory(pixels);
  }
}

BENCHMARK(BM_PngOwnDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngThroughLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegThroughLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace image_decode_bench
BENCHMARK_MAIN();
