/*
 * Checks the conversion between separate channel values and packed pixels, first on bare formats
 * and then on the pixels of real images. Packing scales each channel to its mask, picks the
 * nearest palette entry or fills byte channels, and unpacking reverses it. The screen functions do
 * the same through one format shared by the whole program, so a test that sets it has to reset it.
 * The pixel functions add bounds checks and decode block-compressed images before touching them.
 */
#include "media/image/color_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/image_memory.h"

namespace color_pack_test {

using namespace ZiDiv;

// Passes 0 for the channel description, so the format is defined by its masks alone.
ColorFormat Masks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorFormat f;
  InitColorFormatFromMasks(&f, bits, r, g, b, a, 0, 0, 0);
  return f;
}

struct NamedFormat {
  const char* name;
  ColorFormat format;
};

// The list varies channel order, pixel size and the place of alpha or unused bits. R3G3B2 uses
// only the low byte of a 16-bit pixel, which leaves the whole high byte unused.
std::vector<NamedFormat> AllMaskFormats() {
  return {
      {"ARGB", Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
      {"XRGB", Masks(32, 0xFF0000, 0xFF00, 0xFF, 0)},
      {"ABGR", Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
      {"XBGR", Masks(32, 0xFF, 0xFF00, 0xFF0000, 0)},
      {"RGB24", Masks(24, 0xFF0000, 0xFF00, 0xFF, 0)},
      {"BGR24", Masks(24, 0xFF, 0xFF00, 0xFF0000, 0)},
      {"R5G6B5", Masks(16, 0xF800, 0x7E0, 0x1F, 0)},
      {"X1R5G5B5", Masks(16, 0x7C00, 0x3E0, 0x1F, 0)},
      {"A1R5G5B5", Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000)},
      {"A4R4G4B4", Masks(16, 0xF00, 0xF0, 0xF, 0xF000)},
      {"R5G5B5X1", Masks(16, 0xF800, 0x7C0, 0x3E, 0)},
      {"R5G5B5A1", Masks(16, 0xF800, 0x7C0, 0x3E, 0x1)},
      {"R3G3B2", Masks(16, 0xE0, 0x1C, 0x3, 0)},
  };
}

TEST(PackColor, WorkedValues) {
  ColorFormat f;
  InitColorFormatR5G6B5(&f);
  EXPECT_EQ(PackColorInFormat(&f, 255, 255, 255, 0), 0xFFFFu);
  // 8, 4 and 8 are the smallest inputs that reach one step in 5, 6 and 5 bits: 8 >> 3, 4 >> 2 and
  // 8 >> 3 are all 1.
  EXPECT_EQ(PackColorInFormat(&f, 8, 4, 8, 0), (1u << 11) | (1u << 5) | 1u);
  InitColorFormatX1R5G5B5(&f);
  EXPECT_EQ(PackColorInFormat(&f, 255, 255, 255, 0), 0xFFFFu);
  EXPECT_EQ(PackColorInFormat(&f, 0, 0, 0, 0), 0x8000u);  // the unused bit is set
  InitColorFormatARGB8(&f);
  EXPECT_EQ(PackColorInFormat(&f, 1, 2, 3, 4), 0x04010203u);
  InitColorFormatXRGB8(&f);
  // The format has no alpha, so the given 4 is ignored and the unused top byte is filled with
  // ones.
  EXPECT_EQ(PackColorInFormat(&f, 1, 2, 3, 4), 0xFF010203u);

  // Channels wider than 8 bits take the value in their top bits.
  f = Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
  // An 8-bit value moves up by two bits in a 10-bit channel, so 255 becomes 0x3FC and 1 becomes 4.
  // Alpha 255 is cut down to two bits, giving 3.
  EXPECT_EQ(PackColorInFormat(&f, 255, 1, 0, 255), (0x3FCu << 20) | (4u << 10) | (3u << 30));

  // Channel formats of 8 bits per channel pack red first.
  const struct {
    int channels;
    uint32_t value;
  } channel_cases[] = {{1, 0x11}, {2, 0x2211}, {3, 0x332211}, {4, 0x44332211}};
  for (const auto& c : channel_cases) {
    InitColorFormatFromMasks(&f, 0, 0, 0, 0, 0, c.channels, 8, 0);
    EXPECT_EQ(PackColorInFormat(&f, 0x11, 0x22, 0x33, 0x44), c.value) << c.channels;
  }
}

// Alpha takes no part in the distance: entries 3 and 9 differ only there, and the lower index
// wins. For blue 32, entry 5 is one step away and entry 3 is two. The entry's fields start with
// blue, so {30, 20, 10} is red 10, green 20, blue 30.
TEST(PackColor, PaletteTakesTheFirstNearestEntry) {
  ColorFormat f;
  InitColorFormatPal8Blank(&f);
  for (int i = 0; i < 256; ++i) f.palette[i] = PaletteEntry{0, 0, 0, 0};
  f.palette[3] = PaletteEntry{30, 20, 10, 0};
  f.palette[9] = PaletteEntry{30, 20, 10, 99};
  f.palette[5] = PaletteEntry{31, 20, 10, 0};
  EXPECT_EQ(PackColorInFormat(&f, 10, 20, 30, 255), 3u);
  EXPECT_EQ(PackColorInFormat(&f, 10, 20, 32, 255), 5u);
  EXPECT_EQ(PackColorInFormat(&f, 1, 1, 1, 0), 0u);
}

TEST(UnpackColor, WorkedValues) {
  ColorFormat f;
  InitColorFormatX1R5G5B5(&f);
  // Starting from -1 shows that each output is really written, including an alpha of 0 for a
  // format without alpha. An output that is not wanted may be null, as in the second call.
  int r = -1, g = -1, b = -1, a = -1;
  UnpackColorInFormat(&f, 0x7C00, &r, &g, &b, &a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(a, 0);
  UnpackColorInFormat(&f, 0x0010, &r, &g, &b, nullptr);  // blue 16 of 31
  EXPECT_EQ(b, 16 * 255 / 31);
  const ColorFormat argb4 = Masks(16, 0xF00, 0xF0, 0xF, 0xF000);
  // Each hex digit is one channel: alpha 8, red 4, green 2, blue 1. Scaling 4 bits by 255 / 15 is
  // the same as multiplying by 17.
  UnpackColorInFormat(&argb4, 0x8421, &r, &g, &b, &a);
  EXPECT_EQ(a, 8 * 17);
  EXPECT_EQ(r, 4 * 17);
  EXPECT_EQ(g, 2 * 17);
  EXPECT_EQ(b, 17);
}

// Every raw value of every channel survives unpacking and packing again.
TEST(UnpackColor, PackAfterUnpackRestoresEveryChannelValue) {
  for (const NamedFormat& nf : AllMaskFormats()) {
    SCOPED_TRACE(nf.name);
    const ColorFormat& f = nf.format;
    const struct {
      uint32_t mask;
      int shift, width;
    } channels[] = {{f.red_mask, f.red_shift, f.red_width},
                    {f.green_mask, f.green_shift, f.green_width},
                    {f.blue_mask, f.blue_shift, f.blue_width},
                    {f.alpha_mask, f.alpha_shift, f.alpha_width}};
    for (const auto& c : channels) {
      // A channel without bits has no raw values to try.
      if (c.width == 0) continue;
      for (uint32_t raw = 0; raw < (1u << c.width); ++raw) {
        // Packing sets the unused bits, so they must be set in the starting pixel too or the
        // comparison would fail for formats that have some.
        const uint32_t pixel = (raw << c.shift) | f.unused_mask;
        int r, g, b, a;
        UnpackColorInFormat(&f, pixel, &r, &g, &b, &a);
        ASSERT_EQ(PackColorInFormat(&f, r, g, b, a), pixel) << raw;
      }
    }
  }
}

TEST(ScreenColor, DeviceAndSoftwareScreens) {
  // Null selects the built-in layout, which packs with a full top byte and ignores that byte when
  // unpacking.
  SetScreenColorFormat(nullptr);
  EXPECT_EQ(PackScreenColor(1, 2, 3), 0xFF010203u);
  int r, g, b;
  EXPECT_EQ(UnpackScreenColor(0x12345678, &r, &g, &b), 0);
  EXPECT_EQ(r, 0x34);
  EXPECT_EQ(g, 0x56);
  EXPECT_EQ(b, 0x78);

  ColorFormat f;
  InitColorFormatR5G6B5(&f);
  SetScreenColorFormat(&f);
  EXPECT_EQ(PackScreenColor(255, 255, 255), 0xFFFFu);
  EXPECT_EQ(PackScreenColor(8, 4, 8), 0x0821u);
  UnpackScreenColor(0xF800, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  InitColorFormatXRGB8(&f);
  SetScreenColorFormat(&f);
  EXPECT_EQ(PackScreenColor(1, 2, 3), 0xFF010203u);
  // The screen format outlives the test, so it is put back to null for whatever runs next.
  SetScreenColorFormat(nullptr);
}

TEST(PackArgb, MasksColourChannels) {
  // Red 0x101 is cut to its low byte. Without the mask its extra bit would land in alpha and turn
  // 4 into 5.
  EXPECT_EQ(PackArgbColor(0x101, 2, 3, 4), 0x04010203u);
  Float4 out;
  const Float4 v = MakeFloat4(&out, 1, 2, 3, 4);
  EXPECT_EQ(out.w, 4.0f);
  EXPECT_EQ(v.x, 1.0f);
}

// Releases the image when the scope ends, even if a failed ASSERT leaves the test early. An image
// that was never created has no pixels, and its release only clears the record.
struct OwnedImage {
  BASEIMAGE image{};
  ~OwnedImage() { ReleaseBaseImage(&image); }
};

TEST(PixelAccess, IntegerFormatsRoundTrip) {
  OwnedImage argb, pal, rgb565;
  ASSERT_EQ(CreateBaseImageARGB8(3, 2, &argb.image), 0);
  ASSERT_EQ(CreateBaseImagePal8(3, 2, &pal.image, 1), 0);
  ColorFormat f;
  InitColorFormatR5G6B5(&f);
  ASSERT_EQ(CreateBaseImageInFormat(3, 2, &f, &rgb565.image), 0);

  int r, g, b, a;
  ASSERT_EQ(SetBaseImagePixel(&argb.image, 2, 1, 10, 20, 30, 40), 0);
  ASSERT_EQ(GetBaseImagePixel(&argb.image, 2, 1, &r, &g, &b, &a), 0);
  // Places the four values in separate pairs of decimal digits, so one comparison checks them all;
  // it works because each is below 100.
  EXPECT_EQ(r * 1000000 + g * 10000 + b * 100 + a, 10203040);
  EXPECT_EQ(GetBaseImagePixelARGB(&argb.image, 2, 1), 0x280A141Eu);

  // A palette pixel stores the nearest index and reads back that entry.
  ASSERT_EQ(SetBaseImagePixel(&pal.image, 0, 0, 255, 0, 0, 0), 0);
  // Index 7 has all three red bits set and no green or blue bits, so it is exactly pure red.
  EXPECT_EQ(static_cast<uint8_t*>(pal.image.pixels)[0], 7);
  ASSERT_EQ(GetBaseImagePixel(&pal.image, 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(a, 255);
  // Alpha is the entry's own byte, whatever it holds.
  pal.image.color_format.palette[7].alpha = 99;
  ASSERT_EQ(GetBaseImagePixel(&pal.image, 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(a, 99);

  ASSERT_EQ(SetBaseImagePixel(&rgb565.image, 1, 1, 255, 128, 0, 0), 0);
  const uint8_t* row1 = static_cast<uint8_t*>(rgb565.image.pixels) + rgb565.image.pitch;
  // Red 255 becomes 31 << 11 = 0xF800 and green 128 becomes 32 << 5 = 0x400. Pixel 1 starts at
  // byte 2 of its row, low byte first.
  EXPECT_EQ(row1[2] | row1[3] << 8, 0xFC00);
  // Channels move to the top of their bytes, low bits 0.
  EXPECT_EQ(GetBaseImagePixelARGB(&rgb565.image, 1, 1), 0x00F88000u);
  // Channels wider than a byte keep their top 8 bits: 2-bit alpha 3, 10-bit red 0x3FF, green
  // 0x200 and blue 1.
  OwnedImage wide;
  InitColorFormatFromMasks(&f, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0);
  ASSERT_EQ(CreateBaseImageInFormat(1, 1, &f, &wide.image), 0);
  *static_cast<uint32_t*>(wide.image.pixels) = 0xC0000000u | 0x3FFu << 20 | 0x200u << 10 | 1u;
  // Alpha 3 moves to the top of its byte as 0xC0, green 0x200 loses two bits and becomes 0x80, and
  // blue 1 disappears.
  EXPECT_EQ(GetBaseImagePixelARGB(&wide.image, 0, 0), 0xC0FF8000u);
}

TEST(PixelAccess, RefusesPointsOutsideAndUnreadableImages) {
  OwnedImage argb;
  ASSERT_EQ(CreateBaseImageARGB8(2, 2, &argb.image), 0);
  int r;
  const int points[][2] = {{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT32_MIN, 0}};
  for (const auto& p : points) {
    EXPECT_EQ(GetBaseImagePixel(&argb.image, p[0], p[1], &r, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SetBaseImagePixel(&argb.image, p[0], p[1], 1, 2, 3, 4), -1);
    // This function returns the colour itself, so a refused point reads as 0, the same as a fully
    // transparent black pixel.
    EXPECT_EQ(GetBaseImagePixelARGB(&argb.image, p[0], p[1]), 0u);
  }
  BASEIMAGE empty{};
  InitColorFormatARGB8(&empty.color_format);
  empty.width = 4;
  empty.height = 4;
  // The size is valid but there are no pixels, so the bounds check alone is not enough to refuse
  // the read.
  EXPECT_EQ(GetBaseImagePixel(&empty, 0, 0, &r, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetBaseImagePixelARGB(&empty, 0, 0), 0u);
  // Block-compressed data that cannot be decoded fails.
  BASEIMAGE dxt = empty;
  dxt.color_format.format_code = kColorFormatDxt1;
  EXPECT_EQ(GetBaseImagePixel(&dxt, 0, 0, &r, nullptr, nullptr, nullptr), -1);
}

// A block-compressed image is decoded in place before its pixel is read or written: afterwards
// it is 32-bit ARGB, and the pixel is the block's colour.
TEST(PixelAccess, BlockCompressedImagesAreDecodedFirst) {
  // Runs once with a read and once with a write as the first access, since either one must trigger
  // the decoding.
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "set" : "get");
    OwnedImage dxt;
    dxt.image.color_format.format_code = kColorFormatDxt1;
    dxt.image.color_format.color_bits = 4;
    dxt.image.width = 5;  // two blocks across, the second partly outside
    dxt.image.height = 3;
    // Both blocks: colours 0 and 1 pure green (R5G6B5 0x07E0), every index 0.
    const uint8_t block[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    // 5 x 3 pixels round up to two blocks of 8 bytes. The memory comes from the image library's
    // allocator because the library replaces it: the decoded pixels need at least 60 bytes and
    // cannot fit in these 16.
    dxt.image.pixels = ZiDiv::AllocImageMemory(16);
    std::memcpy(dxt.image.pixels, block, 8);
    std::memcpy(static_cast<uint8_t*>(dxt.image.pixels) + 8, block, 8);
    int r = -1, g = -1, b = -1, a = -1;
    if (write) {
      ASSERT_EQ(SetBaseImagePixel(&dxt.image, 4, 2, 1, 2, 3, 4), 0);
      ASSERT_EQ(GetBaseImagePixel(&dxt.image, 4, 2, &r, &g, &b, &a), 0);
      EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 4}));
    }
    ASSERT_EQ(GetBaseImagePixel(&dxt.image, 4, 1, &r, &g, &b, &a), 0);
    // This row was not written in either pass, so after a write it also shows that the other
    // pixels kept their decoded colour.
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(dxt.image.color_format.format_code, kColorFormatPlain);
    EXPECT_EQ(dxt.image.color_format.bytes_per_pixel, 4);
    EXPECT_EQ(dxt.image.color_format.alpha_mask, 0xFF000000u);
    EXPECT_EQ(dxt.image.width, 5);
  }
}

TEST(PixelAccess, FloatChannelsAtEveryPixelSize) {
  struct Case {
    int channels, bits;
  } cases[] = {{1, 16}, {2, 16}, {4, 16}, {1, 32}, {2, 32}, {4, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << "x" << c.bits);
    ColorFormat f;
    InitColorFormatFromMasks(&f, 0, 0, 0, 0, 0, c.channels, c.bits, 1);
    // An exact-size buffer: the last pixel of the last row ends the allocation, so reading or
    // writing at more than the pixel size would overrun (caught under the sanitizers).
    OwnedImage img;
    ASSERT_EQ(CreateBaseImageInFormat(3, 2, &f, &img.image), 0);
    const int pixel = c.channels * c.bits / 8;
    // Only the pitch field changes. With 2-byte pixels it drops from 8 to 6, so row 1 starts at
    // byte 6 and the pixel functions must use the field and not work out the pitch themselves.
    img.image.pitch = 3 * pixel;
    std::memset(img.image.pixels, 0, static_cast<size_t>(img.image.pitch) * 2);
    ASSERT_EQ(SetBaseImagePixel(&img.image, 2, 1, 255, 51, 0, 255), 0);
    ASSERT_EQ(SetBaseImagePixel(&img.image, 1, 1, 0, 0, 0, 0), 0);
    int r = -1, g = -1, b = -1, a = -1;
    ASSERT_EQ(GetBaseImagePixel(&img.image, 2, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    if (c.channels >= 2) {
      // 51 is stored as 0.2. As a half float that is truncated to about 0.19995, and times 255 it
      // gives 50.99, which is cut to 50.
      EXPECT_EQ(g, c.bits == 32 ? 51 : 50);  // half floats truncate
    }
    // Pixel (1, 1) was written with zeros and does not spill into (2, 1).
    const uint8_t* last = static_cast<uint8_t*>(img.image.pixels) + img.image.pitch + 2 * pixel;
    EXPECT_NE(last[pixel - 1] | last[0], 0);
  }
  // 1.5 reads as 382: truncated, not clamped.
  OwnedImage f4;
  ASSERT_EQ(CreateBaseImageFloat4(1, 1, &f4.image), 0);
  const float values[4] = {1.5f, -0.5f, 0.999f, 1e30f};
  std::memcpy(f4.image.pixels, values, 16);
  int r, g, b, a;
  ASSERT_EQ(GetBaseImagePixel(&f4.image, 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 382);
  // Results are cut toward zero: -0.5 * 255 = -127.5 gives -127, and 0.999 * 255 = 254.7 gives
  // 254. A value too large for an int must come out as the largest int, where a bare cast would be
  // undefined.
  EXPECT_EQ(g, -127);
  EXPECT_EQ(b, 254);
  EXPECT_EQ(a, INT32_MAX);
}

TEST(PixelAccess, HighestPaletteIndex) {
  OwnedImage pal;
  ASSERT_EQ(CreateBaseImagePal8(5, 3, &pal.image, 0), 0);
  // Clears the whole buffer so that leftover bytes cannot hold an index higher than the ones set
  // below.
  std::memset(pal.image.pixels, 0, static_cast<size_t>(pal.image.pitch) * 3);
  // This is the last pixel of the image, column 4 of row 2, so a scan that stops a row or a column
  // early would miss it.
  static_cast<uint8_t*>(pal.image.pixels)[pal.image.pitch * 2 + 4] = 77;
  // Bytes in the row padding do not count.
  static_cast<uint8_t*>(pal.image.pixels)[pal.image.pitch - 1] = 200;
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&pal.image), 77);
  static_cast<uint8_t*>(pal.image.pixels)[1] = 255;
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&pal.image), 255);
  OwnedImage argb;
  ASSERT_EQ(CreateBaseImageARGB8(1, 1, &argb.image), 0);
  // An image without a palette has no index to report, and -1 cannot be mistaken for a real one.
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&argb.image), -1);
}

}  // namespace color_pack_test
