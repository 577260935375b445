// The BMP, TGA, DDS, TIFF, JPEG and raw readers on hand-made and tool-made files: layouts,
// edge cases and damaged input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/compressed_image.h"
#include "media/image/image_load.h"
#include "media/image/image_readers.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/image/image_test_util.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/capped_child.h"

namespace image_readers_test {

using namespace ZiDiv;
using namespace image_test_util;
using testsupport::Le16;
using testsupport::Le32;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

uint8_t At(const BASEIMAGE& image, int x, int y, int byte = 0) {
  return static_cast<const uint8_t*>(image.pixels)[y * image.pitch + x * image.color_format.bytes_per_pixel + byte];
}

// ---- BMP ----

TEST(BmpReader, BottomUpRowsAndPitches) {
  // 24-bit, width 3, two rows stored bottom first: the bottom row is all 0x11, the top 0x22.
  const std::string data = std::string(9, '\x11') + std::string(3, '\0') + std::string(9, '\x22') + std::string(3, '\0');
  OwnedImage image;
  ASSERT_EQ(LoadFromMemory(testsupport::BuildBmp(3, 2, 24, 0, "", data), &image.image), 0);
  EXPECT_EQ(image.image.pitch, 12);
  EXPECT_EQ(At(image.image, 0, 0), 0x22);
  EXPECT_EQ(At(image.image, 2, 1, 2), 0x11);
}

TEST(BmpReader, OneBitGivesIndicesWithHighestIndex15) {
  std::string table = Le32(0) + Le32(0xFFFFFF);
  OwnedImage image;
  ASSERT_EQ(LoadFromMemory(testsupport::BuildBmp(9, 1, 1, 0, table, std::string("\xA0\x80\0\0", 4)), &image.image), 0);
  EXPECT_EQ(image.image.color_format.highest_palette_index, 15);
  const std::vector<uint8_t> expected = {1, 0, 1, 0, 0, 0, 0, 0, 1};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(At(image.image, x, 0), expected[x]) << x;
}

TEST(BmpReader, ThirtyTwoBitKeepsItsFourthByteAsAlpha) {
  OwnedImage image;
  ASSERT_EQ(LoadFromMemory(testsupport::BuildBmp(1, 1, 32, 0, "", std::string("\x10\x20\x30\x00", 4)), &image.image), 0);
  EXPECT_EQ(image.image.color_format.alpha_mask, 0xFF000000u);
  EXPECT_EQ(ToRgba(&image.image), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0}));
}

TEST(BmpReader, BitFieldMasksChooseTheLayout) {
  const struct {
    uint32_t red, green;
    uint32_t expected_red_mask;
  } cases[] = {{0x7C00, 0x3E0, 0x7C00}, {0xF800, 0x7E0, 0xF800}};
  for (const auto& c : cases) {
    OwnedImage image;
    const std::string masks = Le32(c.red) + Le32(c.green) + Le32(0x1F);
    ASSERT_EQ(LoadFromMemory(testsupport::BuildBmp(2, 1, 16, 3, masks, std::string(4, '\x7F')), &image.image), 0);
    EXPECT_EQ(image.image.color_format.red_mask, c.expected_red_mask);
    EXPECT_EQ(image.image.color_format.bytes_per_pixel, 2);
  }
  // 32-bit masks on a 16-bit file would read past each row: refused.
  OwnedImage wrong;
  const std::string masks = Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF);
  EXPECT_EQ(ReadWith(ReadBmpImage, testsupport::BuildBmp(2, 1, 16, 3, masks, std::string(4, '\x7F')), &wrong.image), -1);
}

// The format each layout of the reader's own keeps (bit fields of masks it does not know go
// through the drawing and become 24-bit), with its highest palette index.
TEST(BmpReader, EachLayoutKeepsItsFormat) {
  std::string table16, table256;
  for (int i = 0; i < 16; ++i) table16 += Le32(static_cast<uint32_t>(i * 0x111111));
  for (int i = 0; i < 256; ++i) table256 += Le32(static_cast<uint32_t>(i * 0x010101));
  const struct {
    const char* name;
    int bits, compression;
    uint32_t masks[3];
    std::string table;
    std::string data;  // 3 x 2 pixels
    int bytes_per_pixel;
    uint32_t red_mask, unused_mask;
    int highest;
  } cases[] = {
      {"rle8", 8, 1, {}, table256, std::string("\x03\x09\x00\x00\x03\x08\x00\x01", 8), 1, 0xFF0000, 0xFF000000, 255},
      {"rle4", 4, 2, {}, table16, std::string("\x03\x12\x00\x00\x03\x34\x00\x01", 8), 1, 0xFF0000, 0xFF000000, 255},
      {"plain_4", 4, 0, {}, table16, std::string("\x12\x30\0\0\x45\x60\0\0", 8), 1, 0xFF0000, 0xFF000000, 15},
      {"plain_8", 8, 0, {}, table256, std::string("\x01\x02\x03\0\x04\x05\x06\0", 8), 1, 0xFF0000, 0xFF000000, 255},
      {"plain_16", 16, 0, {}, "", std::string(16, '\x11'), 2, 0x7C00, 0x8000, 0},
      {"fields_565", 16, 3, {0xF800, 0x7E0, 0x1F}, "", std::string(16, '\x11'), 2, 0xF800, 0, 0},
      {"fields_555", 16, 3, {0x7C00, 0x3E0, 0x1F}, "", std::string(16, '\x11'), 2, 0x7C00, 0x8000, 0},
      {"fields_xrgb", 32, 3, {0xFF0000, 0xFF00, 0xFF}, "", std::string(24, '\x11'), 4, 0xFF0000, 0xFF000000, 0},
      {"fields_rgbx", 32, 3, {0xFF000000, 0xFF0000, 0xFF00}, "", std::string(24, '\x11'), 4, 0xFF000000, 0xFF, 0},
      {"fields_4444_drawn", 16, 3, {0xF00, 0xF0, 0xF}, "", std::string(16, '\x11'), 3, 0xFF0000, 0, 0},
      {"plain_32", 32, 0, {}, "", std::string(24, '\x11'), 4, 0xFF0000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string table = c.table;
    if (c.compression == 3) table = Le32(c.masks[0]) + Le32(c.masks[1]) + Le32(c.masks[2]);
    OwnedImage image;
    ASSERT_EQ(LoadFromMemory(testsupport::BuildBmp(3, 2, c.bits, c.compression, table, c.data), &image.image), 0);
    const ColorFormat& f = image.image.color_format;
    EXPECT_EQ(f.bytes_per_pixel, c.bytes_per_pixel);
    EXPECT_EQ(f.red_mask, c.red_mask);
    EXPECT_EQ(f.unused_mask, c.unused_mask);
    EXPECT_EQ(f.highest_palette_index, c.highest);
  }
}

// The fourth byte of each colour-table entry is reserved: whatever a file holds there, the
// palette of every indexed layout has alpha 0 in each of the file's entries, and the pixels read
// back with alpha 0 and the entry's colour. The table's entries are blue, green, red, reserved.
TEST(BmpReader, TheColourTablesReservedBytesNeverBecomeAlpha) {
  auto table_of = [](int entries) {
    std::string table;
    for (int i = 0; i < entries; ++i) {
      // Blue i + 1, green 2 x i + 3, red 255 - i, reserved 0xA0 + i.
      table += std::string{static_cast<char>(i + 1), static_cast<char>(2 * i + 3), static_cast<char>(255 - i),
                           static_cast<char>(0xA0 + i)};
    }
    return table;
  };
  const struct {
    const char* name;
    int bits, compression, entries;
    std::string data;         // 3 x 2 pixels, bottom row first
    uint8_t top_left_index;  // the index of pixel (0, 0)
  } cases[] = {
      {"Compression 0, 1 bit", 1, 0, 2, std::string("\x40\0\0\0\xA0\0\0\0", 8), 1},
      {"Compression 0, 4 bits", 4, 0, 16, std::string("\x12\x30\0\0\xE5\x60\0\0", 8), 14},
      {"Compression 0, 8 bits", 8, 0, 256, std::string("\x01\x02\x03\0\xC4\x05\x06\0", 8), 0xC4},
      {"Compression 1 (RLE8)", 8, 1, 256, std::string("\x03\x09\x00\x00\x03\x7B\x00\x01", 8), 0x7B},
      {"Compression 2 (RLE4)", 4, 2, 16, std::string("\x03\x12\x00\x00\x03\x9A\x00\x01", 8), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    ASSERT_EQ(LoadFromMemory(testsupport::BuildBmp(3, 2, c.bits, c.compression, table_of(c.entries), c.data),
                             &image.image),
              0);
    ASSERT_EQ(image.image.color_format.bytes_per_pixel, 1);
    for (int i = 0; i < c.entries; ++i) {
      const PaletteEntry& e = image.image.color_format.palette[i];
      ASSERT_EQ((std::vector<int>{e.blue, e.green, e.red, e.alpha}),
                (std::vector<int>{(i + 1) & 255, (2 * i + 3) & 255, 255 - i, 0}))
          << "entry " << i;
    }
    EXPECT_EQ(At(image.image, 0, 0), c.top_left_index);
    int r = -1, g = -1, b = -1, a = -1;
    ASSERT_EQ(GetBaseImagePixel(&image.image, 0, 0, &r, &g, &b, &a), 0);
    const int i = c.top_left_index;
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{255 - i, (2 * i + 3) & 255, (i + 1) & 255, 0}));
  }
}

// A bitmap only the drawing could take, in a layout it does not draw either (2 bits a pixel),
// is refused with the drawing's line in the log.
TEST(BmpReader, ALayoutNothingDrawsIsRefusedWithItsLogLine) {
  log_folder::LogFolder log;
  ASSERT_EQ(OpenLogFile(), 0);
  OwnedImage image;
  EXPECT_EQ(ReadWith(ReadBmpImage, testsupport::BuildBmp(4, 4, 2, 0, std::string(16, '\0'), std::string(16, '\0')),
                     &image.image),
            -1);
  EXPECT_NE(log.Read().find("ＤＩＢの作成に失敗しました3\r\n"), std::string::npos) << log.Read();
}

