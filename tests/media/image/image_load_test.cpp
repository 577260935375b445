// The load path: the order of the reader chain, header-only loads, the load options, alpha
// images and their names, and the sample gathering of sound conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/heap.h"
#include "media/core/memory.h"
#include "media/image/base_image.h"
#include "media/image/dib.h"
#include "media/image/image_load.h"
#include "media/image/image_memory.h"
#include "media/image/image_readers.h"
#include "media/image/sound_samples.h"
#include "media/core/log.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/image/image_test_util.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace image_load_test {

using namespace ZiDiv;
using namespace image_test_util;
using testsupport::Le32;

// A 2x1 24-bit BMP: a key-coloured pixel (0x102030) and a grey one.
std::string KeyedBmp() {
  return testsupport::BuildBmp(2, 1, 24, 0, "", std::string("\x30\x20\x10\x80\x80\x80\0\0", 8));
}

// A 2x1 ARGB "BGRA" raw file with alpha 0x80 and 0xFF.
std::string HalfAlphaRaw() {
  return "BGRA" + Le32(0x08080808) + Le32(2) + Le32(1) + std::string("\xC8\x64\x32\x80\x10\x20\x30\xFF", 8);
}

class LoadPath : public ::testing::Test {
 protected:
  void SetUp() override { base_image_module_.Start(); }
  image_test_util::BaseImageModuleScope base_image_module_;
  int Load(const std::string& bytes, int premultiply, int key_mode, int separate_alpha, BASEIMAGE* out) {
    ImageLoadParams params;
    InitImageLoadParams(&params, 0);
    params.premultiply = premultiply;
    params.color_key_mode = key_mode;
    params.key_color = 0x102030;
    return LoadBaseImageWithParams(&params, nullptr, bytes.data(), bytes.size(), 1, 0, 0, separate_alpha, out, nullptr, nullptr);
  }
};

TEST_F(LoadPath, ColourKeyOrPremultiply) {
  // Colour key on an image without alpha: the key pixel becomes 0, others stay opaque.
  OwnedImage keyed;
  ASSERT_EQ(Load(KeyedBmp(), 1, 1, 0, &keyed.image), 0);
  EXPECT_EQ(keyed.image.color_format.bytes_per_pixel, 4);
  EXPECT_EQ(ToRgba(&keyed.image), (std::vector<uint8_t>{0, 0, 0, 0, 0x80, 0x80, 0x80, 255}));
  // With a separate alpha image the key is not applied; without alpha nothing changes.
  OwnedImage separate;
  ASSERT_EQ(Load(KeyedBmp(), 1, 1, 1, &separate.image), 0);
  EXPECT_EQ(separate.image.color_format.bytes_per_pixel, 3);
  // With the colour-key mode off the key pixel stays as it is, opaque.
  OwnedImage unkeyed;
  ASSERT_EQ(Load(KeyedBmp(), 1, 0, 0, &unkeyed.image), 0);
  EXPECT_EQ(ToRgba(&unkeyed.image), (std::vector<uint8_t>{0x10, 0x20, 0x30, 255, 0x80, 0x80, 0x80, 255}));
  // An image with alpha is premultiplied: 200 x 128 / 255 = 100.
  OwnedImage premultiplied;
  ASSERT_EQ(Load(HalfAlphaRaw(), 1, 1, 0, &premultiplied.image), 0);
  const uint8_t* p = static_cast<const uint8_t*>(premultiplied.image.pixels);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{100, 50, 25, 0x80, 0x10, 0x20, 0x30, 0xFF}));
}

