// Base images converted into in-memory images, and copies between in-memory images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/image/base_image.h"
#include "media/soft/mem_img.h"
#include "tests/media/soft/blit_test_support.h"

namespace mem_img_convert_test {

using namespace ZiDiv;
using blit_test_support::Image;

// A base image that releases itself.
struct Base {
  BASEIMAGE img{};
  ~Base() { ReleaseBaseImage(&img); }
  uint32_t* Row32(int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(img.pixels) + y * img.pitch);
  }
  uint8_t* Row8(int y) { return static_cast<uint8_t*>(img.pixels) + y * img.pitch; }
};

TEST(ConvertBaseImage, DirectPixelsInEachFormat) {
  Base src;
  ASSERT_EQ(CreateBaseImageXRGB8(3, 2, &src.img), 0);
  const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  for (int i = 0; i < 6; ++i) src.Row32(i / 3)[i % 3] = colours[i];

  Image direct32(3, 2, 1);
  EXPECT_EQ(ConvertBaseImageToMemImg(&src.img, nullptr, direct32.get(), 0, 0, 3, 2, 0, 0, 0), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(direct32.Get(i % 3, i / 3) & 0xFFFFFF, colours[i]) << i;
  EXPECT_EQ(direct32.base()->use_color_key, 0);  // the flag was off

  Image direct16(3, 2, 0);
  EXPECT_EQ(ConvertBaseImageToMemImg(&src.img, nullptr, direct16.get(), 0, 0, 3, 2, 0, 0, 1), 0);
  EXPECT_EQ(direct16.Get(0, 0), 0xF800u);
  EXPECT_EQ(direct16.Get(1, 0), 0x07E0u);
  EXPECT_EQ(direct16.Get(2, 0), 0x001Fu);
  EXPECT_EQ(direct16.base()->use_color_key, 1);

  // A single-channel image takes the red channel.
  Image channel(3, 2, 2);
  channel.Fill(0x77);
  EXPECT_EQ(ConvertBaseImageToMemImg(&src.img, nullptr, channel.get(), 0, 0, 3, 2, 0, 0, 1), 0);
  EXPECT_EQ(channel.Get(0, 0), 0xFFu);
  EXPECT_EQ(channel.Get(1, 0), 0x00u);
  EXPECT_EQ(channel.Get(2, 1), 0x80u);
}

TEST(ConvertBaseImage, AlphaImageAndAlphaSource) {
  Base src;
  ASSERT_EQ(CreateBaseImageARGB8(2, 1, &src.img), 0);
  src.Row32(0)[0] = 0x80112233;
  src.Row32(0)[1] = 0x00445566;
  Image with_alpha(2, 1, 1, 0, 1);
  EXPECT_EQ(ConvertBaseImageToMemImg(&src.img, nullptr, with_alpha.get(), 0, 0, 2, 1, 0, 0, 1), 0);
  EXPECT_EQ(with_alpha.Get(0, 0), 0x80112233u);
  EXPECT_EQ(with_alpha.Get(1, 0), 0x00445566u);
  EXPECT_EQ(with_alpha.base()->use_color_key, 1);  // images with alpha keep the switch
}

// The use-colour-key flag and the destination's key reach the conversion: into an image with
// alpha, pixels of the key colour come out transparent when the flag is on, opaque when it is
// off; the image's own switch stays on either way (only images without alpha take the flag).
TEST(ConvertBaseImage, TheColourKeyReachesTheConversion) {
  Base src;
  ASSERT_EQ(CreateBaseImageXRGB8(3, 1, &src.img), 0);
  src.Row32(0)[0] = 0xFF00FF;
  src.Row32(0)[1] = 0x123456;
  src.Row32(0)[2] = 0xFF00FF;
  for (const int flag : {1, 0}) {
    SCOPED_TRACE(flag);
    Image dst(3, 1, 1, 0, 1, 0xFF00FF);
    ASSERT_EQ(ConvertBaseImageToMemImg(&src.img, nullptr, dst.get(), 0, 0, 3, 1, 0, 0, flag), 0);
    EXPECT_EQ(dst.Get(0, 0) >> 24, flag ? 0u : 255u);
    EXPECT_EQ(dst.Get(1, 0), 0xFF123456u);
    EXPECT_EQ(dst.Get(2, 0) >> 24, flag ? 0u : 255u);
    EXPECT_EQ(dst.base()->use_color_key, 1);
  }
}

// A conversion that fails (an empty rectangle) returns its negative result and leaves the
// palette, its entry count and the colour-key switch as they were.
TEST(ConvertBaseImage, AFailedConversionLeavesPaletteAndSwitches) {
  Base src;
  ASSERT_EQ(CreateBaseImagePal8(4, 1, &src.img, 0), 0);
  src.img.color_format.palette[1] = PaletteEntry{0x30, 0x20, 0x10, 0};
  Image pal(4, 1, 1, 1);
  pal.base()->palette_count = 7;
  EXPECT_LT(ConvertBaseImageToMemImg(&src.img, nullptr, pal.get(), 0, 0, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(pal.base()->palette_count, 7);
  EXPECT_EQ(pal.base()->use_color_key, 1);
  uint32_t entry = 0xFFFFFFFF;
  std::memcpy(&entry, static_cast<uint8_t*>(pal.base()->palette) + 4, 4);
  EXPECT_EQ(entry, 0u);
}

TEST(ConvertBaseImage, PaletteImagesTakeTheirPaletteAndEntryCount) {
  Base src;
  ASSERT_EQ(CreateBaseImagePal8(4, 1, &src.img, 0), 0);
  for (int i = 0; i < 4; ++i) src.Row8(0)[i] = static_cast<uint8_t>(i * 3);  // highest 9
  src.img.color_format.palette[9] = PaletteEntry{0x30, 0x20, 0x10, 0x77};
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    Image pal(4, 1, format, 1);
    ASSERT_EQ(ConvertBaseImageToMemImg(&src.img, nullptr, pal.get(), 0, 0, 4, 1, 0, 0, 0), 0);
    EXPECT_EQ(pal.Get(3, 0), 9u);
    EXPECT_EQ(pal.base()->palette_count, 10);
    EXPECT_EQ(pal.base()->use_color_key, 0);
    const int bytes = format == 0 ? 2 : 4;
    uint32_t entry = 0;
    std::memcpy(&entry, static_cast<uint8_t*>(pal.base()->palette) + 9 * bytes, bytes);
    EXPECT_EQ(entry, format == 0 ? (0x10u >> 3) << 11 | (0x20u >> 2) << 5 | (0x30u >> 3)
                                 : 0x00102030u);
    EXPECT_EQ(std::memcmp(pal.base()->palette, pal.base()->palette_copy, 256 * bytes), 0);
  }
}

TEST(ConvertBaseImage, RectanglesPastEitherImageAreClipped) {
  Base src;
  ASSERT_EQ(CreateBaseImageXRGB8(4, 4, &src.img), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) src.Row32(y)[x] = static_cast<uint32_t>(0x100 * y + x);
  }
  Image dst(3, 3, 1);
  dst.Fill(0xEEEEEEEE);
  const std::vector<uint8_t> padding_before = dst.Bytes();
  // Starts left of and above the source, ends past the destination.
  EXPECT_EQ(ConvertBaseImageToMemImg(&src.img, nullptr, dst.get(), -1, -1, 10, 10, 0, 0, 0), 0);
  EXPECT_EQ(dst.Get(0, 0), 0xEEEEEEEEu);  // source (-1, -1) does not exist
  EXPECT_EQ(dst.Get(1, 1) & 0xFFFFFF, 0x000u);
  EXPECT_EQ(dst.Get(2, 2) & 0xFFFFFF, 0x101u);
  // The padding bytes past each row stay as they were.
  const std::vector<uint8_t> after = dst.Bytes();
  for (int y = 0; y < 3; ++y) {
    for (size_t i = 12; i < static_cast<size_t>(dst.base()->pitch); ++i) {
      EXPECT_EQ(after[y * dst.base()->pitch + i], padding_before[y * dst.base()->pitch + i]);
    }
  }
}

TEST(CopyMemImg, ConvertsAndClips) {
  Image src(2, 2, 1);
  src.Set(0, 0, 0x00FF0000);
  src.Set(1, 0, 0x0000FF00);
  src.Set(0, 1, 0x000000FF);
  src.Set(1, 1, 0x00FFFFFF);
  Image dst(3, 2, 0);
  dst.Fill(0x1234);
  EXPECT_GE(CopyMemImgRect(dst.get(), src.get(), nullptr, 1, 0), 0);
  EXPECT_EQ(dst.Get(0, 0), 0x1234u);
  EXPECT_EQ(dst.Get(1, 0), 0xF800u);
  EXPECT_EQ(dst.Get(2, 0), 0x07E0u);
  EXPECT_EQ(dst.Get(2, 1), 0xFFFFu);
  // Past the destination's right edge: only what fits is written.
  dst.Fill(0x1234);
  const IntRect rect{0, 0, 2, 1};
  EXPECT_GE(CopyMemImgRect(dst.get(), src.get(), &rect, 2, 1), 0);
  EXPECT_EQ(dst.Get(2, 1), 0xF800u);
  EXPECT_EQ(dst.Get(1, 1), 0x1234u);
}

}  // namespace mem_img_convert_test
