// Feeds arbitrary bytes to the image readers: the first byte picks one reader, the drawing of
// bitmaps in memory (0xFF: two bytes give the length of the header block, the rest are the
// rows), or the whole load chain with its options; decoded block images are turned into pixels
// as well. An empty corpus folder is first given bitmaps of every layout our writer makes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/image/compressed_image.h"
#include "media/image/image_load.h"
#include "media/image/image_memory.h"
#include "media/image/dib.h"
#include "media/image/image_readers.h"
#include "tests/support/image_fixtures.h"

namespace fuzz_image_readers {

using Reader = int (*)(ZiDiv::StreamData*, ZiDiv::BASEIMAGE*, int);

constexpr Reader kReaders[] = {
    ZiDiv::ReadBmpImage, ZiDiv::ReadJpegImage,  ZiDiv::ReadPngImageDirect,
    ZiDiv::ReadPngImageLibrary, ZiDiv::ReadTgaImage, ZiDiv::ReadDdsImage,
    ZiDiv::ReadTiffImage, ZiDiv::ReadBgraRawImage, ZiDiv::ReadDbimRawImage,
};

// Images above this are checked by their headers only: decoding hundreds of megabytes from a
// few bytes of header would only make each run slow.
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 22;

bool SmallEnough(const ZiDiv::BASEIMAGE& header) {
  return int64_t{header.width} * header.height <= kMaxDecodedPixels;
}

// Seeds: BMP files of each header, depth, compression and row order, for the BMP reader and
// for the chain, and the same bitmaps as blocks in memory.
std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  const std::string table(1024, '\x5A');
  const struct {
    uint32_t header;
    int32_t height;
    int bits;
    uint32_t compression;
    uint32_t masks[4];
  } layouts[] = {
      {12, 3, 4, {}, {}},     {12, 3, 24, {}, {}},   {40, -3, 1, {}, {}},
      {40, 3, 8, 1, {}},      {40, 3, 4, 2, {}},     {40, 3, 16, 3, {0xF00, 0xF0, 0xF, 0}},
      {40, 3, 32, 6, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
      {124, -3, 16, 3, {0xF800, 0x7E0, 0x1F, 0}},
  };
  for (const auto& l : layouts) {
    testsupport::BmpLayout layout;
    layout.header_size = l.header;
    layout.width = 5;
    layout.height = l.height;
    layout.bit_count = l.bits;
    layout.compression = l.compression;
    for (int i = 0; i < 4; ++i) layout.masks[i] = l.masks[i];
    std::string data;
    if (l.compression == 1 || l.compression == 2) {
      data = testsupport::EncodeBmpRunLength({{1, 1, 1, 2, 3}, {0, 0, 0, 0, 0}, {4, 5, 4, 5, 4}}, l.compression == 2, 0);
    } else {
      data = std::string(static_cast<size_t>((l.bits * 5 + 31) / 32 * 4 * 3), '\x93');
    }
    const std::string palette = l.bits <= 8 ? table.substr(0, (l.header == 12 ? 3u : 4u) << l.bits) : "";
    const std::string file = testsupport::BuildBmpFile(layout, palette, data);
    seeds.push_back(std::string(1, '\0') + file);
    seeds.push_back(std::string(1, '\x40') + file);
    const size_t header = file.size() - data.size() - 14;
    seeds.push_back(std::string("\xFF") + static_cast<char>(header & 0xFF) + static_cast<char>(header >> 8) +
                    file.substr(14));
  }
  return seeds;
}

}  // namespace fuzz_image_readers

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::filesystem::path folder((*argv)[i]);
    std::error_code error;
    if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(folder, error) ||
        !std::filesystem::is_empty(folder, error)) {
      continue;
    }
    int n = 0;
    for (const std::string& seed : fuzz_image_readers::Seeds()) {
      std::ofstream(folder / ("seed_" + std::to_string(n++)), std::ios::binary) << seed;
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace f = fuzz_image_readers;
  static const bool started = (ZiDiv::InitializeBaseImageModule(), true);
  (void)started;
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  ZiDiv::BASEIMAGE image{};
  if (selector == 0xFF) {
    if (size < 2) return 0;
    const size_t header = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    ZiDiv::DibLayout layout;
    if (ZiDiv::ParseDibHeader(data + 2, header, &layout) != 0 &&
        int64_t{layout.width} * layout.height <= f::kMaxDecodedPixels) {
      if (ZiDiv::DrawDibToRgb24(layout, data + 2 + header, size - 2 - header, &image) == 0) ZiDiv::ReleaseBaseImage(&image);
    }
    return 0;
  }
  const size_t reader_count = sizeof(f::kReaders) / sizeof(f::kReaders[0]);
  if (selector < reader_count * 2) {
    ZiDiv::MemoryStream* memory = ZiDiv::OpenMemoryStream(data, static_cast<uint32_t>(size));
    ZiDiv::StreamData stream{ZiDiv::GetMemoryStreamDataOps(), memory};
    const f::Reader reader = f::kReaders[selector / 2];
    if (reader(&stream, &image, 1) == 0 && (selector & 1) == 0 && f::SmallEnough(image)) {
      ZiDiv::ReleaseBaseImage(&image);
      stream.ops.seek(memory, 0, ZiDiv::kSeekFromStart);
      if (reader(&stream, &image, 0) == 0) ZiDiv::DecodeCompressedBaseImage(&image, 1);
    }
    ZiDiv::ReleaseBaseImage(&image);
    ZiDiv::CloseMemoryStream(memory);
    return 0;
  }
  ZiDiv::ImageLoadParams params;
  ZiDiv::InitImageLoadParams(&params, 1);
  if (ZiDiv::LoadBaseImageWithParams(&params, nullptr, data, size, 1, 0, 0, 0, &image, nullptr, nullptr) != 0) return 0;
  const bool small = f::SmallEnough(image);
  ZiDiv::ReleaseBaseImage(&image);
  if (!small) return 0;
  ZiDiv::InitImageLoadParams(&params, 0);
  params.premultiply = selector & 1;
  params.decompress = (selector >> 1) & 1;
  params.color_key_mode = (selector >> 2) & 1;
  ZiDiv::BitmapInfo* info = nullptr;
  void* bits = nullptr;
  const int make_dib = (selector >> 4) & 1;
  if (ZiDiv::LoadBaseImageWithParams(&params, nullptr, data, size, 1, make_dib, (selector >> 3) & 1, 0,
                                     &image, &info, &bits) == 0) {
    if (make_dib != 0 && bits != image.pixels) ZiDiv::FreeImageMemory(bits);
    ZiDiv::FreeImageMemory(info);
    ZiDiv::ReleaseBaseImage(&image);
  }
  return 0;
}
