// Bitmaps of every layout, written by our writer from a plain model of their pixels and read
// back through the reader chain and as bitmaps in memory: the core header, palettes of 1, 4
// and 8 bits, run-length data with every code, bit fields of any contiguous masks (in the
// 40-byte header and inside the longer ones), rows in either order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/dib.h"
#include "media/image/image_readers.h"
#include "tests/media/image/image_test_util.h"
#include "tests/support/image_fixtures.h"

namespace bmp_layouts_test {

using namespace ZiDiv;
using namespace image_test_util;
using testsupport::BmpLayout;

// Chooses both the pattern IndexAt or RawAt produces and the way Build stores it: plain palette
// rows, run-length data with or without skipped pixels, or channel bits packed into each pixel.
enum class Pixels { kIndices, kRunLength, kRunLengthWithSkips, kPacked };

// One file to build and the largest difference allowed per channel. The value 7 is the worst case
// for 5 bits: a full channel widened by shifting is 31 << 3 = 248, while the model expects 255.
struct LayoutCase {
  const char* name;
  BmpLayout layout;
  Pixels pixels;
  // The 5-5-5 and 5-6-5 layouts that stay 16-bit images are widened to 8 bits by their own
  // fast conversion, which leaves the new low bits 0.
  int tolerance = 0;
};

constexpr uint32_t kNoMasks[4] = {};

// Compression uses the bitmap format's own numbers: 0 is none, 1 and 2 are run lengths of 8 and 4
// bits, 3 is bit fields, 4 is JPEG and 6 is bit fields with alpha. A negative height means the
// rows are stored top-down.
BmpLayout Layout(uint32_t header, int32_t width, int32_t height, int bits, uint32_t compression,
                 const uint32_t (&masks)[4] = kNoMasks) {
  BmpLayout l;
  l.header_size = header;
  l.width = width;
  l.height = height;
  l.bit_count = bits;
  l.compression = compression;
  // The parameter is a reference to an array of four, so sizeof gives all 16 bytes; with a plain
  // pointer it would give the pointer's size.
  std::memcpy(l.masks, masks, sizeof masks);
  return l;
}

// Names become part of the test names, so they must be unique and use only letters, digits and
// underscores. A width of 9 leaves rows of 2, 5, 9, 18 or 27 bytes at up to 24 bits, all needing
// padding to a multiple of 4.
const LayoutCase kCases[] = {
    {"core_1", Layout(12, 9, 5, 1, 0), Pixels::kIndices},
    {"core_4", Layout(12, 9, 5, 4, 0), Pixels::kIndices},
    {"core_8", Layout(12, 9, 5, 8, 0), Pixels::kIndices},
    {"core_24", Layout(12, 9, 5, 24, 0), Pixels::kPacked},
    {"top_down_1", Layout(40, 9, -5, 1, 0), Pixels::kIndices},
    {"top_down_8", Layout(40, 9, -5, 8, 0), Pixels::kIndices},
    {"top_down_24", Layout(40, 9, -5, 24, 0), Pixels::kPacked},
    {"rle8", Layout(40, 9, 5, 8, 1), Pixels::kRunLength},
    {"rle8_skips", Layout(40, 9, 5, 8, 1), Pixels::kRunLengthWithSkips},
    {"rle4", Layout(40, 9, 5, 4, 2), Pixels::kRunLength},
    {"rle4_skips", Layout(40, 9, 5, 4, 2), Pixels::kRunLengthWithSkips},
    {"plain_16", Layout(40, 9, 5, 16, 0), Pixels::kPacked, 7},
    {"plain_32", Layout(40, 9, 5, 32, 0), Pixels::kPacked},
    {"fields_555", Layout(40, 9, 5, 16, 3, {0x7C00, 0x3E0, 0x1F, 0}), Pixels::kPacked, 7},
    {"fields_565", Layout(40, 9, 5, 16, 3, {0xF800, 0x7E0, 0x1F, 0}), Pixels::kPacked, 7},
    {"fields_565_top_down", Layout(40, 9, -5, 16, 3, {0xF800, 0x7E0, 0x1F, 0}), Pixels::kPacked, 7},
    {"fields_4444", Layout(40, 9, 5, 16, 3, {0xF00, 0xF0, 0xF, 0}), Pixels::kPacked},
    {"fields_4444_top_down", Layout(40, 9, -5, 16, 3, {0xF00, 0xF0, 0xF, 0}), Pixels::kPacked},
    {"fields_664", Layout(40, 9, 5, 16, 3, {0xFC00, 0x3F0, 0xF, 0}), Pixels::kPacked},
    {"fields_8888", Layout(40, 9, 5, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}), Pixels::kPacked},
    {"fields_8888_bgr", Layout(40, 9, 5, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0}), Pixels::kPacked},
    {"fields_8888_rgbx", Layout(40, 9, 5, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0}), Pixels::kPacked},
    {"fields_10_10_10", Layout(40, 9, 5, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}), Pixels::kPacked},
    {"fields_1_31_bits", Layout(40, 9, 5, 32, 3, {0x80000000, 0x7FFFFFFF - 0xFFFF, 0xFFFF, 0}), Pixels::kPacked},
    {"alpha_fields_40", Layout(40, 9, 5, 16, 6, {0xF00, 0xF0, 0xF, 0xF000}), Pixels::kPacked},
    {"v3_4444", Layout(56, 9, 5, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}), Pixels::kPacked},
    {"v4_10_10_10_2", Layout(108, 9, 5, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}), Pixels::kPacked},
    {"v5_8888", Layout(124, 9, -5, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), Pixels::kPacked},
    {"v5_1555", Layout(124, 9, 5, 16, 3, {0x7C00, 0x3E0, 0x1F, 0x8000}), Pixels::kPacked, 7},
};

