#include "media/image/convert_pixel_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/convert_pixel_internal.h"
#include "media/image/pixel_bytes.h"

namespace convert_pixel_format_test {

using namespace ZiDiv;

ColorFormat Masks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorFormat f;
  InitColorFormatFromMasks(&f, bits, r, g, b, a, 0, 0, 0);
  return f;
}

ColorFormat Channels(int count, int bits, int is_float) {
  ColorFormat f;
  InitColorFormatFromMasks(&f, 0, 0, 0, 0, 0, count, bits, is_float);
  return f;
}

struct NamedFormat {
  const char* name;
  ColorFormat format;
};

const NamedFormat kRgb24{"RGB24", Masks(24, 0xFF0000, 0xFF00, 0xFF, 0)};
const NamedFormat kBgr24{"BGR24", Masks(24, 0xFF, 0xFF00, 0xFF0000, 0)};
const NamedFormat kArgb{"ARGB", Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)};
const NamedFormat kXrgb{"XRGB", Masks(32, 0xFF0000, 0xFF00, 0xFF, 0)};
const NamedFormat kAbgr{"ABGR", Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)};
const NamedFormat kXbgr{"XBGR", Masks(32, 0xFF, 0xFF00, 0xFF0000, 0)};
const NamedFormat kX1r5g5b5{"X1R5G5B5", Masks(16, 0x7C00, 0x3E0, 0x1F, 0)};
const NamedFormat kA1r5g5b5{"A1R5G5B5", Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000)};
const NamedFormat kR5g6b5{"R5G6B5", Masks(16, 0xF800, 0x7E0, 0x1F, 0)};
const NamedFormat kA4r4g4b4{"A4R4G4B4", Masks(16, 0xF00, 0xF0, 0xF, 0xF000)};
const NamedFormat kR5g5b5x1{"R5G5B5X1", Masks(16, 0xF800, 0x7C0, 0x3E, 0)};
const NamedFormat kR5g5b5a1{"R5G5B5A1", Masks(16, 0xF800, 0x7C0, 0x3E, 0x1)};

const NamedFormat* const kEightBitSources[] = {&kRgb24, &kBgr24, &kArgb, &kXrgb, &kAbgr, &kXbgr};
const NamedFormat* const kAllLayouts[] = {&kRgb24,  &kBgr24,    &kArgb,     &kXrgb,
                                          &kAbgr,   &kXbgr,     &kX1r5g5b5, &kA1r5g5b5,
                                          &kR5g6b5, &kA4r4g4b4, &kR5g5b5x1, &kR5g5b5a1};

// An image buffer with its own pitch (padded past the row) and random contents.
struct Buffer {
  int width = 0, height = 0, pitch = 0, bytes = 0;
  std::vector<uint8_t> data;

  Buffer(int w, int h, int pixel_bytes, int padding = 3)
      : width(w),
        height(h),
        pitch(w * pixel_bytes + padding),
        bytes(pixel_bytes),
        data(static_cast<size_t>(pitch) * h, 0xA5) {}
  uint8_t* at(int x, int y) { return data.data() + y * pitch + x * bytes; }
  void Randomize(std::mt19937& rng) {
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  }
};

int Convert(Buffer& dest, const ColorFormat& df, const Buffer& src, const ColorFormat& sf,
            ImageRect rect, int dx = 0, int dy = 0, int key_flag = 0, uint32_t key = 0,
            int color_zero = 0, int alpha_from_red = 0, int remap = 0,
            const Buffer* alpha = nullptr, const ColorFormat* af = nullptr) {
  return ConvertPixelFormatRect(dest.data.data(), dest.pitch, &df, src.data.data(), src.pitch, &sf,
                                alpha ? alpha->data.data() : nullptr, alpha ? alpha->pitch : 0, af,
                                dx, dy, &rect, key_flag, key, color_zero, alpha_from_red, remap);
}

// The general path alone over the same rectangle.
void ConvertThroughGeneralPath(Buffer& dest, const ColorFormat& df, const Buffer& src,
                               const ColorFormat& sf, bool key, uint32_t key_color) {
  convert_pixel_detail::ConvertJob job{};
  job.dest = dest.data.data();
  job.dest_pitch = dest.pitch;
  job.dest_format = &df;
  job.source = src.data.data();
  job.source_pitch = src.pitch;
  job.source_format = &sf;
  job.width = src.width;
  job.height = src.height;
  job.color_key = key;
  job.key_color = key_color;
  convert_pixel_detail::ConvertGeneral(job);
}

uint32_t PixelAt(Buffer& b, int x, int y) { return ReadPixelBytes(b.at(x, y), b.bytes); }

TEST(ConvertPixelFormat, EmptyRectangleWritesNothing) {
  Buffer src(2, 2, 4), dest(2, 2, 4);
  const std::vector<uint8_t> before = dest.data;
  EXPECT_EQ(Convert(dest, kArgb.format, src, kXrgb.format, ImageRect{1, 0, 1, 2}), -1);
  EXPECT_EQ(Convert(dest, kArgb.format, src, kXrgb.format, ImageRect{0, 1, 2, 1}), -1);
  EXPECT_EQ(Convert(dest, kArgb.format, src, kXrgb.format, ImageRect{2, 0, 1, 2}), -1);
  EXPECT_EQ(dest.data, before);
  // A 1x1 rectangle is converted, at its place in both images.
  WritePixelBytes(src.at(1, 1), 4, 0x00123456);
  EXPECT_EQ(Convert(dest, kArgb.format, src, kXrgb.format, ImageRect{1, 1, 2, 2}, 0, 1), 0);
  EXPECT_EQ(PixelAt(dest, 0, 1), 0xFF123456u);
  EXPECT_EQ(PixelAt(dest, 1, 1), 0xA5A5A5A5u);
  EXPECT_EQ(PixelAt(dest, 0, 0), 0xA5A5A5A5u);
}