// A bitmap the system draws (here one with the 12-byte core header, 8 bits a pixel, 4001 x 4000
// pixels: 16 MB of file, 48 MB of section) is drawn into a 24-bit section whose rows are then copied into a buffer of the
// image's own. Read by child processes whose address space is capped ever higher, in steps
// of 8 MiB: the read fails first without the copy's line, then, once the file and the section
// fit, the copy fails with its own line (the section's line not written), and at last the file
// loads, every pixel the palette's colour of its index.
TEST(BmpReader, ASystemDrawnBitmapWithoutMemoryForItsCopyIsRefusedWithTheCopysLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTEL_CAPPED_READ_SKIPPED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTEL_CAPPED_READ_SKIPPED 1
#endif
#endif
#ifdef OSTEL_CAPPED_READ_SKIPPED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any cap";
#else
  const int w = 4001, h = 4000;
  const size_t stride = (w + 3) & ~3;
  std::string table;
  for (int i = 0; i < 256; ++i) table += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
  std::string data(stride * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) data[y * stride + x] = static_cast<char>((x * 7 + y * 3) & 0xFF);
  testsupport::BmpLayout layout;
  layout.header_size = 12;
  layout.width = w;
  layout.height = h;
  layout.bit_count = 8;
  const std::string file = testsupport::BuildBmpFile(layout, table, data);
  log_folder::LogFolder log;
  ASSERT_EQ(OpenLogFile(), 0);
  const std::string section_line = "ＤＩＢの作成に失敗しました3\r\n";
  const std::string copy_line = "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\r\n";
  // Each child: 0 when refused without the copy's line (the allocator's own lines aside), 1
  // when refused with the copy's line and without the section's, 2 when loaded with every
  // pixel right, 3 otherwise.
  auto read_capped = [&](size_t extra) {
    const size_t before = log.Read().size();
    const int outcome = testsupport::RunWithAddressRoom(
        extra,
        [&] {
          OwnedImage image;
          const int result = ReadWith(ReadBmpImage, file, &image.image);
          if (result == 0) {
            if (image.image.color_format.color_bits != 24 || image.image.pitch != 12004) return 3;
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) {
                const int index = (x * 7 + (h - 1 - y) * 3) & 0xFF;
                if (At(image.image, x, y, 0) != index || At(image.image, x, y, 1) != 255 - index ||
                    At(image.image, x, y, 2) != index / 2)
                  return 3;
              }
            return 2;
          }
          return image.image.pixels == nullptr ? 4 : 3;
        },
        3);
    if (outcome < 0) return 3;
    const std::string added = log.Read().substr(before);
    const bool section = added.find(section_line) != std::string::npos;
    const bool copy = added.find(copy_line) != std::string::npos;
    switch (outcome) {
      case 2:
        return section || copy ? 3 : 2;
      case 4:
        return copy ? (section ? 3 : 1) : 0;
      default:
        return 3;
    }
  };
  std::vector<int> outcomes;
  for (size_t extra = 0; extra <= (size_t{512} << 20) && (outcomes.empty() || outcomes.back() != 2);
       extra += size_t{8} << 20)
    outcomes.push_back(read_capped(extra));
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes.back(), 2) << "the file loads under the highest cap";
  EXPECT_TRUE(std::is_sorted(outcomes.begin(), outcomes.end())) << ::testing::PrintToString(outcomes);
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), 1), outcomes.end()) << ::testing::PrintToString(outcomes);
  CloseLogFile();
#endif
}

TEST(BmpReader, RunLengthCodesStayInsideTheImage) {
  const std::string table(1024, '\0');
  const struct {
    const char* name;
    std::string data;
    std::vector<uint8_t> expected;  // 4x2, top row first
  } cases[] = {
      // An end of line in the middle of a row leaves the rest of the row 0.
      {"end_of_line", std::string("\x02\x05\x00\x00\x04\x07\x00\x01", 8), {7, 7, 7, 7, 5, 5, 0, 0}},
      // A run longer than the row stops at the row's end.
      {"long_run", std::string("\xFF\x09\x00\x01", 4), {0, 0, 0, 0, 9, 9, 9, 9}},
      // A delta moves right and onward by rows: from just after the 3 on the bottom row, one
      // column right and one row up.
      {"delta_right_and_up", std::string("\x01\x03\x00\x02\x01\x01\x01\x04\x00\x01", 10), {0, 0, 4, 0, 3, 0, 0, 0}},
      // A delta below the last row ends the decode.
      {"delta_out", std::string("\x01\x03\x00\x02\x10\x10\x01\x04\x00\x01", 10), {0, 0, 0, 0, 3, 0, 0, 0}},
      // An absolute run longer than the data is dropped.
      {"absolute_short", std::string("\x00\x30\x01\x02", 4), {0, 0, 0, 0, 0, 0, 0, 0}},
      // Data that ends without an end code keeps what was written.
      {"no_end", std::string("\x03\x06", 2), {0, 0, 0, 0, 6, 6, 6, 0}},
  };
  for (const auto& c : cases) {
    OwnedImage image;
    ASSERT_EQ(LoadFromMemory(testsupport::BuildBmp(4, 2, 8, 1, table, c.data), &image.image), 0) << c.name;
    std::vector<uint8_t> got;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) got.push_back(At(image.image, x, y));
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(BmpReader, RefusesShortAndUnknownFiles) {
  const std::string good = testsupport::BuildBmp(4, 4, 24, 0, "", std::string(48, '\0'));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"rows_missing", good.substr(0, good.size() - 20)},
      {"header_cut", good.substr(0, 40)},
      {"bit_count_7", testsupport::BuildBmp(4, 4, 7, 0, "", std::string(64, '\0'))},
      {"huge", testsupport::BuildBmp(0x40000000, 4, 24, 0, "", std::string(64, '\0'))},
      {"negative_width", testsupport::BuildBmp(-4, 4, 24, 0, "", std::string(64, '\0'))},
  };
  for (const auto& c : cases) {
    OwnedImage image;
    EXPECT_EQ(ReadWith(ReadBmpImage, c.bytes, &image.image), -1) << c.name;
  }
}

// ---- TGA ----

class TgaOrientation : public ::testing::TestWithParam<bool> {};

// The same stored pixels under the four descriptor orders, plain and run-length encoded.
TEST_P(TgaOrientation, FourOrdersOfTheSameData) {
  const bool rle = GetParam();
  // 3x2, 24-bit, pixel n stored as the bytes n, n, n.
  std::string stored;
  for (int n = 1; n <= 6; ++n) stored += std::string(3, static_cast<char>(n));
  std::string data = stored;
  if (rle) {
    // One raw packet of four pixels, then a run of two copies of pixel 5... written as raw
    // again to keep the values distinct: raw packets may cross the row boundary.
    data = std::string(1, '\x03') + stored.substr(0, 12) + std::string(1, '\x01') + stored.substr(12);
  }
  const struct {
    int descriptor;
    std::vector<int> order;  // stored pixel number at each output position, top row first
  } cases[] = {{0x20, {1, 2, 3, 4, 5, 6}},
               {0x00, {4, 5, 6, 1, 2, 3}},
               {0x30, {3, 2, 1, 6, 5, 4}},
               {0x10, {6, 5, 4, 3, 2, 1}}};
  for (const auto& c : cases) {
    testsupport::TgaLayout layout;
    layout.image_type = rle ? 10 : 2;
    layout.width = 3;
    layout.height = 2;
    layout.descriptor = c.descriptor;
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadTgaImage, testsupport::BuildTga(layout, "", data), &image.image), 0);
    EXPECT_EQ(image.image.pitch, 9);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At(image.image, i % 3, i / 3), c.order[i]) << c.descriptor << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndRle, TgaOrientation, ::testing::Bool());

TEST(TgaReader, ColourMapsStayInsideTheirTable) {
  testsupport::TgaLayout layout;
  layout.image_type = 1;
  layout.map_bits = 16;
  layout.pixel_bits = 8;
  layout.width = 2;
  layout.map_first = 250;
  layout.map_length = 2;
  OwnedImage image;
  ASSERT_EQ(ReadWith(ReadTgaImage, testsupport::BuildTga(layout, Le16(0x1234) + Le16(0x7C00), "\xFB\x05"), &image.image), 0);
  EXPECT_EQ(image.image.color_format.bytes_per_pixel, 2);
  EXPECT_EQ(At(image.image, 0, 0, 1), 0x7C);  // entry 251
  EXPECT_EQ(At(image.image, 1, 0, 1), 0x00);  // entry 5: outside the map, cleared
  // A map that would run past entry 255 is refused.
  layout.map_first = 255;
  OwnedImage overflow;
  EXPECT_EQ(ReadWith(ReadTgaImage, testsupport::BuildTga(layout, Le16(1) + Le16(2), "\x00\x00"), &overflow.image), -1);
}

TEST(TgaReader, RunLengthDataEndsSafely) {
  testsupport::TgaLayout layout;
  layout.image_type = 10;
  layout.width = 4;
  layout.height = 4;
  layout.descriptor = 0x20;
  // A run of 128 pixels in a 16-pixel image, and a raw packet cut short by the data's end.
  for (const std::string& data : {std::string("\xFF\x01\x02\x03", 4), std::string("\x0F\x01\x02\x03\x04", 5)}) {
    for (bool footer : {false, true}) {
      layout.footer = footer;
      OwnedImage image;
      ASSERT_EQ(ReadWith(ReadTgaImage, testsupport::BuildTga(layout, "", data), &image.image), 0);
      EXPECT_EQ(At(image.image, 0, 0, 2), 3);
    }
  }
}

// Each image type with what stands before and after its pixels: an image ID and a colour map
// that a true-colour file skips, run-length data that ends at a usable footer (the footer's
// bytes are no pixels), and a footer that names an extension area, which is no usable footer:
// the run-length data then runs to the file's end.
TEST(TgaReader, EachTypeReadsItsPixelsBetweenHeaderAndFooter) {
  // 3 x 2 pixels, top row first (descriptor 0x20).
  auto file = [](int type, int map_bits, int pixel_bits, const std::string& id, const std::string& map,
                 const std::string& data, const std::string& footer) {
    testsupport::TgaLayout layout;
    layout.image_type = type;
    layout.map_length = static_cast<int>(map.size()) / (map_bits > 0 ? (map_bits + 7) / 8 : 1);
    layout.map_bits = map_bits;
    layout.pixel_bits = pixel_bits;
    layout.width = 3;
    layout.height = 2;
    layout.descriptor = 0x20;
    std::string bytes = testsupport::BuildTga(layout, map, data);
    bytes[0] = static_cast<char>(id.size());
    return bytes.insert(18, id) + footer;
  };
  const std::string usable = Le32(0) + Le32(0) + std::string("TRUEVISION-XFILE.\0", 18);
  const std::string extension = Le32(7) + Le32(0) + std::string("TRUEVISION-XFILE.\0", 18);
  std::string bgra;  // six 32-bit pixels, B G R A = n, n + 1, n + 2, n + 3
  for (int n = 0; n < 6; ++n)
    for (int i = 0; i < 4; ++i) bgra += static_cast<char>(16 * n + i);
  const struct {
    const char* name;
    std::string bytes;
    int bytes_per_pixel;
    uint32_t red_mask, unused_mask;
    std::string pixels;  // the image's rows, each width x bytes per pixel
  } cases[] = {
      {"true_colour_after_id_and_map", file(2, 24, 32, "ident", std::string(6, '\x77'), bgra, ""), 4, 0xFF0000, 0, bgra},
      // Entries of 15 bits take two bytes each: three of them are six bytes, not 45 / 8.
      {"true_colour_after_a_15_bit_map", file(2, 15, 32, "", std::string(6, '\x77'), bgra, ""), 4, 0xFF0000, 0, bgra},
      // Entries 0 and 1 of 16 bits; a run of three of entry 1, then raw 0, 1, 0.
      {"rle_mapped_16", file(9, 16, 8, "", Le16(0x7C00) + Le16(0x03E0), std::string("\x82\x01\x02\x00\x01\x00", 6), usable),
       2, 0x7C00, 0x8000, Le16(0x03E0) + Le16(0x03E0) + Le16(0x03E0) + Le16(0x7C00) + Le16(0x03E0) + Le16(0x7C00)},
      // A raw packet of six 24-bit pixels with the data for two: the footer is not read as pixels.
      {"rle_to_the_footer", file(10, 0, 24, "", "", std::string("\x05\x01\x02\x03\x04\x05\x06", 7), usable), 3,
       0xFF0000, 0, std::string("\x01\x02\x03\x04\x05\x06", 6) + std::string(12, '\0')},
      // The same with an extension area named: its "footer" bytes are data.
      {"rle_to_the_end", file(10, 0, 24, "", "", std::string("\x05\x01\x02\x03\x04\x05\x06", 7), extension), 3,
       0xFF0000, 0, std::string("\x01\x02\x03\x04\x05\x06", 6) + extension.substr(0, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadTgaImage, c.bytes, &image.image), 0);
    EXPECT_EQ(image.image.color_format.bytes_per_pixel, c.bytes_per_pixel);
    EXPECT_EQ(image.image.color_format.red_mask, c.red_mask);
    EXPECT_EQ(image.image.color_format.unused_mask, c.unused_mask);
    EXPECT_EQ(image.image.pitch, 3 * c.bytes_per_pixel);
    EXPECT_EQ(std::string(static_cast<const char*>(image.image.pixels), c.pixels.size()), c.pixels);
  }
}