// Blocks stay blocks unless a load option needs their pixels: the decompress flag decodes them
// right after reading; premultiplying decodes them and multiplies each colour by its alpha; the
// colour key applies only to images without alpha, which blocks never are (their format carries
// the alpha of 32-bit ARGB).
TEST_F(LoadPath, LoadOptionsDecodeBlockCompressedImages) {
  testsupport::DdsLayout layout;
  layout.four_cc = "DXT5";
  layout.width = 5;  // two blocks across, the second mostly outside
  // Alpha 0x80 everywhere (both ends, every index 0); colour 0x8410 (131, 129, 131) everywhere.
  const std::string block = std::string("\x80\x80", 2) + std::string(6, '\0') + testsupport::Le16(0x8410) +
                            testsupport::Le16(0x8410) + std::string(4, '\0');
  const std::string dds = testsupport::BuildDds(layout, block + block);
  const struct {
    const char* name;
    int decompress, premultiply, key_mode;
    std::vector<uint8_t> first;  // RGBA of pixel (4, 3)
  } cases[] = {
      {"as read", 0, 0, 0, {}},
      {"decompressed", 1, 0, 0, {131, 129, 131, 0x80}},
      {"premultiplied", 0, 1, 0, {131 * 128 / 255, 129 * 128 / 255, 131 * 128 / 255, 0x80}},
      {"premultiplied, key mode", 0, 1, 1, {131 * 128 / 255, 129 * 128 / 255, 131 * 128 / 255, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLoadParams params;
    InitImageLoadParams(&params, 0);
    params.decompress = c.decompress;
    params.premultiply = c.premultiply;
    params.color_key_mode = c.key_mode;
    params.key_color = 0x838183;  // the colour: no key applies to an image with alpha
    OwnedImage image;
    ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, dds.data(), dds.size(), 1, 0, 0, 0, &image.image, nullptr,
                                      nullptr),
              0);
    EXPECT_EQ(image.image.width, 5);
    if (c.first.empty()) {
      EXPECT_EQ(image.image.color_format.format_code, kColorFormatDxt5);
      continue;
    }
    ASSERT_EQ(image.image.color_format.format_code, kColorFormatPlain);
    const uint8_t* p = static_cast<const uint8_t*>(image.image.pixels) + 3 * image.image.pitch + 4 * 4;
    EXPECT_EQ((std::vector<uint8_t>{p[2], p[1], p[0], p[3]}), c.first);
  }
}

// The mirror flag decodes block-compressed data before it mirrors, whatever the other options:
// a 4x4 DXT1 block red in its two left columns and blue in its two right ones loads blue on the
// left.
TEST_F(LoadPath, MirroringDecodesBlockCompressedImagesFirst) {
  testsupport::DdsLayout layout;
  layout.four_cc = "DXT1";
  layout.width = 4;
  layout.height = 4;
  const std::string block = testsupport::Le16(0xF800) + testsupport::Le16(0x001F) + std::string(4, '\x50');
  const std::string dds = testsupport::BuildDds(layout, block);
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  OwnedImage image;
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, dds.data(), dds.size(), 1, 0, 1, 0, &image.image, nullptr, nullptr),
            0);
  ASSERT_EQ(image.image.color_format.format_code, kColorFormatPlain);
  ASSERT_EQ(image.image.color_format.bytes_per_pixel, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = static_cast<const uint8_t*>(image.image.pixels) + y * image.image.pitch + x * 4;
      EXPECT_EQ((std::vector<int>{p[2], p[1], p[0]}), x < 2 ? (std::vector<int>{0, 0, 255}) : (std::vector<int>{255, 0, 0}))
          << x << "," << y;
    }
  }
}

// The decompress flag decodes what can be decoded and keeps the rest as read: a BC7 picture
// (5 x 3, two blocks across) still loads, still in its blocks, while a DXT1 one comes out as
// 32-bit ARGB.
TEST_F(LoadPath, TheDecompressFlagKeepsBlocksItCannotDecode) {
  testsupport::DdsLayout bc7;
  bc7.four_cc = "DX10";
  bc7.width = 5;
  bc7.height = 3;
  const std::string bc7_file = testsupport::BuildDds(bc7, Le32(98) + std::string(16, '\0') + std::string(32, '\0'));
  testsupport::DdsLayout dxt1;
  dxt1.width = 5;
  dxt1.height = 3;
  const std::string dxt1_file = testsupport::BuildDds(dxt1, testsupport::DxtSolidLevel("DXT1", 5, 3, 0xF800));
  const struct {
    const char* name;
    const std::string& bytes;
    int format_code;
    int bytes_per_pixel;
  } cases[] = {{"bc7", bc7_file, kColorFormatBc7, 0}, {"dxt1", dxt1_file, kColorFormatPlain, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLoadParams params;
    InitImageLoadParams(&params, 0);
    params.decompress = 1;
    OwnedImage image;
    ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, c.bytes.data(), c.bytes.size(), 1, 0, 0, 0, &image.image,
                                      nullptr, nullptr),
              0);
    EXPECT_EQ(image.image.color_format.format_code, c.format_code);
    EXPECT_EQ(image.image.width, 5);
    EXPECT_EQ(image.image.height, 3);
    EXPECT_NE(image.image.pixels, nullptr);
    if (c.bytes_per_pixel != 0) {
      EXPECT_EQ(image.image.color_format.bytes_per_pixel, c.bytes_per_pixel);
    }
  }
}

