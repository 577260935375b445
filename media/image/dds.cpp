// DirectDraw Surface files: the reader keeps block-compressed data compressed; the writer
// stores plain images, mip chains and cube maps.
#include <cstring>

#include "media/core/log.h"
#include "media/image/base_image_ops.h"
#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace dds_detail {

constexpr uint32_t kFourCcFlag = 0x4;
constexpr uint32_t kRgbFlag = 0x40;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
constexpr uint32_t FourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Blocks decode to 32-bit ARGB: the format describes those channels (each 8 bits wide, alpha
// among them, so that a picture of blocks counts as one with alpha wherever it is drawn) with
// the code and the bits a pixel takes in the blocks; no bytes per pixel.
void SetCompressed(ColorFormat* format, int code) {
  std::memset(format, 0, sizeof(*format));
  InitColorFormatARGB8(format);
  format->bytes_per_pixel = 0;
  format->format_code = static_cast<uint8_t>(code);
  format->color_bits = code == kColorFormatDxt1 ? 4 : 8;
}

// The device format numbers a file's four-character code may name: the packed colour layouts
// and the 16-bit and float channel formats. The device's one- and two-channel 8-bit formats
// (luminance, luminance with alpha, signed pairs) are not among them.
bool IsFileFormatNumber(uint32_t number) {
  return (number >= 20 && number <= 36 && number != 28) || number == 81 || (number >= 111 && number <= 116);
}

// The pixel format of the header's pixel-format block; false for one this reader refuses.
bool ReadPixelFormat(StreamData* stream, const uint8_t* pf, ColorFormat* format) {
  const uint32_t flags = Le32(pf + 4);
  const uint32_t four_cc = Le32(pf + 8);
  // A code that is a device format number names that format.
  if (flags == kFourCcFlag && IsFileFormatNumber(four_cc) &&
      InitColorFormatFromFormatNumber(format, four_cc) == 0) {
    return true;
  }
  if ((flags & kFourCcFlag) != 0) {
    if (four_cc == FourCc("DX10")) {
      uint8_t extension[20];
      if (!ReadStreamExact(stream, extension, 20)) return false;
      const uint32_t dxgi = Le32(extension);
      if (dxgi == 98 || dxgi == 99) {
        SetCompressed(format, dxgi == 98 ? kColorFormatBc7 : kColorFormatBc7Srgb);
        return true;
      }
    }
    const uint32_t dxt[] = {FourCc("DXT1"), FourCc("DXT2"), FourCc("DXT3"), FourCc("DXT4"),
                            FourCc("DXT5")};
    for (int i = 0; i < 5; ++i) {
      if (four_cc == dxt[i]) {
        SetCompressed(format, kColorFormatDxt1 + i);
        return true;
      }
    }
  }
  if ((flags & kRgbFlag) == 0) return false;
  const uint32_t bits = Le32(pf + 12);
  const uint32_t red = Le32(pf + 16);
  const uint32_t green = Le32(pf + 20);
  if (bits == 8 && red == 0xFF) {
    InitColorFormatFromMasks(format, 0, 0, 0, 0, 0, 1, 8, 0);
  } else if (bits == 16 && red == 0xFF00 && green == 0xFF) {
    InitColorFormatFromMasks(format, 0, 0, 0, 0, 0, 2, 8, 0);
  } else if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
    InitColorFormatFromMasks(format, static_cast<int>(bits), red, green, Le32(pf + 24),
                             Le32(pf + 28), 0, 0, 0);
  } else {
    return false;
  }
  return true;
}

// A palette has no place in the file: palette images are stored as 32-bit ARGB.
int SavePaletteImagesAsArgb(const char16_t* file_name, const BASEIMAGE* images, int cube_flag,
                            int mip_count) {
  const int count = (cube_flag != 0 ? 6 : 1) * (mip_count >= 2 ? mip_count : 1);
  BASEIMAGE* converted =
      static_cast<BASEIMAGE*>(AllocImageMemory(sizeof(BASEIMAGE) * static_cast<size_t>(count)));
  if (converted == nullptr) return -1;
  std::memset(converted, 0, sizeof(BASEIMAGE) * static_cast<size_t>(count));
  bool ok = true;
  for (int i = 0; ok && i < count; ++i) {
    ok = CreateBaseImageARGB8(images[i].width, images[i].height, &converted[i]) == 0 &&
         BltBaseImageAt(0, 0, const_cast<BASEIMAGE*>(&images[i]), &converted[i]) == 0;
  }
  const int result = ok ? SaveBaseImageDds(file_name, converted, cube_flag, mip_count) : -1;
  for (int i = 0; i < count; ++i) ReleaseBaseImage(&converted[i]);
  FreeImageMemory(converted);
  return result;
}

// Reads `size` bytes of pixel data into a new buffer; null when they are not all there.
void* ReadData(StreamData* stream, int64_t size, int64_t remaining) {
  if (size > remaining || size > kMaxImageReadBytes) return nullptr;
  void* data = AllocImageMemory(static_cast<size_t>(size));
  if (data != nullptr && !ReadStreamExact(stream, data, static_cast<size_t>(size))) {
    FreeImageMemory(data);
    return nullptr;
  }
  return data;
}

}  // namespace dds_detail

