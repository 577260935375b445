// The own PNG decoder and the libpng reader on hand-made files: keys, palettes, filters, and
// damaged files that must be refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/image_readers.h"
#include "tests/media/image/image_test_util.h"
#include "tests/support/image_fixtures.h"

namespace png_decode_test {

using namespace ZiDiv;
using namespace image_test_util;
using testsupport::BuildPng;
using testsupport::PngChunk;
using testsupport::PngHeaderData;
using testsupport::PngSignature;
using testsupport::ZlibStored;

using Reader = int (*)(StreamData*, BASEIMAGE*, int);

std::string Palette(int entries) {
  std::string plte;
  for (int i = 0; i < entries; ++i) plte += std::string{static_cast<char>(i), static_cast<char>(i * 2), static_cast<char>(255 - i)};
  return plte;
}

class BothDecoders : public ::testing::TestWithParam<Reader> {};

TEST_P(BothDecoders, SixteenBitKeyComparesHighBytes) {
  // Two RGB pixels of 16 bits: the first matches the key's high bytes only.
  const std::string row = std::string("\0", 1) + std::string("\x10\x01\x20\x02\x30\x03\x10\x00\x20\x00\x31\x00", 12);
  const std::string key("\x10\xFF\x20\xFF\x30\xFF", 6);
  OwnedImage image;
  ASSERT_EQ(ReadWith(GetParam(), BuildPng(2, 1, 16, 2, row, "", key), &image.image), 0);
  EXPECT_EQ(ToRgba(&image.image), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0, 0x10, 0x20, 0x31, 255}));
}

TEST_P(BothDecoders, ColourKeyNeedsEveryChannelToMatch) {
  // 8-bit RGB with the key (10, 20, 30): only the pixel equal in red, green and blue turns
  // transparent; a pixel off by one in any single channel stays opaque. Five pixels, an odd row.
  const struct {
    const char* name;
    uint8_t rgb[3];
    uint8_t alpha;
  } cases[] = {
      {"key", {10, 20, 30}, 0},
      {"red_differs", {11, 20, 30}, 255},
      {"green_differs", {10, 21, 30}, 255},
      {"blue_differs", {10, 20, 31}, 255},
      {"black", {0, 0, 0}, 255},
  };
  std::string row(1, '\0');
  std::vector<uint8_t> expected;
  for (const auto& c : cases) {
    for (uint8_t v : c.rgb) {
      row += static_cast<char>(v);
      expected.push_back(v);
    }
    expected.push_back(c.alpha);
  }
  const std::string key("\0\x0A\0\x14\0\x1E", 6);
  OwnedImage image;
  ASSERT_EQ(ReadWith(GetParam(), BuildPng(5, 1, 8, 2, row, "", key), &image.image), 0);
  const std::vector<uint8_t> rgba = ToRgba(&image.image);
  ASSERT_EQ(rgba.size(), expected.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + i * 4, rgba.begin() + i * 4 + 4),
              std::vector<uint8_t>(expected.begin() + i * 4, expected.begin() + i * 4 + 4))
        << cases[i].name;
  }
}

TEST_P(BothDecoders, GreyKeyComparesTheGreyValue) {
  // 2-bit grey with the key 2: the levels 0, 85, 170, 255; only the sample 2 turns transparent.
  const std::string row = std::string("\0", 1) + std::string("\x1B", 1);  // 0, 1, 2, 3
  OwnedImage image;
  ASSERT_EQ(ReadWith(GetParam(), BuildPng(4, 1, 2, 0, row, "", std::string("\0\x02", 2)), &image.image), 0);
  EXPECT_EQ(ToRgba(&image.image), (std::vector<uint8_t>{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}));
}

TEST_P(BothDecoders, PaletteTransparencyCoversItsEntriesOnly) {
  // A 2-bit palette with a tRNS of 3 bytes: entries 0 to 2 take those alphas, 3 is opaque.
  OwnedImage image;
  ASSERT_EQ(ReadWith(GetParam(), BuildPng(4, 1, 2, 3, std::string("\0\x1B", 2), Palette(4), std::string("\x00\x40\x80", 3)), &image.image), 0);
  const ColorFormat& f = image.image.color_format;
  EXPECT_EQ(f.alpha_mask, 0xFF000000u);
  EXPECT_EQ(f.alpha_shift, 24);
  EXPECT_EQ(f.unused_mask, 0u);  // the entries' fourth byte is alpha, as in InitColorFormatPal8's
  EXPECT_EQ(f.palette[0].alpha, 0);
  EXPECT_EQ(f.palette[2].alpha, 0x80);
  EXPECT_EQ(f.palette[3].alpha, 255);
  EXPECT_EQ(f.palette[1].red, 1);
  EXPECT_EQ(f.palette[1].blue, 254);
}

