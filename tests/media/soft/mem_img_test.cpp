// In-memory images: creation, views, release, fill and the colour-data records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/image/base_image.h"
#include "media/soft/mem_img.h"
#include "tests/media/soft/blit_test_support.h"

namespace mem_img_test {

using namespace ZiDiv;
using blit_test_support::Image;

struct CreateCase {
  int width, format, palette, alpha, pitch;
  int want_pitch, want_log2, want_size, want_palette, want_alpha;
};

TEST(MemImgCreate, PitchLog2PixelSizeAndSwitches) {
  const CreateCase cases[] = {
      {3, 1, 0, 0, -1, 16, 4, 4, 0, 0},
      {1, 1, 0, 0, -1, 16, -1, 4, 0, 0},
      {64, 1, 0, 0, -1, 256, 8, 4, 0, 0},
      {100, 1, 0, 0, -1, 400, -1, 4, 0, 0},
      {100, 1, 0, 0, 1000, 1000, -1, 4, 0, 0},
      {5, 0, 0, 1, -1, 32, 5, 4, 0, 1},  // 16-bit with alpha: 4 bytes, pitch 20 -> 32
      {5, 0, 1, 1, -1, 16, -1, 1, 1, 0},  // a palette switch turns alpha off
      {7, 2, 1, 1, -1, 16, -1, 1, 0, 0},  // single-channel formats never have either
      {7, 3, 0, 1, -1, 16, 4, 2, 0, 0},
      {16, 1, 0, 0, 64, 64, 6, 4, 0, 0},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " format " << c.format);
    MEMIMG m{};
    ASSERT_EQ(CreateMemImg(&m, c.width, 3, c.pitch, 0, c.format, c.palette, c.alpha), 0);
    EXPECT_EQ(m.marker, kMemImgMarker);
    EXPECT_EQ(m.base->pitch, c.want_pitch);
    EXPECT_EQ(m.base->pitch_log2, c.want_log2);
    EXPECT_EQ(MemImgPixelSize(&m), c.want_size);
    EXPECT_EQ(m.base->use_palette, c.want_palette);
    EXPECT_EQ(m.base->use_alpha, c.want_alpha);
    EXPECT_EQ(m.base->use_color_key, 1);
    EXPECT_EQ(m.base->ref_count, 1);
    EXPECT_EQ(m.pixels, m.base->pixels);
    EXPECT_EQ(m.base->palette != nullptr, c.want_palette == 1);
    if (c.want_palette) {
      EXPECT_EQ(static_cast<uint8_t*>(m.base->palette_copy),
                static_cast<uint8_t*>(m.base->palette) + 1024);
    }
    ReleaseMemImg(&m);
  }
}

TEST(MemImgCreate, RefusesWithoutChange) {
  Image held(4, 4, 1);
  const MEMIMG before = held.img;
  EXPECT_EQ(CreateMemImg(held.get(), 8, 8, -1, 0, 0, 0, 0), -1);
  EXPECT_EQ(std::memcmp(&before, &held.img, sizeof(MEMIMG)), 0);

  // A pitch shorter than a row, a negative size or an unknown format is refused before
  // anything is allocated.
  struct Bad {
    int w, h, pitch, format;
  } bad[] = {{10, 2, 39, 1}, {10, 2, 19, 0}, {-1, 2, -1, 1}, {2, -1, -1, 1}, {2, 2, -1, 4}};
  for (const Bad& b : bad) {
    MEMIMG m{};
    EXPECT_EQ(CreateMemImg(&m, b.w, b.h, b.pitch, 0, b.format, 0, 0), -1);
    EXPECT_EQ(m.marker, 0u);
    EXPECT_EQ(m.base, nullptr);
  }
  MEMIMG exact{};
  EXPECT_EQ(CreateMemImg(&exact, 10, 2, 40, 0, 1, 0, 0), 0);
  ReleaseMemImg(&exact);
}

