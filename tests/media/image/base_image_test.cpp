/*
 * Checks how pixel formats are described and how image records are created, sized, viewed and
 * released, together with the half-float conversions and the lookup tables of the image module. A
 * format is built first, either by a preset or from masks, and a create function then copies that
 * layout into a record and allocates rows padded to four bytes. Releasing a record gives the
 * pixels back and zeroes it, while a derived view only points into its parent's pixels. Two size
 * functions are tested apart because they count mip levels differently. The module tables sit
 * behind a start mark, so initializing and terminating must alternate.
 */
#include "media/image/base_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/core/heap.h"

namespace base_image_test {

using namespace ZiDiv;

// One preset beside the values it must write. Gray8 has one byte per pixel yet lists the masks of
// a 32-bit colour, so for palette formats the masks cannot be read as bits of the stored pixel.
struct MaskCase {
  const char* name;
  int (*init)(ColorFormat*);
  int bytes_per_pixel;
  uint32_t red, green, blue, alpha, unused;
};

TEST(ColorFormatPresets, FillTheirLayouts) {
  const MaskCase cases[] = {
      {"ARGB8", InitColorFormatARGB8, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
      {"XRGB8", InitColorFormatXRGB8, 4, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000},
      {"RGB24", InitColorFormatRGB24, 3, 0xFF0000, 0xFF00, 0xFF, 0, 0},
      {"R5G6B5", InitColorFormatR5G6B5, 2, 0xF800, 0x7E0, 0x1F, 0, 0},
      {"X1R5G5B5", InitColorFormatX1R5G5B5, 2, 0x7C00, 0x3E0, 0x1F, 0, 0x8000},
      {"Gray8", InitColorFormatGray8, 1, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    ColorFormat f;
    // Filling the struct with 0xCD makes a field the preset forgets show up as garbage. Several
    // expected values are 0, which a cleared struct would satisfy by chance.
    std::memset(&f, 0xCD, sizeof(f));
    EXPECT_EQ(c.init(&f), 0);
    EXPECT_EQ(f.format_code, 0);
    EXPECT_EQ(f.channel_count, 0);
    EXPECT_EQ(f.bits_per_channel, 0);
    EXPECT_EQ(f.float_flag, 0);
    EXPECT_EQ(f.bytes_per_pixel, c.bytes_per_pixel);
    EXPECT_EQ(f.color_bits, c.bytes_per_pixel * 8);
    EXPECT_EQ(f.red_mask, c.red);
    EXPECT_EQ(f.green_mask, c.green);
    EXPECT_EQ(f.blue_mask, c.blue);
    EXPECT_EQ(f.alpha_mask, c.alpha);
    EXPECT_EQ(f.unused_mask, c.unused);
    // The widths and shifts agree with the masks, as the mask constructor computes them.
    ColorFormat m;
    // The last three arguments, which are channel count, bits per channel and float flag, stay 0
    // because the layout is given by masks. For R5G6B5 the red mask 0xF800 must give width 5 and
    // shift 11 on both sides.
    InitColorFormatFromMasks(&m, c.bytes_per_pixel * 8, c.red, c.green, c.blue, c.alpha, 0, 0, 0);
    EXPECT_EQ(f.red_width, m.red_width);
    EXPECT_EQ(f.red_shift, m.red_shift);
    EXPECT_EQ(f.green_width, m.green_width);
    EXPECT_EQ(f.green_shift, m.green_shift);
    EXPECT_EQ(f.blue_width, m.blue_width);
    EXPECT_EQ(f.blue_shift, m.blue_shift);
    EXPECT_EQ(f.alpha_width, m.alpha_width);
    EXPECT_EQ(f.alpha_shift, m.alpha_shift);
  }
}

TEST(ColorFormatPresets, PalettesAndTheirHighestIndex) {
  ColorFormat f;
  // The second argument decides what the top byte means: 1 gives every checked entry alpha 255 and
  // an alpha mask, 0 gives alpha 0 and moves 0xFF000000 to the unused mask.
  InitColorFormatPal8(&f, 1);
  EXPECT_EQ(f.highest_palette_index, 255);
  EXPECT_EQ(f.alpha_mask, 0xFF000000u);
  // Entry i: red (i & 7) * 255 / 7, green ((i >> 3) & 7) * 255 / 7, blue ((i >> 5) & 3) * 85.
  const PaletteEntry e = f.palette[0xB5];  // red 5, green 6, blue 1 (of 3)
  // 0xB5 is 10110101 in binary. Bits 0 to 2 give red 5, scaled to 182; bits 3 to 5 give green 6,
  // scaled to 218; bits 5 and 6 give blue 1, scaled to 85. Bit 5 therefore feeds both green and
  // blue.
  EXPECT_EQ(e.red, 5 * 255 / 7);
  EXPECT_EQ(e.green, 6 * 255 / 7);
  EXPECT_EQ(e.blue, 85);
  EXPECT_EQ(e.alpha, 255);
  InitColorFormatPal8(&f, 0);
  EXPECT_EQ(f.palette[0xB5].alpha, 0);
  EXPECT_EQ(f.alpha_mask, 0u);
  EXPECT_EQ(f.unused_mask, 0xFF000000u);
  // Grey entries carry alpha 0, whatever the palette held before.
  InitColorFormatPal8(&f, 1);
  InitColorFormatGray8(&f);
  EXPECT_EQ(f.palette[200].red, 200);
  EXPECT_EQ(f.palette[200].green, 200);
  EXPECT_EQ(f.palette[200].blue, 200);
  EXPECT_EQ(f.palette[200].alpha, 0);
  // The blank palette leaves the entries to the caller.
  f.palette[9] = PaletteEntry{1, 2, 3, 4};
  InitColorFormatPal8Blank(&f);
  // The entry's fields start with blue, so {1, 2, 3, 4} holds blue 1, green 2, red 3 and alpha 4.
  EXPECT_EQ(f.palette[9].red, 3);
  EXPECT_EQ(f.highest_palette_index, 255);
}

TEST(ColorFormatFromMasks, MeasuresChannelsAndUnusedBits) {
  ColorFormat f;
  // The three masks cover bits 0 to 14 of a 16-bit pixel. What remains is bit 15, hence the unused
  // mask 0x8000 with shift 15 and width 1.
  InitColorFormatFromMasks(&f, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
  EXPECT_EQ(f.red_width, 5);
  EXPECT_EQ(f.green_width, 5);
  EXPECT_EQ(f.blue_width, 5);
  EXPECT_EQ(f.alpha_width, 0);
  EXPECT_EQ(f.red_shift, 10);
  EXPECT_EQ(f.green_shift, 5);
  EXPECT_EQ(f.blue_shift, 0);
  EXPECT_EQ(f.unused_mask, 0x8000u);
  EXPECT_EQ(f.unused_shift, 15);
  EXPECT_EQ(f.unused_width, 1);
  EXPECT_EQ(f.bytes_per_pixel, 2);

  // Widths of 10, 10, 10 and 2 add up to 32, so no bit is left over and the unused width must be
  // 0.
  InitColorFormatFromMasks(&f, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0);
  EXPECT_EQ(f.red_width, 10);
  EXPECT_EQ(f.alpha_width, 2);
  EXPECT_EQ(f.alpha_shift, 30);
  EXPECT_EQ(f.unused_mask, 0u);
  EXPECT_EQ(f.unused_width, 0);

  // With 0 colour bits and no masks the pixel size comes from the channel description: 4 channels
  // of 16 bits are 64 bits, or 8 bytes.
  InitColorFormatFromMasks(&f, 0, 0, 0, 0, 0, 4, 16, 1);
  EXPECT_EQ(f.channel_count, 4);
  EXPECT_EQ(f.bits_per_channel, 16);
  EXPECT_EQ(f.float_flag, 1);
  EXPECT_EQ(f.bytes_per_pixel, 8);
  EXPECT_EQ(f.red_mask, 0u);
}

// Changing a channel mask by hand leaves unused_mask stale until the update call recomputes it.
// Here alpha first claims the top byte of an XRGB pixel and then gives it back.
TEST(ColorFormatFromMasks, UnusedMaskUpdate) {
  ColorFormat f;
  InitColorFormatXRGB8(&f);
  f.alpha_mask = 0xFF000000;
  f.alpha_width = 8;
  UpdateColorFormatUnusedMask(&f);
  EXPECT_EQ(f.unused_mask, 0u);
  f.alpha_mask = 0;
  f.alpha_width = 0;
  UpdateColorFormatUnusedMask(&f);
  EXPECT_EQ(f.unused_mask, 0xFF000000u);
}

TEST(BaseImageCreate, PitchIsRoundedToFourBytes) {
  struct Case {
    int (*create)(int, int, BASEIMAGE*);
    int width, pitch;
  } cases[] = {
      {CreateBaseImageRGB24, 1, 4}, {CreateBaseImageRGB24, 5, 16},  {CreateBaseImageARGB8, 3, 12},
      {CreateBaseImageXRGB8, 0, 0}, {CreateBaseImageFloat4, 3, 48},
  };
  // Pitch is width times pixel size, rounded up to a multiple of 4: five RGB24 pixels take 15
  // bytes and get 16, while three float pixels take 48 and need no padding.
  for (const Case& c : cases) {
    BASEIMAGE image;
    std::memset(&image, 0xCD, sizeof(image));
    ASSERT_EQ(c.create(c.width, 2, &image), 0);
    EXPECT_EQ(image.pitch, c.pitch);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.mip_count, 0);
    EXPECT_EQ(image.cube_map, 0);
    // This must hold for the case of width 0 as well, where the pitch is 0 but the buffer pointer
    // is still expected to be set.
    ASSERT_NE(image.pixels, nullptr);
    // Writing pitch times height bytes touches the padding too, so an allocation sized from the
    // bare width would be overrun here.
    std::memset(image.pixels, 1, static_cast<size_t>(image.pitch) * 2);
    ReleaseBaseImage(&image);
  }
  BASEIMAGE pal;
  ASSERT_EQ(CreateBaseImagePal8(3, 1, &pal, 0), 0);
  EXPECT_EQ(pal.pitch, 4);
  ReleaseBaseImage(&pal);

  ColorFormat format;
  InitColorFormatR5G6B5(&format);
  BASEIMAGE image;
  ASSERT_EQ(CreateBaseImageInFormat(3, 3, &format, &image), 0);
  // Three pixels of 2 bytes make 6, rounded up to 8.
  EXPECT_EQ(image.pitch, 8);
  EXPECT_EQ(image.color_format.green_mask, 0x7E0u);
  ReleaseBaseImage(&image);
}

TEST(BaseImageCreate, RefusesSizesThatDoNotFit) {
  BASEIMAGE image;
  EXPECT_EQ(CreateBaseImageARGB8(-1, 4, &image), -1);
  // The record was never initialized, so a null pointer here proves that the failing call wrote it
  // before returning.
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(CreateBaseImageARGB8(4, -1, &image), -1);
  EXPECT_EQ(image.pixels, nullptr);
  // 0x40000000 pixels of 4 bytes: the pitch would overflow 32 bits.
  EXPECT_EQ(CreateBaseImageARGB8(0x40000000, 1, &image), -1);
  EXPECT_EQ(image.pixels, nullptr);
  // 0x10000000 pixels of 16 bytes come to 2^32 bytes, one more than 32 bits can express.
  EXPECT_EQ(CreateBaseImageFloat4(0x10000000, 1, &image), -1);
  EXPECT_EQ(image.pixels, nullptr);
}

// Lines of the allocator's dump whose block carries the image library's source name.
int ImageLibraryBlocksInDump() {
  int count = 0;
  // The trailing space in the search text ends the name, so a longer source name beginning with
  // the same letters is not counted.
  for (const std::string& line : FormatTrackedMemoryDump())
    count += line.find("file:RoDereDudir ") != std::string::npos;
  return count;
}

TEST(BaseImageCreate, PixelBuffersCarryTheImageLibrarysSourceName) {
  // Other blocks may already be in the dump, so the test compares against this starting count and
  // not against 0.
  const int before = ImageLibraryBlocksInDump();
  BASEIMAGE argb{}, pal{}, floats{}, in_format{};
  ASSERT_EQ(CreateBaseImageARGB8(3, 5, &argb), 0);
  ASSERT_EQ(CreateBaseImagePal8(7, 1, &pal, 1), 0);
  ASSERT_EQ(CreateBaseImageFloat4(1, 3, &floats), 0);
  ColorFormat format;
  InitColorFormatX1R5G5B5(&format);
  ASSERT_EQ(CreateBaseImageInFormat(5, 5, &format, &in_format), 0);
  EXPECT_EQ(ImageLibraryBlocksInDump(), before + 4);
  ReleaseBaseImage(&argb);
  ReleaseBaseImage(&pal);
  ReleaseBaseImage(&floats);
  ReleaseBaseImage(&in_format);
  EXPECT_EQ(ImageLibraryBlocksInDump(), before);
}

TEST(BaseImageRelease, ClearsTheRecord) {
  BASEIMAGE image;
  ASSERT_EQ(CreateBaseImageARGB8(2, 2, &image), 0);
  EXPECT_EQ(ReleaseBaseImage(&image), 0);
  const BASEIMAGE zero{};
  // The comparison covers the whole record, including the palette inside its colour format, so
  // release has to zero every byte and not just the pointer and sizes.
  EXPECT_EQ(std::memcmp(&image, &zero, sizeof(image)), 0);
  // Without pixels only the record is cleared.
  InitColorFormatARGB8(&image.color_format);
  image.width = 7;
  EXPECT_EQ(ReleaseBaseImage(&image), 0);
  EXPECT_EQ(image.width, 0);
}

TEST(BaseImageDerive, ViewsAndRefusals) {
  BASEIMAGE image;
  ASSERT_EQ(CreateBaseImageRGB24(10, 8, &image), 0);
  BASEIMAGE view;
  // The rectangle is left, top, right, bottom, with right and bottom exclusive: 5 - 2 is 3 wide
  // and 8 - 3 is 5 high. A row of ten RGB24 pixels has pitch 32, so the view starts 2 * 3 + 3 * 32
  // = 102 bytes into the parent. The view is never released, as it owns no pixels.
  ASSERT_EQ(DeriveBaseImage(&image, 2, 3, 5, 8, &view), 0);
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.height, 5);
  EXPECT_EQ(view.pitch, image.pitch);
  EXPECT_EQ(static_cast<uint8_t*>(view.pixels),
            static_cast<uint8_t*>(image.pixels) + 2 * 3 + 3 * 32);
  // A single level may carry 0 or 1 in the mip field.
  image.mip_count = 1;
  EXPECT_EQ(DeriveBaseImage(&image, 0, 0, 1, 1, &view), 0);
  image.mip_count = 2;
  EXPECT_EQ(DeriveBaseImage(&image, 0, 0, 1, 1, &view), -1);
  image.mip_count = 0;
  // In order: negative left, negative top, empty width, empty height, right edge past 10 and
  // bottom edge past 8.
  const int refused[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {2, 0, 2, 2},
                            {0, 3, 2, 3},  {0, 0, 11, 2}, {0, 0, 2, 9}};
  for (const auto& r : refused) {
    EXPECT_EQ(DeriveBaseImage(&image, r[0], r[1], r[2], r[3], &view), -1);
  }
  image.color_format.format_code = kColorFormatDxt1;
  EXPECT_EQ(DeriveBaseImage(&image, 0, 0, 4, 4, &view), -1);
  image.color_format.format_code = kColorFormatPlain;
  ReleaseBaseImage(&image);
}

// The buffer as the readers lay it out: every face, every level packed after a level 0 at the
// image's pitch, whole blocks, a chain of blocks halving from the size rounded up to them.
TEST(BaseImageBufferSize, EveryFaceAndLevelAsTheReadersLayThemOut) {
  // The pitch applies to level 0 only, and smaller levels are packed. The 6 x 5 case has 5 rows of
  // 20 bytes, then 3 x 2 pixels in 9-byte rows, then one 3-byte pixel. The 9 x 9 DXT1 case needs
  // 9, 4, 1 and 1 blocks of 8 bytes, 120 in all.
  struct Case {
    const char* name;
    uint8_t code;
    int width, height, pitch, bytes_per_pixel, mips, cube;
    int64_t size;
  } cases[] = {
      {"5 x 3 ARGB, pitch 24", kColorFormatPlain, 5, 3, 24, 4, 0, 0, 72},
      {"64 x 64 ARGB, seven levels", kColorFormatPlain, 64, 64, 256, 4, 7,
       0, 16384 + 4096 + 1024 + 256 + 64 + 16 + 4},
      {"64 x 1 ARGB, seven levels", kColorFormatPlain, 64, 1, 256, 4, 7, 0, 256 + 128 + 64 + 32 + 16 + 8 + 4},
      {"6 x 5 three-byte pixels, three levels", kColorFormatPlain, 6, 5, 20, 3, 3, 0, 100 + 9 * 2 + 3},
      {"8 x 8 ARGB cube map, two levels", kColorFormatPlain, 8, 8, 32, 4, 2, 6, (256 + 64) * 6},
      {"5 x 5 DXT5", kColorFormatDxt5, 5, 5, 0, 0, 0, 0, 4 * 16},
      {"9 x 9 DXT1, four levels: 12 x 12, 6 x 6, 3 x 3, 1 x 1", kColorFormatDxt1, 9, 9, 0, 0, 4, 0, (9 + 4 + 1 + 1) * 8},
      {"4 x 4 DXT3 cube map", kColorFormatDxt3, 4, 4, 0, 0, 0, 6, 6 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BASEIMAGE image{};
    image.color_format.format_code = c.code;
    image.color_format.bytes_per_pixel = static_cast<uint8_t>(c.bytes_per_pixel);
    image.width = c.width;
    image.height = c.height;
    image.pitch = c.pitch;
    image.mip_count = c.mips;
    image.cube_map = c.cube;
    EXPECT_EQ(GetBaseImageBufferSize(&image), c.size);
  }
  BASEIMAGE unknown{};
  unknown.color_format.format_code = 8;
  EXPECT_EQ(GetBaseImageBufferSize(&unknown), -1);
}

// Unlike the buffer size above, plain levels here are quarters of the previous byte count with a
// floor of 8: a 2 x 2 image of 16 bytes has a second level of 4, counted as 8. Block formats count
// whole blocks per level, so 16 x 4 DXT1 gives 4, 2 and 1 blocks.
TEST(BaseImageDataSize, PlainBlocksAndMipChains) {
  struct Case {
    uint8_t code;
    int width, height, pitch, mips;
    int64_t size;
  } cases[] = {
      {kColorFormatPlain, 5, 3, 20, 0, 60},
      {kColorFormatPlain, 64, 64, 256, 3, 16384 + 4096 + 1024},
      {kColorFormatPlain, 2, 2, 8, 2, 16 + 8},  // levels never go below 8 bytes
      // A partial block is a whole block: 2x2 DXT1 is one block of 8 bytes.
      {kColorFormatDxt1, 2, 2, 0, 0, 8},
      {kColorFormatDxt1, 5, 4, 0, 0, 16},
      {kColorFormatDxt5, 64, 64, 0, 3, 4096 + 1024 + 256},
      // Levels below 4x4 are still one whole block each.
      {kColorFormatDxt5, 8, 8, 0, 4, 64 + 16 + 16 + 16},
      {kColorFormatDxt1, 16, 4, 0, 3, 32 + 16 + 8},
      {kColorFormatBc7, 4, 4, 0, 1, 16},
  };
  for (const Case& c : cases) {
    // Bytes per pixel stays 0 in these records, so the plain sizes must follow from pitch and
    // height alone.
    BASEIMAGE image{};
    image.color_format.format_code = c.code;
    image.width = c.width;
    image.height = c.height;
    image.pitch = c.pitch;
    image.mip_count = c.mips;
    EXPECT_EQ(GetBaseImageDataSize(&image), c.size)
        << int(c.code) << " " << c.width << "x" << c.height;
  }
  BASEIMAGE unknown{};
  unknown.color_format.format_code = 8;
  EXPECT_EQ(GetBaseImageDataSize(&unknown), -1);
}

// Comparing bits tells 0.0 from -0.0, which the == operator treats as equal. Copying with memcpy
// avoids reading a float through an integer pointer.
uint32_t FloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A half float has a sign bit, 5 exponent bits with bias 15 and 10 mantissa bits, so 1.0 is 15 <<
// 10, or 0x3C00. Truncation shows in the last case: 1/1536 is about two thirds of a mantissa step,
// which rounding would turn into 0x3C01.
TEST(HalfFloat, FastConversionsBothWays) {
  EXPECT_EQ(HalfFloatToFloat(0x3C00), 1.0f);
  EXPECT_EQ(HalfFloatToFloat(0x0000), 0.0f);
  EXPECT_EQ(HalfFloatToFloat(0xC000), -2.0f);
  EXPECT_EQ(HalfFloatToFloat(0x3E00), 1.5f);
  // No negative zero: 0x8000 reads as -2^-15.
  EXPECT_EQ(FloatBits(HalfFloatToFloat(0x8000)), FloatBits(-1.0f / 32768.0f));
  EXPECT_EQ(FloatToHalfFloat(1.0f), 0x3C00);
  EXPECT_EQ(FloatToHalfFloat(-2.0f), 0xC000);
  EXPECT_EQ(FloatToHalfFloat(0.0f), 0);
  // The exponent is capped at 31 with the mantissa kept.
  EXPECT_EQ(FloatToHalfFloat(65536.0f), 31 << 10);
  // 98304 is 1.5 * 2^16: the exponent field is 16 + 15 = 31 and the fraction 0.5 becomes 0x200.
  EXPECT_EQ(FloatToHalfFloat(98304.0f), (31 << 10) | 0x200);
  // Far above, the exponent stays at 31: 1.25 x 2^20 and -1.75 x 2^40.
  EXPECT_EQ(FloatToHalfFloat(1310720.0f), (31 << 10) | 0x100);
  EXPECT_EQ(FloatToHalfFloat(-1.75f * 1099511627776.0f), 0x8000 | (31 << 10) | 0x300);
  // Below 2^-15 in magnitude the result is 0, sign dropped.
  EXPECT_EQ(FloatToHalfFloat(1.0f / 65536.0f), 0);
  EXPECT_EQ(FloatToHalfFloat(-1.0f / 65536.0f), 0);
  // The mantissa is truncated, not rounded.
  EXPECT_EQ(FloatToHalfFloat(1.0f + 1.0f / 1536.0f), 0x3C00);
}

TEST(BaseImageModule, TablesAndStartMark) {
  // Each call's result depends on the one before it. The closing pair of terminate calls also
  // leaves the module stopped, so that a later test can start it.
  EXPECT_EQ(TerminateBaseImageModule(), -1);
  ASSERT_EQ(InitializeBaseImageModule(), 0);
  EXPECT_EQ(InitializeBaseImageModule(), -1);
  const BaseImageTables& t = GetBaseImageTables();
  // The clamp table is indexed by value + 512, so sums from -512 to 767 can be looked up without a
  // branch; negatives give 0 and values above 255 give 255.
  EXPECT_EQ(t.clamp[0], 0);
  EXPECT_EQ(t.clamp[512 - 1], 0);
  EXPECT_EQ(t.clamp[512 + 100], 100);
  EXPECT_EQ(t.clamp[512 + 256], 255);
  EXPECT_EQ(t.clamp[1279], 255);
  // A chroma entry is its factor times (index - 128), so index 255 gives 127 steps and index 128
  // gives 0. The luma table counts from 16 instead, and the two green tables carry the opposite
  // sign.
  EXPECT_EQ(t.v_to_red[255], 26148 * 127);
  EXPECT_EQ(t.u_to_green[0], 6406 * 128);
  EXPECT_EQ(t.v_to_green[128], 0);
  EXPECT_EQ(t.u_to_blue[129], 33062);
  EXPECT_EQ(t.y_scale[16], 0);
  // Each studio-range factor away from its zero point, both ends of the range.
  EXPECT_EQ(t.v_to_red[0], -26148 * 128);
  EXPECT_EQ(t.u_to_green[255], -6406 * 127);
  EXPECT_EQ(t.v_to_green[0], 13320 * 128);
  EXPECT_EQ(t.v_to_green[255], -13320 * 127);
  EXPECT_EQ(t.u_to_blue[0], -33062 * 128);
  EXPECT_EQ(t.y_scale[0], -19070 * 16);
  EXPECT_EQ(t.y_scale[255], 19070 * 239);
  EXPECT_EQ(t.multiply[255][255], 255);
  EXPECT_EQ(t.multiply[128][100], 128 * 100 / 255);
  // Dividing by 0 is defined as 0. Otherwise the entry is a * 255 / b, cut off at 255: 100 over 50
  // would be 510 and gives 255, while 50 over 100 is 127.5 and gives 127.
  EXPECT_EQ(t.divide[10][0], 0);
  EXPECT_EQ(t.divide[100][50], 255);
  EXPECT_EQ(t.divide[50][100], 127);
  EXPECT_EQ(TerminateBaseImageModule(), 0);
  EXPECT_EQ(TerminateBaseImageModule(), -1);
}

}  // namespace base_image_test
