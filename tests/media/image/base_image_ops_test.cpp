/*
 * Checks the pixel operations on base images: clipped copies with format conversion, clears and
 * fills, circles, halving and flips. A test builds small images with known pixels, runs an
 * operation and compares raw pixel values or a text picture of the result. Created images are
 * handed to a holder that releases them when it goes out of scope. The failure cases use plain
 * struct copies that borrow the pixels of a held image, with the format or the pointer altered,
 * and these must not be released.
 */
#include "media/image/base_image_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/pixel_bytes.h"

namespace base_image_ops_test {

using namespace ZiDiv;

// Takes over the pixels of the image it is given, so the variable it was made from must not be
// released as well. Pass it by reference, since a copied holder would release the same pixels a
// second time.
struct Image {
  BASEIMAGE image{};
  explicit Image(const BASEIMAGE& made) : image(made) {}
  ~Image() { ReleaseBaseImage(&image); }
  // Returns the stored value in the image's own format: a palette index, a 16-bit word or a 32-bit
  // colour. Rows are stepped by the pitch, which can be larger than width times pixel size. The
  // coordinates are not checked.
  uint32_t at(int x, int y) const {
    const int bytes = image.color_format.bytes_per_pixel;
    return ReadPixelBytes(static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * bytes,
                          bytes);
  }
  void set(int x, int y, uint32_t v) {
    const int bytes = image.color_format.bytes_per_pixel;
    WritePixelBytes(static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * bytes, bytes, v);
  }
  // One character per pixel: '#' where the pixel is not 0.
  std::string Picture() const {
    // Tests the whole raw value, alpha included, so opaque black shows as '#' and only a cleared
    // pixel as '.'.
    std::string out;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) out += at(x, y) != 0 ? '#' : '.';
      out += '\n';
    }
    return out;
  }
};

// The caller owns the result and hands it to an Image. The fill is a raw ARGB value, written row
// by row through the pitch.
BASEIMAGE Argb(int w, int h, uint32_t fill = 0) {
  BASEIMAGE image;
  CreateBaseImageARGB8(w, h, &image);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch + 4 * x, &fill, 4);
    }
  }
  return image;
}

// Gives each pixel a value that tells its position: (2, 1) holds 0xFF000012. The values stay
// distinct while the width is at most 16.
BASEIMAGE Numbered(int w, int h) {
  BASEIMAGE image = Argb(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t v = 0xFF000000u | uint32_t(y * 16 + x);
      std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch + 4 * x, &v, 4);
    }
  }
  return image;
}

TEST(BltBaseImage, ClipsAtEveryEdge) {
  Image source(Numbered(4, 4));
  struct Case {
    int sx, sy, w, h, dx, dy;
    // The destination pixels expected to change: (x, y) <- source (x, y).
    std::vector<std::array<int, 4>> copied;
  } cases[] = {
      // BltBaseImageAt(-2, -2): the lower right 2x2 lands at (0, 0).
      {0, 0, 4, 4, -2, -2, {{0, 0, 2, 2}, {1, 0, 3, 2}, {0, 1, 2, 3}, {1, 1, 3, 3}}},
      // A negative source start moves the destination start.
      {-1, 0, 2, 1, 0, 0, {{1, 0, 0, 0}}},
      // Right and bottom edges of the destination (3x3).
      {0, 0, 4, 4, 2, 2, {{2, 2, 0, 0}}},
      // Beyond the source's edge.
      {3, 3, 5, 5, 0, 0, {{0, 0, 3, 3}}},
  };
  for (const Case& c : cases) {
    // A fresh destination for each case. Its filler has alpha 0x11 while the numbered pixels have
    // 0xFF, so a copied pixel can't be mistaken for an untouched one.
    Image dest(Argb(3, 3, 0x11111111));
    ASSERT_EQ(BltBaseImageRect(c.sx, c.sy, c.w, c.h, c.dx, c.dy, &source.image, &dest.image), 0);
    int changed = 0;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) changed += dest.at(x, y) != 0x11111111u;
    }
    // The count catches pixels written outside the listed ones, which the comparison after it
    // would not see.
    EXPECT_EQ(changed, static_cast<int>(c.copied.size()));
    for (const auto& p : c.copied) EXPECT_EQ(dest.at(p[0], p[1]), source.at(p[2], p[3]));
  }
  Image dest(Argb(3, 3, 0x11111111));
  EXPECT_EQ(BltBaseImageAt(-2, -2, &source.image, &dest.image), 0);
  EXPECT_EQ(dest.at(1, 1), source.at(3, 3));
  // Nothing remains: 0 and nothing written.
  EXPECT_EQ(BltBaseImageAt(3, 0, &source.image, &dest.image), 0);
  // Four columns starting at -4 end just before column 0, the first offset at which nothing is
  // left.
  EXPECT_EQ(BltBaseImageAt(-4, 0, &source.image, &dest.image), 0);
  // The start plus the width goes past the range of int here, so the clipping has to hold without
  // a wrapped sum making the rectangle look visible.
  EXPECT_EQ(BltBaseImageRect(0, 0, 4, 4, INT32_MAX, 0, &source.image, &dest.image), 0);
  EXPECT_EQ(BltBaseImageRect(INT32_MIN, 0, 4, 4, 0, 0, &source.image, &dest.image), 0);
  EXPECT_EQ(dest.at(2, 2), 0x11111111u);
}

