/*
 * Checks the YUV frame decoders and plane splitters against frames whose every sample is known.
 * Random Y, U and V values are kept in a layout-neutral Frame, serialised by the test's own
 * writers into the byte order of a layout, and handed to that layout's decode or split function.
 * Decoded pixels are compared with Reference, split planes with the Frame's own samples.
 * Destination images and buffers are mostly prefilled with a marker byte, so a write outside the
 * expected area shows up. The table kLayouts drives the shared tests, so a new layout needs a row
 * there and a branch in Write if its byte order is new.
 */
#include "media/image/yuv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/image/base_image.h"

namespace yuv_test {

using namespace ZiDiv;

struct Rgb {
  int red, green, blue;
};

// The conversion written out from its defining fixed-point sums.
Rgb Reference(int y, int u, int v) {
  // Sums carry 15 fractional bits and are truncated, not rounded. 255 * 32768 is 8355840, so
  // anything above it saturates to 255, and negative sums give 0.
  auto clamp = [](int64_t sum) { return sum < 0 ? 0 : sum >= 8355841 ? 255 : int(sum >> 15); };
  // The constants fold in the chroma bias of 128: 45940 * 128 = 5880320, (11272 + 23396) * 128 =
  // 4437504 and 58064 * 128 = 7432192. With u = v = 128 all three channels therefore equal y.
  return Rgb{clamp(int64_t{y} * 32768 + 45940 * v - 5880320),
             clamp(int64_t{y} * 32768 + 4437504 - 11272 * u - 23396 * v),
             clamp(int64_t{y} * 32768 + 58064 * u - 7432192)};
}

struct OwnedImage {
  BASEIMAGE image{};
  OwnedImage(int w, int h) {
    CreateBaseImageXRGB8(w, h, &image);
    // The marker 0x11 differs from the 255 that a converted pixel gets in its fourth byte, so that
    // byte alone tells whether a pixel was written.
    std::memset(image.pixels, 0x11, static_cast<size_t>(image.pitch) * h);
  }
  ~OwnedImage() { ReleaseBaseImage(&image); }
  // Rows are stepped by the image's pitch, not by 4 * width. The bytes of a pixel are blue, green,
  // red, then the fourth byte.
  const uint8_t* at(int x, int y) const {
    return static_cast<const uint8_t*>(image.pixels) + y * image.pitch + 4 * x;
  }
};

// The third case, y = 128 and v = 255, reaches both the clamp and the truncation: red is 4194304 +
// 45940 * 127 = 10028684, above the limit, so 255; green is 4194304 - 23396 * 127 = 1223012, and
// shifted right by 15 that is 37.
TEST(YuvConversion, WorkedColours) {
  const struct {
    int y, u, v;
    Rgb rgb;
  } cases[] = {
      {255, 128, 128, {255, 255, 255}},
      {0, 128, 128, {0, 0, 0}},
      {128, 128, 255, {255, 37, 128}},
  };
  for (const auto& c : cases) {
    // One YUY2 group of two equal pixels.
    const uint8_t frame[4] = {uint8_t(c.y), uint8_t(c.u), uint8_t(c.y), uint8_t(c.v)};
    OwnedImage out(2, 1);
    ASSERT_EQ(DecodeYuy2FrameToXrgb(frame, 2, 1, &out.image), 0);
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(out.at(x, 0)[2], c.rgb.red);
      EXPECT_EQ(out.at(x, 0)[1], c.rgb.green);
      EXPECT_EQ(out.at(x, 0)[0], c.rgb.blue);
      EXPECT_EQ(out.at(x, 0)[3], 255);
    }
  }
}

// A frame described per pixel (Y) and per chroma group (U, V), written in each layout by the
// test itself.
struct Frame {
  int width, height;
  int group_width, group_height;  // pixels covered by one chroma sample
  std::vector<uint8_t> y, u, v;   // y per pixel; u, v per group (width / gw x height / gh)

  int groups_across() const { return width / group_width; }
  // Valid only for pixels inside whole groups. With width 7 and groups of 2 there are 3 groups
  // across, so x = 6 would give index 3, the first group of the next row.
  int group_of(int x, int row) const {
    return (row / group_height) * groups_across() + x / group_width;
  }
};