// Run-length data gives at most 128 pixels a packet, so a file's data bounds the image it can
// hold: data that could not cover the image even in packets of 128 is refused (a few bytes must
// not claim hundreds of megabytes), while data that could loads, with whatever it leaves
// uncovered at 0. Sizes are odd, and the last packet is a partial one.
TEST(TgaReader, RunLengthDataTooShortForItsImageIsRefused) {
  // 13 x 11 = 143 pixels: a run of 128 and a run of 15 cover them exactly.
  const struct {
    const char* name;
    int type, width, height, map_bits, pixel_bits, descriptor;
    std::string map, data;
    int expected;
  } cases[] = {
      {"true_colour_two_runs", 10, 13, 11, 0, 24, 0x20, "", std::string("\xFF\x01\x02\x03\x8E\x04\x05\x06", 8), 0},
      {"true_colour_one_byte_short", 10, 13, 11, 0, 24, 0x20, "", std::string("\xFF\x01\x02\x03\x8E\x04\x05", 7), -1},
      // A bottom-up mapped file of 32-bit entries: the index runs 1 then 0.
      {"mapped_two_runs", 9, 13, 11, 32, 8, 0x00, Le32(0x11223344) + Le32(0x55667788), std::string("\xFF\x01\x8E\x00", 4), 0},
      {"mapped_one_byte_short", 9, 13, 11, 32, 8, 0x00, Le32(0x11223344) + Le32(0x55667788), std::string("\xFF\x01\x8E", 3), -1},
      // A header claiming 8,191 x 8,193 pixels of 32 bits (256 MiB) over four bytes of data.
      {"huge_image_tiny_data", 10, 8191, 8193, 0, 32, 0x20, "", std::string("\xFF\x01\x02\x03\x04", 5), -1},
      {"huge_plain_image_no_data", 2, 8191, 8193, 0, 32, 0x20, "", std::string("\x01\x02\x03\x04", 4), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TgaLayout layout;
    layout.image_type = c.type;
    layout.width = c.width;
    layout.height = c.height;
    layout.map_bits = c.map_bits;
    layout.map_length = c.map_bits > 0 ? static_cast<int>(c.map.size()) / (c.map_bits / 8) : 0;
    layout.pixel_bits = c.pixel_bits;
    layout.descriptor = c.descriptor;
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadTgaImage, testsupport::BuildTga(layout, c.map, c.data), &image.image), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(image.image.pixels, nullptr);
      continue;
    }
    const int bytes_per_pixel = image.image.color_format.bytes_per_pixel;
    const std::string first = c.type == 9 ? Le32(0x55667788) : std::string("\x01\x02\x03", 3);
    const std::string second = c.type == 9 ? Le32(0x11223344) : std::string("\x04\x05\x06", 3);
    // Stored pixel n (0 to 142) is `first` below 128, else `second`; bottom-up files put stored
    // row 0 at the bottom.
    for (int n = 0; n < 143; ++n) {
      const int x = n % 13;
      const int y = c.descriptor & 0x20 ? n / 13 : 10 - n / 13;
      const std::string got(reinterpret_cast<const char*>(static_cast<const uint8_t*>(image.image.pixels) +
                                                          y * image.image.pitch + x * bytes_per_pixel),
                            static_cast<size_t>(bytes_per_pixel));
      ASSERT_EQ(got, n < 128 ? first : second) << n;
    }
  }
}

TEST(TgaReader, RefusesWhatItCannotRead) {
  testsupport::TgaLayout layout;
  const std::string pixel(3, '\x10');
  const struct {
    const char* name;
    int type, width, pixel_bits;
    std::string tail;
  } cases[] = {{"grey_type", 3, 1, 8, "\x10"}, {"type_0", 0, 1, 24, pixel}, {"width_32769", 2, 32769, 24, pixel},
               {"depth_8", 2, 1, 8, "\x10"}, {"short_data", 2, 2, 24, pixel}};
  for (const auto& c : cases) {
    layout.image_type = c.type;
    layout.width = c.width;
    layout.pixel_bits = c.pixel_bits;
    OwnedImage image;
    EXPECT_EQ(ReadWith(ReadTgaImage, testsupport::BuildTga(layout, "", c.tail), &image.image), -1) << c.name;
  }
  // A non-zero origin is refused.
  std::string origin = testsupport::BuildTga(testsupport::TgaLayout{}, "", pixel);
  origin[8] = 1;
  OwnedImage image;
  EXPECT_EQ(ReadWith(ReadTgaImage, origin, &image.image), -1);
}

// The header alone decides: types 1, 2, 9 and 10 only, both origins 0, and at most 32,768
// pixels each way. Every file here carries all the pixel bytes its header asks for, so nothing
// but the header can refuse it.
TEST(TgaReader, AcceptsOnlyItsTypesZeroOriginsAndSizesUpTo32768) {
  const struct {
    const char* name;
    int type, width, height, x_origin, y_origin;
    int expected;
  } cases[] = {
      {"true_colour", 2, 3, 5, 0, 0, 0},         {"x_origin_1", 2, 3, 5, 1, 0, -1},
      {"y_origin_1", 2, 3, 5, 0, 1, -1},         {"y_origin_256", 2, 3, 5, 0, 256, -1},
      {"width_32768", 2, 32768, 1, 0, 0, 0},     {"width_32769", 2, 32769, 1, 0, 0, -1},
      {"height_32768", 2, 1, 32768, 0, 0, 0},    {"height_32769", 2, 1, 32769, 0, 0, -1},
      {"grey_type_3", 3, 3, 5, 0, 0, -1},        {"grey_run_length_type_11", 11, 3, 5, 0, 0, -1},
      {"no_image_type_0", 0, 3, 5, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TgaLayout layout;
    layout.image_type = c.type;
    layout.width = c.width;
    layout.height = c.height;
    layout.descriptor = 0x20;
    std::string bytes = testsupport::BuildTga(layout, "", std::string(static_cast<size_t>(c.width) * c.height * 3, '\x10'));
    bytes.replace(8, 4, Le16(static_cast<uint32_t>(c.x_origin)) + Le16(static_cast<uint32_t>(c.y_origin)));
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadTgaImage, bytes, &image.image), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(image.image.pixels, nullptr);
      continue;
    }
    EXPECT_EQ(image.image.width, c.width);
    EXPECT_EQ(image.image.height, c.height);
    EXPECT_EQ(image.image.pitch, c.width * 3);
  }
}

// ---- DDS and block decoding ----

TEST(DdsReader, HandMadeDxtBlocks) {
  const struct {
    const char* name;
    const char* four_cc;
    std::string block;
    std::vector<uint8_t> first_four;  // RGBA of pixels 0 to 3
  } cases[] = {
      // Colour 0 above colour 1: four colours, the two between at thirds.
      {"dxt1_four", "DXT1", Le16(0xF800) + Le16(0x001F) + std::string(4, '\xE4'),
       {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}},
      // Equal colours: three-colour mode, index 3 transparent.
      {"dxt1_three", "DXT1", Le16(0x07E0) + Le16(0x07E0) + std::string(4, '\xE4'),
       {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 0}},
      // DXT3: explicit 4-bit alphas 0, 15, 5, 10.
      {"dxt3", "DXT3", std::string("\xF0\xA5", 2) + std::string(6, '\0') + Le16(0xFFFF) + Le16(0) + std::string(4, '\0'),
       {255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 85, 255, 255, 255, 170}},
      // DXT5: alpha 255 to 0 in eight steps, every index 2: (6 x 255) / 7.
      {"dxt5", "DXT5", std::string("\xFF\x00\x92\x24\x49\x92\x24\x49", 8) + Le16(0xFFFF) + Le16(0) + std::string(4, '\0'),
       {255, 255, 255, 218, 255, 255, 255, 218, 255, 255, 255, 218, 255, 255, 255, 218}},
      // DXT4 holds premultiplied colour: red and blue 16 (131), green 32 (129) at alpha 218
      // come back as 153 and 150.
      {"dxt4", "DXT4", std::string("\xFF\x00\x92\x24\x49\x92\x24\x49", 8) + Le16(0x8410) + Le16(0x8410) + std::string(4, '\0'),
       {153, 150, 153, 218, 153, 150, 153, 218, 153, 150, 153, 218, 153, 150, 153, 218}},
  };
  for (const auto& c : cases) {
    testsupport::DdsLayout layout;
    layout.four_cc = c.four_cc;
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, c.block), &image.image), 0) << c.name;
    ASSERT_EQ(DecodeCompressedBaseImage(&image.image, 1), 0) << c.name;
    const std::vector<uint8_t> rgba = ToRgba(&image.image);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 16), c.first_four) << c.name;
  }
}

// The alpha of one pixel of an alpha block, from the formats' rules: DXT3 holds sixteen 4-bit
// values widened as a x 255 / 15; DXT5 two ends and sixteen 3-bit indices into eight values,
// the six between at sevenths when alpha 0 is above alpha 1, else four between at fifths and
// then 0 and 255.
int ModelDxt5Alpha(int a0, int a1, int index) {
  if (index < 2) return index == 0 ? a0 : a1;
  if (a0 > a1) return ((8 - index) * a0 + (index - 1) * a1) / 7;
  if (index == 6) return 0;
  if (index == 7) return 255;
  return ((6 - index) * a0 + (index - 1) * a1) / 5;
}

TEST(DdsReader, AlphaBlocksGiveEveryValueOfTheirModes) {
  // Colour 0 (blue) below colour 1 (red) as 16-bit numbers: DXT3 and DXT5 stay in four-colour
  // mode, where DXT1 would make index 3 transparent. Pixel i takes colour index i mod 4.
  const std::string colour = Le16(0x001F) + Le16(0xF800) + std::string(4, '\xE4');
  const uint8_t colours[4][3] = {{0, 0, 255}, {255, 0, 0}, {85, 0, 170}, {170, 0, 85}};  // red, green, blue
  // DXT5 alpha indices: pixel i takes (3 i + 5) mod 8, so that all eight occur twice.
  uint64_t index_bits = 0;
  for (int i = 0; i < 16; ++i) index_bits |= uint64_t((3 * i + 5) % 8) << (3 * i);
  std::string indices;
  for (int i = 0; i < 6; ++i) indices += static_cast<char>(index_bits >> (8 * i) & 0xFF);
  // DXT3 alphas: pixel i holds (7 i + 3) mod 16, every 4-bit value once.
  std::string dxt3_alpha(8, '\0');
  for (int i = 0; i < 16; ++i) dxt3_alpha[i / 2] = static_cast<char>(dxt3_alpha[i / 2] | ((7 * i + 3) % 16) << (4 * (i % 2)));
  const struct {
    const char* name;
    const char* four_cc;
    int a0, a1;  // DXT5's ends
  } cases[] = {{"dxt3", "DXT3", 0, 0},
               {"dxt5_eight_values", "DXT5", 200, 13},
               {"dxt5_six_values", "DXT5", 13, 200},
               {"dxt5_equal_ends", "DXT5", 77, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string alpha = std::string(c.four_cc) == "DXT3"
                                  ? dxt3_alpha
                                  : std::string(1, static_cast<char>(c.a0)) + static_cast<char>(c.a1) + indices;
    testsupport::DdsLayout layout;
    layout.four_cc = c.four_cc;
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, alpha + colour), &image.image), 0);
    ASSERT_EQ(DecodeCompressedBaseImage(&image.image, 1), 0);
    const std::vector<uint8_t> rgba = ToRgba(&image.image);
    ASSERT_EQ(rgba.size(), 64u);
    for (int i = 0; i < 16; ++i) {
      const int a = std::string(c.four_cc) == "DXT3" ? (7 * i + 3) % 16 * 255 / 15 : ModelDxt5Alpha(c.a0, c.a1, (3 * i + 5) % 8);
      const uint8_t* rgb = colours[i % 4];
      EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4),
                (std::vector<uint8_t>{rgb[0], rgb[1], rgb[2], static_cast<uint8_t>(a)}))
          << "pixel " << i;
    }
  }
}