TEST_F(LoadPath, HeaderOnlyAndMirror) {
  ImageLoadParams params;
  InitImageLoadParams(&params, 1);
  params.premultiply = 1;
  const std::string bmp = KeyedBmp();
  OwnedImage header;
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, bmp.data(), bmp.size(), 1, 0, 1, 0, &header.image, nullptr, nullptr), 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  EXPECT_EQ(header.image.width, 2);
  EXPECT_EQ(header.image.color_format.bytes_per_pixel, 3);

  InitImageLoadParams(&params, 0);
  OwnedImage mirrored;
  ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, bmp.data(), bmp.size(), 1, 0, 1, 0, &mirrored.image, nullptr, nullptr), 0);
  EXPECT_EQ(ToRgba(&mirrored.image), (std::vector<uint8_t>{0x80, 0x80, 0x80, 255, 0x10, 0x20, 0x30, 255}));
}

TEST_F(LoadPath, ChainOrderAndRefusal) {
  // Bytes that are both a "BGRA" raw image and nothing else go to the raw reader; junk fails.
  OwnedImage raw;
  EXPECT_EQ(Load(HalfAlphaRaw(), 0, 0, 0, &raw.image), 0);
  OwnedImage junk;
  EXPECT_EQ(Load(std::string(64, 'x'), 0, 0, 0, &junk.image), -1);
  EXPECT_EQ(junk.image.pixels, nullptr);
  // A PNG goes to the own decoder first; ReadImageFromStream reports success either way.
  const std::string png = testsupport::BuildPng(1, 1, 8, 0, std::string("\0\x42", 2));
  OwnedImage grey;
  ASSERT_EQ(Load(png, 0, 0, 0, &grey.image), 0);
  EXPECT_EQ(static_cast<const uint8_t*>(grey.image.pixels)[0], 0x42);
  // Both PNG readers take a 2-bit palette image; the own decoder, which comes first, names its
  // highest palette index 3 (libpng's palette format keeps 255).
  std::string palette;
  for (int i = 0; i < 4; ++i) palette += std::string(3, static_cast<char>(i * 80));
  const std::string indexed = testsupport::BuildPng(3, 1, 2, 3, std::string("\0\x1B", 2), palette);
  OwnedImage direct, library, chain;
  ASSERT_EQ(ReadWith(ReadPngImageDirect, indexed, &direct.image), 0);
  ASSERT_EQ(ReadWith(ReadPngImageLibrary, indexed, &library.image), 0);
  EXPECT_EQ(direct.image.color_format.highest_palette_index, 3);
  EXPECT_EQ(library.image.color_format.highest_palette_index, 255);
  ASSERT_EQ(Load(indexed, 0, 0, 0, &chain.image), 0);
  EXPECT_EQ(chain.image.color_format.highest_palette_index, 3);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(chain.image.pixels),
                                 static_cast<const uint8_t*>(chain.image.pixels) + 3),
            (std::vector<uint8_t>{0, 1, 2}));
}

// A PNG with one row of an unknown filter type loads through the chain (libpng alone would
// refuse it): the own decoder skips the row.
TEST_F(LoadPath, APngRowOfAnUnknownFilterStillLoads) {
  const std::string png = testsupport::BuildPng(1, 3, 8, 0, std::string("\0\x42\x07\x55\x02\x09", 6));
  OwnedImage grey;
  ASSERT_EQ(Load(png, 0, 0, 0, &grey.image), 0);
  const uint8_t* pixels = static_cast<const uint8_t*>(grey.image.pixels);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 3), (std::vector<uint8_t>{0x42, 0, 0x09}));
}

