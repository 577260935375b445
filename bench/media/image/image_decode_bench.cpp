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

#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace image_decode_bench {

using namespace ZiDiv;

// A picture with smooth areas and fine detail, written by our own writers.
std::string MakeFile(int size, bool png) {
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
  const std::string path =
      (std::filesystem::temp_directory_path() / (png ? "ostel_bench.png" : "ostel_bench.jpg")).string();
  const std::u16string wide(path.begin(), path.end());
  if (png) {
    SaveBaseImagePng(wide.c_str(), &image, 6);
  } else {
    SaveBaseImageJpeg(wide.c_str(), &image, 90);
  }
  ReleaseBaseImage(&image);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(path);
  return bytes.str();
}

const std::string& PngFile() {
  static const std::string file = MakeFile(2048, true);
  return file;
}

const std::string& JpegFile() {
  static const std::string file = MakeFile(1024, false);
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