// DXT2 and DXT4 hold premultiplied colour: each colour channel comes back as c x 255 / alpha, at
// most 255; at alpha 0 DXT2 gives black and DXT4 the colour as decoded. Every pixel of the block
// has the colour 0x8410 (131, 129, 131 widened).
TEST(DdsReader, PremultipliedBlocksComeBackStraight) {
  const std::string colour = Le16(0x8410) + Le16(0x8410) + std::string(4, '\0');
  // DXT2: pixels 0 to 3 hold the 4-bit alphas 0, 8, 15 and 1.
  const std::string dxt2_alpha = std::string("\x80\x1F", 2) + std::string(6, '\0');
  // DXT4: ends 255 and 0; pixels 0 to 3 take the indices 1 (alpha 0), 2 (218), 7 (36) and 0 (255).
  const std::string dxt4_alpha = std::string("\xFF\x00", 2) + std::string("\xD1\x01\x00", 3) + std::string(3, '\0');
  auto straight = [](int c, int a) { return std::min(255, c * 255 / a); };
  const struct {
    const char* name;
    const char* four_cc;
    std::string alpha;
    std::vector<std::vector<int>> first_four;  // RGBA of pixels 0 to 3
  } cases[] = {
      {"dxt2", "DXT2", dxt2_alpha,
       {{0, 0, 0, 0},
        {straight(131, 136), straight(129, 136), straight(131, 136), 136},
        {131, 129, 131, 255},
        {255, 255, 255, 17}}},
      {"dxt4", "DXT4", dxt4_alpha,
       {{131, 129, 131, 0}, {153, 150, 153, 218}, {255, 255, 255, 36}, {131, 129, 131, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::DdsLayout layout;
    layout.four_cc = c.four_cc;
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, c.alpha + colour), &image.image), 0);
    ASSERT_EQ(DecodeCompressedBaseImage(&image.image, 1), 0);
    const std::vector<uint8_t> rgba = ToRgba(&image.image);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(std::vector<int>(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4), c.first_four[static_cast<size_t>(i)])
          << "pixel " << i;
  }
}

TEST(DdsReader, OddSizesDecodeIntoWholeBlocks) {
  testsupport::DdsLayout layout;
  layout.four_cc = "DXT5";
  layout.width = 5;
  layout.height = 5;
  OwnedImage image;
  ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, std::string(4 * 16, '\0')), &image.image), 0);
  ASSERT_EQ(DecodeCompressedBaseImage(&image.image, 1), 0);
  EXPECT_EQ(image.image.pitch, 32);
  EXPECT_EQ(image.image.width, 5);
  EXPECT_EQ(image.image.height, 5);
}

// Decoded, blocks take four bytes a pixel (eight times DXT1's half byte): a picture whose decoded
// pixels would pass the limit of every picture a reader makes (256 MB, 8,192 x 8,192 at four
// bytes) is refused and left as it was, compressed, as that picture stored plain is refused.
TEST(DdsReader, DecodingStaysWithinThePictureLimit) {
  const struct {
    const char* name;
    int width, height, cube;
  } cases[] = {
      {"8196x8192", 8196, 8192, 0},
      {"8192x8193", 8192, 8193, 0},
      {"cube_3347x3347", 3347, 3347, 6},  // six faces of 44.8 MB each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t faces = c.cube != 0 ? 6 : 1;
    const size_t blocks = static_cast<size_t>((c.width + 3) / 4) * ((c.height + 3) / 4) * faces;
    std::vector<uint8_t> data(blocks * 8, 0);
    BASEIMAGE image{};
    InitColorFormatARGB8(&image.color_format);
    image.color_format.format_code = kColorFormatDxt1;
    image.width = c.width;
    image.height = c.height;
    image.cube_map = c.cube;
    image.pixels = data.data();
    EXPECT_EQ(DecodeCompressedBaseImage(&image, 0), -1);
    EXPECT_EQ(image.pixels, data.data());
    EXPECT_EQ(image.color_format.format_code, kColorFormatDxt1);
    if (image.pixels != data.data()) ReleaseBaseImage(&image);
  }
}

TEST(DdsReader, CubeFacesWithMipsStartAfterEachWholeChain) {
  // Each face's source: its top-level blocks, then the blocks of each further level. The top
  // blocks of face f have colour 0 = f + 1 as their blue level; mip blocks are all ones. Decoded,
  // face f starts f x height rows in, as in any plain image, whole blocks or not.
  const struct {
    uint32_t width, height, mip_count;
  } cases[] = {{8, 8, 2}, {6, 6, 0}, {6, 5, 0}, {5, 3, 0}, {6, 6, 2}, {9, 9, 3}, {9, 5, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.mip_count << " levels");
    testsupport::DdsLayout layout;
    layout.four_cc = "DXT1";
    layout.width = c.width;
    layout.height = c.height;
    layout.mip_count = c.mip_count;
    layout.cube = true;
    const uint32_t top_blocks = ((c.width + 3) / 4) * ((c.height + 3) / 4);
    std::string data;
    for (int face = 0; face < 6; ++face) {
      for (uint32_t b = 0; b < top_blocks; ++b) data += Le16(static_cast<uint32_t>(face + 1)) + Le16(0) + std::string(4, '\0');
      // The levels halve from the size rounded up to whole blocks (a 9 x 9 chain: 12, 6, 3).
      for (uint32_t level = 1; level < c.mip_count; ++level) {
        const uint32_t w = std::max(1u, ((c.width + 3) & ~3u) >> level), h = std::max(1u, ((c.height + 3) & ~3u) >> level);
        data += std::string(((w + 3) / 4) * ((h + 3) / 4) * 8, '\xFF');
      }
    }
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, data), &image.image), 0);
    EXPECT_EQ(image.image.cube_map, 6);
    ASSERT_EQ(DecodeCompressedBaseImage(&image.image, 1), 0);
    // Only the top levels are decoded; the image no longer claims a mip chain.
    EXPECT_EQ(image.image.mip_count, 0);
    const auto* pixels = static_cast<const uint8_t*>(image.image.pixels);
    for (int face = 0; face < 6; ++face) {
      SCOPED_TRACE(face);
      const uint8_t blue = static_cast<uint8_t>((face + 1) * 255 / 31);
      for (uint32_t y : {0u, c.height - 1}) {
        const uint8_t* row = pixels + (static_cast<size_t>(face) * c.height + y) * image.image.pitch;
        EXPECT_EQ(row[0], blue) << "row " << y;
        EXPECT_EQ(row[(c.width - 1) * 4], blue) << "row " << y;
      }
    }
  }
}