TEST_F(LoadPath, AlphaImageFromFileOrMemory) {
  testsupport::TempFolder folder;
  const std::string colour = folder.Write("pic.x/title.bmp", KeyedBmp()).string();
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  OwnedImage image, alpha;
  // No alpha file yet: only the colour image loads.
  EXPECT_EQ(LoadImageAndAlphaImage(&params, Wide(colour).c_str(), nullptr, 0, 0, nullptr, 0, 0, &image.image,
                                   &alpha.image, 0, 1),
            1);
  ReleaseBaseImage(&image.image);
  folder.Write("pic.x/title_a.bmp", KeyedBmp());
  EXPECT_EQ(LoadImageAndAlphaImage(&params, Wide(colour).c_str(), nullptr, 0, 0, nullptr, 0, 0, &image.image,
                                   &alpha.image, 0, 1),
            0);
  EXPECT_EQ(alpha.image.width, 2);
  ReleaseBaseImage(&image.image);
  ReleaseBaseImage(&alpha.image);
  // From memory, an unknown alpha source, and a missing colour file.
  const std::string raw = HalfAlphaRaw();
  EXPECT_EQ(LoadImageAndAlphaImage(&params, Wide(colour).c_str(), nullptr, 0, 0, raw.data(), raw.size(), 1,
                                   &image.image, &alpha.image, 0, 1),
            0);
  EXPECT_EQ(alpha.image.color_format.alpha_mask, 0xFF000000u);
  ReleaseBaseImage(&image.image);
  EXPECT_EQ(LoadImageAndAlphaImage(&params, Wide(colour).c_str(), nullptr, 0, 0, nullptr, 0, 2, &image.image,
                                   &alpha.image, 0, 1),
            1);
  ReleaseBaseImage(&image.image);
  EXPECT_EQ(LoadImageAndAlphaImage(&params, Wide(colour + "x").c_str(), nullptr, 0, 0, nullptr, 0, 0,
                                   &image.image, &alpha.image, 0, 1),
            -1);
  // Without an out alpha image only the colour image is loaded, though its alpha file is there.
  EXPECT_EQ(LoadImageAndAlphaImage(&params, Wide(colour).c_str(), nullptr, 0, 0, nullptr, 0, 0, &image.image,
                                   nullptr, 0, 1),
            1);
  EXPECT_EQ(image.image.width, 2);
}

// An alpha image looked up by file name needs the colour image's name: a colour image from
// memory with that alpha source loads alone (1), leaving the out alpha image empty.
TEST_F(LoadPath, AnAlphaFileWithoutAColourFileNameIsNotLoaded) {
  const std::string raw = HalfAlphaRaw();
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  OwnedImage image, alpha;
  EXPECT_EQ(LoadImageAndAlphaImage(&params, nullptr, raw.data(), raw.size(), 1, raw.data(), raw.size(), 0,
                                   &image.image, &alpha.image, 0, 1),
            1);
  EXPECT_EQ(image.image.width, 2);
  EXPECT_EQ(alpha.image.pixels, nullptr);
  EXPECT_EQ(alpha.image.width, 0);
}

// A 3 x 2 top-down 24-bit TGA whose bytes run 1 to 18.
std::string OddWidthTga() {
  testsupport::TgaLayout layout;
  layout.width = 3;
  layout.height = 2;
  layout.descriptor = 0x20;
  std::string data;
  for (int n = 1; n <= 18; ++n) data += static_cast<char>(n);
  return testsupport::BuildTga(layout, "", data);
}

TEST_F(LoadPath, DibsOfLoadedImages) {
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  const struct {
    const char* name;
    std::string bytes;
    int bit_count;
    bool own_buffer;
    std::vector<uint8_t> first_bytes;
    std::vector<uint8_t> second_row;  // the bytes at the start of the second row, one stride on
  } cases[] = {
      // 32-bit pixels become a new 24-bit buffer.
      {"argb", HalfAlphaRaw(), 24, false, {0xC8, 0x64, 0x32, 0x10, 0x20, 0x30}, {}},
      // 24-bit rows whose pitch is already the DIB stride are the image's own.
      {"rgb24", testsupport::BuildBmp(4, 1, 24, 0, "", std::string("\x01\x02\x03\x04\x05\x06", 6) + std::string(6, '\0')),
       24, true, {1, 2, 3, 4, 5, 6}, {}},
      // 8-bit images keep their palette.
      {"pal8", testsupport::BuildBmp(4, 1, 8, 0, Le32(0x00332211) + std::string(1020, '\0'), std::string(4, '\0')), 8,
       true, {0, 0, 0, 0}, {}},
      // Rows narrower than the DIB stride are copied row by row into a new buffer: 3 x 2 pixels of
      // 24 bits (pitch 9, stride 12) and of 8 bits (pitch 3, stride 4).
      {"rgb24_odd_width", OddWidthTga(), 24, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"pal8_odd_width",
       testsupport::BuildPng(3, 2, 8, 3, std::string("\0\x00\x01\x02\0\x02\x01\x00", 8), std::string(9, '\x40')),
       8, false, {0, 1, 2}, {2, 1, 0}},
  };
  for (const auto& c : cases) {
    OwnedImage image;
    BitmapInfo* info = nullptr;
    void* bits = nullptr;
    ASSERT_EQ(LoadBaseImageWithParams(&params, nullptr, c.bytes.data(), c.bytes.size(), 1, 1, 0, 0, &image.image,
                                      &info, &bits),
              0)
        << c.name;
    EXPECT_EQ(info->header.size, 40u);
    EXPECT_EQ(info->header.height, -image.image.height) << c.name;
    EXPECT_EQ(info->header.bit_count, c.bit_count) << c.name;
    EXPECT_EQ(bits == image.image.pixels, c.own_buffer) << c.name;
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    EXPECT_EQ(std::vector<uint8_t>(b, b + c.first_bytes.size()), c.first_bytes) << c.name;
    if (!c.second_row.empty()) {
      const size_t stride = (static_cast<size_t>(image.image.width) * (c.bit_count / 8) + 3) & ~size_t{3};
      EXPECT_EQ(std::vector<uint8_t>(b + stride, b + stride + c.second_row.size()), c.second_row) << c.name;
    }
    if (c.bit_count == 8 && !c.second_row.empty()) {
      EXPECT_EQ(info->colors[1].red, 0x40) << c.name;
    } else if (c.bit_count == 8) {
      EXPECT_EQ(info->colors[0].red, 0x33);
    }
    if (!c.own_buffer) FreeImageMemory(bits);
    FreeImageMemory(info);
  }
}