TEST(BltBaseImage, ConvertsFormatsAndRemapsPalettes) {
  Image source(Argb(2, 1, 0xFF0000FF));
  BASEIMAGE made;
  ColorFormat f;
  InitColorFormatR5G6B5(&f);
  ASSERT_EQ(CreateBaseImageInFormat(2, 1, &f, &made), 0);
  Image dest16(made);
  ASSERT_EQ(BltBaseImageAt(0, 0, &source.image, &dest16.image), 0);
  // Opaque blue keeps only its five blue bits, and the alpha is dropped.
  EXPECT_EQ(dest16.at(1, 0), 0x001Fu);

  BASEIMAGE gray_made, pal_made;
  ASSERT_EQ(CreateBaseImagePal8(1, 1, &pal_made, 0), 0);
  ASSERT_EQ(CreateBaseImagePal8(1, 1, &gray_made, 0), 0);
  // Turns a palette image into a gray one by replacing its format, which works as both use one
  // byte a pixel. It has to happen before the holder copies the struct.
  InitColorFormatGray8(&gray_made.color_format);
  Image gray(gray_made), pal(pal_made);
  gray.set(0, 0, 255);
  ASSERT_EQ(BltBaseImageAt(0, 0, &gray.image, &pal.image), 0);
  EXPECT_EQ(pal.at(0, 0), 0x7Fu);  // white in the fixed palette

  // Images without pixels and formats that do not convert are failures.
  BASEIMAGE empty = source.image;
  empty.pixels = nullptr;
  EXPECT_EQ(BltBaseImageAt(0, 0, &empty, &dest16.image), -1);
  ASSERT_EQ(BltBaseImageAt(0, 0, &dest16.image, &pal.image), 0);  // nearest entry
  BASEIMAGE channels = source.image;
  // Four channels of 8 bits without any colour masks. The pixels are still there, so the failure
  // comes from the format.
  InitColorFormatFromMasks(&channels.color_format, 0, 0, 0, 0, 0, 4, 8, 0);
  EXPECT_EQ(BltBaseImageAt(0, 0, &channels, &pal.image), -1);
  // Block-compressed data that cannot be decoded fails.
  BASEIMAGE dxt = source.image;
  dxt.color_format.format_code = kColorFormatBc7;
  EXPECT_EQ(BltBaseImageAt(0, 0, &dxt, &dest16.image), -1);
}

TEST(ClearAndFill, ClipAndRefuse) {
  Image image(Argb(3, 2, 0xFFFFFFFF));
  // Columns -5 to 4 are cut to 0 to 2, and only row 0 is cleared.
  EXPECT_EQ(ClearBaseImageRect(&image.image, -5, 0, 10, 1), 0);
  EXPECT_EQ(image.Picture(), "...\n###\n");
  Image untouched(Argb(3, 2, 0xFFFFFFFF));
  // A rectangle wholly to the left counts as clipped away and succeeds, unlike a start at or past
  // the right or bottom edge, which is refused below.
  EXPECT_EQ(ClearBaseImageRect(&untouched.image, -20, 0, 10, 2), 0);
  EXPECT_EQ(untouched.Picture(), "###\n###\n");
  // In turn: x equal to the width, y equal to the height, no width, a negative height.
  const int refused[][4] = {{3, 0, 1, 1}, {0, 2, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, -1}};
  for (const auto& r : refused) {
    EXPECT_EQ(ClearBaseImageRect(&untouched.image, r[0], r[1], r[2], r[3]), -1);
    EXPECT_EQ(FillBaseImageRect(&untouched.image, r[0], r[1], r[2], r[3], 0, 0, 0, 0), -1);
  }
  // 2 + INT32_MAX does not fit an int. The size must be cut to what remains from (2, 1), which is
  // one pixel.
  EXPECT_EQ(ClearBaseImageRect(&untouched.image, 2, 1, INT32_MAX, INT32_MAX), 0);
  EXPECT_EQ(untouched.Picture(), "###\n##.\n");

  Image fill(Argb(4, 3, 0));
  // Rows -1 to 1 are cut to 0 and 1. The colour is passed as red, green, blue, alpha, so 1, 2, 3,
  // 4 is stored as 0x04010203.
  EXPECT_EQ(FillBaseImageRect(&fill.image, 1, -1, 2, 3, 1, 2, 3, 4), 0);
  EXPECT_EQ(fill.Picture(), ".##.\n.##.\n....\n");
  EXPECT_EQ(fill.at(1, 1), 0x04010203u);
}