TEST_P(BothDecoders, FiltersOnAOnePixelWideImage) {
  // Width 1, 8-bit RGB, rows filtered with sub, up, average and Paeth: the left neighbour is
  // always 0.
  std::string rows;
  rows += std::string("\x01\x0A\x14\x1E", 4);  // sub: 10, 20, 30
  rows += std::string("\x02\x01\x01\x01", 4);  // up: 11, 21, 31
  rows += std::string("\x03\x01\x01\x01", 4);  // average: 1 + 11 / 2 = 6, 11, 16
  rows += std::string("\x04\x01\x01\x01", 4);  // Paeth picks up: 7, 12, 17
  OwnedImage image;
  ASSERT_EQ(ReadWith(GetParam(), BuildPng(1, 4, 8, 2, rows), &image.image), 0);
  EXPECT_EQ(ToRgba(&image.image), (std::vector<uint8_t>{10, 20, 30, 255, 11, 21, 31, 255, 6, 11, 16, 255, 7, 12, 17, 255}));
}

TEST_P(BothDecoders, EveryFilterOnTheFirstRowReadsZerosAbove) {
  // One 8-bit RGB row of three pixels, the same bytes under each filter: above the first row
  // every byte is 0, so up adds nothing, average adds half the left byte and Paeth the left byte.
  const std::string bytes("\x0A\x14\x1E\x05\x06\x07\xC8\x64\x32", 9);
  const struct {
    const char* name;
    char type;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"none", 0, {10, 20, 30, 255, 5, 6, 7, 255, 200, 100, 50, 255}},
      {"sub", 1, {10, 20, 30, 255, 15, 26, 37, 255, 215, 126, 87, 255}},
      {"up", 2, {10, 20, 30, 255, 5, 6, 7, 255, 200, 100, 50, 255}},
      // 5 + 10 / 2, 6 + 20 / 2, 7 + 30 / 2; then 200 + 10 / 2, 100 + 16 / 2, 50 + 22 / 2.
      {"average", 3, {10, 20, 30, 255, 10, 16, 22, 255, 205, 108, 61, 255}},
      {"paeth", 4, {10, 20, 30, 255, 15, 26, 37, 255, 215, 126, 87, 255}},
  };
  for (const auto& c : cases) {
    OwnedImage image;
    ASSERT_EQ(ReadWith(GetParam(), BuildPng(3, 1, 8, 2, std::string(1, c.type) + bytes), &image.image), 0) << c.name;
    EXPECT_EQ(ToRgba(&image.image), c.rgba) << c.name;
  }
}