TEST(DibToBaseImage, DescribesTopDownLayoutsInPlace) {
  BitmapInfo info{};
  info.header.size = 40;
  info.header.width = 3;
  info.header.height = -2;
  info.header.planes = 1;
  const uint16_t bits[8] = {0xF800, 0x07E0, 0x001F, 0, 1, 2, 3, 0};
  const struct {
    const char* name;
    int bit_count, compression, height;
    uint32_t red_mask;
    int result;
  } cases[] = {{"565_fields", 16, 3, -2, 0xF800, 0},
               {"555_plain", 16, 0, -2, 0x7C00, 0},
               {"32_plain", 32, 0, -2, 0, -1}};
  for (const auto& c : cases) {
    info.header.bit_count = static_cast<uint16_t>(c.bit_count);
    info.header.compression = static_cast<uint32_t>(c.compression);
    info.header.height = c.height;
    const uint32_t masks[3] = {0xF800, 0x7E0, 0x1F};
    std::memcpy(info.colors, masks, sizeof(masks));
    BASEIMAGE image{};
    EXPECT_EQ(ConvertDIBToBaseImage(&info, bits, &image, 0), c.result) << c.name;
    if (c.result != 0) continue;
    EXPECT_EQ(image.color_format.red_mask, c.red_mask) << c.name;
    EXPECT_EQ(image.pitch, 8) << c.name;
    EXPECT_EQ(image.pixels, static_cast<const void*>(bits)) << c.name;
    BASEIMAGE copy{};
    ASSERT_EQ(ConvertDIBToBaseImage(&info, bits, &copy, 1), 0);
    EXPECT_NE(copy.pixels, static_cast<const void*>(bits));
    EXPECT_EQ(std::memcmp(copy.pixels, bits, 16), 0);
    ReleaseBaseImage(&copy);
  }
  // Bottom-up rows are drawn into a new top-down 24-bit image.
  info.header.bit_count = 16;
  info.header.compression = 0;
  info.header.height = 2;
  BASEIMAGE drawn{};
  ASSERT_EQ(ConvertDIBToBaseImage(&info, bits, &drawn, 0), 0);
  EXPECT_EQ(drawn.color_format.bytes_per_pixel, 3);
  EXPECT_EQ(drawn.pitch, 12);
  EXPECT_NE(drawn.pixels, static_cast<const void*>(bits));
  const uint8_t* top = static_cast<const uint8_t*>(drawn.pixels);
  EXPECT_EQ(top[0], 8);  // the stored second row (1, 2, 3) comes first: blue 1 is 8 of 255
  // The first stored row: 0xF800 read as 5-5-5 is red 30 (246 of 255), green 0; 0x07E0 is
  // red 1 (8), green 31 (255).
  EXPECT_EQ(std::vector<int>(top + 12, top + 18), (std::vector<int>{0, 0, 246, 0, 255, 8}));
  ReleaseBaseImage(&drawn);
}