TEST(ClearAndFill, FillUsesEachPixelSize) {
  BASEIMAGE pal_made;
  ASSERT_EQ(CreateBaseImagePal8(5, 2, &pal_made, 0), 0);
  Image pal(pal_made);
  // In a palette image the first colour argument is the index to store, and the other three have
  // no effect.
  EXPECT_EQ(FillBaseImage(&pal.image, 7, 200, 100, 50), 0);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(pal.at(x, 1), 7u);

  ColorFormat f;
  InitColorFormatR5G6B5(&f);
  BASEIMAGE made;
  ASSERT_EQ(CreateBaseImageInFormat(5, 2, &f, &made), 0);
  Image r565(made);
  EXPECT_EQ(FillBaseImage(&r565.image, 255, 255, 255, 0), 0);
  EXPECT_EQ(r565.at(4, 1), 0xFFFFu);

  BASEIMAGE rgb_made;
  ASSERT_EQ(CreateBaseImageRGB24(3, 2, &rgb_made), 0);
  Image rgb(rgb_made);
  // Marks the padding before the fill. A row of three 3-byte pixels ends at byte 8, so byte 9 is
  // the first one the fill must not touch.
  std::memset(rgb.image.pixels, 0xEE, static_cast<size_t>(rgb.image.pitch) * 2);
  EXPECT_EQ(FillBaseImage(&rgb.image, 1, 2, 3, 0), 0);
  EXPECT_EQ(rgb.at(2, 1), 0x010203u);
  // The row padding is left alone.
  EXPECT_EQ(static_cast<uint8_t*>(rgb.image.pixels)[9], 0xEE);
}