TEST(ConvertPixelFormat, WorkedPairs) {
  struct Case {
    const char* name;
    const NamedFormat* source;
    uint32_t source_pixel;
    const NamedFormat* dest;
    uint32_t dest_pixel;
  } cases[] = {
      // 16-bit sources widen by a plain shift on their own loops.
      {"X1R5G5B5 white", &kX1r5g5b5, 0x7FFF, &kArgb, 0xFFF8F8F8},
      {"X1R5G5B5 to ABGR", &kX1r5g5b5, 0x7C01, &kAbgr, 0xFF0800F8},
      {"A1R5G5B5 alpha 1", &kA1r5g5b5, 0x83E0, &kAbgr, 0xFF00F800},
      {"A1R5G5B5 alpha 0", &kA1r5g5b5, 0x03E0, &kAbgr, 0x0000F800},
      {"R5G6B5 to XRGB", &kR5g6b5, 0xFFFF, &kXrgb, 0xFFF8FCF8},
      {"R5G5B5X1 to ARGB", &kR5g5b5x1, 0xF801, &kArgb, 0xFFF80000},
      {"X1R5G5B5 green bit repeats", &kX1r5g5b5, 0x0020, &kR5g6b5, 0x0060},
      {"X1R5G5B5 green even", &kX1r5g5b5, 0x0040, &kR5g6b5, 0x0080},
      {"R5G5B5X1 green fills zero", &kR5g5b5x1, 0x0040, &kR5g6b5, 0x0040},
      {"X1R5G5B5 to A4R4G4B4", &kX1r5g5b5, 0x7FFF, &kA4r4g4b4, 0xFFFF},
      // The general path widens by the fraction rule (pairs without their own loop).
      {"A1R5G5B5 to ARGB", &kA1r5g5b5, 0xFFFF, &kArgb, 0xFFFFFFFF},
      {"R5G6B5 to ARGB", &kR5g6b5, 0xFFFF, &kArgb, 0xFFFFFFFF},
      {"R5G6B5 to ARGB middle", &kR5g6b5, 0x8410, &kArgb, 0xFF838183},
      // Sources with 8-bit channels narrow by dropping low bits.
      {"ARGB to R5G6B5", &kArgb, 0x80FF8040, &kR5g6b5, 0xFC08},
      {"ARGB to A1R5G5B5", &kArgb, 0x80FF8040, &kA1r5g5b5, 0xFE08},
      {"ARGB to A4R4G4B4", &kArgb, 0x7FFF8040, &kA4r4g4b4, 0x7F84},
      {"ARGB to ABGR", &kArgb, 0x11223344, &kAbgr, 0x11443322},
      {"XRGB to ARGB", &kXrgb, 0x00223344, &kArgb, 0xFF223344},
      {"ARGB to XRGB", &kArgb, 0x11223344, &kXrgb, 0xFF223344},
      {"RGB24 to BGR24", &kRgb24, 0x112233, &kBgr24, 0x332211},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer src(1, 1, c.source->format.bytes_per_pixel);
    Buffer dest(1, 1, c.dest->format.bytes_per_pixel);
    WritePixelBytes(src.at(0, 0), src.bytes, c.source_pixel);
    ASSERT_EQ(Convert(dest, c.dest->format, src, c.source->format, ImageRect{0, 0, 1, 1}), 0);
    EXPECT_EQ(PixelAt(dest, 0, 0), c.dest_pixel) << std::hex << PixelAt(dest, 0, 0);
  }
}

TEST(ConvertPixelFormat, R5G6B5ToRgb24WritesShiftedBytes) {
  Buffer src(1, 1, 2), dest(1, 1, 3);
  const uint32_t r = 0x15, g = 0x2A, b = 0x0B;
  WritePixelBytes(src.at(0, 0), 2, r << 11 | g << 5 | b);
  ASSERT_EQ(Convert(dest, kRgb24.format, src, kR5g6b5.format, ImageRect{0, 0, 1, 1}), 0);
  EXPECT_EQ(dest.at(0, 0)[0], b << 3);
  EXPECT_EQ(dest.at(0, 0)[1], g << 2);
  EXPECT_EQ(dest.at(0, 0)[2], r << 3);
}