TEST(DdsReader, FormatsAndRefusals) {
  testsupport::DdsLayout bc7;
  bc7.four_cc = "DX10";
  std::string extension = Le32(98) + std::string(16, '\0');
  OwnedImage loaded;
  ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(bc7, extension + std::string(16, '\0')), &loaded.image), 0);
  EXPECT_EQ(loaded.image.color_format.format_code, kColorFormatBc7);
  EXPECT_EQ(DecodeCompressedBaseImage(&loaded.image, 0), -1);

  // Without all six face bits a cube map is one image.
  testsupport::DdsLayout half_cube;
  std::string half = testsupport::BuildDds(half_cube, std::string(8, '\0'));
  half[4 + 108] = 0x00;
  half[4 + 109] = 0x3E;  // 0x3E00: the cube bit and four faces
  OwnedImage one;
  ASSERT_EQ(ReadWith(ReadDdsImage, half, &one.image), 0);
  EXPECT_EQ(one.image.cube_map, 0);

  // Code 21 with only the four-character flag is A8R8G8B8; with another flag it is not taken
  // from the table.
  testsupport::DdsLayout code;
  code.four_cc = "\x15\0\0\0";
  std::string argb = testsupport::BuildDds(code, std::string(64, '\0'));
  OwnedImage table;
  ASSERT_EQ(ReadWith(ReadDdsImage, argb, &table.image), 0);
  EXPECT_EQ(table.image.color_format.alpha_mask, 0xFF000000u);
  argb[4 + 76] = 0x05;
  OwnedImage not_table;
  EXPECT_EQ(ReadWith(ReadDdsImage, argb, &not_table.image), -1);
  // Every row of the reader's table of device format numbers, by name: a masks row gives the
  // colour bits and the four masks, a channels row the channel count, bits and float flag. Codes
  // the table does not hold (the device's A8, L8, A8L8 and V8U8 among them) go on to the
  // compressed formats and, with no RGB flag, are refused.
  const struct {
    const char* name;
    uint32_t code;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channel_bits, is_float;
  } rows[] = {
      {"R8G8B8", 20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {"A8R8G8B8", 21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
      {"X8R8G8B8", 22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {"R5G6B5", 23, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {"X1R5G5B5", 24, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
      {"A1R5G5B5", 25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
      {"A4R4G4B4", 26, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {"R3G3B2", 27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {"A8R3G3B2", 29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
      {"X4R4G4B4", 30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
      {"A2B10G10R10", 31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
      {"A8B8G8R8", 32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
      {"X8B8G8R8", 33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
      {"G16R16", 34, 0, 0, 0, 0, 0, 2, 16, 0},
      {"A2R10G10B10", 35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
      {"A16B16G16R16", 36, 0, 0, 0, 0, 0, 4, 16, 0},
      {"L16", 81, 0, 0, 0, 0, 0, 1, 16, 0},
      {"R16F", 111, 0, 0, 0, 0, 0, 1, 16, 1},
      {"G16R16F", 112, 0, 0, 0, 0, 0, 2, 16, 1},
      {"A16B16G16R16F", 113, 0, 0, 0, 0, 0, 4, 16, 1},
      {"R32F", 114, 0, 0, 0, 0, 0, 1, 32, 1},
      {"G32R32F", 115, 0, 0, 0, 0, 0, 2, 32, 1},
      {"A32B32G32R32F", 116, 0, 0, 0, 0, 0, 4, 32, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::DdsLayout layout;
    const std::string four_cc = Le32(r.code);
    layout.four_cc = four_cc.c_str();
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, std::string(256, '\0')), &image.image), 0);
    const ColorFormat& f = image.image.color_format;
    EXPECT_EQ(f.format_code, kColorFormatPlain);
    EXPECT_EQ(f.channel_count, r.channels);
    EXPECT_EQ(f.bits_per_channel, r.channel_bits);
    EXPECT_EQ(f.float_flag, r.is_float);
    if (r.channels != 0) {
      EXPECT_EQ(f.bytes_per_pixel, r.channels * r.channel_bits / 8);
    } else {
      EXPECT_EQ(f.color_bits, r.bits);
      EXPECT_EQ(f.bytes_per_pixel, r.bits / 8);
      EXPECT_EQ((std::vector<uint32_t>{f.red_mask, f.green_mask, f.blue_mask, f.alpha_mask}),
                (std::vector<uint32_t>{r.red, r.green, r.blue, r.alpha}));
    }
  }
  for (const uint32_t code : {28u, 50u, 51u, 60u, 37u, 117u}) {
    SCOPED_TRACE(code);
    testsupport::DdsLayout layout;
    const std::string four_cc = Le32(code);
    layout.four_cc = four_cc.c_str();
    OwnedImage image;
    EXPECT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, std::string(256, '\0')), &image.image), -1);
  }

  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"header_123", testsupport::BuildDds(testsupport::DdsLayout{123}, std::string(8, '\0'))},
      {"data_short", testsupport::BuildDds(testsupport::DdsLayout{}, std::string(7, '\0'))},
      {"magic", "DDX " + std::string(200, '\0')},
  };
  for (const auto& c : refused) {
    OwnedImage image;
    EXPECT_EQ(ReadWith(ReadDdsImage, c.bytes, &image.image), -1) << c.name;
  }
}

// A header's level count past the full chain of the picture's size (to 1 x 1; for blocks, of the
// size rounded up to whole blocks) counts the full chain: the levels there are are read, nothing
// is looked for past them, the bytes after them are left alone. A smaller count is kept. The
// data is each level's bytes numbered by its level.
TEST(DdsReader, ALevelCountPastTheFullChainCountsTheFullChain) {
  struct Case {
    const char* name;
    const char* four_cc;  // null: 32-bit ARGB
    uint32_t width, height, claimed;
    int levels_in_file, expected_levels;
  };
  const Case cases[] = {
      {"64 x 64 ARGB claiming 32, seven there", nullptr, 64, 64, 32, 7, 7},
      {"64 x 64 ARGB claiming 32, all 32 there", nullptr, 64, 64, 32, 32, 7},
      {"64 x 1 ARGB claiming 1,000", nullptr, 64, 1, 1000, 7, 7},
      {"63 x 47 ARGB claiming 4,294,967,295", nullptr, 63, 47, 0xFFFFFFFFu, 6, 6},
      {"64 x 64 ARGB claiming 3 of seven", nullptr, 64, 64, 3, 7, 3},
      {"64 x 64 DXT1 claiming 32, seven there", "DXT1", 64, 64, 32, 7, 7},
      {"63 x 47 DXT5 claiming 1,000: 64 x 48 down to 1 x 1", "DXT5", 63, 47, 1000, 7, 7},
      {"4 x 4 DXT5 claiming 32, all 32 there", "DXT5", 4, 4, 32, 32, 3},
      {"64 x 64 DXT3 claiming 2 of seven", "DXT3", 64, 64, 2, 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool blocks = c.four_cc != nullptr;
    const size_t block = blocks && std::string(c.four_cc) == "DXT1" ? 8 : 16;
    uint32_t w = blocks ? (c.width + 3) & ~3u : c.width, h = blocks ? (c.height + 3) & ~3u : c.height;
    std::string data, expected;
    for (int k = 0; k < c.levels_in_file; ++k) {
      const size_t bytes = blocks ? (w + 3) / 4 * ((h + 3) / 4) * block : size_t{w} * h * 4;
      const std::string level(bytes, static_cast<char>(k + 1));
      data += level;
      if (k < c.expected_levels) expected += level;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    testsupport::DdsLayout layout;
    layout.four_cc = c.four_cc;
    layout.width = c.width;
    layout.height = c.height;
    layout.mip_count = c.claimed;
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, data), &image.image), 0);
    EXPECT_EQ(image.image.mip_count, c.expected_levels);
    EXPECT_EQ(std::string(static_cast<const char*>(image.image.pixels), expected.size()), expected);
  }
}

// A picture of blocks decodes to 32-bit ARGB, and its format says so: 8 bits of alpha among the
// channels (so that it is drawn as a picture with alpha), the bits a pixel takes in the blocks,
// no bytes per pixel.
TEST(DdsReader, APictureOfBlocksHasTheChannelsOfArgbWithAlpha) {
  const struct {
    const char* four_cc;
    int code, color_bits;
  } cases[] = {{"DXT1", kColorFormatDxt1, 4}, {"DXT3", kColorFormatDxt3, 8}, {"DXT5", kColorFormatDxt5, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.four_cc);
    testsupport::DdsLayout layout;
    layout.four_cc = c.four_cc;
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, std::string(16, '\0')), &image.image), 0);
    const ColorFormat& f = image.image.color_format;
    EXPECT_EQ(f.format_code, c.code);
    EXPECT_EQ(f.color_bits, c.color_bits);
    EXPECT_EQ(f.bytes_per_pixel, 0);
    EXPECT_EQ(f.alpha_width, 8);
    EXPECT_EQ(f.alpha_shift, 24);
    EXPECT_EQ(f.alpha_mask, 0xFF000000u);
    EXPECT_EQ(f.red_width, 8);
    EXPECT_EQ(f.red_mask, 0xFF0000u);
  }
}

TEST(DdsReader, PlainMipLevelsKeepWhatCouldBeRead) {
  testsupport::DdsLayout layout;
  layout.four_cc = nullptr;
  layout.width = 4;
  layout.height = 4;
  layout.mip_count = 3;
  // Level 0: 64 bytes, level 1: 16 bytes, level 2 missing.
  OwnedImage image;
  ASSERT_EQ(ReadWith(ReadDdsImage, testsupport::BuildDds(layout, std::string(80, '\x01')), &image.image), 0);
  EXPECT_EQ(image.image.mip_count, 2);
}

// The header's pitch. One level is read at the pitch the header gives (a pitch narrower than a
// row, or one whose rows are not all in the file, refuses the file). With levels every level is
// read packed, and the image's pitch is the packed one whatever the header states, so that no
// reader of the first level walks past the buffer or reads a level's bytes as another's rows.
// The data is each level's bytes numbered by its level.
TEST(DdsReader, TheHeadersPitchCountsForOneLevelOnlyAndNeverLeadsPastTheData) {
  struct Case {
    const char* name;
    uint32_t width, height, bits, levels;
    int64_t pitch;        // the header's; -1: no pitch flag
    int expected_pitch;   // 0: refused
  };
  const Case cases[] = {
      {"levels, pitch 65,536", 64, 64, 32, 7, 65536, 256},
      {"levels, pitch 0x7FFFFFF0", 64, 64, 32, 7, 0x7FFFFFF0, 256},
      {"levels, pitch 0xFFFFFFFF", 64, 64, 32, 7, 0xFFFFFFFF, 256},
      {"levels, pitch 0", 64, 64, 32, 7, 0, 256},
      {"levels, pitch narrower than a row", 64, 64, 32, 7, 4, 256},
      {"levels, pitch the packed one", 64, 64, 32, 7, 256, 256},
      {"levels, no pitch flag", 64, 64, 32, 7, -1, 256},
      {"63 x 47 24-bit levels, pitch 65,536", 63, 47, 24, 6, 65536, 189},
      {"one level, pitch 65,536, its rows all there", 64, 64, 32, 0, 65536, 65536},
      {"one 63 x 47 24-bit level, pitch one byte wider", 63, 47, 24, 0, 190, 190},
      {"one level, pitch 0x7FFFFFF0", 64, 64, 32, 0, 0x7FFFFFF0, 0},
      {"one level, pitch 0", 64, 64, 32, 0, 0, 0},
      {"one level, pitch narrower than a row", 64, 64, 32, 0, 252, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bpp = static_cast<int>(c.bits / 8);
    std::string data;
    if (c.levels == 0) {
      // Rows at the header's pitch where it can hold them, else packed.
      const int64_t pitch = c.pitch >= int64_t{c.width} * bpp && c.pitch <= 65536 ? c.pitch : int64_t{c.width} * bpp;
      data.assign(static_cast<size_t>(pitch) * c.height, '\x07');
    } else {
      for (uint32_t k = 0; k < c.levels; ++k)
        data += std::string(size_t{std::max(1u, c.width >> k)} * std::max(1u, c.height >> k) * bpp,
                            static_cast<char>(k + 1));
    }
    testsupport::DdsLayout layout;
    layout.four_cc = nullptr;
    layout.width = c.width;
    layout.height = c.height;
    layout.bit_count = c.bits;
    if (c.bits == 24) layout.masks[3] = 0;
    layout.mip_count = c.levels;
    layout.pitch = c.pitch;
    OwnedImage image;
    const int result = ReadWith(ReadDdsImage, testsupport::BuildDds(layout, data), &image.image);
    if (c.expected_pitch == 0) {
      EXPECT_EQ(result, -1);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(image.image.pitch, c.expected_pitch);
    EXPECT_EQ(image.image.mip_count, static_cast<int>(c.levels));
    // Everything the image's layout covers is the data read, in order: the buffer holds it all.
    ASSERT_EQ(GetBaseImageBufferSize(&image.image), static_cast<int64_t>(data.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(image.image.pixels), data.size()), data);
  }
}

// ---- Raw formats ----

TEST(RawReaders, BgraKeepsTheHighBytesOfSixteenBitChannels) {
  std::string file = "BGRA" + Le32(0x10101010) + Le32(2) + Le32(1);
  for (int i = 0; i < 8; ++i) file += Le16(0x1234);
  OwnedImage image;
  ASSERT_EQ(LoadFromMemory(file, &image.image), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<const uint8_t*>(image.image.pixels)[i], 0x12);
  OwnedImage header;
  ASSERT_EQ(ReadWith(ReadBgraRawImage, file, &header.image, 1), 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  EXPECT_EQ(header.image.pitch, 8);
  EXPECT_EQ(header.image.color_format.alpha_mask, 0xFF000000u);
  std::string other = file;
  other[4] = 0x20;
  OwnedImage refused;
  EXPECT_EQ(ReadWith(ReadBgraRawImage, other, &refused.image), -1);
}

std::string Dbim(int32_t width, int32_t height, int32_t pitch, uint32_t size, const std::string& pixels) {
  // A channel format of four 32-bit floats: only the five format bytes follow the size.
  std::string file = "DBIM" + Le32(width) + Le32(height) + Le32(pitch) + Le32(0) + Le32(0) + Le32(48) +
                     Le32(size) + Le32(0) + std::string("\x00\x04\x20\x01\x10", 5);
  file += std::string(48 - file.size(), '\0');
  return file + pixels;
}

TEST(RawReaders, DbimChecksItsLayoutAgainstTheData) {
  // Two pixels of four floats, every byte of them different: the image holds them as they are.
  std::string pixels;
  for (int i = 0; i < 32; ++i) pixels += static_cast<char>(0x21 + 5 * i);
  OwnedImage image;
  ASSERT_EQ(LoadFromMemory(Dbim(2, 1, 32, 32, pixels), &image.image), 0);
  EXPECT_EQ(image.image.color_format.channel_count, 4);
  EXPECT_EQ(image.image.pitch, 32);
  ASSERT_NE(image.image.pixels, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(image.image.pixels), 32), pixels);
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {{"size_past_end", Dbim(2, 1, 32, 64, std::string(32, '\0'))},
                 {"pitch_too_small", Dbim(2, 1, 16, 32, std::string(32, '\0'))},
                 {"size_below_image", Dbim(2, 2, 32, 32, std::string(64, '\0'))},
                 {"negative_height", Dbim(2, -1, 32, 32, std::string(32, '\0'))},
                 // A cube-map field other than 0 or 6: the block decoder counts any non-zero
                 // value as six faces, which the stated size would not hold.
                 {"cube_map_3", Dbim(2, 1, 32, 32, std::string(32, '\0')).replace(20, 4, Le32(3))}};
  for (const auto& c : refused) {
    OwnedImage bad;
    EXPECT_EQ(ReadWith(ReadDbimRawImage, c.bytes, &bad.image), -1) << c.name;
  }
  // A mask layout whose red shift lies outside 32 bits is refused; the same with shift 16 loads.
  for (int shift : {16, 200}) {
    std::string file = "DBIM" + Le32(1) + Le32(1) + Le32(4) + Le32(0) + Le32(0) + Le32(80) + Le32(4) + Le32(0) +
                       std::string("\x00\x00\x00\x00\x04", 5);
    std::string layout(31, '\0');
    layout[0] = 32;                            // colour bits
    layout[3] = layout[4] = layout[5] = 8;     // widths
    layout[7] = static_cast<char>(shift);      // red shift
    layout[8] = 8;                             // green shift
    layout.replace(11, 12, Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF));
    file += layout;
    file += std::string(80 - file.size(), '\0') + std::string(4, '\x11');
    OwnedImage image;
    EXPECT_EQ(ReadWith(ReadDbimRawImage, file, &image.image), shift == 16 ? 0 : -1) << shift;
  }
}

// The size field is 64 bits wide, of which the low 32 count: a high word of 1 changes nothing.
TEST(RawReaders, DbimTakesTheLow32BitsOfItsDataSize) {
  std::string pixels;
  for (int i = 0; i < 48; ++i) pixels += static_cast<char>(0x30 + i);
  for (uint32_t high : {0u, 1u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(high);
    std::string file = Dbim(3, 1, 48, 48, pixels);
    file.replace(32, 4, Le32(high));
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDbimRawImage, file, &image.image), 0);
    ASSERT_EQ(GetBaseImageBufferSize(&image.image), 48);
    EXPECT_EQ(std::string(static_cast<const char*>(image.image.pixels), 48), pixels);
  }
}

// A DBIM file whose pixel data stands at `offset`, the bytes between the header and it all
// 0xEE, so that a reader that takes its pixels from anywhere else reads the filler.
std::string DbimAt(int32_t width, int32_t height, int32_t pitch, const std::string& format, uint32_t offset,
                   const std::string& pixels) {
  std::string file = "DBIM" + Le32(width) + Le32(height) + Le32(pitch) + Le32(0) + Le32(0) + Le32(offset) +
                     Le32(static_cast<uint32_t>(pixels.size())) + Le32(0) + format;
  file += std::string(offset - file.size(), '\xEE');
  return file + pixels;
}

TEST(RawReaders, DbimTakesItsPixelsAndPaletteFromWhereTheFileSays) {
  // Pixel bytes counting up from 1, each value once.
  auto counting = [](size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(1 + i % 250);
    return bytes;
  };
  // A mask layout of 8 colour bits (a palette) or 32 (XRGB): the 31 bytes from the colour bits on.
  auto mask_layout = [](int bits) {
    std::string layout(31, '\0');
    layout[0] = static_cast<char>(bits);
    layout[3] = layout[4] = layout[5] = 8;  // red, green, blue widths
    layout[7] = 16;                         // red shift
    layout[8] = 8;                          // green shift
    layout.replace(11, 12, Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF));
    layout.replace(27, 4, Le32(bits == 32 ? 0xFF000000u : 0u));  // unused mask
    return layout;
  };
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2), '\0'};
  const struct {
    const char* name;
    int32_t width, height, pitch;
    std::string format;
    size_t data_bytes;
    int bytes_per_pixel;  // 0: blocks, compared as they stand
  } cases[] = {
      // Four 32-bit float channels: only the five format bytes after the size field.
      {"float4_3x2", 3, 2, 52, std::string("\x00\x04\x20\x01\x10", 5), 52 * 2, 16},
      {"xrgb_3x3", 3, 3, 12, std::string("\x00\x00\x00\x00\x04", 5) + mask_layout(32), 36, 4},
      // A palette: the highest index and 256 entries follow the layout.
      {"palette_5x3", 5, 3, 8,
       std::string("\x00\x00\x00\x00\x01", 5) + mask_layout(8) + Le32(255) + palette, 24, 1},
      // Six 4x4 blocks of DXT1 for 9 x 5 pixels (a last partial block each way).
      {"dxt1_9x5", 9, 5, 0, std::string("\x01\x00\x00\x00\x00", 5), 48, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t offset = static_cast<uint32_t>(36 + c.format.size() + 13);
    const std::string pixels = counting(c.data_bytes);
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadDbimRawImage, DbimAt(c.width, c.height, c.pitch, c.format, offset, pixels), &image.image), 0);
    EXPECT_EQ(image.image.width, c.width);
    EXPECT_EQ(image.image.height, c.height);
    EXPECT_EQ(image.image.pitch, c.pitch);
    // Every byte of the data, as the file holds it at its offset.
    EXPECT_EQ(std::string(static_cast<const char*>(image.image.pixels), c.data_bytes), pixels);
    if (c.bytes_per_pixel == 1) {
      EXPECT_EQ(image.image.color_format.highest_palette_index, 255);
      for (int i : {0, 1, 128, 255}) {
        const PaletteEntry& e = image.image.color_format.palette[i];
        EXPECT_EQ((std::vector<int>{e.blue, e.green, e.red}), (std::vector<int>{i, 255 - i, i / 2})) << i;
      }
    }
    if (c.bytes_per_pixel == 0) {
      EXPECT_EQ(image.image.color_format.format_code, kColorFormatDxt1);
    } else {
      EXPECT_EQ(image.image.color_format.bytes_per_pixel, c.bytes_per_pixel);
    }
    if (c.bytes_per_pixel == 4) {
      const ColorFormat& f = image.image.color_format;
      EXPECT_EQ((std::vector<int>{f.color_bits, f.red_shift, f.green_shift, f.red_width}), (std::vector<int>{32, 16, 8, 8}));
      EXPECT_EQ(f.green_mask, 0xFF00u);
      EXPECT_EQ(f.unused_mask, 0xFF000000u);
    }
    // A header-only read gives the layout and no pixels.
    OwnedImage header;
    ASSERT_EQ(ReadWith(ReadDbimRawImage, DbimAt(c.width, c.height, c.pitch, c.format, offset, pixels), &header.image, 1), 0);
    EXPECT_EQ(header.image.pixels, nullptr);
    EXPECT_EQ(header.image.width, c.width);
    EXPECT_EQ(header.image.pitch, c.pitch);
  }
}