TEST(AlphaImageFileName, InsertsBeforeTheLastExtension) {
  const struct {
    const char16_t* name;
    size_t bytes;
    const char16_t* expected;
  } cases[] = {
      {u"title.png", 3072, u"title_a.png"},
      {u"a.b.png", 3072, u"a.b_a.png"},
      {u"noext", 3072, u"noext_a"},
      {u"dir.v2/file", 3072, u"dir.v2/file_a"},
      {u"dir.v2\\file", 3072, u"dir.v2\\file_a"},
      {u"dir/pic.png", 3072, u"dir/pic_a.png"},
      {u"title.png", 12, u"title"},  // six units with the terminator
  };
  for (const auto& c : cases) {
    char16_t out[1536];
    std::memset(out, 0xEE, sizeof(out));
    MakeAlphaImageFileName(c.name, out, c.bytes);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected));
  }
}

// ---- Sample gathering ----

class FakeSample : public MediaSampleAccess {
 public:
  explicit FakeSample(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int GetPointer(uint8_t** data) override {
    *data = bytes_.data();
    return 0;
  }
  int32_t GetActualDataLength() override { return static_cast<int32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

TEST(SampleGathering, GrowsByStepsOrToWhatOneSampleNeeds) {
  SampleGatherBuffer record{static_cast<uint8_t*>(ZIDIV_ALLOC(4)), 4, 0};
  FakeSample empty({});
  CollectSampleIntoBuffer(&empty, nullptr, nullptr, 0, &record);
  EXPECT_EQ(record.gathered, 0u);
  EXPECT_EQ(record.buffer_size, 4);
  FakeSample four({1, 2, 3, 4});
  CollectSampleIntoBuffer(&four, nullptr, nullptr, 0, &record);
  EXPECT_EQ(record.buffer_size, 4);  // exactly full
  FakeSample one({5});
  CollectSampleIntoBuffer(&one, nullptr, nullptr, 0, &record);
  EXPECT_EQ(record.buffer_size, 4 + 1048576);
  // A sample larger than the room plus the step grows the buffer to its need.
  FakeSample large(std::vector<uint8_t>(3 * 1048576, 7));
  CollectSampleIntoBuffer(&large, nullptr, nullptr, 0, &record);
  EXPECT_EQ(record.gathered, 5u + 3 * 1048576);
  EXPECT_GE(record.buffer_size, static_cast<int32_t>(record.gathered));
  EXPECT_EQ(record.output[4], 5);
  EXPECT_EQ(record.output[record.gathered - 1], 7);
  FreeTrackedMemory(record.output);
  // Nothing is gathered without a buffer.
  SampleGatherBuffer none{nullptr, 0, 0};
  CollectSampleIntoBuffer(&four, nullptr, nullptr, 0, &none);
  EXPECT_EQ(none.gathered, 0u);
}

// The grown buffer is a tracked block carrying the C-library glue's source name, which the
// allocator's dump shows.
TEST(SampleGathering, TheGrownBufferCarriesTheGluesSourceName) {
  auto tagged = [] {
    int count = 0;
    for (const std::string& line : FormatTrackedMemoryDump()) count += line.find("file:DiZarAVir ") != std::string::npos;
    return count;
  };
  const int before = tagged();
  SampleGatherBuffer record{static_cast<uint8_t*>(ZIDIV_ALLOC(3)), 3, 0};
  FakeSample five({1, 2, 3, 4, 5});
  CollectSampleIntoBuffer(&five, nullptr, nullptr, 0, &record);
  ASSERT_NE(record.output, nullptr);
  EXPECT_EQ(record.buffer_size, 3 + 1048576);
  EXPECT_EQ(tagged(), before + 1);
  FreeTrackedMemory(record.output);
  EXPECT_EQ(tagged(), before);
}

// A buffer that cannot grow (here past the record's 32-bit size) is dropped: the record keeps
// no buffer, its enlarged size and what it had gathered, and later samples are not gathered.
TEST(SampleGathering, ABufferThatCannotGrowIsDroppedAndGatheringStops) {
  const int32_t full = 0x7FFFFFF0;
  SampleGatherBuffer record{static_cast<uint8_t*>(ZIDIV_ALLOC(16)), full, static_cast<uint32_t>(full)};
  FakeSample sample(std::vector<uint8_t>(32, 9));
  const int blocks = GetTrackedAllocCount();
  EXPECT_EQ(CollectSampleIntoBuffer(&sample, nullptr, nullptr, 0, &record), 0);
  EXPECT_EQ(record.output, nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks - 1) << "the old buffer is freed";
  EXPECT_EQ(record.gathered, static_cast<uint32_t>(full));
  EXPECT_GT(record.buffer_size, full);
  EXPECT_EQ(CollectSampleIntoBuffer(&sample, nullptr, nullptr, 0, &record), 0);
  EXPECT_EQ(record.output, nullptr);
  EXPECT_EQ(record.gathered, static_cast<uint32_t>(full));
}

// A long sound gathered in small samples: a large buffer grows by half of itself, so its bytes
// are copied a few times over, not once for every megabyte (64 MB in steps of 1 MB would take
// 64 copies of a buffer up to 64 MB long; by half, 11 copies in all).
TEST(SampleGathering, ALargeBufferGrowsByHalfOfItself) {
  SampleGatherBuffer record{static_cast<uint8_t*>(ZIDIV_ALLOC(4)), 4, 0};
  std::vector<uint8_t> bytes(65536);
  int grown = 0;
  for (uint32_t k = 0; k < 1024; ++k) {
    bytes[0] = static_cast<uint8_t>(k);
    FakeSample sample(bytes);
    const int32_t before = record.buffer_size;
    CollectSampleIntoBuffer(&sample, nullptr, nullptr, 0, &record);
    ASSERT_NE(record.output, nullptr);
    if (record.buffer_size != before) {
      ++grown;
      // Small buffers by the step, large ones by half.
      EXPECT_EQ(record.buffer_size, before + std::max(1048576, before / 2)) << before;
    }
  }
  EXPECT_EQ(record.gathered, 1024u * 65536);
  EXPECT_EQ(grown, 11);
  // Every sample in its place.
  for (uint32_t k = 0; k < 1024; ++k) ASSERT_EQ(record.output[k * 65536], static_cast<uint8_t>(k)) << k;
  FreeTrackedMemory(record.output);
}

// The pixels of a bitmap of our own, through the drawing of bitmaps in memory.
std::vector<uint8_t> SectionRgba(const DibSection* section) {
  OwnedImage image;
  if (ConvertDIBToBaseImage(&section->info, section->bits, &image.image, 1) != 0) return {};
  return ToRgba(&image.image);
}

std::vector<uint8_t> Mirrored(const std::vector<uint8_t>& rgba, int width) {
  std::vector<uint8_t> out(rgba.size());
  const size_t rows = rgba.size() / (static_cast<size_t>(width) * 4);
  for (size_t y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      std::memcpy(&out[(y * width + x) * 4], &rgba[(y * width + (width - 1 - x)) * 4], 4);
    }
  }
  return out;
}

// A bitmap whose section has no room for its bits (a top-down 24-bit image of 65,536 x 16,777,216
// pixels, described in place and never read) is refused with the line of a section made without
// bits, not the line of the header's memory.
TEST(LoadImageToDib, ASectionWithoutRoomForItsBitsIsRefusedWithItsLine) {
  log_folder::LogFolder log;
  ASSERT_EQ(OpenLogFile(), 0);
  BitmapInfo info{};
  info.header.size = 40;
  info.header.width = 65536;
  info.header.height = -16777216;
  info.header.planes = 1;
  info.header.bit_count = 24;
  const uint8_t bits[16] = {};
  EXPECT_EQ(CreateDIBGraph(&info, bits, 0, nullptr), nullptr);
  const std::string text = log.Read();
  EXPECT_NE(text.find("ＤＩＢの作成に失敗しました2\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("in CreateDIBGraph"), std::string::npos) << text;
  CloseLogFile();
}

// A format whose depth makes no bitmap (a float channel format has 0 colour bits, a 4-bit
// format 4) is refused with the line of a section that could not be made.
TEST(LoadImageToDib, AFormatOfNoBitmapDepthIsRefusedWithTheSectionsLine) {
  ColorFormat float4{};
  InitColorFormatFromMasks(&float4, 0, 0, 0, 0, 0, 4, 32, 1);
  ColorFormat four_bits{};
  InitColorFormatPal8Blank(&four_bits);
  four_bits.color_bits = 4;
  const struct {
    const char* name;
    ColorFormat* format;
  } cases[] = {{"float_channels", &float4}, {"four_bits", &four_bits}};
  BitmapInfo info{};
  info.header.size = 40;
  info.header.width = 3;
  info.header.height = -1;
  info.header.planes = 1;
  info.header.bit_count = 24;
  const uint8_t bits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    EXPECT_EQ(CreateDIBGraph(&info, bits, 0, c.format), nullptr);
    const std::string text = log.Read();
    EXPECT_NE(text.find("ＤＩＢの作成に失敗しました3\r\n"), std::string::npos) << text;
    CloseLogFile();
  }
}

TEST(LoadImageToDib, LayoutsByFormatAndSource) {
  BaseImageModuleScope base_image_module;
  base_image_module.Start();
  testsupport::TempFolder folder;
  // A 5 x 3 full-colour image and a palette image of the same size.
  std::string rgb;
  std::string indices;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      rgb += std::string{static_cast<char>(x * 50), static_cast<char>(y * 90), static_cast<char>(x * 20 + y * 7)};
      indices.push_back(static_cast<char>(x + y * 5));
    }
    rgb += std::string(1, '\0');
    indices += std::string(3, '\0');
  }
  std::string table;
  for (int i = 0; i < 256; ++i) table += Le32(static_cast<uint32_t>(i * 0x010305));
  const std::string colour_path = folder.Write("colour.bmp", testsupport::BuildBmp(5, 3, 24, 0, "", rgb)).string();
  const std::string palette_path = folder.Write("palette.bmp", testsupport::BuildBmp(5, 3, 8, 0, table, indices)).string();

  ColorFormat r5g6b5{};
  InitColorFormatR5G6B5(&r5g6b5);
  ColorFormat argb{};
  InitColorFormatARGB8(&argb);
  ColorFormat xrgb{};
  InitColorFormatXRGB8(&xrgb);
  const struct {
    const char* name;
    const std::string* path;
    ColorFormat* format;
    int mirror;
    int bit_count;
    uint32_t compression;
    int tolerance;  // 16 bits keep the top bits of each channel
  } cases[] = {
      {"colour_as_is", &colour_path, nullptr, 0, 24, 0, 0},
      {"colour_mirrored", &colour_path, nullptr, 1, 24, 0, 0},
      {"colour_in_565", &colour_path, &r5g6b5, 0, 16, 3, 7},
      {"colour_in_argb_stays_24", &colour_path, &argb, 0, 24, 0, 0},
      {"palette_keeps_its_table", &palette_path, nullptr, 0, 8, 0, 0},
      {"palette_mirrored", &palette_path, nullptr, 1, 8, 0, 0},
      {"palette_in_xrgb", &palette_path, &xrgb, 0, 32, 3, 0},
  };
  for (const auto& c : cases) {
    OwnedImage loaded;
    ASSERT_EQ(LoadBaseImageDefault(Wide(*c.path).c_str(), nullptr, 0, 0, 0, 0, 0, &loaded.image, nullptr, nullptr), 0);
    std::vector<uint8_t> expected = ToRgba(&loaded.image);
    if (c.mirror) expected = Mirrored(expected, 5);
    ColorFormat format{};
    if (c.format != nullptr) format = *c.format;
    DibSection* section = LoadImageToDIB(Wide(*c.path).c_str(), c.mirror, c.format != nullptr ? &format : nullptr);
    ASSERT_NE(section, nullptr) << c.name;
    EXPECT_EQ(section->info.header.bit_count, c.bit_count) << c.name;
    EXPECT_EQ(section->info.header.compression, c.compression) << c.name;
    EXPECT_EQ(section->info.header.height, -3) << c.name;
    EXPECT_TRUE(SamePixels(SectionRgba(section), expected, 5, false, c.tolerance)) << c.name;
    DeleteDIBGraph(section);
  }
  // A 32-bit format asked of a 24-bit source is made the 24-bit layout.
  ColorFormat asked{};
  InitColorFormatARGB8(&asked);
  DibSection* section = LoadImageToDIB(Wide(colour_path).c_str(), 0, &asked);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(asked.color_bits, 24);
  EXPECT_EQ(asked.alpha_width, 0);
  DeleteDIBGraph(section);
  // The palette's own table, entry for entry.
  section = LoadImageToDIB(Wide(palette_path).c_str(), 0, nullptr);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->info.colors[7].blue, 7 * 5 & 0xFF);
  EXPECT_EQ(static_cast<const uint8_t*>(section->bits)[8 + 2], 7);  // row 1 of the image, top-down
  DeleteDIBGraph(section);
  // From memory, and failures.
  const std::string bytes = testsupport::BuildBmp(5, 3, 24, 0, "", rgb);
  section = LoadImageToDIBInFormat(nullptr, bytes.data(), bytes.size(), 1, 0, nullptr);
  ASSERT_NE(section, nullptr);
  DeleteDIBGraph(section);
  EXPECT_EQ(LoadImageToDIB(Wide(folder.path().string() + "/missing.bmp").c_str(), 0, nullptr), nullptr);
  EXPECT_EQ(LoadImageToDIBInFormat(nullptr, "not an image", 12, 1, 0, nullptr), nullptr);
}

}  // namespace image_load_test