// A new image's pixel bytes are all 0 although the memory it takes held other bytes: each
// image is filled, released and made again at the same size (its block of memory comes back).
TEST(MemImgCreate, ANewImageStartsZeroedWhateverItsMemoryHeld) {
  const struct {
    int width, height, format, palette, alpha;
  } cases[] = {{7, 5, 0, 0, 0}, {7, 5, 0, 0, 1}, {33, 9, 1, 0, 0}, {640, 480, 1, 0, 0}, {9, 4, 2, 0, 0},
               {9, 4, 1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
    MEMIMG m{};
    ASSERT_EQ(CreateMemImg(&m, c.width, c.height, -1, 0, c.format, c.palette, c.alpha), 0);
    const size_t bytes = static_cast<size_t>(m.base->pitch) * static_cast<size_t>(c.height);
    std::memset(m.base->pixels, 0x5A, bytes);
    ReleaseMemImg(&m);
    m = MEMIMG{};
    ASSERT_EQ(CreateMemImg(&m, c.width, c.height, -1, 0, c.format, c.palette, c.alpha), 0);
    size_t non_zero = 0;
    for (size_t i = 0; i < bytes; ++i) non_zero += m.base->pixels[i] != 0;
    EXPECT_EQ(non_zero, 0u);
    ReleaseMemImg(&m);
  }
}

TEST(MemImgCreate, OfFormatUsesTheScreenFormat) {
  MEMIMG m;
  std::memset(&m, 0xAB, sizeof(m));  // cleared first, whatever it held
  SetMemImgScreenFormat(1);
  ASSERT_EQ(CreateMemImgOfFormat(&m, 2, 2, -1), 0);
  EXPECT_EQ(m.base->format, 1);
  EXPECT_EQ(m.base->color_key, 0u);
  ReleaseMemImg(&m);
  SetMemImgScreenFormat(0);
  ASSERT_EQ(CreateMemImgOfFormat(&m, 2, 2, -1), 0);
  EXPECT_EQ(m.base->format, 0);
  ReleaseMemImg(&m);
}

TEST(MemImgViews, BoundsSharingAndRelease) {
  const int blocks_before = GetTrackedAllocCount();
  MEMIMG parent{};
  ASSERT_EQ(CreateMemImg(&parent, 10, 6, -1, 0, 1, 0, 0), 0);
  const int blocks_held = GetTrackedAllocCount();
  EXPECT_EQ(blocks_held, blocks_before + 2);  // the base record and its pixels
  MEMIMG view{};
  MakeDerivedMemImg(&view, &parent, 11 - 4, 2, 4, 3);  // one pixel past the right edge
  EXPECT_EQ(IsMemImgValid(&view), 0);
  MakeDerivedMemImg(&view, &parent, 6, 2, 4, 4);  // x + width equals the width: accepted
  ASSERT_EQ(IsMemImgValid(&view), 1);
  EXPECT_EQ(view.pixels, parent.pixels + 6 * 4 + 2 * parent.base->pitch);
  EXPECT_EQ(parent.base->ref_count, 2);

  MEMIMG inner{};
  MakeDerivedMemImg(&inner, &view, 1, 1, 2, 2);  // relative to the view
  EXPECT_EQ(inner.pixels, parent.pixels + 7 * 4 + 3 * parent.base->pitch);
  EXPECT_EQ(parent.base->ref_count, 3);

  // Negative sizes and positions are refused.
  MEMIMG other{};
  MakeDerivedMemImg(&other, &parent, 0, 0, -1, 2);
  MakeDerivedMemImg(&other, &parent, -1, 0, 1, 2);
  EXPECT_EQ(IsMemImgValid(&other), 0);
  EXPECT_EQ(parent.base->ref_count, 3);

  MemImgBase* base = parent.base;
  ReleaseMemImg(&parent);
  EXPECT_EQ(parent.marker, 0u);
  EXPECT_EQ(parent.base, nullptr);
  EXPECT_EQ(base->ref_count, 2);
  EXPECT_EQ(IsMemImgValid(&view), 1);
  ReleaseMemImg(&view);
  ReleaseMemImg(&view);  // an empty record is left alone
  EXPECT_EQ(base->ref_count, 1);
  EXPECT_EQ(GetTrackedAllocCount(), blocks_held);  // still held by the inner view
  ReleaseMemImg(&inner);  // the last hold frees the base and its pixels
  EXPECT_EQ(GetTrackedAllocCount(), blocks_before);
}

TEST(MemImgViews, OverwritingAViewReleasesWhatItHeld) {
  const int blocks_before = GetTrackedAllocCount();
  MEMIMG a{}, b{}, view{};
  ASSERT_EQ(CreateMemImg(&a, 4, 4, -1, 0, 1, 0, 0), 0);
  ASSERT_EQ(CreateMemImg(&b, 4, 4, -1, 0, 1, 0, 0), 0);
  MakeDerivedMemImg(&view, &a, 0, 0, 2, 2);
  EXPECT_EQ(a.base->ref_count, 2);
  MakeDerivedMemImg(&view, &b, 1, 1, 2, 2);
  EXPECT_EQ(a.base->ref_count, 1);
  EXPECT_EQ(b.base->ref_count, 2);
  // Re-deriving a view from itself keeps the base alive.
  ReleaseMemImg(&b);
  MakeDerivedMemImg(&view, &view, 1, 1, 1, 1);
  ASSERT_EQ(IsMemImgValid(&view), 1);
  EXPECT_EQ(view.base->ref_count, 1);
  ReleaseMemImg(&view);
  ReleaseMemImg(&a);
  EXPECT_EQ(GetTrackedAllocCount(), blocks_before);  // both images freed whole
}

TEST(MemImgFill, RectanglesAreClampedAndTruncated) {
  struct FillCase {
    int format;
    IntRect rect;
    bool whole;
    uint32_t value;
    uint32_t want;  // the value stored per pixel
    IntRect filled;
  } cases[] = {
      {1, {-3, 1, 2, 3}, false, 0x11223344, 0x11223344, {0, 1, 2, 3}},
      {0, {2, 0, 9, 1}, false, 0xABCD1234, 0x1234, {2, 0, 5, 1}},
      {2, {1, 1, 3, 2}, false, 0x1FF, 0xFF, {1, 1, 3, 2}},
      {1, {3, 1, 1, 3}, false, 7, 7, {0, 0, 0, 0}},  // right < left: empty
      {0, {}, true, 0x5555, 0x5555, {0, 0, 5, 4}},
  };
  for (const FillCase& c : cases) {
    Image img(5, 4, c.format);
    img.Fill(0);
    FillMemImgRect(img.get(), c.whole ? nullptr : &c.rect, c.value);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const bool in = x >= c.filled.left && x < c.filled.right && y >= c.filled.top &&
                        y < c.filled.bottom;
        EXPECT_EQ(img.Get(x, y), in ? c.want : 0u) << x << "," << y;
      }
    }
  }
}