TEST_P(BothDecoders, DamagedFilesAreRefused) {
  const std::string row = std::string("\0\x10\x20\x30", 4);
  const std::string ihdr = PngChunk("IHDR", PngHeaderData(1, 1, 8, 2));
  const std::string idat = PngChunk("IDAT", ZlibStored(row));
  const std::string truncated_zlib = ZlibStored(row).substr(0, 6);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"chunk_past_end", PngSignature() + ihdr + PngChunk("IDAT", ZlibStored(row), 5000)},
      {"no_idat", PngSignature() + ihdr + PngChunk("IEND", "")},
      {"truncated_stream", PngSignature() + ihdr + PngChunk("IDAT", truncated_zlib) + PngChunk("IEND", "")},
      {"short_rows", BuildPng(1, 2, 8, 2, row)},
      {"bad_depth", PngSignature() + PngChunk("IHDR", PngHeaderData(1, 1, 3, 2)) + idat + PngChunk("IEND", "")},
      {"cut_in_header", (PngSignature() + ihdr).substr(0, 20)},
  };
  for (const auto& c : cases) {
    OwnedImage image;
    EXPECT_EQ(ReadWith(GetParam(), c.bytes, &image.image), -1) << c.name;
    EXPECT_EQ(image.image.pixels, nullptr) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(OwnAndLibrary, BothDecoders, ::testing::Values(ReadPngImageDirect, ReadPngImageLibrary));

TEST(OwnPngDecoder, RefusesWhatLibpngMustHandle) {
  const std::string row = std::string("\0\x10\x20\x30", 4);
  const struct {
    const char* name;
    std::string bytes;
    bool library_reads;
  } cases[] = {
      // A palette shorter than the depth can index.
      {"short_palette", BuildPng(1, 1, 8, 3, std::string("\0\0", 2), Palette(3)), true},
      // Palette image without PLTE.
      {"no_palette", BuildPng(1, 1, 8, 3, std::string("\0\0", 2)), false},
      // Interlaced.
      {"interlaced", PngSignature() + PngChunk("IHDR", PngHeaderData(1, 1, 8, 2, 1)) +
                         PngChunk("IDAT", ZlibStored(row)) + PngChunk("IEND", ""), true},
      // A stream that holds more than the image's rows: the own decoder wants its rows exactly.
      {"extra_rows", BuildPng(1, 1, 8, 2, row + row), true},
      // A second IHDR.
      {"two_headers", PngSignature() + PngChunk("IHDR", PngHeaderData(1, 1, 8, 2)) +
                          PngChunk("IHDR", PngHeaderData(1, 1, 8, 2)) + PngChunk("IDAT", ZlibStored(row)) +
                          PngChunk("IEND", ""), false},
  };
  for (const auto& c : cases) {
    OwnedImage own;
    EXPECT_EQ(ReadWith(ReadPngImageDirect, c.bytes, &own.image), -1) << c.name;
    OwnedImage library;
    EXPECT_EQ(ReadWith(ReadPngImageLibrary, c.bytes, &library.image) == 0, c.library_reads) << c.name;
  }
}

// A row whose filter type is not 0 to 4 is skipped: the image still loads, the row's pixels
// are 0, and the next row is rebuilt over it as the image holds it (zeros for whole-byte
// samples; packed samples over the row's bytes as stored). libpng refuses such a file.
TEST(OwnPngDecoder, ARowOfAnUnknownFilterIsSkippedAndTheImageStillLoads) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> rgba;
  } cases[] = {
      // 8-bit RGB, three pixels: none, filter 5, up.
      {"rgb8",
       BuildPng(3, 3, 8, 2,
                std::string("\x00\x0A\x14\x1E\x05\x06\x07\xC8\x64\x32", 10) +
                    std::string("\x05\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10) +
                    std::string("\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)),
       {10, 20, 30, 255, 5, 6, 7, 255, 200, 100, 50, 255,  //
        0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,          //
        1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
      // 2-bit grey, three pixels: none (0, 1, 2), filter 5 over 0x40, up by 0x40 over it: 0x80
      // gives 2, 0, 0.
      {"grey2",
       BuildPng(3, 3, 2, 0, std::string("\x00\x18\x05\x40\x02\x40", 6)),
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255,  //
        0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,           //
        170, 170, 170, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    OwnedImage own;
    ASSERT_EQ(ReadWith(ReadPngImageDirect, c.bytes, &own.image), 0) << c.name;
    EXPECT_EQ(ToRgba(&own.image), c.rgba) << c.name;
    OwnedImage library;
    EXPECT_EQ(ReadWith(ReadPngImageLibrary, c.bytes, &library.image), -1) << c.name;
  }
}

// What the own decoder takes from the chunks: a 16-bit grey key compares the sample's high byte
// with the key's first byte (8-bit and narrower samples compare with its second); the last tRNS
// counts; a palette without tRNS leaves every entry's alpha 0; a second PLTE, and a compression
// or filter method other than 0, refuse the file. Three pixels, an odd width.
TEST(OwnPngDecoder, TakesTheKeyTheLastTransparencyAndOnePaletteAsTheChunksSay) {
  const std::string grey16 = std::string("\0\x12\x34\x99\x12\x12\x00", 7);
  const std::string grey8 = std::string("\0\x12\x99\x34", 4);
  const std::string indices = std::string("\0\x00\x01\x02", 4);
  auto header = [](int depth, int type, int compression, int filter) {
    std::string h = PngHeaderData(3, 1, depth, type);
    h[10] = static_cast<char>(compression);
    h[11] = static_cast<char>(filter);
    return PngChunk("IHDR", h);
  };
  const std::string end = PngChunk("IEND", "");
  const struct {
    const char* name;
    std::string bytes;
    int result;
    std::vector<uint8_t> alphas;  // of the three pixels, or of palette entries 0 to 2
  } cases[] = {
      {"grey16_key_high_byte_is_byte_0",
       PngSignature() + header(16, 0, 0, 0) + PngChunk("tRNS", std::string("\x12\x99", 2)) +
           PngChunk("IDAT", ZlibStored(grey16)) + end,
       0, {0, 255, 0}},
      {"grey8_key_is_byte_1",
       PngSignature() + header(8, 0, 0, 0) + PngChunk("tRNS", std::string("\x12\x99", 2)) +
           PngChunk("IDAT", ZlibStored(grey8)) + end,
       0, {255, 0, 255}},
      {"last_trns_counts",
       PngSignature() + header(8, 3, 0, 0) + PngChunk("PLTE", Palette(256)) +
           PngChunk("tRNS", std::string("\x10\x20\x30", 3)) + PngChunk("tRNS", std::string("\x40", 1)) +
           PngChunk("IDAT", ZlibStored(indices)) + end,
       0, {0x40, 255, 255}},
      {"palette_without_trns_alpha_0",
       PngSignature() + header(8, 3, 0, 0) + PngChunk("PLTE", Palette(256)) + PngChunk("IDAT", ZlibStored(indices)) +
           end,
       0, {0, 0, 0}},
      {"second_plte",
       PngSignature() + header(8, 3, 0, 0) + PngChunk("PLTE", Palette(256)) + PngChunk("PLTE", Palette(256)) +
           PngChunk("IDAT", ZlibStored(indices)) + end,
       -1, {}},
      {"compression_1", PngSignature() + header(8, 0, 1, 0) + PngChunk("IDAT", ZlibStored(grey8)) + end, -1, {}},
      {"filter_method_1", PngSignature() + header(8, 0, 0, 1) + PngChunk("IDAT", ZlibStored(grey8)) + end, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    ASSERT_EQ(ReadWith(ReadPngImageDirect, c.bytes, &image.image), c.result);
    if (c.result != 0) {
      EXPECT_EQ(image.image.pixels, nullptr);
      continue;
    }
    const ColorFormat& f = image.image.color_format;
    std::vector<uint8_t> alphas;
    if (f.color_bits == 8) {
      for (int i = 0; i < 3; ++i) alphas.push_back(f.palette[i].alpha);
    } else {
      const std::vector<uint8_t> rgba = ToRgba(&image.image);
      for (int i = 0; i < 3; ++i) alphas.push_back(rgba[i * 4 + 3]);
    }
    EXPECT_EQ(alphas, c.alphas);
  }
}

// Chunk CRCs are not read: a file whose every CRC is wrong decodes to the same pixels.
TEST(OwnPngDecoder, ChunkChecksumsAreNotRead) {
  const std::string row = std::string("\0\x10\x20\x30\x40\x50\x60\x70\x80\x90", 10);
  const std::string good = BuildPng(3, 1, 8, 2, row, "", std::string("\0\x40\0\x50\0\x60", 6));
  std::string bad = good;
  for (size_t at = 8; at + 12 <= bad.size();) {
    const size_t length = static_cast<uint8_t>(bad[at]) << 24 | static_cast<uint8_t>(bad[at + 1]) << 16 |
                          static_cast<uint8_t>(bad[at + 2]) << 8 | static_cast<uint8_t>(bad[at + 3]);
    for (size_t k = 0; k < 4; ++k) bad[at + 8 + length + k] = static_cast<char>(bad[at + 8 + length + k] ^ 0x5A);
    at += length + 12;
  }
  ASSERT_NE(bad, good);
  OwnedImage image;
  ASSERT_EQ(ReadWith(ReadPngImageDirect, bad, &image.image), 0);
  EXPECT_EQ(ToRgba(&image.image), (std::vector<uint8_t>{0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 0, 0x70, 0x80, 0x90, 255}));
}

TEST(OwnPngDecoder, OnlyTakesMemoryStreamsAndReadsHeadersAlone) {
  const std::string file = BuildPng(3, 2, 8, 6, std::string(2 * 13, '\0'));
  // The same bytes behind operations that are not the memory streams' own.
  MemoryStream* memory = OpenMemoryStream(file.data(), static_cast<uint32_t>(file.size()));
  StreamDataOps ops = GetMemoryStreamDataOps();
  ops.read = [](void* d, size_t e, size_t c, void* s) { return MemoryStreamRead(d, e, c, s); };
  StreamData stream{ops, memory};
  OwnedImage refused;
  EXPECT_EQ(ReadPngImageDirect(&stream, &refused.image, 0), -1);
  stream.ops.seek(memory, 0, 0);
  OwnedImage library;
  EXPECT_EQ(ReadPngImageLibrary(&stream, &library.image, 0), 0);
  CloseMemoryStream(memory);

  OwnedImage header;
  ASSERT_EQ(ReadWith(ReadPngImageDirect, file, &header.image, 1), 0);
  EXPECT_EQ(header.image.width, 3);
  EXPECT_EQ(header.image.height, 2);
  EXPECT_EQ(header.image.pitch, 12);
  EXPECT_EQ(header.image.color_format.alpha_mask, 0xFF000000u);
  EXPECT_EQ(header.image.pixels, nullptr);
}

}  // namespace png_decode_test