struct Channel {
  int shift;
  int width;
};

// Finds the lowest set bit and the length of the run above it: 0x7E0 gives shift 5 and width 6.
// The mask must be contiguous, as bits after a gap are ignored. An empty mask ends with shift 32
// and width 0, and the bounds keep each shift below 32.
Channel ShapeOf(uint32_t mask) {
  Channel c{0, 0};
  while (c.shift < 32 && (mask >> c.shift & 1u) == 0) ++c.shift;
  while (c.shift + c.width < 32 && (mask >> (c.shift + c.width) & 1u) != 0) ++c.width;
  return c;
}

// A channel value of `width` bits as 8 bits: narrower ones scaled by 255 / (2^width - 1) and
// rounded down, wider ones cut to their top 8 bits.
int To8(uint32_t value, int width) {
  // A full 10-bit value 0x3FF becomes 255 by dropping two bits; 16 out of 31 becomes 4080 / 31 =
  // 131. The width must be at least 1, since 0 would divide by zero in the second formula.
  if (width >= 8) return static_cast<int>(value >> (width - 8));
  return static_cast<int>(value * 255u / ((1u << width) - 1));
}

// The model: each pixel's index, and each channel's value, from its position.
int IndexAt(int x, int y, int entries, Pixels pixels) {
  // Columns 1 to 5 of row 1 and columns 4 to 8 of row 3 are left to the encoder's skip codes. The
  // model gives them index 0, the value a pixel must have when nothing is written to it.
  if (pixels == Pixels::kRunLengthWithSkips && ((y == 1 && x >= 1 && x < 6) || (y == 3 && x >= 4))) return 0;
  if (pixels != Pixels::kIndices && y == 2) return 5 % entries;        // one run
  if (pixels != Pixels::kIndices && y == 4) return x % 2 == 0 ? 2 : 7 % entries;  // a repeating pair
  // The result lies between 1 and entries - 1, which keeps index 0 for skipped pixels alone.
  return 1 + (x * 3 + y * 5) % (entries - 1);
}
// Gives a repeatable scattered value from position and channel. The unsigned product wraps at 32
// bits and the shift leaves 29, more than the widest channel in the table needs; callers mask it
// to their width. Channel number 3 supplies the noise.
uint32_t RawAt(int x, int y, int channel) { return (static_cast<uint32_t>(x * 5 + y * 11 + channel * 7) * 2654435761u) >> 3; }
// The products are cut to a byte. The factors are odd, so all 256 entries differ in every colour
// channel, and a wrong index cannot pass unnoticed.
PaletteEntry EntryOf(int i) {
  return PaletteEntry{static_cast<uint8_t>(i * 53), static_cast<uint8_t>(i * 91), static_cast<uint8_t>(i * 37), 0};
}

// The file of a case and the RGBA bytes its pixels must read as.
struct Built {
  // The expected bytes run from the top row down whichever order the file stores, so both row
  // orders are compared with the same model.
  std::string file;
  std::vector<uint8_t> expected;
  int width;
};