TEST(MemImgColorData, RecordsAreSharedAndDescribeThePixels) {
  struct ColourCase {
    int format, alpha, palette;
    int bits;
    uint32_t red, green, blue, alpha_mask;
  } cases[] = {
      {0, 1, 1, 8, 0xF800, 0x07E0, 0x001F, 0xFF0000},
      {0, 1, 0, 32, 0xF800, 0x07E0, 0x001F, 0xFF0000},
      {0, 0, 1, 8, 0xF800, 0x07E0, 0x001F, 0},
      {0, 0, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
      {1, 1, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
      {1, 1, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
      {1, 0, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0},
      {1, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
      {2, 1, 1, 8, 0xFF, 0xFF, 0xFF, 0xFF},
      {3, 0, 0, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
  };
  for (const ColourCase& c : cases) {
    const ColorFormat* f = GetMemImgColorData(c.format, c.alpha, c.palette);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, GetMemImgColorData(c.format, c.alpha, c.palette));
    EXPECT_EQ(f->color_bits, c.bits);
    EXPECT_EQ(f->bytes_per_pixel, c.bits / 8);
    EXPECT_EQ(f->red_mask, c.red);
    EXPECT_EQ(f->green_mask, c.green);
    EXPECT_EQ(f->blue_mask, c.blue);
    EXPECT_EQ(f->alpha_mask, c.alpha_mask);
  }
  EXPECT_EQ(GetMemImgColorData(2, 0, 0), GetMemImgColorData(2, 1, 1));
  EXPECT_EQ(GetMemImgColorData(4, 0, 0), nullptr);
  EXPECT_EQ(GetMemImgColorData(-1, 0, 0), nullptr);
}

}  // namespace mem_img_test

namespace mem_img_test {

TEST(MemImgCreate, AFailedAllocationLeavesTheBaseForTheNextCreation) {
  MEMIMG m{};
  // Far more pixel memory than any machine has: the buffer cannot be had. The allocator's
  // dump of that failure is kept out of the log file.
  SetLogFileEnabled(0);
  EXPECT_EQ(CreateMemImg(&m, 1 << 28, 1 << 20, -1, 0, 1, 0, 0), -1);
  SetLogFileEnabled(1);
  EXPECT_EQ(m.marker, 0u);
  ASSERT_NE(m.base, nullptr);
  MemImgBase* kept = m.base;
  ASSERT_EQ(CreateMemImg(&m, 4, 4, -1, 0, 1, 1, 0), 0);
  EXPECT_EQ(m.base, kept);
  EXPECT_EQ(m.base->width, 4);
  EXPECT_NE(m.base->palette, nullptr);
  ReleaseMemImg(&m);
}

}  // namespace mem_img_test