// ---- TIFF and JPEG from the tools ----

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    base_image_module_.Start();
  }
  std::string Path(const char* name) const { return (folder_.path() / name).string(); }
  testsupport::TempFolder folder_;
  image_test_util::BaseImageModuleScope base_image_module_;
};

TEST_F(ToolFiles, TiffStripsFromTiffcp) {
  if (!testsupport::HasTool("tiffcp")) GTEST_SKIP() << "tiffcp is missing";
  ASSERT_TRUE(Magick("rose: {out0}", Path("in.tif")));
  // "-B" writes the file big-endian: it starts with "MM" where the others start with "II".
  for (const char* options : {"-r 3", "-r 7 -c lzw", "-r 1000 -c zip", "-r 5 -B"}) {
    bool ok = false;
    testsupport::RunTool(std::string("tiffcp ") + options + " '" + Path("in.tif") + "' '" + Path("out.tif") + "'", &ok);
    ASSERT_TRUE(ok) << options;
    EXPECT_EQ(ReadFile(Path("out.tif")).substr(0, 2), std::string(options).find("-B") != std::string::npos ? "MM" : "II")
        << options;
    OwnedImage image;
    ASSERT_EQ(LoadBaseImageDefault(Wide(Path("out.tif")).c_str(), nullptr, 0, 0, 0, 0, 0, &image.image, nullptr, nullptr), 0);
    EXPECT_TRUE(SamePixels(ToRgba(&image.image), MagickRgba(Path("out.tif")), image.image.width, true)) << options;
  }
  // Three rows in strips of two: the second strip's single row lands in row 2.
  ASSERT_TRUE(Magick("-size 1x3 xc:red -fill blue -draw 'point 0,2' -define tiff:rows-per-strip=2 {out0}", Path("three.tif")));
  OwnedImage three;
  ASSERT_EQ(LoadBaseImageDefault(Wide(Path("three.tif")).c_str(), nullptr, 0, 0, 0, 0, 0, &three.image, nullptr, nullptr), 0);
  EXPECT_EQ(ToRgba(&three.image), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255}));
  // "XY" is refused before libtiff sees it.
  OwnedImage refused;
  EXPECT_EQ(ReadWith(ReadTiffImage, "XY" + ReadFile(Path("three.tif")).substr(2), &refused.image), -1);
}

TEST_F(ToolFiles, TiledTiffsMatchLibtiffsOwnRgbaConversion) {
  // 70 x 46 in tiles of 16 x 16 (and 32 x 16): the last column and row of tiles reach past
  // the image.
  ASSERT_TRUE(Magick("rose: -alpha set -channel A -fx i/w +channel {out0}", Path("rgba.tif")));
  ASSERT_TRUE(Magick("rose: -colors 16 -type palette {out0}", Path("palette.tif")));
  ASSERT_TRUE(Magick("rose: -colorspace gray {out0}", Path("grey.tif")));
  struct Case {
    const char* source;
    const char* options;
  } cases[] = {
      {"rgba.tif", "-t -w 16 -l 16"},          {"rgba.tif", "-t -w 32 -l 16 -c lzw"},
      {"palette.tif", "-t -w 16 -l 16 -c zip"}, {"grey.tif", "-t -w 64 -l 64"},
      {"rgba.tif", "-t -w 128 -l 128 -c zip"},  // one tile larger than the image
  };
  for (const Case& c : cases) {
    bool ok = false;
    testsupport::RunTool(std::string("tiffcp ") + c.options + " '" + Path(c.source) + "' '" + Path("tiled.tif") + "'", &ok);
    ASSERT_TRUE(ok) << c.options;
    testsupport::RunTool("tiff2rgba '" + Path("tiled.tif") + "' '" + Path("rgba_out.tif") + "'", &ok);
    ASSERT_TRUE(ok) << c.options;
    // tiff2rgba writes libtiff's RGBA values (premultiplied by alpha) in strips, which the
    // strip path reads back unchanged.
    OwnedImage converted;
    ASSERT_EQ(ReadWith(ReadTiffImage, ReadFile(Path("rgba_out.tif")), &converted.image), 0);
    const std::vector<uint8_t> theirs = ToRgba(&converted.image);
    OwnedImage image;
    ASSERT_EQ(LoadBaseImageDefault(Wide(Path("tiled.tif")).c_str(), nullptr, 0, 0, 0, 0, 0, &image.image, nullptr, nullptr), 0)
        << c.source << " " << c.options;
    EXPECT_EQ(image.image.width, 70);
    EXPECT_EQ(image.image.height, 46);
    EXPECT_TRUE(SamePixels(ToRgba(&image.image), theirs, image.image.width, true)) << c.source << " " << c.options;
    OwnedImage header;
    ASSERT_EQ(ReadWith(ReadTiffImage, ReadFile(Path("tiled.tif")), &header.image, 1), 0);
    EXPECT_EQ(header.image.pixels, nullptr);
    EXPECT_EQ(header.image.pitch, 70 * 4);
  }
}

// A tiled file whose first tile cannot be decoded is refused, as a striped one is: the reader
// stops at the first tile it cannot read rather than leaving that tile blank.
TEST_F(ToolFiles, ATiledTiffWithADamagedTileIsRefused) {
  if (!testsupport::HasTool("tiffcp")) GTEST_SKIP() << "tiffcp is missing";
  ASSERT_TRUE(Magick("rose: {out0}", Path("rose.tif")));
  bool ok = false;
  testsupport::RunTool("tiffcp -t -w 16 -l 16 -c zip '" + Path("rose.tif") + "' '" + Path("tiled.tif") + "'", &ok);
  ASSERT_TRUE(ok);
  std::string tiff = ReadFile(Path("tiled.tif"));
  OwnedImage whole;
  ASSERT_EQ(ReadWith(ReadTiffImage, tiff, &whole.image), 0);
  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(tiff[at + i]);
    return v;
  };
  // The tile-offsets entry (tag 324) of the first directory: with more than one tile its value
  // is where the offsets lie.
  const size_t directory = le(4, 4);
  size_t first_tile = 0;
  for (size_t i = 0; i < le(directory, 2); ++i) {
    const size_t entry = directory + 2 + i * 12;
    if (le(entry, 2) == 324) first_tile = le(entry + 4, 4) > 1 ? le(le(entry + 8, 4), 4) : le(entry + 8, 4);
  }
  ASSERT_GT(first_tile, 0u);
  ASSERT_LT(first_tile + 20, tiff.size());
  for (size_t at = first_tile; at < first_tile + 20; ++at) tiff[at] = static_cast<char>(tiff[at] ^ 0x5A);
  OwnedImage damaged;
  EXPECT_EQ(ReadWith(ReadTiffImage, tiff, &damaged.image), -1);
  EXPECT_EQ(damaged.image.pixels, nullptr);
}