// The same X1R5G5B5 white through the general path, which an alpha image forces.
TEST(ConvertPixelFormat, AlphaImageTakesItsRedChannel) {
  Buffer src(2, 1, 2), alpha(2, 1, 4), dest(2, 1, 4);
  WritePixelBytes(src.at(0, 0), 2, 0x7FFF);
  WritePixelBytes(src.at(1, 0), 2, 0x7FFF);
  WritePixelBytes(alpha.at(0, 0), 4, 0x00FF0000);
  WritePixelBytes(alpha.at(1, 0), 4, 0xFF80FFFF);
  ASSERT_EQ(Convert(dest, kArgb.format, src, kX1r5g5b5.format, ImageRect{0, 0, 2, 1}, 0, 0, 0, 0, 0,
                    0, 0, &alpha, &kXrgb.format),
            0);
  EXPECT_EQ(PixelAt(dest, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(dest, 1, 0), 0x80FFFFFFu);

  // A palette alpha image is looked up first; its 8-bit red narrows to a 1-bit alpha.
  ColorFormat pal;
  InitColorFormatGray8(&pal);
  Buffer pal_alpha(2, 1, 1), dest16(2, 1, 2);
  pal_alpha.at(0, 0)[0] = 0x7F;
  pal_alpha.at(1, 0)[0] = 0x80;
  ASSERT_EQ(Convert(dest16, kA1r5g5b5.format, src, kX1r5g5b5.format, ImageRect{0, 0, 2, 1}, 0, 0, 0,
                    0, 0, 0, 0, &pal_alpha, &pal),
            0);
  EXPECT_EQ(PixelAt(dest16, 0, 0), 0x7FFFu);
  EXPECT_EQ(PixelAt(dest16, 1, 0), 0xFFFFu);

  // Channel destinations with a fourth channel take it from the alpha image's red, as a
  // fraction of its largest value (floats: red / 255; 16-bit integers: red x 257); the colour
  // channels go as without it (floats clamped to 0..1).
  const float floats[8] = {1.5f, 0.5f, -1.0f, 0.25f, 0.0f, 1.0f, 0.75f, 1.0f};
  Buffer f4(2, 1, 16), f4_out(2, 1, 16), i16_out(2, 1, 8), h4_out(2, 1, 8);
  std::memcpy(f4.at(0, 0), floats, sizeof(floats));
  for (Buffer* out : {&f4_out, &i16_out, &h4_out}) {
    const ColorFormat into = out == &f4_out ? Channels(4, 32, 1) : Channels(4, 16, out == &h4_out ? 1 : 0);
    ASSERT_EQ(Convert(*out, into, f4, Channels(4, 32, 1), ImageRect{0, 0, 2, 1}, 0, 0, 0, 0, 0, 0, 0, &alpha,
                      &kXrgb.format),
              0);
  }
  float got[8];
  std::memcpy(got, f4_out.at(0, 0), sizeof(got));
  const float expected[8] = {1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.75f, 128.0f / 255.0f};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], expected[k]) << "float channel " << k;
  uint16_t words[8], halves[8];
  std::memcpy(words, i16_out.at(0, 0), sizeof(words));
  std::memcpy(halves, h4_out.at(0, 0), sizeof(halves));
  EXPECT_EQ(words[3], 0xFFFF);
  EXPECT_EQ(words[7], 0x8080);
  EXPECT_EQ(words[0], 0xFFFF);
  EXPECT_EQ(halves[3], 0x3C00);
  EXPECT_EQ(halves[7], FloatToHalfFloat(128.0f / 255.0f));

  // Without alpha in the destination the alpha image is not read.
  Buffer dest_x(2, 1, 2);
  ASSERT_EQ(Convert(dest_x, kR5g6b5.format, src, kX1r5g5b5.format, ImageRect{0, 0, 2, 1}, 0, 0, 0,
                    0, 0, 0, 0, &alpha, &kXrgb.format),
            0);
  EXPECT_EQ(PixelAt(dest_x, 1, 0), 0xFFFFu);
}

// A source with alpha of its own and an alpha image: the alpha image's red wins, rescaled to
// the destination's alpha width; the colour goes as without it.
TEST(ConvertPixelFormat, AnAlphaImageOverridesTheSourcesOwnAlpha) {
  Buffer src(3, 1, 4), alpha(3, 1, 4);
  WritePixelBytes(src.at(0, 0), 4, 0x40102030);
  WritePixelBytes(src.at(1, 0), 4, 0x40FFFFFF);
  WritePixelBytes(src.at(2, 0), 4, 0x40000000);
  WritePixelBytes(alpha.at(0, 0), 4, 0x00000000);
  WritePixelBytes(alpha.at(1, 0), 4, 0x00C01234);
  WritePixelBytes(alpha.at(2, 0), 4, 0x00FF0000);
  const struct {
    const NamedFormat* into;
    uint32_t want[3];
  } cases[] = {
      {&kArgb, {0x00102030u, 0xC0FFFFFFu, 0xFF000000u}},
      {&kAbgr, {0x00302010u, 0xC0FFFFFFu, 0xFF000000u}},
      // 8 bits narrowed to 4: 0xC0 -> 0xC; the colour 0x10, 0x20, 0x30 -> 1, 2, 3.
      {&kA4r4g4b4, {0x0123u, 0xCFFFu, 0xF000u}},
  };
  for (const auto& c : cases) {
    Buffer dest(3, 1, c.into->format.bytes_per_pixel);
    ASSERT_EQ(Convert(dest, c.into->format, src, kArgb.format, ImageRect{0, 0, 3, 1}, 0, 0, 0, 0, 0, 0, 0, &alpha,
                      &kXrgb.format),
              0)
        << c.into->name;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(dest, x, 0), c.want[x]) << c.into->name << " pixel " << x;
  }
}

TEST(ConvertPixelFormat, ColourKeyMakesTheKeyTransparent) {
  Buffer src(3, 1, 3), dest(3, 1, 4);
  WritePixelBytes(src.at(0, 0), 3, 0xFF00FF);
  WritePixelBytes(src.at(1, 0), 3, 0xFF00FE);
  WritePixelBytes(src.at(2, 0), 3, 0x000000);
  ASSERT_EQ(
      Convert(dest, kArgb.format, src, kRgb24.format, ImageRect{0, 0, 3, 1}, 0, 0, 1, 0xFF00FF), 0);
  EXPECT_EQ(PixelAt(dest, 0, 0), 0x00FF00FFu);
  EXPECT_EQ(PixelAt(dest, 1, 0), 0xFFFF00FEu);
  EXPECT_EQ(PixelAt(dest, 2, 0), 0xFF000000u);

  // The key is ignored when the source has alpha of its own.
  Buffer src32(1, 1, 4), dest32(1, 1, 4);
  WritePixelBytes(src32.at(0, 0), 4, 0x40FF00FF);
  ASSERT_EQ(
      Convert(dest32, kAbgr.format, src32, kArgb.format, ImageRect{0, 0, 1, 1}, 0, 0, 1, 0xFF00FF),
      0);
  EXPECT_EQ(PixelAt(dest32, 0, 0), 0x40FF00FFu);
}