TEST(Circle, OutlineFilledAndClipped) {
  Image outline(Argb(7, 7));
  // Radius 3 around column 3 reaches columns 0 to 6, which is exactly the image.
  ASSERT_EQ(DrawBaseImageCircle(&outline.image, 3, 3, 3, 255, 255, 255, 255, 0), 0);
  EXPECT_EQ(outline.Picture(),
            "..###..\n"
            ".#...#.\n"
            "#.....#\n"
            "#.....#\n"
            "#.....#\n"
            ".#...#.\n"
            "..###..\n");
  Image filled(Argb(7, 7));
  ASSERT_EQ(DrawBaseImageCircle(&filled.image, 3, 3, 3, 255, 255, 255, 255, 1), 0);
  EXPECT_EQ(filled.Picture(),
            "..###..\n"
            ".#####.\n"
            "#######\n"
            "#######\n"
            "#######\n"
            ".#####.\n"
            "..###..\n");
  EXPECT_EQ(filled.at(3, 3), 0xFFFFFFFFu);

  Image dot(Argb(3, 3));
  // Radius 0 is a single pixel, in outline and filled alike.
  ASSERT_EQ(DrawBaseImageCircle(&dot.image, 1, 1, 0, 1, 1, 1, 1, 0), 0);
  EXPECT_EQ(dot.Picture(), "...\n.#.\n...\n");
  Image filled_dot(Argb(3, 3));
  ASSERT_EQ(DrawBaseImageCircle(&filled_dot.image, 1, 1, 0, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(filled_dot.Picture(), "...\n.#.\n...\n");

  // The centre lies left of the image: the rows that cross it are still filled.
  Image clipped(Argb(3, 5));
  // The middle rows reach 3 to the right of the centre, -2 + 3 = 1, so columns 0 and 1 are filled.
  // Two rows away the circle reaches only 2, which leaves column 0.
  ASSERT_EQ(DrawBaseImageCircle(&clipped.image, -2, 2, 3, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(clipped.Picture(), "#..\n##.\n##.\n##.\n#..\n");
  Image outside(Argb(3, 3));
  // A circle that misses the image altogether is a success that draws nothing.
  ASSERT_EQ(DrawBaseImageCircle(&outside.image, 100, -100, 50, 1, 1, 1, 1, 0), 0);
  EXPECT_EQ(outside.Picture(), "...\n...\n...\n");
}

TEST(Halve, AveragesBlocksAndPairs) {
  ColorFormat argb;
  InitColorFormatARGB8(&argb);
  const uint32_t block[4] = {0x10203040, 0x11213141, 0x12223242, 0x13233343};
  uint8_t source[2 * 8];
  std::memcpy(source, block, 8);
  std::memcpy(source + 8, block + 2, 8);
  uint32_t out = 0;
  ASSERT_EQ(HalveImageSize(&argb, &out, 4, source, 8, 2, 2), 0);
  EXPECT_EQ(out, 0x11213141u);  // (0x10 + 0x11 + 0x12 + 0x13) >> 2 = 0x11 per channel

  // 1x4: vertical pairs into a 1x2 result.
  const uint32_t column[4] = {0x00000002, 0x00000005, 0xFF0000FF, 0xFE000000};
  uint32_t out2[2];
  ASSERT_EQ(HalveImageSize(&argb, out2, 4, column, 4, 1, 4), 0);
  // (2 + 5) >> 1 = 3: the half is cut off, not rounded.
  EXPECT_EQ(out2[0], 0x00000003u);
  // The channels must not carry into each other: alpha is (0xFF + 0xFE) >> 1 = 0xFE and blue (0xFF
  // + 0) >> 1 = 0x7F.
  EXPECT_EQ(out2[1], 0xFE00007Fu);
  // 4x1: horizontal pairs; 1x1 is copied.
  uint32_t out3[2];
  ASSERT_EQ(HalveImageSize(&argb, out3, 8, column, 16, 4, 1), 0);
  EXPECT_EQ(out3[0], 0x00000003u);
  uint32_t one = 0;
  ASSERT_EQ(HalveImageSize(&argb, &one, 4, column + 2, 4, 1, 1), 0);
  EXPECT_EQ(one, 0xFF0000FFu);

  // 16-bit channels average on their own; the unused bit of the result is 0.
  ColorFormat x555;
  InitColorFormatX1R5G5B5(&x555);
  const uint16_t pixels[4] = {0xFC1F, 0x801F, 0x801E, 0x8000};
  uint16_t out16 = 0;
  ASSERT_EQ(HalveImageSize(&x555, &out16, 2, pixels, 4, 2, 2), 0);
  // Red is 31 >> 2 = 7 and blue (31 + 31 + 30 + 0) >> 2 = 23. The top bit is set in all four
  // sources and still comes out as 0.
  EXPECT_EQ(out16, (7u << 10) | 23u);

  // An odd side other than 1 can't be paired up, so it is refused in either direction.
  EXPECT_EQ(HalveImageSize(&argb, &out, 4, source, 8, 3, 4), -1);
  EXPECT_EQ(HalveImageSize(&argb, &out, 4, source, 8, 4, 3), -1);
  ColorFormat rgb;
  InitColorFormatRGB24(&rgb);
  // Pixels of 24 bits are refused even at a size that could be halved.
  EXPECT_EQ(HalveImageSize(&rgb, &out, 4, source, 8, 2, 2), -1);
}

TEST(Flip, BothDirections) {
  Image v(Numbered(3, 3));
  ASSERT_EQ(FlipBaseImageVertical(&v.image), 0);
  // Row 2 is now at the top, row 1 stays in place, and the columns keep their order.
  EXPECT_EQ(v.at(0, 0), 0xFF000020u);
  EXPECT_EQ(v.at(2, 1), 0xFF000012u);
  EXPECT_EQ(v.at(1, 2), 0xFF000001u);

  BASEIMAGE rgb_made;
  ASSERT_EQ(CreateBaseImageRGB24(3, 1, &rgb_made), 0);
  Image rgb(rgb_made);
  rgb.set(0, 0, 0x010203);
  rgb.set(1, 0, 0x040506);
  rgb.set(2, 0, 0x070809);
  ASSERT_EQ(FlipBaseImageHorizontal(&rgb.image), 0);
  // The pixels change places as units of three bytes; reversing the row byte by byte would give
  // 0x090807 here.
  EXPECT_EQ(rgb.at(0, 0), 0x070809u);
  EXPECT_EQ(rgb.at(1, 0), 0x040506u);
  EXPECT_EQ(rgb.at(2, 0), 0x010203u);

  // With one column there is nothing to exchange, which is a success and not a refusal.
  Image narrow(Numbered(1, 2));
  ASSERT_EQ(FlipBaseImageHorizontal(&narrow.image), 0);
  EXPECT_EQ(narrow.at(0, 1), 0xFF000010u);

  BASEIMAGE empty{};
  EXPECT_EQ(FlipBaseImageHorizontal(&empty), -1);
  // Borrows the pixels of v and changes only the format code, so the refusal is due to the
  // block-compressed format alone.
  BASEIMAGE dxt = v.image;
  dxt.color_format.format_code = kColorFormatDxt5;
  EXPECT_EQ(FlipBaseImageVertical(&dxt), -1);
}

}  // namespace base_image_ops_test