// The rows-per-strip entry of a little-endian TIFF's first directory, or npos.
size_t RowsPerStripEntry(const std::string& tiff) {
  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(tiff[at + i]);
    return v;
  };
  const size_t directory = le(4, 4);
  const size_t count = le(directory, 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = directory + 2 + i * 12;
    if (le(entry, 2) == 278) return entry;
  }
  return std::string::npos;
}

TEST_F(ToolFiles, TiffRowsPerStripOversizedOrMissing) {
  ASSERT_TRUE(Magick("rose: -define tiff:rows-per-strip=46 -compress none {out0}", Path("one.tif")));
  const std::string original = ReadFile(Path("one.tif"));
  const std::vector<uint8_t> expected = MagickRgba(Path("one.tif"));
  const size_t entry = RowsPerStripEntry(original);
  ASSERT_NE(entry, std::string::npos);
  std::string oversized = original;
  oversized.replace(entry + 8, 4, Le32(0x7FFFFFFF));  // a strip buffer of that many rows could not be made
  std::string missing = original;
  missing.replace(entry, 2, Le16(65000));  // a private tag nobody reads
  for (const std::string& file : {oversized, missing}) {
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadTiffImage, file, &image.image), 0);
    EXPECT_TRUE(SamePixels(ToRgba(&image.image), expected, image.image.width, true));
  }
}

// ---- TIFF from our writer ----

TEST(TiffWriter, OneGreyPixelByteForByte) {
  testsupport::TiffLayout layout;
  const std::string file = testsupport::BuildTiff(layout, {std::string(1, '\x80')});
  // Header, ten entries in tag order, the next-directory link, then the strip, whose offset
  // 134 lies right behind the directory.
  std::string want = std::string("II*\0", 4) + Le32(8) + Le16(10);
  const uint32_t entries[10][4] = {{256, 4, 1, 1}, {257, 4, 1, 1}, {258, 3, 1, 8},   {259, 3, 1, 1},
                                   {262, 3, 1, 1}, {273, 4, 1, 134}, {277, 3, 1, 1}, {278, 4, 1, 1},
                                   {279, 4, 1, 1}, {284, 3, 1, 1}};
  for (const auto& e : entries)
    want += Le16(e[0]) + Le16(e[1]) + Le32(e[2]) + (e[1] == 3 ? Le16(e[3]) + Le16(0) : Le32(e[3]));
  want += Le32(0) + std::string(1, '\x80');
  EXPECT_EQ(file, want);
  EXPECT_EQ(testsupport::EncodePackBits(std::string(3, 'a') + "bc"), std::string("\xFE" "a" "\x01" "bc", 5));
}

// PackBits of `runs` runs of 128 equal bytes.
std::string RepeatedPackBits(size_t runs, char value) {
  std::string out;
  out.reserve(runs * 2);
  for (size_t i = 0; i < runs; ++i) out += {'\x81', value};
  return out;
}

std::string TiffWithUnknownTags(int unknown);

// The first two bytes must name a byte order, "II" or "MM": anything else is refused before
// the library opens the file, so the library says nothing about it in the log. A file with a
// byte order but a wrong version does reach the library, which says so under the reader's name.
TEST(TiffReader, OnlyAByteOrderMarkLetsTheLibraryOpenTheFile) {
  const std::string body = TiffWithUnknownTags(0).substr(2);
  std::string wrong_version = TiffWithUnknownTags(0);
  wrong_version[2] = 'c';
  const struct {
    const char* name;
    std::string file;
    int result;
    bool library_speaks;
  } cases[] = {
      {"II", "II" + body, 0, false},
      {"XY", "XY" + body, -1, false},
      {"IM", "IM" + body, -1, false},
      {"ii", "ii" + body, -1, false},
      {"one byte", "I", -1, false},
      {"II, wrong version", wrong_version, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    OwnedImage image;
    EXPECT_EQ(ReadWith(ReadTiffImage, c.file, &image.image), c.result);
    CloseLogFile();
    const std::string text = log.Read();
    EXPECT_EQ(text.find("Read: ") != std::string::npos, c.library_speaks) << text;
    if (c.result == 0) {
      EXPECT_EQ(image.image.width, 1);
      EXPECT_EQ(ToRgba(&image.image), (std::vector<uint8_t>{0x80, 0x80, 0x80, 255}));
    }
  }
}

// A striped grey picture of 5 x 3 in strips of two rows, the second strip carrying the one last
// row: read whole, strip lines land in their rows; read for its header, it gives the size, the
// pitch and the ARGB format and decodes no strip: a strip cut short, of which the library
// speaks when it decodes it (keeping the rows before it), draws no line from a header read.
TEST(TiffReader, HeaderOnlyGivesTheSizeAndFormatWithoutDecodingAStrip) {
  testsupport::TiffLayout layout;
  layout.width = 5;
  layout.height = 3;
  layout.rows_per_strip = 2;
  layout.compression = 32773;
  const std::string top("\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90", 10), last("\xA0\xB0\xC0\xD0\xE0", 5);
  // A PackBits literal run of five bytes of which only two are there.
  const std::string cut("\x04\xA0\xB0", 3);
  const struct {
    const char* name;
    std::string file;
    int rows_whole;     // rows that must come out as written
    bool library_speaks;  // when the strips are decoded
  } cases[] = {
      {"strips whole", testsupport::BuildTiff(layout, {testsupport::EncodePackBits(top), testsupport::EncodePackBits(last)}), 3, false},
      {"second strip cut short", testsupport::BuildTiff(layout, {testsupport::EncodePackBits(top), cut}), 2, true},
  };
  BASEIMAGE argb{};
  InitColorFormatARGB8(&argb.color_format);
  const std::string grey = top + last;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int header_only : {1, 0}) {
      SCOPED_TRACE(header_only);
      log_folder::LogFolder log;
      ASSERT_EQ(OpenLogFile(), 0);
      OwnedImage image;
      const int result = ReadWith(ReadTiffImage, c.file, &image.image, header_only);
      CloseLogFile();
      ASSERT_EQ(result, 0);
      EXPECT_EQ(log.Read().find("PackBitsDecode") != std::string::npos, c.library_speaks && header_only == 0)
          << log.Read();
      EXPECT_EQ(image.image.width, 5);
      EXPECT_EQ(image.image.height, 3);
      EXPECT_EQ(image.image.pitch, 20);
      EXPECT_EQ(std::memcmp(&image.image.color_format, &argb.color_format, sizeof(argb.color_format)), 0);
      if (header_only != 0) {
        EXPECT_EQ(image.image.pixels, nullptr);
        continue;
      }
      const std::vector<uint8_t> rgba = ToRgba(&image.image);
      ASSERT_EQ(rgba.size(), 15u * 4);
      for (int i = 0; i < 5 * c.rows_whole; ++i) {
        const uint8_t v = static_cast<uint8_t>(grey[i]);
        EXPECT_EQ((std::vector<uint8_t>(rgba.begin() + i * 4, rgba.begin() + i * 4 + 4)), (std::vector<uint8_t>{v, v, v, 255}))
            << "row " << i / 5 << " column " << i % 5;
      }
    }
  }
}

// Files whose strips or tiles would make libtiff allocate past the reader's limit because of
// their sample layout are refused before any strip is read, header-only reads too; the same
// layouts within the limit decode.
TEST(TiffReader, SampleLayoutsBoundTheStripAndTileBuffers) {
  using testsupport::TiffLayout;
  const auto grey_plus = [](uint32_t width, uint32_t height, uint32_t samples) {
    TiffLayout l;
    l.width = width;
    l.height = height;
    l.samples_per_pixel = samples;
    l.extra_samples = samples - 1;
    l.compression = 32773;
    return l;
  };
  struct Case {
    const char* name;
    TiffLayout layout;
    std::string strip;
  };
  // 1,620 x 1,620 pixels of 65,535 samples: one strip of 172 GB.
  const TiffLayout many = grey_plus(1620, 1620, 65535);
  // 128 x 64 pixels of 32,800 samples: 268.7 MB, just past the limit; the strip is whole and
  // valid, so only the bound refuses it.
  const TiffLayout past = grey_plus(128, 64, 32800);
  TiffLayout tiles = grey_plus(16, 16, 300);
  tiles.tile_width = 1024;
  tiles.tile_length = 1024;
  TiffLayout planes = grey_plus(128, 64, 65535);
  planes.planar = 2;
  const Case refused[] = {
      {"65535 samples", many, testsupport::EncodePackBits(std::string(4096, '\x40'))},
      {"just past the limit", past, RepeatedPackBits(size_t{128} * 64 * 32800 / 128, '\x40')},
      {"tiles of 300 samples", tiles, std::string(64, '\0')},
      {"separate planes", planes, std::string(64, '\0')},
  };
  for (const Case& c : refused) {
    const std::string file = testsupport::BuildTiff(c.layout, {c.strip});
    for (int header_only : {0, 1}) {
      OwnedImage image;
      EXPECT_EQ(ReadWith(ReadTiffImage, file, &image.image, header_only), -1) << c.name << " " << header_only;
      EXPECT_EQ(image.image.pixels, nullptr);
    }
  }
  // Within the limit: grey with two more samples, and RGB with premultiplied alpha.
  std::string grey;
  for (int i = 0; i < 4 * 3; ++i) grey += {static_cast<char>(i * 20), '\x01', '\x02'};
  OwnedImage extra;
  ASSERT_EQ(ReadWith(ReadTiffImage, testsupport::BuildTiff(grey_plus(4, 3, 3), {testsupport::EncodePackBits(grey)}),
                     &extra.image), 0);
  const std::vector<uint8_t> rgba = ToRgba(&extra.image);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ((std::vector<uint8_t>(rgba.begin() + i * 4, rgba.begin() + i * 4 + 4)),
              (std::vector<uint8_t>{uint8_t(i * 20), uint8_t(i * 20), uint8_t(i * 20), 255})) << i;
  TiffLayout color;
  color.width = 2;
  color.height = 2;
  color.samples_per_pixel = 4;
  color.photometric = 2;
  color.extra_samples = 1;
  color.extra_sample_kind = 1;
  color.rows_per_strip = 1;
  const std::string top("\x40\x20\x10\x80\x01\x02\x03\xFF", 8), bottom("\x00\x00\x00\x00\x90\xA0\xB0\xFF", 8);
  OwnedImage pixels;
  ASSERT_EQ(ReadWith(ReadTiffImage, testsupport::BuildTiff(color, {top, bottom}), &pixels.image), 0);
  const std::vector<uint8_t> got = ToRgba(&pixels.image);
  EXPECT_EQ(std::string(got.begin(), got.end()), top + bottom);
}

// The head of a JPEG file cut short after its first scan header: quantisation table, frame
// header (baseline or progressive) of the size with `components` components sampled 1 x 1,
// one Huffman table of each kind holding a single code, the scan header (in a progressive file
// the first DC scan), then 16 bytes of scan data.
std::string JpegHead(int width, int height, int components, bool progressive) {
  auto be16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  s += std::string(progressive ? "\xFF\xC2" : "\xFF\xC0", 2) + be16(8 + 3 * components) + '\x08' + be16(height) +
       be16(width) + static_cast<char>(components);
  for (int c = 0; c < components; ++c) s += std::string{static_cast<char>(c + 1), '\x11', '\x00'};
  const std::string one_code = std::string("\x01", 1) + std::string(15, '\0') + std::string("\x00", 1);
  s += std::string("\xFF\xC4", 2) + be16(2 + 2 * 18) + '\x00' + one_code + '\x10' + one_code;
  s += std::string("\xFF\xDA", 2) + be16(6 + 2 * components) + static_cast<char>(components);
  for (int c = 0; c < components; ++c) s += std::string{static_cast<char>(c + 1), '\x00'};
  s += progressive ? std::string("\x00\x00\x00", 3) : std::string("\x00\x3F\x00", 3);
  return s + std::string(16, '\0');
}