// Destinations of four channels (floats, half floats, 16-bit and 8-bit integers) take the key
// as packed destinations do: the key's pixels get alpha 0, every other pixel full alpha; the
// colour goes as without the key.
TEST(ConvertPixelFormat, ColourKeyReachesChannelDestinations) {
  Buffer src(3, 1, 3);
  WritePixelBytes(src.at(0, 0), 3, 0xFF00FF);
  WritePixelBytes(src.at(1, 0), 3, 0xFF00FE);
  WritePixelBytes(src.at(2, 0), 3, 0x000000);
  const struct {
    const char* name;
    int bits;
    int is_float;
  } cases[] = {{"float32", 32, 1}, {"half", 16, 1}, {"int16", 16, 0}, {"int8", 8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int bytes = c.bits / 8;
    Buffer dest(3, 1, 4 * bytes);
    ASSERT_EQ(Convert(dest, Channels(4, c.bits, c.is_float), src, kRgb24.format, ImageRect{0, 0, 3, 1}, 0, 0, 1,
                      0xFF00FF),
              0);
    for (int x = 0; x < 3; ++x) {
      // Channels red, green, blue, alpha; as fractions of 1.
      double got[4];
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = dest.at(x, 0) + i * bytes;
        if (c.bits == 32) {
          float f;
          std::memcpy(&f, p, 4);
          got[i] = f;
        } else if (c.is_float) {
          uint16_t h;
          std::memcpy(&h, p, 2);
          got[i] = h == 0 ? 0.0 : h == 0x3C00 ? 1.0 : -1.0;  // only 0 and 1 occur here
        } else if (c.bits == 16) {
          uint16_t v;
          std::memcpy(&v, p, 2);
          got[i] = v / 65535.0;
        } else {
          got[i] = p[0] / 255.0;
        }
      }
      EXPECT_EQ(got[0], x == 2 ? 0.0 : 1.0) << "red, pixel " << x;
      EXPECT_EQ(got[1], 0.0) << "green, pixel " << x;
      if (x != 1) EXPECT_EQ(got[2], x == 0 ? 1.0 : 0.0) << "blue, pixel " << x;  // 254 is no fraction in every width
      EXPECT_EQ(got[3], x == 0 ? 0.0 : 1.0) << "alpha, pixel " << x;
    }
  }
}

// The keyed pairs of 16-bit sources that have their own loops widen by a plain shift, as their
// plain pairs do: the key pixel's alpha is cleared, every other pixel keeps full alpha, and white
// comes out with its channels' low bits 0.
TEST(ConvertPixelFormat, KeyedSixteenBitPairsWidenByShifting) {
  struct Case {
    const NamedFormat* source;
    uint32_t key_pixel, white;
    const NamedFormat* dest;
    uint32_t key_out, white_out;
  } cases[] = {
      {&kR5g6b5, 0xF81F, 0xFFFF, &kArgb, 0x00F800F8, 0xFFF8FCF8},
      {&kR5g6b5, 0xF81F, 0xFFFF, &kAbgr, 0x00F800F8, 0xFFF8FCF8},
      {&kR5g6b5, 0xF81F, 0xFFFF, &kA1r5g5b5, 0x7C1F, 0xFFFF},
      {&kR5g6b5, 0xF81F, 0xFFFF, &kR5g5b5a1, 0xF83E, 0xFFFF},
      {&kX1r5g5b5, 0x7C1F, 0x7FFF, &kArgb, 0x00F800F8, 0xFFF8F8F8},
      {&kX1r5g5b5, 0x7C1F, 0x7FFF, &kAbgr, 0x00F800F8, 0xFFF8F8F8},
      {&kX1r5g5b5, 0x7C1F, 0x7FFF, &kA1r5g5b5, 0x7C1F, 0xFFFF},
      {&kX1r5g5b5, 0x7C1F, 0x7FFF, &kR5g5b5a1, 0xF83E, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source->name << " to " << c.dest->name);
    Buffer src(2, 1, 2);
    Buffer dest(2, 1, c.dest->format.bytes_per_pixel);
    WritePixelBytes(src.at(0, 0), 2, c.key_pixel);
    WritePixelBytes(src.at(1, 0), 2, c.white);
    ASSERT_EQ(Convert(dest, c.dest->format, src, c.source->format, ImageRect{0, 0, 2, 1}, 0, 0, 1, 0xFF00FF), 0);
    EXPECT_EQ(PixelAt(dest, 0, 0), c.key_out) << std::hex << PixelAt(dest, 0, 0);
    EXPECT_EQ(PixelAt(dest, 1, 0), c.white_out) << std::hex << PixelAt(dest, 1, 0);
  }
}

// The unused bit of a 16-bit pixel carries no meaning: a key-coloured pixel is keyed whether
// that bit is 0 or 1, on every path.
TEST(ConvertPixelFormat, ColourKeyIgnoresUnusedSourceBits) {
  struct Case {
    const NamedFormat* source;
    uint32_t pixel;
    const NamedFormat* dest;
  } cases[] = {
      {&kX1r5g5b5, 0x7C1F, &kA1r5g5b5}, {&kX1r5g5b5, 0xFC1F, &kA1r5g5b5},
      {&kX1r5g5b5, 0x7C1F, &kArgb},     {&kX1r5g5b5, 0x7C1F, &kR5g5b5a1},
      {&kXrgb, 0x00FF00FF, &kArgb},     {&kXrgb, 0x12FF00FF, &kA4r4g4b4},
      {&kR5g5b5x1, 0xF83E, &kArgb},  // general path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.source->name << " " << std::hex << c.pixel << " to " << c.dest->name);
    Buffer src(1, 1, c.source->format.bytes_per_pixel);
    Buffer dest(1, 1, c.dest->format.bytes_per_pixel);
    WritePixelBytes(src.at(0, 0), src.bytes, c.pixel);
    ASSERT_EQ(Convert(dest, c.dest->format, src, c.source->format, ImageRect{0, 0, 1, 1}, 0, 0, 1,
                      0xFF00FF),
              0);
    EXPECT_EQ(PixelAt(dest, 0, 0) & c.dest->format.alpha_mask, 0u);
  }
}