Built Build(const LayoutCase& c) {
  const BmpLayout& l = c.layout;
  const int width = l.width;
  const int height = l.height < 0 ? -l.height : l.height;
  Built built{{}, {}, width};
  std::vector<std::vector<uint8_t>> rows_top_down(height);
  std::string table;
  std::string data;
  const bool core = l.header_size == 12;
  if (l.bit_count <= 8) {
    const int entries = 1 << l.bit_count;
    for (int i = 0; i < entries; ++i) {
      const PaletteEntry e = EntryOf(i);
      // Table entries are stored blue, green, red. The 12-byte core header uses three bytes per
      // entry and the longer headers add a fourth, so a reader with the wrong entry size would
      // misplace every colour after the first.
      table += std::string{static_cast<char>(e.blue), static_cast<char>(e.green), static_cast<char>(e.red)};
      if (!core) table.push_back('\0');
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int index = IndexAt(x, y, entries, c.pixels);
        rows_top_down[y].push_back(static_cast<uint8_t>(index));
        const PaletteEntry e = EntryOf(index);
        built.expected.insert(built.expected.end(), {e.red, e.green, e.blue, 255});
      }
    }
  }
  if (c.pixels == Pixels::kRunLength || c.pixels == Pixels::kRunLengthWithSkips) {
    // The last argument is the index to skip: 0 matches what IndexAt reserves, and 256 can equal
    // no byte, so nothing is skipped. Run-length data has no fixed stride, hence the early return.
    data = testsupport::EncodeBmpRunLength(rows_top_down, l.bit_count == 4, c.pixels == Pixels::kRunLength ? 256 : 0);
    built.file = testsupport::BuildBmpFile(l, table, data);
    return built;
  }
  // Rows are rounded up to whole 32-bit units: nine 24-bit pixels are 216 bits, which gives 7
  // units or 28 bytes.
  const size_t stride = (static_cast<size_t>(l.bit_count) * width + 31) / 32 * 4;
  std::vector<std::string> stored(height, std::string(stride, '\0'));
  uint32_t masks[3] = {l.masks[0], l.masks[1], l.masks[2]};
  // Uncompressed files carry no masks, so the model supplies the implied ones: 5-5-5 for 16 bits
  // and 8-8-8 for 24 and 32 bits.
  if (l.compression == 0 && l.bit_count == 16) masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  if (l.compression == 0 && l.bit_count >= 24) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  for (int y = 0; y < height; ++y) {
    std::string& row = stored[y];
    for (int x = 0; x < width; ++x) {
      if (l.bit_count <= 8) {
        const int per_byte = 8 / l.bit_count;
        // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is shifted by 4
        // and x = 1 by 0.
        row[x / per_byte] = static_cast<char>(row[x / per_byte] |
                                              rows_top_down[y][x] << (8 - l.bit_count * (x % per_byte + 1)));
        continue;
      }
      // Bits outside the three masks (alpha, unused) carry noise the drawing must ignore.
      uint32_t value = RawAt(x, y, 3) & ~(masks[0] | masks[1] | masks[2]);
      int rgb[3];
      for (int k = 0; k < 3; ++k) {
        const Channel shape = ShapeOf(masks[k]);
        // The shift is done in 64 bits so that it would stay defined even for a channel 32 bits
        // wide.
        const uint32_t raw = RawAt(x, y, k) & static_cast<uint32_t>((uint64_t{1} << shape.width) - 1);
        value |= raw << shape.shift;
        rgb[k] = To8(raw, shape.width);
      }
      // Pixels are written low byte first. For 16-bit layouts only two bytes are taken, so noise
      // above bit 15 is dropped.
      for (int b = 0; b < l.bit_count / 8; ++b) row[x * (l.bit_count / 8) + b] = static_cast<char>(value >> (8 * b));
      built.expected.insert(built.expected.end(), {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                                   static_cast<uint8_t>(rgb[2]), 255});
    }
  }
  // With a positive height the bottom row comes first in the file; with a negative one the rows
  // keep their order.
  for (int i = 0; i < height; ++i) data += stored[l.height < 0 ? i : height - 1 - i];
  built.file = testsupport::BuildBmpFile(l, table, data);
  return built;
}

// The header and table of a file as a bitmap info block, and its pixel data, each in a block
// of its own (aligned as a caller's would be).
struct MemoryBitmap {
  std::vector<uint32_t> info;
  std::vector<uint32_t> bits;
  // The file header is 14 bytes long and holds the offset of the pixel data at byte 10. Only its
  // low two bytes are read, so the offset must stay below 65536, and the header plus table must
  // fit in the info block. The data block is rounded up to whole words with one to spare.
  explicit MemoryBitmap(const std::string& file) {
    const uint32_t offset = static_cast<uint8_t>(file[10]) | static_cast<uint8_t>(file[11]) << 8;
    info.assign((sizeof(BitmapInfo) + 256) / 4, 0);
    std::memcpy(info.data(), file.data() + 14, offset - 14);
    bits.assign((file.size() - offset + 3) / 4 + 1, 0);
    std::memcpy(bits.data(), file.data() + offset, file.size() - offset);
  }
};

class BmpLayouts : public ::testing::TestWithParam<LayoutCase> {
 protected:
  // The scope is a member of the fixture, so the module stays started for the whole test body,
  // including the release of its local images.
  void SetUp() override { base_image_module_.Start(); }
  BaseImageModuleScope base_image_module_;
};