Frame RandomFrame(int w, int h, int gw, int gh, std::mt19937& rng) {
  Frame f{w, h, gw, gh, {}, {}, {}};
  f.y.resize(static_cast<size_t>(w) * h);
  // Each division truncates before the product, so partial groups at the right and bottom get no
  // chroma sample: 7x5 with 2x2 groups has 3 * 2 = 6.
  const size_t groups = static_cast<size_t>(w / gw) * (h / gh);
  f.u.resize(groups);
  f.v.resize(groups);
  for (auto* plane : {&f.y, &f.u, &f.v}) {
    for (uint8_t& b : *plane) b = static_cast<uint8_t>(rng());
  }
  return f;
}

// Writes the Y plane followed by one plane of interleaved U, V pairs. The flag selects the chroma
// shape: half the width on every row for NV11, the full width on half the rows for NV12.
std::vector<uint8_t> WritePlanar(const Frame& f, bool nv11) {
  std::vector<uint8_t> out(f.y);
  const int stride = nv11 ? f.width / 2 : f.width;
  const int rows = nv11 ? f.height : f.height / 2;
  // Zero fill covers the stride bytes that no whole group reaches: NV11 of width 7 has a stride of
  // 3, but its single group fills only 2.
  std::vector<uint8_t> chroma(static_cast<size_t>(stride) * rows, 0);
  for (int r = 0; r < rows; ++r) {
    for (int g = 0; g < f.groups_across(); ++g) {
      chroma[r * stride + 2 * g] = f.u[r * f.groups_across() + g];
      chroma[r * stride + 2 * g + 1] = f.v[r * f.groups_across() + g];
    }
  }
  out.insert(out.end(), chroma.begin(), chroma.end());
  return out;
}

// The V plane comes before the U plane; swapping the two inserts would exchange the chroma
// channels.
std::vector<uint8_t> WriteYv12(const Frame& f) {
  std::vector<uint8_t> out(f.y);
  out.insert(out.end(), f.v.begin(), f.v.end());
  out.insert(out.end(), f.u.begin(), f.u.end());
  return out;
}

// Byte order within a 4-byte group: positions of Y0, U, Y1, V.
std::vector<uint8_t> WritePacked(const Frame& f, const int order[4]) {
  // Rows take 2 * width bytes even for an odd width. At width 7 three groups fill 12 of the 14
  // bytes, the last two stay 0, and the seventh Y sample never enters the frame.
  std::vector<uint8_t> out(static_cast<size_t>(f.width) * 2 * f.height);
  for (int r = 0; r < f.height; ++r) {
    for (int g = 0; g < f.width / 2; ++g) {
      uint8_t* p = &out[static_cast<size_t>(r) * 2 * f.width + 4 * g];
      const int group = f.group_of(2 * g, r);
      p[order[0]] = f.y[r * f.width + 2 * g];
      p[order[1]] = f.u[group];
      p[order[2]] = f.y[r * f.width + 2 * g + 1];
      p[order[3]] = f.v[group];
    }
  }
  return out;
}

using DecodeFn = int (*)(const uint8_t*, int, int, BASEIMAGE*);
using SplitFn = int (*)(const uint8_t*, int, int, uint8_t*, uint8_t*);

struct Layout {
  const char* name;
  int group_width, group_height;
  DecodeFn decode;
  SplitFn split;
  int order[4];  // packed layouts only
  int kind;      // 0 packed, 1 NV11, 2 NV12, 3 YV12
};

// The order entries are byte positions of Y0, U, Y1, V, not the sequence of letters: UYVY has Y0
// at byte 1 and U at byte 0, hence {1, 0, 3, 2}.
const Layout kLayouts[] = {
    {"NV11", 4, 1, DecodeNv11FrameToXrgb, SplitNv11FrameToPlanes, {}, 1},
    {"NV12", 2, 2, DecodeNv12FrameToXrgb, SplitNv12FrameToPlanes, {}, 2},
    {"YV12", 2, 2, DecodeYv12FrameToXrgb, SplitYv12FrameToPlanes, {}, 3},
    {"UYVY", 2, 1, DecodeUyvyFrameToXrgb, SplitUyvyFrameToPlanes, {1, 0, 3, 2}, 0},
    {"YUY2", 2, 1, DecodeYuy2FrameToXrgb, SplitYuy2FrameToPlanes, {0, 1, 2, 3}, 0},
    {"YVYU", 2, 1, DecodeYvyuFrameToXrgb, SplitYvyuFrameToPlanes, {0, 3, 2, 1}, 0},
};

