/*
 * Draws a patterned picture in memory, saves it as PNG or JPEG to a temporary file and returns
 * that file's bytes. The noise starts from a fixed seed, so a given size has the same pixels on
 * every run. The file is removed once read, leaving only the returned string.
 */
#include "bench/support/bench_picture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/image/base_image.h"
#include "media/image/image_readers.h"
#include "bench/support/temp_path.h"

namespace bench_support {

std::string MakeBenchPictureFile(int size, bool png) {
  using namespace ZiDiv;
  BASEIMAGE image{};
  CreateBaseImageARGB8(size, size, &image);
  uint32_t seed = 12345;
  for (int y = 0; y < size; ++y) {
    uint8_t* row = static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch;
    for (int x = 0; x < size; ++x) {
      seed = seed * 214013u + 2531011u;
      const int noise = static_cast<int>((seed >> 16) & 15);
      row[x * 4] = static_cast<uint8_t>(x / 8 + noise);
      // A checkerboard of 64-pixel cells adds 64 to a vertical ramp: (64, 0) gives 64, while (64,
      // 64) gives 8.
      row[x * 4 + 1] = static_cast<uint8_t>(y / 8 + ((x / 64 + y / 64) & 1) * 64);
      row[x * 4 + 2] = static_cast<uint8_t>((x + y) / 16);
      row[x * 4 + 3] = static_cast<uint8_t>(255 - (x / 16) % 128);
    }
  }
  const std::string path =
      bench_support::ProcessTempPath(png ? "ostel_bench.png" : "ostel_bench.jpg").string();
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

}  // namespace bench_support