TEST_P(BmpLayouts, FilesAndBitmapsInMemoryReadAsTheModel) {
  const Built built = Build(GetParam());
  OwnedImage loaded;
  ASSERT_EQ(LoadFromMemory(built.file, &loaded.image), 0);
  EXPECT_TRUE(SamePixels(ToRgba(&loaded.image), built.expected, built.width, false, GetParam().tolerance));
  OwnedImage header;
  // The final 1 asks for the header only: the size must match the full load, but no pixels may be
  // allocated.
  ASSERT_EQ(ReadWith(ReadBmpImage, built.file, &header.image, 1), 0);
  EXPECT_EQ(header.image.width, loaded.image.width);
  EXPECT_EQ(header.image.height, loaded.image.height);
  EXPECT_EQ(header.image.pixels, nullptr);

  MemoryBitmap bitmap(built.file);
  OwnedImage converted;
  ASSERT_EQ(ConvertDIBToBaseImage(reinterpret_cast<const BitmapInfo*>(bitmap.info.data()), bitmap.bits.data(),
                                  &converted.image, 1),
            0);
  EXPECT_TRUE(SamePixels(ToRgba(&converted.image), built.expected, built.width, false, GetParam().tolerance));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpLayouts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(BmpLayoutsRefused, WhatNoDrawingTakesIsRefused) {
  BaseImageModuleScope base_image_module;
  base_image_module.Start();
  const std::string data(64, '\x11');
  // 64 bytes are enough for 4 x 4 pixels even at 32 bits, and the 1024 bytes of table hold 256
  // entries. A refusal therefore comes from the layout and not from missing data.
  const struct {
    const char* name;
    BmpLayout layout;
  } cases[] = {
      {"bit_count_2", Layout(40, 4, 4, 2, 0)},
      {"bit_count_7", Layout(40, 4, 4, 7, 0)},
      {"rle8_at_4_bits", Layout(40, 4, 4, 4, 1)},
      {"jpeg_data", Layout(40, 4, 4, 24, 4)},
      {"fields_24", Layout(40, 4, 4, 24, 3, {0xFF0000, 0xFF00, 0xFF, 0})},
      {"fields_gap", Layout(40, 4, 4, 16, 3, {0xF0F, 0xF0, 0x7000, 0})},
      {"fields_overlap", Layout(40, 4, 4, 16, 3, {0xFF0, 0xF0, 0xF, 0})},
      {"fields_empty", Layout(40, 4, 4, 32, 3, {0xFF0000, 0, 0xFF, 0})},
      {"fields_beyond_16", Layout(40, 4, 4, 16, 3, {0xF0000, 0xF0, 0xF, 0})},
  };
  for (const auto& c : cases) {
    const std::string file = testsupport::BuildBmpFile(c.layout, std::string(1024, '\0'), data);
    OwnedImage image;
    EXPECT_EQ(ReadWith(ReadBmpImage, file, &image.image), -1) << c.name;
    EXPECT_EQ(ReadWith(ReadBmpImage, file, &image.image, 1), -1) << c.name;
    MemoryBitmap bitmap(file);
    EXPECT_EQ(ConvertDIBToBaseImage(reinterpret_cast<const BitmapInfo*>(bitmap.info.data()), bitmap.bits.data(),
                                    &image.image, 0),
              -1)
        << c.name;
  }
  // Top-down run-length files are the reader's own to decode; as a bitmap in memory, which the
  // system draws only bottom-up, the layout is refused.
  const std::string top_down_rle = testsupport::BuildBmpFile(Layout(40, 4, -4, 8, 1), std::string(1024, '\0'), data);
  // Every byte of the data is 0x11, so each pair is a run of 17 pixels in a row only 4 wide. The
  // reader must still succeed.
  OwnedImage decoded;
  EXPECT_EQ(ReadWith(ReadBmpImage, top_down_rle, &decoded.image), 0);
  MemoryBitmap top_down_bitmap(top_down_rle);
  EXPECT_EQ(ConvertDIBToBaseImage(reinterpret_cast<const BitmapInfo*>(top_down_bitmap.info.data()),
                                  top_down_bitmap.bits.data(), &decoded.image, 0),
            -1);
  // Rows shorter than the header says are refused rather than read past.
  const BmpLayout wide = Layout(40, 64, 64, 16, 3, {0xF00, 0xF0, 0xF, 0});
  OwnedImage image;
  // 64 rows of 128 bytes need 8192 bytes, and the file has 100.
  EXPECT_EQ(ReadWith(ReadBmpImage, testsupport::BuildBmpFile(wide, "", std::string(100, '\0')), &image.image), -1);
}

}  // namespace bmp_layouts_test