std::vector<uint8_t> Write(const Layout& l, const Frame& f) {
  switch (l.kind) {
    case 1:
      return WritePlanar(f, true);
    case 2:
      return WritePlanar(f, false);
    case 3:
      return WriteYv12(f);
    default:
      return WritePacked(f, l.order);
  }
}

TEST(YuvFrames, EveryLayoutDecodesEachPixelWithItsGroupsChroma) {
  // A fixed seed makes the frames the same on every run, so a failure can be reproduced.
  std::mt19937 rng(5);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const Frame f = RandomFrame(8, 6, l.group_width, l.group_height, rng);
    const std::vector<uint8_t> bytes = Write(l, f);
    OwnedImage out(9, 7);  // larger than the frame: the pitch is the image's
    ASSERT_EQ(l.decode(bytes.data(), f.width, f.height, &out.image), 0);
    for (int r = 0; r < f.height; ++r) {
      for (int x = 0; x < f.width; ++x) {
        const int group = f.group_of(x, r);
        const Rgb want = Reference(f.y[r * f.width + x], f.u[group], f.v[group]);
        const uint8_t* p = out.at(x, r);
        ASSERT_EQ(p[2], want.red) << x << "," << r;
        ASSERT_EQ(p[1], want.green) << x << "," << r;
        ASSERT_EQ(p[0], want.blue) << x << "," << r;
        ASSERT_EQ(p[3], 255);
      }
    }
    // Nothing outside the frame is written.
    EXPECT_EQ(out.at(8, 0)[0], 0x11);
    EXPECT_EQ(out.at(0, 6)[0], 0x11);
  }
}

TEST(YuvFrames, EveryLayoutSplitsIntoLuminanceAndInterleavedChroma) {
  std::mt19937 rng(6);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const Frame f = RandomFrame(8, 6, l.group_width, l.group_height, rng);
    const std::vector<uint8_t> bytes = Write(l, f);
    // The extra chroma byte is a guard. The packed layouts fill 6 rows of 8 bytes, all 48, so
    // index 48 must exist to be checked.
    std::vector<uint8_t> luminance(8 * 6, 0), chroma(8 * 6 + 1, 0xEE);
    ASSERT_EQ(l.split(bytes.data(), f.width, f.height, luminance.data(), chroma.data()), 0);
    EXPECT_EQ(luminance, f.y);
    // The chroma plane holds U, V per group, row by row of groups.
    const int rows = f.height / l.group_height;
    const int stride = l.kind == 1 ? f.width / 2 : f.width;
    for (int r = 0; r < rows; ++r) {
      for (int g = 0; g < f.groups_across(); ++g) {
        ASSERT_EQ(chroma[r * stride + 2 * g], f.u[r * f.groups_across() + g]);
        ASSERT_EQ(chroma[r * stride + 2 * g + 1], f.v[r * f.groups_across() + g]);
      }
    }
    EXPECT_EQ(chroma[static_cast<size_t>(rows) * stride], 0xEE);
  }
}

