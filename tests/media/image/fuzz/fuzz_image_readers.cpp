// Feeds arbitrary bytes to the image readers: the first byte picks one reader, or the whole
// load chain with its options; decoded block images are turned into pixels as well.
#include <cstddef>
#include <cstdint>

#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/image/compressed_image.h"
#include "media/image/image_load.h"
#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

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

}  // namespace fuzz_image_readers

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace f = fuzz_image_readers;
  static const bool started = (ZiDiv::InitializeBaseImageModule(), true);
  (void)started;
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  ZiDiv::BASEIMAGE image{};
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