TEST(ConvertPixelFormat, PaletteSources) {
  ColorFormat pal;
  InitColorFormatPal8Blank(&pal);
  std::memset(pal.palette, 0, sizeof(pal.palette));
  pal.palette[1] = PaletteEntry{0xFF, 0x00, 0xFF, 0x00};  // magenta
  pal.palette[2] = PaletteEntry{0x30, 0x20, 0x10, 0x00};
  pal.palette[3] = PaletteEntry{0xFF, 0x00, 0xFF, 0x00};  // magenta again
  pal.palette[4] = PaletteEntry{0xFE, 0x00, 0xFF, 0x00};  // nearly magenta
  Buffer src(5, 1, 1), dest(5, 1, 4);
  for (int i = 0; i < 5; ++i) src.at(i, 0)[0] = static_cast<uint8_t>(i);
  ASSERT_EQ(Convert(dest, kArgb.format, src, pal, ImageRect{0, 0, 5, 1}), 0);
  EXPECT_EQ(PixelAt(dest, 2, 0), 0xFF102030u);
  // Every entry of the key colour is keyed, and only those.
  ASSERT_EQ(Convert(dest, kArgb.format, src, pal, ImageRect{0, 0, 5, 1}, 0, 0, 1, 0xFF00FF), 0);
  EXPECT_EQ(PixelAt(dest, 0, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(dest, 1, 0), 0x00FF00FFu);
  EXPECT_EQ(PixelAt(dest, 3, 0), 0x00FF00FFu);
  EXPECT_EQ(PixelAt(dest, 4, 0), 0xFFFF00FEu);
  // A palette with alpha carries it.
  pal.alpha_mask = 0xFF000000;
  pal.alpha_width = 8;
  pal.alpha_shift = 24;
  pal.unused_mask = 0;
  pal.palette[2].alpha = 0x40;
  Buffer dest16(5, 1, 2);
  ASSERT_EQ(Convert(dest16, kA4r4g4b4.format, src, pal, ImageRect{0, 0, 5, 1}), 0);
  EXPECT_EQ(PixelAt(dest16, 2, 0), 0x4123u);
}

TEST(ConvertPixelFormat, EightBitDestinations) {
  Buffer src(18, 1, 1), dest(18, 1, 1);
  for (int i = 0; i < 18; ++i) src.at(i, 0)[0] = static_cast<uint8_t>(i);
  ColorFormat pal;
  InitColorFormatPal8(&pal, 0);
  EXPECT_EQ(Convert(dest, pal, src, pal, ImageRect{0, 0, 18, 1}), 17);
  EXPECT_EQ(dest.at(17, 0)[0], 17);
  // Indices from a wider source are refused.
  Buffer src16(2, 1, 2);
  EXPECT_EQ(Convert(dest, pal, src16, Channels(2, 8, 0), ImageRect{0, 0, 2, 1}), -1);
  ColorFormat gray;
  InitColorFormatGray8(&gray);

  // Remapping between palettes matches colour by colour.
  Buffer gray_src(2, 1, 1);
  gray_src.at(0, 0)[0] = 0;
  gray_src.at(1, 0)[0] = 255;
  ASSERT_EQ(Convert(dest, pal, gray_src, gray, ImageRect{0, 0, 2, 1}, 0, 0, 0, 0, 0, 0, 1), 0);
  EXPECT_EQ(dest.at(0, 0)[0], 0);
  EXPECT_EQ(dest.at(1, 0)[0], 0x7F);  // the first entry of white
  // Without the remap flag the indices are copied.
  EXPECT_EQ(Convert(dest, pal, gray_src, gray, ImageRect{0, 0, 2, 1}), 255);
  // The same palette on both sides is no remap, even with the flag: the indices are copied,
  // an index whose colour an earlier entry repeats included.
  Buffer repeated(3, 1, 1);
  repeated.at(0, 0)[0] = 255;
  repeated.at(1, 0)[0] = 0x7F;
  repeated.at(2, 0)[0] = 3;
  ASSERT_EQ(pal.palette[255].red, pal.palette[0x7F].red);
  ASSERT_EQ(pal.palette[255].blue, pal.palette[0x7F].blue);
  EXPECT_EQ(Convert(dest, pal, repeated, pal, ImageRect{0, 0, 3, 1}, 0, 0, 0, 0, 0, 0, 1), 255);
  EXPECT_EQ(dest.at(0, 0)[0], 255);
  EXPECT_EQ(dest.at(1, 0)[0], 0x7F);
  EXPECT_EQ(dest.at(2, 0)[0], 3);

  // Packed sources go to the nearest entry.
  Buffer rgb(2, 1, 3);
  WritePixelBytes(rgb.at(0, 0), 3, 0xFF0000);
  WritePixelBytes(rgb.at(1, 0), 3, 0x0000FF);
  ASSERT_EQ(Convert(dest, pal, rgb, kRgb24.format, ImageRect{0, 0, 2, 1}), 0);
  EXPECT_EQ(dest.at(0, 0)[0], 7);
  EXPECT_EQ(dest.at(1, 0)[0], 0x40);  // (0, 0, 170): the blue bits share one with green
}

TEST(ConvertPixelFormat, FourBitDestinations) {
  ColorFormat nibble{};
  nibble.color_bits = 4;
  ColorFormat pal;
  InitColorFormatPal8(&pal, 0);
  Buffer src(5, 1, 1), dest(4, 1, 1);
  for (int i = 0; i < 5; ++i) src.at(i, 0)[0] = static_cast<uint8_t>(i + 1);
  dest.data.assign(dest.data.size(), 0xEE);
  ASSERT_EQ(Convert(dest, nibble, src, pal, ImageRect{0, 0, 5, 1}, 2, 0), 0);
  EXPECT_EQ(dest.data[0], 0xEE);
  EXPECT_EQ(dest.data[1], 0x21);
  EXPECT_EQ(dest.data[2], 0x43);
  EXPECT_EQ(dest.data[3], 0xE5);  // the odd last pixel fills the low nibble alone
  EXPECT_EQ(Convert(dest, nibble, src, pal, ImageRect{0, 0, 2, 1}, 1, 0), -1);
  Buffer src16(2, 1, 2);
  EXPECT_EQ(Convert(dest, nibble, src16, kR5g6b5.format, ImageRect{0, 0, 2, 1}), -1);
}

TEST(ConvertPixelFormat, AlphaFromRedAndColourZero) {
  // A single 8-bit alpha channel receives the source's red.
  const ColorFormat alpha8 = Masks(8, 0, 0, 0, 0xFF);
  Buffer src(2, 1, 4), dest(2, 1, 1);
  WritePixelBytes(src.at(0, 0), 4, 0xFF7F0000);
  WritePixelBytes(src.at(1, 0), 4, 0xFF01FFFF);
  ASSERT_EQ(Convert(dest, alpha8, src, kArgb.format, ImageRect{0, 0, 2, 1}, 0, 0, 1, 0, 1, 1), 0);
  EXPECT_EQ(dest.at(0, 0)[0], 0x7F);
  EXPECT_EQ(dest.at(1, 0)[0], 0x01);
  // A source without colour channels widens nothing into them (no division by a zero width).
  const ColorFormat a8 = Masks(16, 0, 0, 0, 0xFF00);
  Buffer alpha_only(1, 1, 2), argb(1, 1, 4);
  WritePixelBytes(alpha_only.at(0, 0), 2, 0x8000);
  ASSERT_EQ(Convert(argb, kArgb.format, alpha_only, a8, ImageRect{0, 0, 1, 1}), 0);
  EXPECT_EQ(PixelAt(argb, 0, 0), 0x80000000u);
  // Colour zero keeps only alpha.
  Buffer dest32(2, 1, 4);
  ASSERT_EQ(Convert(dest32, kArgb.format, src, kXrgb.format, ImageRect{0, 0, 2, 1}, 0, 0, 0, 0, 1),
            0);
  EXPECT_EQ(PixelAt(dest32, 0, 0), 0xFF000000u);
}

TEST(ConvertPixelFormat, FloatAndSixteenBitChannels) {
  const ColorFormat rgba32f = Channels(4, 32, 1);
  const ColorFormat rgba16f = Channels(4, 16, 1);
  const ColorFormat r32f = Channels(1, 32, 1);
  const ColorFormat rgba16 = Channels(4, 16, 0);
  Buffer f4(2, 1, 16);
  const float values[8] = {1.5f, 0.5f, -1.0f, 0.25f, 0.0f, 1.0f, 0.0f, 1.0f};
  std::memcpy(f4.at(0, 0), values, sizeof(values));

  // Floats into 8-bit channels: clamped to 0..1, times 255, truncated.
  Buffer argb(2, 1, 4);
  ASSERT_EQ(Convert(argb, kArgb.format, f4, rgba32f, ImageRect{0, 0, 2, 1}), 0);
  EXPECT_EQ(PixelAt(argb, 0, 0), 0x3FFF7F00u);
  EXPECT_EQ(PixelAt(argb, 1, 0), 0xFF00FF00u);

  // Half floats: 1.0 is 0x3C00, values below 2^-15 become 0.
  Buffer h4(2, 1, 8);
  ASSERT_EQ(Convert(h4, rgba16f, f4, rgba32f, ImageRect{0, 0, 2, 1}), 0);
  uint16_t halves[8];
  std::memcpy(halves, h4.at(0, 0), 16);
  EXPECT_EQ(halves[0], 0x3C00);  // clamped to 1
  EXPECT_EQ(halves[1], 0x3800);
  EXPECT_EQ(halves[2], 0);
  EXPECT_EQ(halves[5], 0x3C00);

  // Identical float formats are copied as they are (no clamping).
  Buffer copy(2, 1, 16);
  ASSERT_EQ(Convert(copy, rgba32f, f4, rgba32f, ImageRect{0, 0, 2, 1}), 0);
  EXPECT_EQ(std::memcmp(copy.at(0, 0), values, sizeof(values)), 0);

  // Mask sources into float channels: raw / channel maximum, 1.0 for a missing channel.
  Buffer x16(1, 1, 2), f_out(1, 1, 16);
  WritePixelBytes(x16.at(0, 0), 2, 0x7C10);  // red 31, blue 16
  ASSERT_EQ(Convert(f_out, rgba32f, x16, kX1r5g5b5.format, ImageRect{0, 0, 1, 1}), 0);
  float out[4];
  std::memcpy(out, f_out.at(0, 0), 16);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 16.0f / 31.0f);
  EXPECT_EQ(out[3], 1.0f);

  // One float channel into ARGB: missing channels count as 1.0.
  Buffer r1(1, 1, 4), argb1(1, 1, 4);
  const float half = 0.5f;
  std::memcpy(r1.at(0, 0), &half, 4);
  ASSERT_EQ(Convert(argb1, kArgb.format, r1, r32f, ImageRect{0, 0, 1, 1}), 0);
  EXPECT_EQ(PixelAt(argb1, 0, 0), 0xFF7FFFFFu);

  // 16-bit integer channels keep their high byte; into 16-bit channels masks are rescaled.
  Buffer i16(1, 1, 8), argb2(1, 1, 4), back(1, 1, 8);
  const uint16_t words[4] = {0x1234, 0xFFFF, 0x00FF, 0x8000};
  std::memcpy(i16.at(0, 0), words, 8);
  ASSERT_EQ(Convert(argb2, kArgb.format, i16, rgba16, ImageRect{0, 0, 1, 1}), 0);
  EXPECT_EQ(PixelAt(argb2, 0, 0), 0x8012FF00u);
  ASSERT_EQ(Convert(back, rgba16, argb2, kArgb.format, ImageRect{0, 0, 1, 1}), 0);
  uint16_t back_words[4];
  std::memcpy(back_words, back.at(0, 0), 8);
  EXPECT_EQ(back_words[0], 0x1212);
  EXPECT_EQ(back_words[1], 0xFFFF);
  EXPECT_EQ(back_words[2], 0);
  EXPECT_EQ(back_words[3], 0x8080);
}