// Sizes that are not whole chroma groups: each layout keeps its own row strides (NV11 chroma
// w / 2 bytes, NV12 chroma w bytes, YV12 planes w / 2, packed rows 2 x w bytes), converts the
// pixels of its whole groups and leaves the rest of the image alone; the split planes hold the
// whole groups at the same strides.
TEST(YuvFrames, OddSizesKeepEachLayoutsStridesAndConvertWholeGroupsOnly) {
  const struct {
    int width, height;
  } sizes[] = {{7, 5}, {6, 3}, {9, 7}, {5, 4}};
  std::mt19937 rng(7);
  for (const auto& size : sizes) {
    for (const Layout& l : kLayouts) {
      SCOPED_TRACE(std::string(l.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
      const Frame f = RandomFrame(size.width, size.height, l.group_width, l.group_height, rng);
      const std::vector<uint8_t> bytes = Write(l, f);
      // For 7x5 this gives 4x5 with NV11, 6x4 with NV12 and YV12, and 6x5 with the packed layouts.
      const int covered_width = f.groups_across() * l.group_width;
      const int covered_height = (f.height / l.group_height) * l.group_height;
      OwnedImage out(f.width, f.height);
      ASSERT_EQ(l.decode(bytes.data(), f.width, f.height, &out.image), 0);
      for (int r = 0; r < f.height; ++r) {
        for (int x = 0; x < f.width; ++x) {
          const uint8_t* p = out.at(x, r);
          // This test must come before group_of, whose index is wrong or out of range for a pixel
          // outside the whole groups.
          if (x >= covered_width || r >= covered_height) {
            ASSERT_EQ(p[3], 0x11) << x << "," << r;
            continue;
          }
          const int group = f.group_of(x, r);
          const Rgb want = Reference(f.y[r * f.width + x], f.u[group], f.v[group]);
          ASSERT_EQ(p[2], want.red) << x << "," << r;
          ASSERT_EQ(p[1], want.green) << x << "," << r;
          ASSERT_EQ(p[0], want.blue) << x << "," << r;
          ASSERT_EQ(p[3], 255) << x << "," << r;
        }
      }

      std::vector<uint8_t> luminance(static_cast<size_t>(f.width) * f.height, 0xEE);
      std::vector<uint8_t> chroma(static_cast<size_t>(f.width) * f.height, 0xEE);
      ASSERT_EQ(l.split(bytes.data(), f.width, f.height, luminance.data(), chroma.data()), 0);
      // Every row is compared, including the last odd one that decoding leaves alone in NV12 and
      // YV12. Columns stop at the covered width because packed frames do not hold the last Y of an
      // odd row.
      for (int r = 0; r < f.height; ++r) {
        for (int x = 0; x < covered_width; ++x) {
          ASSERT_EQ(luminance[r * f.width + x], f.y[r * f.width + x]) << x << "," << r;
        }
      }
      const int stride = l.kind == 1 ? f.width / 2 : f.width;
      for (int r = 0; r < f.height / l.group_height; ++r) {
        for (int g = 0; g < f.groups_across(); ++g) {
          ASSERT_EQ(chroma[r * stride + 2 * g], f.u[r * f.groups_across() + g]) << g << "," << r;
          ASSERT_EQ(chroma[r * stride + 2 * g + 1], f.v[r * f.groups_across() + g]) << g << "," << r;
        }
      }
    }
  }
}

TEST(YuvFrames, PartialGroupsAreLeftAlone) {
  // NV11 of width 6: only the first group of 4 pixels of each row is converted.
  std::vector<uint8_t> frame(6 * 2 + 3 * 2, 128);
  OwnedImage out(6, 2);
  ASSERT_EQ(DecodeNv11FrameToXrgb(frame.data(), 6, 2, &out.image), 0);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(out.at(3, r)[3], 255);
    EXPECT_EQ(out.at(4, r)[3], 0x11);
    EXPECT_EQ(out.at(5, r)[3], 0x11);
  }
  // NV12 of height 3: the last odd row is left.
  std::vector<uint8_t> nv12(4 * 3 + 4 * 1, 128);
  OwnedImage out12(4, 3);
  ASSERT_EQ(DecodeNv12FrameToXrgb(nv12.data(), 4, 3, &out12.image), 0);
  EXPECT_EQ(out12.at(0, 1)[3], 255);
  EXPECT_EQ(out12.at(0, 2)[3], 0x11);
}

TEST(YuvFrames, RefusesImagesTooSmallForTheFrame) {
  std::vector<uint8_t> frame(8 * 2 * 4, 0);
  // The height matches the frame, so the width of 3 against 8 alone must cause the refusal.
  OwnedImage small(3, 4);
  EXPECT_EQ(DecodeYuy2FrameToXrgb(frame.data(), 8, 4, &small.image), -1);
  EXPECT_EQ(DecodeNv12FrameToXrgb(frame.data(), 8, 4, &small.image), -1);
  BASEIMAGE rgb{};
  // This image has the frame's exact size, so only its 24-bit format can be the reason for the
  // refusal.
  ASSERT_EQ(CreateBaseImageRGB24(8, 4, &rgb), 0);
  EXPECT_EQ(DecodeUyvyFrameToXrgb(frame.data(), 8, 4, &rgb), -1);
  ReleaseBaseImage(&rgb);
}

}  // namespace yuv_test