// The decoder's own memory stays within the pixel buffers' limit: a progressive file keeps
// every coefficient of its picture (2 bytes a sample) until its last scan, so the head of one
// claiming 8,000 x 8,000 three-component pixels (384 MB of coefficients) is refused with the
// decoder's line in the log, before it decodes anything; smaller ones (odd sizes, one and three
// components) load, their missing data filled in, as baseline files do.
TEST(JpegReader, TheDecodersOwnMemoryStaysWithinThePixelLimit) {
  const struct {
    const char* name;
    int width, height, components;
    bool progressive;
    int result;
  } cases[] = {
      {"progressive_rgb_8000", 8000, 8000, 3, true, -1},
      {"progressive_grey_odd", 2001, 1999, 1, true, 0},
      {"progressive_rgb_odd", 1001, 999, 3, true, 0},
      {"baseline_rgb_odd", 1001, 999, 3, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    OwnedImage image;
    const int got = ReadWith(ReadJpegImage, JpegHead(c.width, c.height, c.components, c.progressive), &image.image);
    CloseLogFile();
    ASSERT_EQ(got, c.result) << log.Read();
    if (c.result != 0) {
      EXPECT_EQ(image.image.pixels, nullptr);
      EXPECT_NE(log.Read().find("Backing store not supported\r\n"), std::string::npos) << log.Read();
      continue;
    }
    EXPECT_EQ(image.image.width, c.width);
    EXPECT_EQ(image.image.height, c.height);
    EXPECT_EQ(image.image.pitch, c.width * c.components);
  }
}

// Every scan of a progressive file passes over the whole picture, and a file may repeat its
// scans: a small file of thousands of scans would hold the loader for minutes. A file of up to
// 500 scans loads; one more is refused, with its line in the log, before that scan is decoded.
TEST(JpegReader, AProgressiveFileOfMoreThan500ScansIsRefused) {
  const std::string scan = JpegHead(17, 9, 1, true).substr(JpegHead(17, 9, 1, true).find("\xFF\xDA"));
  const struct {
    const char* name;
    int scans;
    int result;
  } cases[] = {
      {"one_scan", 1, 0},
      {"three_scans", 3, 0},
      {"500_scans", 500, 0},
      {"501_scans", 501, -1},
      {"5000_scans", 5000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = JpegHead(17, 9, 1, true);
    for (int i = 1; i < c.scans; ++i) file += scan;
    file += std::string("\xFF\xD9", 2);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    OwnedImage image;
    const int got = ReadWith(ReadJpegImage, file, &image.image);
    CloseLogFile();
    ASSERT_EQ(got, c.result) << log.Read();
    if (c.result == 0) {
      EXPECT_EQ(image.image.width, 17);
      EXPECT_EQ(image.image.height, 9);
      EXPECT_NE(image.image.pixels, nullptr);
    } else {
      EXPECT_EQ(image.image.pixels, nullptr);
      EXPECT_NE(log.Read().find("JPEG file has more than 500 scans\r\n"), std::string::npos) << log.Read();
    }
  }
}

TEST_F(ToolFiles, JpegEdgeCases) {
  ASSERT_TRUE(Magick("rose: -quality 90 {out0}", Path("rose.jpg")));
  const std::string whole = ReadFile(Path("rose.jpg"));
  // A truncated file decodes, its missing end filled in.
  OwnedImage truncated;
  ASSERT_EQ(ReadWith(ReadJpegImage, whole.substr(0, whole.size() * 6 / 10), &truncated.image), 0);
  EXPECT_EQ(truncated.image.width, 70);
  EXPECT_EQ(truncated.image.height, 46);
  // A first byte other than 0xFF, and an empty stream, are refused.
  OwnedImage refused;
  EXPECT_EQ(ReadWith(ReadJpegImage, "X" + whole.substr(1), &refused.image), -1);
  EXPECT_EQ(ReadWith(ReadJpegImage, std::string(), &refused.image), -1);
  EXPECT_EQ(ReadWith(ReadJpegImage, whole.substr(0, 2), &refused.image), -1);
  // A comment segment of 20,000 bytes right after the start marker, full of end-of-image markers
  // that only a reader that skips the whole segment (across its 4,096-byte input buffer) never
  // sees: no pixel changes.
  std::string payload;
  while (payload.size() < 20000) payload += std::string("\xFF\xD9", 2);
  const std::string commented = whole.substr(0, 2) + "\xFF\xFE" + static_cast<char>((payload.size() + 2) >> 8) +
                                static_cast<char>((payload.size() + 2) & 0xFF) + payload + whole.substr(2);
  OwnedImage plain, skipped;
  ASSERT_EQ(ReadWith(ReadJpegImage, whole, &plain.image), 0);
  ASSERT_EQ(ReadWith(ReadJpegImage, commented, &skipped.image), 0);
  EXPECT_EQ(ToRgba(&skipped.image), ToRgba(&plain.image));
  // Header-only: the size alone, pitch 0, no pixels.
  OwnedImage header;
  ASSERT_EQ(ReadWith(ReadJpegImage, whole, &header.image, 1), 0);
  EXPECT_EQ(header.image.width, 70);
  EXPECT_EQ(header.image.height, 46);
  EXPECT_EQ(header.image.pitch, 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  // A 1-pixel-wide grey image has pitch 1.
  ASSERT_TRUE(Magick("-size 1x5 xc:gray50 -colorspace gray {out0}", Path("thin.jpg")));
  OwnedImage thin;
  ASSERT_EQ(ReadWith(ReadJpegImage, ReadFile(Path("thin.jpg")), &thin.image), 0);
  EXPECT_EQ(thin.image.pitch, 1);
}

// A TIFF of one grey pixel whose directory also holds `unknown` tags the library does not know
// (1,000 upwards), each of which it warns about.
std::string TiffWithUnknownTags(int unknown) {
  struct Entry {
    uint32_t tag, type, value;
  };
  std::vector<Entry> entries = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                {273, 4, 0}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1}};
  for (int i = 0; i < unknown; ++i) entries.push_back({1000u + static_cast<uint32_t>(i), 3, 7});
  const uint32_t strip = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  std::string file = std::string("II*\0", 4) + Le32(8) + Le16(static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    const uint32_t value = e.tag == 273 ? strip : e.value;
    file += Le16(e.tag) + Le16(e.type) + Le32(1) + (e.type == 3 ? Le16(value) + Le16(0) : Le32(value));
  }
  return file + Le32(0) + std::string(1, '\x80');
}

// A file can make a library speak once for each of its tags or chunks: of one image the log
// keeps the first 20 of the library's lines, then one line saying the rest are left out.
TEST(DecodingLibraryMessages, TwentyLinesOfAnImageAreLoggedAndTheRestLeftOut) {
  const std::string notice = "Further messages of the decoding library about this image are left out\r\n";
  const struct {
    int unknown_tags;
    size_t lines;
    bool left_out;
  } cases[] = {{3, 3, false}, {20, 20, false}, {21, 20, true}, {500, 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unknown_tags);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadTiffImage, TiffWithUnknownTags(c.unknown_tags), &image.image), 0);
    CloseLogFile();
    const std::string text = log.Read();
    size_t lines = 0;
    for (size_t at = text.find("Unknown field with tag"); at != std::string::npos; at = text.find("Unknown field with tag", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.lines) << text;
    const size_t left_out = text.find(notice);
    EXPECT_EQ(left_out != std::string::npos, c.left_out) << text;
    if (c.left_out) {
      // Once, after the twentieth line.
      EXPECT_EQ(text.find(notice, left_out + 1), std::string::npos) << text;
      EXPECT_LT(text.find("tag 1019 "), left_out);
      EXPECT_EQ(text.find("tag 1020 "), std::string::npos);
    }
  }
}

// The count starts again with each image, whichever library reads it: after an image whose
// lines were left out, the next image's line is logged.
TEST(DecodingLibraryMessages, EachImageStartsItsOwnCount) {
  std::string png = testsupport::PngSignature() + testsupport::PngChunk("IHDR", testsupport::PngHeaderData(4, 4, 8, 2, 1));
  const struct {
    const char* name;
    int (*reader)(StreamData*, BASEIMAGE*, int);
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"tiff", ReadTiffImage, TiffWithUnknownTags(1), "Unknown field with tag 1000 "},
      {"jpeg", ReadJpegImage, JpegHead(16, 16, 1, false).substr(0, 200), "Premature end of JPEG file\r\n"},
      {"png", ReadPngImageLibrary, png, "libpng error: Read Error\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    OwnedImage noisy, next;
    ASSERT_EQ(ReadWith(ReadTiffImage, TiffWithUnknownTags(100), &noisy.image), 0);
    ReadWith(c.reader, c.bytes, &next.image);
    CloseLogFile();
    const std::string text = log.Read();
    const size_t left_out = text.find("Further messages of the decoding library about this image are left out");
    ASSERT_NE(left_out, std::string::npos) << text;
    EXPECT_NE(text.find(c.logged, left_out), std::string::npos) << text;
  }
}

// Damaged files: what the decoding libraries say of them (the JPEG decoder's warning about a file
// cut short and its error for one cut inside its header, libpng's read error, libtiff's error
// about a directory it cannot reach) are lines of the log, and nothing reaches standard error.
TEST_F(ToolFiles, DecodingLibrariesSpeakThroughTheLogAlone) {
  ASSERT_TRUE(Magick("rose: {out0}", Path("rose.jpg")));
  ASSERT_TRUE(Magick("rose: -interlace PNG {out0}", Path("rose.png")));
  ASSERT_TRUE(Magick("rose: -compress none {out0}", Path("rose.tif")));
  const std::string jpeg = ReadFile(Path("rose.jpg")), png = ReadFile(Path("rose.png")), tiff = ReadFile(Path("rose.tif"));
  const struct {
    const char* name;
    int (*reader)(StreamData*, BASEIMAGE*, int);
    std::string bytes;
    int result;
    const char* logged;
  } kCases[] = {
      {"jpeg_half", ReadJpegImage, jpeg.substr(0, jpeg.size() / 2), 0, "Premature end of JPEG file\r\n"},
      {"jpeg_header", ReadJpegImage, jpeg.substr(0, 40), -1, "JPEG datastream contains no image\r\n"},
      {"png_half", ReadPngImageLibrary, png.substr(0, png.size() / 2), -1, "libpng error: Read Error\r\n"},
      // A header within the library's own size limits whose picture would take a gigabyte is
      // refused before any row is made.
      {"png_huge", ReadPngImageLibrary,
       testsupport::PngSignature() + testsupport::PngChunk("IHDR", testsupport::PngHeaderData(16384, 16385, 8, 6, 1)) +
           testsupport::PngChunk("IDAT", testsupport::ZlibStored("")) + testsupport::PngChunk("IEND", ""),
       -1, "libpng error: Image too large\r\n"},
      {"tiff_half", ReadTiffImage, tiff.substr(0, tiff.size() / 2), -1, "TIFFFetchDirectory: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    // Standard error goes to a file while the reader runs.
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* captured = std::tmpfile();
    ASSERT_TRUE(saved >= 0 && captured != nullptr);
    dup2(fileno(captured), 2);
    OwnedImage image;
    const int result = ReadWith(c.reader, c.bytes, &image.image);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::ftell(captured), 0L) << "standard error was written";
    std::fclose(captured);
    CloseLogFile();
    EXPECT_NE(log.Read().find(c.logged), std::string::npos) << log.Read();
  }
}

}  // namespace image_readers_test