int ReadDdsImage(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = dds_detail;
  uint8_t magic[4];
  if (!ReadStreamExact(stream, magic, 4) || std::memcmp(magic, "DDS", 3) != 0) return -1;
  uint8_t header[124];
  if (!ReadStreamExact(stream, header, 4) || d::Le32(header) != 124 ||
      !ReadStreamExact(stream, header + 4, 120)) {
    return -1;
  }
  const uint32_t flags = d::Le32(header + 4);
  const uint32_t height = d::Le32(header + 8);
  const uint32_t width = d::Le32(header + 12);
  const uint32_t caps = d::Le32(header + 104);
  const uint32_t caps2 = d::Le32(header + 108);
  if (width == 0 || height == 0 || width > 0x10000 || height > 0x10000) return -1;
  ColorFormat format{};
  if (!d::ReadPixelFormat(stream, header + 72, &format)) return -1;
  int mip_count = 0;
  if ((flags & 0x20000) != 0 && (caps & 0x8) != 0 && (caps & 0x400000) != 0) {
    // No level follows the 1 x 1 one: a header that claims more levels than the picture's size
    // has (up to four billion) is taken for the whole chain, so that the reader neither looks
    // for levels past the file's end nor refuses a file that holds every level there is. Block
    // data with levels halves from the size rounded up to whole blocks.
    const bool blocks = format.format_code != kColorFormatPlain;
    uint32_t w = blocks ? (width + 3) & ~3u : width, h = blocks ? (height + 3) & ~3u : height;
    uint32_t chain = 1;
    for (; w > 1 || h > 1; ++chain) {
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    const uint32_t count = d::Le32(header + 24);
    mip_count = static_cast<int>(count > chain ? chain : count);
  }
  const bool cube = (caps2 & 0x200) != 0 && (caps2 & 0xFC00) == 0xFC00;
  const int64_t faces = cube ? 6 : 1;
  image->color_format = format;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->mip_count = mip_count;
  image->cube_map = cube ? 6 : 0;
  if (header_only != 0) return 0;

  const int64_t remaining = GetStreamRemaining(stream);
  if (format.format_code != kColorFormatPlain) {
    const int64_t block_bytes = format.format_code == kColorFormatDxt1 ? 8 : 16;
    int64_t w = width;
    int64_t h = height;
    if (mip_count > 1) {
      w = (w + 3) & ~int64_t{3};
      h = (h + 3) & ~int64_t{3};
    }
    int64_t size = 0;
    for (int level = 0; level < (mip_count > 1 ? mip_count : 1); ++level) {
      size += (w + 3) / 4 * ((h + 3) / 4) * block_bytes;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    void* data = d::ReadData(stream, size * faces, remaining);
    if (data == nullptr) return -1;
    image->pitch = 0;
    image->pixels = data;
    return 0;
  }
  const int64_t bpp = format.bytes_per_pixel;
  if (mip_count <= 1) {
    // One level: its rows lie at the header's pitch where the header gives one. A pitch
    // narrower than a row would make the last row reach past the data, and is refused.
    const int64_t pitch = (flags & 0x8) != 0 ? d::Le32(header + 16) : bpp * width;
    if (pitch < bpp * width || pitch > 0x7FFFFFFF) return -1;
    void* data = d::ReadData(stream, pitch * height * faces, remaining);
    if (data == nullptr) return -1;
    image->pitch = static_cast<int32_t>(pitch);
    image->pixels = data;
    return 0;
  }
  // Levels: every level, the first among them, is read packed, rows of bytes per pixel x width,
  // one after another. The image's pitch is that of the data read, whatever pitch the header
  // states: a wider one would send every reader of the first level past the buffer, and the
  // levels after it would not start where the readers look for them.
  image->pitch = static_cast<int32_t>(bpp * width);
  int64_t total = 0;
  for (int level = 0; level < mip_count; ++level) {
    const int64_t w = (width >> level) > 0 ? (width >> level) : 1;
    const int64_t h = (height >> level) > 0 ? (height >> level) : 1;
    total += bpp * w * h * faces;
  }
  if (total > kMaxImageReadBytes) return -1;
  uint8_t* data = static_cast<uint8_t*>(AllocImageMemory(static_cast<size_t>(total)));
  if (data == nullptr) return -1;
  int64_t at = 0;
  int levels = 0;
  for (; levels < mip_count; ++levels) {
    const int64_t w = (width >> levels) > 0 ? (width >> levels) : 1;
    const int64_t h = (height >> levels) > 0 ? (height >> levels) : 1;
    const int64_t size = bpp * w * h * faces;
    if (!ReadStreamExact(stream, data + at, static_cast<size_t>(size))) break;
    at += size;
  }
  if (levels == 0) {
    FreeImageMemory(data);
    return -1;
  }
  image->mip_count = levels;
  image->pixels = data;
  return 0;
}

int SaveBaseImageDds(const char16_t* file_name, const BASEIMAGE* images, int cube_flag,
                     int mip_count) {
  namespace d = dds_detail;
  const BASEIMAGE& first = images[0];
  const ColorFormat& f = first.color_format;
  const bool mips = mip_count >= 2;
  uint8_t header[128] = {'D', 'D', 'S', ' '};
  d::Put32(header + 4, 124);
  d::Put32(header + 8, mips ? 0x2100F : 0x100F);
  d::Put32(header + 12, static_cast<uint32_t>(first.height));
  d::Put32(header + 16, static_cast<uint32_t>(first.width));
  d::Put32(header + 20, static_cast<uint32_t>(f.bytes_per_pixel * first.width));
  if (mips) d::Put32(header + 28, static_cast<uint32_t>(mip_count));
  d::Put32(header + 76, 32);
  if (f.format_code == kColorFormatPlain && f.channel_count == 0 && f.bytes_per_pixel == 1) {
    return d::SavePaletteImagesAsArgb(file_name, images, cube_flag, mip_count);
  }
  uint32_t caps = mips ? 0x401008 : 0x1000;
  uint8_t* pf = header + 76;
  if (f.format_code != kColorFormatPlain) return -1;
  const int count = (cube_flag != 0 ? 6 : 1) * (mips ? mip_count : 1);
  for (int i = 0; i < count; ++i) {
    if (images[i].pixels == nullptr || images[i].width <= 0 || images[i].height <= 0) return -1;
  }
  if (f.float_flag == 0 && f.bits_per_channel == 16 && f.channel_count != 0) {
    const uint32_t code = f.channel_count == 1 ? 81 : f.channel_count == 2 ? 34 : f.channel_count == 4 ? 36 : 0;
    if (code == 0) {
      LogAddUtf16Text(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
      return -1;
    }
    d::Put32(pf + 4, d::kFourCcFlag);
    d::Put32(pf + 8, code);
  } else if (f.float_flag == 0 && f.bits_per_channel == 8 && f.channel_count != 0) {
    static constexpr uint32_t kMasks[4][5] = {{8, 0xFF, 0, 0, 0},
                                              {16, 0xFF00, 0xFF, 0, 0},
                                              {24, 0xFF0000, 0xFF00, 0xFF, 0},
                                              {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
    if (f.channel_count > 4) return -1;
    const uint32_t* m = kMasks[f.channel_count - 1];
    d::Put32(pf + 4, d::kRgbFlag);
    for (int i = 0; i < 5; ++i) d::Put32(pf + 12 + i * 4, m[i]);
  } else if (f.float_flag == 0) {
    if (f.alpha_width != 0) caps |= 0x2;
    d::Put32(pf + 4, f.alpha_width != 0 ? 0x41 : 0x40);
    d::Put32(pf + 12, f.color_bits);
    d::Put32(pf + 16, f.red_mask);
    d::Put32(pf + 20, f.green_mask);
    d::Put32(pf + 24, f.blue_mask);
    d::Put32(pf + 28, f.alpha_mask);
  } else {
    const int index = f.channel_count == 1 ? 0 : f.channel_count == 2 ? 1 : f.channel_count == 4 ? 2 : -1;
    if (index < 0) {
      LogAddUtf16Text(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
      return -1;
    }
    if (f.bits_per_channel != 16 && f.bits_per_channel != 32) {
      LogAddUtf16Text(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
      return -1;
    }
    d::Put32(pf + 4, d::kFourCcFlag);
    d::Put32(pf + 8, static_cast<uint32_t>((f.bits_per_channel == 16 ? 111 : 114) + index));
  }
  d::Put32(header + 108, caps);
  if (cube_flag != 0) d::Put32(header + 112, 0xFE00);

  DeleteFileByName(file_name);
  WriteFileHandle file = OpenWriteOnlyFile(file_name);
  if (file == nullptr) {
    LogAddUtf16Text(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
    return -1;
  }
  bool ok = WriteToWriteOnlyFile(file, header, 128, nullptr) == 0;
  const int faces = cube_flag != 0 ? 6 : 1;
  const int levels = mips ? mip_count : 1;
  for (int i = 0; ok && i < faces * levels; ++i) {
    const BASEIMAGE& level = images[i];
    const size_t row = static_cast<size_t>(level.color_format.bytes_per_pixel) * level.width;
    for (int y = 0; ok && y < level.height; ++y) {
      ok = WriteToWriteOnlyFile(file, static_cast<const uint8_t*>(level.pixels) + static_cast<size_t>(y) * level.pitch,
                                row, nullptr) == 0;
    }
    // Levels follow one another with nothing between them, however small: a level padded out
    // would move every face and level after it away from where readers look for it.
  }
  if (CloseWriteOnlyFile(file) == 0) ok = false;
  return ok ? 0 : -1;
}

}  // namespace ZiDiv