// Channels a source lacks count as full (0xFFFF, 1.0) and channels a mask source lacks are
// written full, whichever side is the wide one. Values worked by hand: 16-bit channels keep
// their high byte, half 0.5 gives 127, an 8-bit value v gives v * 257 in 16 bits.
TEST(ConvertPixelFormat, MissingChannelsOfWideFormatsCountAsFull) {
  struct Case {
    const char* name;
    ColorFormat source;
    std::vector<uint8_t> source_bytes;
    ColorFormat dest;
    std::vector<uint8_t> dest_bytes;
  };
  auto words = [](std::initializer_list<uint16_t> list) {
    std::vector<uint8_t> out;
    for (uint16_t w : list) {
      out.push_back(static_cast<uint8_t>(w & 0xFF));
      out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
  };
  const std::vector<Case> cases = {
      {"two 16-bit channels into ARGB", Channels(2, 16, 0), words({0xABCD, 0x0102}), kArgb.format,
       {0xFF, 0x01, 0xAB, 0xFF}},
      {"three half floats into ARGB", Channels(3, 16, 1), words({0x0000, 0x3C00, 0x3800}), kArgb.format,
       {0x7F, 0xFF, 0x00, 0xFF}},
      {"XRGB into four 16-bit channels", kXrgb.format, {0x20, 0x40, 0x80, 0x00}, Channels(4, 16, 0),
       words({0x8080, 0x4040, 0x2020, 0xFFFF})},
      {"X1R5G5B5 into four half floats", kX1r5g5b5.format, {0x00, 0x7C}, Channels(4, 16, 1),
       words({0x3C00, 0x0000, 0x0000, 0x3C00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three pixels, so that a row is not a power of two and each pixel lands at its place.
    Buffer src(3, 1, c.source.bytes_per_pixel), dest(3, 1, c.dest.bytes_per_pixel);
    ASSERT_EQ(c.source_bytes.size(), static_cast<size_t>(src.bytes));
    ASSERT_EQ(c.dest_bytes.size(), static_cast<size_t>(dest.bytes));
    for (int x = 0; x < 3; ++x) std::memcpy(src.at(x, 0), c.source_bytes.data(), src.bytes);
    ASSERT_EQ(Convert(dest, c.dest, src, c.source, ImageRect{0, 0, 3, 1}), 0);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(std::vector<uint8_t>(dest.at(x, 0), dest.at(x, 0) + dest.bytes), c.dest_bytes) << x;
    }
  }
}

TEST(ConvertPixelFormat, EightBitChannelFormats) {
  const ColorFormat c1 = Channels(1, 8, 0);
  const ColorFormat c2 = Channels(2, 8, 0);
  Buffer one(2, 1, 1), two(2, 1, 2), four(2, 1, 4);
  one.at(0, 0)[0] = 0x12;
  one.at(1, 0)[0] = 0x34;
  ASSERT_EQ(Convert(two, c2, one, c1, ImageRect{0, 0, 2, 1}), 0);
  EXPECT_EQ(PixelAt(two, 1, 0), 0x3434u);
  ASSERT_EQ(Convert(four, kArgb.format, one, c1, ImageRect{0, 0, 2, 1}), 0);
  EXPECT_EQ(PixelAt(four, 0, 0), 0x12121212u);
  WritePixelBytes(two.at(0, 0), 2, 0xBBAA);
  ASSERT_EQ(Convert(four, kAbgr.format, two, c2, ImageRect{0, 0, 2, 1}), 0);
  EXPECT_EQ(PixelAt(four, 0, 0), 0xBBAABBAAu);
}

using convert_pixel_detail::ConvertVectorLevel;

// Every vector form the processor has, and the plain loops.
const ConvertVectorLevel kLevels[] = {ConvertVectorLevel::kAvx512, ConvertVectorLevel::kAvx2,
                                      ConvertVectorLevel::kSse, ConvertVectorLevel::kScalar};

// Caps the vector level for one scope.
struct VectorLevelLimit {
  explicit VectorLevelLimit(ConvertVectorLevel level) {
    convert_pixel_detail::SetConvertVectorLevel(level);
  }
  ~VectorLevelLimit() { convert_pixel_detail::SetConvertVectorLevel(ConvertVectorLevel::kAvx512); }
};

// Every pair of layouts whose own loop is exact against the general path, on random images
// with every key, compared to the byte (the unused bits are set to 1 on both paths), at every
// vector level. The widths take the vector loops through their full blocks and their tails.
TEST(ConvertPixelFormatDifferential, DirectLoopsMatchTheGeneralPath) {
  std::mt19937 rng(1234);
  std::vector<std::pair<const NamedFormat*, const NamedFormat*>> pairs;
  for (const NamedFormat* s : kEightBitSources) {
    for (const NamedFormat* d : kAllLayouts) pairs.emplace_back(s, d);
  }
  // 16-bit pairs where every channel keeps or loses bits (no widening).
  const std::pair<const NamedFormat*, const NamedFormat*> narrowing[] = {
      {&kX1r5g5b5, &kA1r5g5b5}, {&kX1r5g5b5, &kA4r4g4b4}, {&kR5g6b5, &kA1r5g5b5},
      {&kR5g6b5, &kX1r5g5b5},   {&kR5g5b5x1, &kX1r5g5b5}, {&kR5g5b5x1, &kA1r5g5b5},
      {&kR5g5b5x1, &kA4r4g4b4}, {&kR5g6b5, &kR5g5b5a1},   {&kX1r5g5b5, &kR5g5b5a1},
  };
  pairs.insert(pairs.end(), std::begin(narrowing), std::end(narrowing));
  const int widths[] = {13, 29, 70};
  constexpr int kHeight = 5;
  for (const ConvertVectorLevel level : kLevels) {
    SCOPED_TRACE(testing::Message() << "vector level " << static_cast<int>(level));
    const VectorLevelLimit limit(level);
    for (const auto& [s, d] : pairs) {
      for (const int width : widths) {
        for (int keyed = 0; keyed < 2; ++keyed) {
          SCOPED_TRACE(testing::Message() << s->name << " to " << d->name << " width " << width
                                          << (keyed ? " keyed" : ""));
          Buffer src(width, kHeight, s->format.bytes_per_pixel, 5);
          src.Randomize(rng);
          // Some pixels of the key colour.
          const uint32_t key = 0x10F820;
          ColorFormat sf = s->format;
          const uint32_t key_pixel = PackColorInFormat(&sf, 0x10, 0xF8, 0x20, 0);
          for (int i = 0; i < 10; ++i) {
            WritePixelBytes(
                src.at(static_cast<int>(rng() % width), static_cast<int>(rng() % kHeight)),
                src.bytes, key_pixel);
          }
          Buffer fast(width, kHeight, d->format.bytes_per_pixel);
          Buffer general(width, kHeight, d->format.bytes_per_pixel);
          ASSERT_EQ(Convert(fast, d->format, src, s->format, ImageRect{0, 0, width, kHeight}, 0, 0,
                            keyed, key),
                    0);
          const bool key_applies =
              keyed && s->format.alpha_width == 0 && d->format.alpha_width != 0;
          ConvertThroughGeneralPath(general, d->format, src, s->format, key_applies, key);
          if (s == d) {
            // An identical layout is copied as it is; only the unused bits may differ.
            const uint32_t unused = d->format.unused_mask;
            for (int y = 0; y < kHeight; ++y) {
              for (int x = 0; x < width; ++x) {
                ASSERT_EQ(PixelAt(fast, x, y) | unused, PixelAt(general, x, y) | unused);
              }
            }
            continue;
          }
          ASSERT_EQ(fast.data, general.data);
        }
      }
    }
  }
}

// The 16-bit pairs widen by plain shifts on their own loops, which the general path does not
// do: their vector forms are checked against the plain loop instead.
TEST(ConvertPixelFormatDifferential, SixteenBitVectorLoopsMatchThePlainLoop) {
  std::mt19937 rng(77);
  const std::pair<const NamedFormat*, const NamedFormat*> pairs[] = {
      {&kA1r5g5b5, &kAbgr},     {&kX1r5g5b5, &kA1r5g5b5}, {&kX1r5g5b5, &kA4r4g4b4},
      {&kX1r5g5b5, &kR5g6b5},   {&kX1r5g5b5, &kArgb},     {&kX1r5g5b5, &kAbgr},
      {&kX1r5g5b5, &kR5g5b5a1}, {&kR5g6b5, &kRgb24},      {&kR5g6b5, &kAbgr},
      {&kR5g6b5, &kXrgb},       {&kR5g6b5, &kA1r5g5b5},   {&kR5g6b5, &kX1r5g5b5},
      {&kR5g6b5, &kArgb},       {&kR5g6b5, &kR5g5b5a1},   {&kR5g5b5x1, &kR5g6b5},
      {&kR5g5b5x1, &kX1r5g5b5}, {&kR5g5b5x1, &kA1r5g5b5}, {&kR5g5b5x1, &kA4r4g4b4},
      {&kR5g5b5x1, &kArgb},     {&kR5g5b5x1, &kAbgr},
  };
  constexpr int kWidth = 45;
  for (const auto& [s, d] : pairs) {
    for (int keyed = 0; keyed < 2; ++keyed) {
      SCOPED_TRACE(testing::Message() << s->name << " to " << d->name << (keyed ? " keyed" : ""));
      Buffer src(kWidth, 3, 2, 4);
      src.Randomize(rng);
      ColorFormat sf = s->format;
      const uint32_t key_pixel = PackColorInFormat(&sf, 0x10, 0xF8, 0x20, 0);
      for (int i = 0; i < 8; ++i) {
        WritePixelBytes(src.at(static_cast<int>(rng() % kWidth), static_cast<int>(rng() % 3)), 2,
                        key_pixel);
      }
      Buffer plain(kWidth, 3, d->format.bytes_per_pixel);
      {
        const VectorLevelLimit limit(ConvertVectorLevel::kScalar);
        ASSERT_EQ(Convert(plain, d->format, src, s->format, ImageRect{0, 0, kWidth, 3}, 0, 0, keyed,
                          0x10F820),
                  0);
      }
      for (const ConvertVectorLevel level : kLevels) {
        SCOPED_TRACE(testing::Message() << "vector level " << static_cast<int>(level));
        const VectorLevelLimit limit(level);
        Buffer vector(kWidth, 3, d->format.bytes_per_pixel);
        ASSERT_EQ(Convert(vector, d->format, src, s->format, ImageRect{0, 0, kWidth, 3}, 0, 0,
                          keyed, 0x10F820),
                  0);
        ASSERT_EQ(vector.data, plain.data);
      }
    }
  }
}

TEST(ConvertPixelFormatDifferential, PaletteLookupMatchesTheGeneralPath) {
  std::mt19937 rng(99);
  ColorFormat pal;
  InitColorFormatPal8(&pal, 1);
  for (PaletteEntry& e : pal.palette) {
    e = PaletteEntry{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  }
  pal.palette[7] = PaletteEntry{0x20, 0xF8, 0x10, 0x33};
  for (const ConvertVectorLevel level : kLevels) {
    SCOPED_TRACE(testing::Message() << "vector level " << static_cast<int>(level));
    const VectorLevelLimit limit(level);
    for (const NamedFormat* d : kAllLayouts) {
      for (const int width : {9, 150}) {
        for (int keyed = 0; keyed < 2; ++keyed) {
          SCOPED_TRACE(testing::Message()
                       << d->name << " width " << width << (keyed ? " keyed" : ""));
          // The keyed runs use the palette without alpha, where the key applies.
          ColorFormat source = pal;
          if (keyed) {
            source.alpha_mask = 0;
            source.alpha_width = 0;
            source.unused_mask = 0xFF000000;
          }
          Buffer src(width, 4, 1, 2);
          src.Randomize(rng);
          Buffer fast(width, 4, d->format.bytes_per_pixel);
          Buffer general(width, 4, d->format.bytes_per_pixel);
          ASSERT_EQ(Convert(fast, d->format, src, source, ImageRect{0, 0, width, 4}, 0, 0, keyed,
                            0x10F820),
                    0);
          ConvertThroughGeneralPath(general, d->format, src, source,
                                    keyed && d->format.alpha_width != 0, 0x10F820);
          ASSERT_EQ(fast.data, general.data);
        }
      }
    }
  }
}

}  // namespace convert_pixel_format_test
