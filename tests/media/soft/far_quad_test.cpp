// Pictures zoomed and turned so far up that their corners lie millions or billions of pixels
// away, drawn as the two triangles of one shape, as the picture commands draw them: the part
// that lies on the image shows, each pixel with the texel the picture puts there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/triangle_reference.h"

namespace far_quad_test {

using blit_test_support::Image;
using ZiDiv::IntRect;
using ZiDiv::WideTriangleVertex;

constexpr uint32_t kBackground = 0x11223344u;
constexpr int kWidth = 37, kHeight = 29;

struct Case {
  const char* what;
  int src_w, src_h;
  long double zoom;   // pixels a texel
  int degrees;        // turn, clockwise on the screen
  long double cx, cy; // the picture's middle
  IntRect area;
};

// The source's texels all differ.
void FillSource(Image& src) {
  for (int y = 0; y < src.img.height; ++y) {
    for (int x = 0; x < src.img.width; ++x) src.Set(x, y, 0xFF000000u | uint32_t(y * 64 + x + 1) * 0x010203u);
  }
}

// The picture's corners top-left, top-right, bottom-left, bottom-right, unrounded.
std::array<std::array<long double, 2>, 4> Corners(const Case& c) {
  long double co = 0, si = 0;
  switch (c.degrees) {  // quarter turns exactly
    case 0: co = 1; break;
    case 90: si = 1; break;
    case 180: co = -1; break;
    case 270: si = -1; break;
    default: {
      const long double a = c.degrees * 3.14159265358979323846264338327950288L / 180;
      co = std::cos(a);
      si = std::sin(a);
    }
  }
  std::array<std::array<long double, 2>, 4> out{};
  const long double hw = c.src_w * c.zoom / 2, hh = c.src_h * c.zoom / 2;
  const long double px[4] = {-hw, hw, -hw, hw}, py[4] = {-hh, -hh, hh, hh};
  for (int i = 0; i < 4; ++i) {
    out[i] = {px[i] * co - py[i] * si + c.cx, px[i] * si + py[i] * co + c.cy};
  }
  return out;
}

// The corners as the picture commands hand them to the kernel: truncated toward zero.
std::array<WideTriangleVertex, 4> KernelCorners(const Case& c) {
  const auto k = Corners(c);
  const int32_t u[4] = {0, c.src_w, 0, c.src_w}, v[4] = {0, 0, c.src_h, c.src_h};
  std::array<WideTriangleVertex, 4> out{};
  for (int i = 0; i < 4; ++i) {
    out[i] = {static_cast<int64_t>(k[i][0]), static_cast<int64_t>(k[i][1]), u[i], v[i]};
  }
  return out;
}

int64_t Reach(const Case& c) {
  int64_t r = 0;
  for (const auto& v : KernelCorners(c)) r = std::max<int64_t>({r, std::llabs(v.x), std::llabs(v.y)});
  return r;
}

std::vector<uint32_t> Draw(const Case& c, Image& src) {
  Image dst(kWidth, kHeight, 1);
  dst.Fill(kBackground);
  ZiDiv::SetMemImgDrawArea(&c.area);
  const auto k = KernelCorners(c);
  {
    ZiDiv::MemImgTriangleShape shape;
    const WideTriangleVertex first[3] = {k[0], k[1], k[2]}, second[3] = {k[1], k[2], k[3]};
    shape.Draw(dst.get(), src.get(), first, 0, nullptr, 0);
    shape.Draw(dst.get(), src.get(), second, 0, nullptr, 0);
  }
  std::vector<uint32_t> out;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) out.push_back(dst.Get(x, y));
  }
  return out;
}

// The model: each triangle's rows (the closed form of its edges) and the texel of the plane
// through its corners, exactly; the second triangle leaves the pixels the first drew alone.
std::vector<uint32_t> Model(const Case& c, Image& src) {
  std::vector<uint32_t> out(kWidth * kHeight, kBackground);
  std::vector<bool> drawn(out.size(), false);
  const auto k = KernelCorners(c);
  const WideTriangleVertex tri[2][3] = {{k[0], k[1], k[2]}, {k[1], k[2], k[3]}};
  for (const auto& t : tri) {
    std::vector<bool> now = drawn;
    const auto plane = triangle_reference::MakePlane(t, c.area);
    for (const auto& r : triangle_reference::Rows(t, c.area.top, c.area.bottom)) {
      if (r.y < c.area.top || r.y >= c.area.bottom) continue;
      for (int64_t x = std::max<int64_t>(r.x0, c.area.left); x <= r.x1 && x < c.area.right; ++x) {
        const size_t at = static_cast<size_t>(r.y * kWidth + x);
        if (drawn[at]) continue;
        const uint32_t u = plane.U(x, r.y), v = plane.V(x, r.y);
        if (u >= uint32_t(c.src_w) << 18 || v >= uint32_t(c.src_h) << 18) continue;
        out[at] = src.Get(static_cast<int>(u >> 18), static_cast<int>(v >> 18));
        now[at] = true;
      }
    }
    drawn = now;
  }
  return out;
}

// The picture as the geometry gives it, with a tolerance of 2.5 pixels around each pixel's
// centre (1 for the corners truncated to whole pixels, 0.5 for the corners standing on pixel
// centres, 1 for the edges cut to whole pixels):
// the texels found in that neighbourhood, and whether it reaches inside or outside the picture.
struct Allowed {
  bool may_be_empty;
  bool may_be_drawn;
  std::vector<uint32_t> texels;
};

Allowed Geometry(const Case& c, Image& src, int x, int y) {
  const auto k = Corners(c);
  // Texture position (s, t), in texels, of a screen point: invert the affine map.
  const long double ax = k[1][0] - k[0][0], ay = k[1][1] - k[0][1];  // along the top, w texels
  const long double bx = k[2][0] - k[0][0], by = k[2][1] - k[0][1];  // down the left, h texels
  const long double det = ax * by - ay * bx;
  Allowed a{false, false, {}};
  long double smin = 1e30L, smax = -1e30L, tmin = 1e30L, tmax = -1e30L;
  for (int i = 0; i < 4; ++i) {
    const long double px = x + 0.5L + (i & 1 ? 2.5L : -2.5L) - k[0][0];
    const long double py = y + 0.5L + (i & 2 ? 2.5L : -2.5L) - k[0][1];
    const long double s = (px * by - py * bx) / det * c.src_w;
    const long double t = (ax * py - ay * px) / det * c.src_h;
    smin = std::min(smin, s), smax = std::max(smax, s), tmin = std::min(tmin, t), tmax = std::max(tmax, t);
  }
  a.may_be_empty = smin < 0 || tmin < 0 || smax >= c.src_w || tmax >= c.src_h;
  a.may_be_drawn = smax >= 0 && tmax >= 0 && smin < c.src_w && tmin < c.src_h;
  for (long double s = std::floor(std::max<long double>(smin, 0)); s <= std::min<long double>(smax, c.src_w - 1); ++s) {
    for (long double t = std::floor(std::max<long double>(tmin, 0)); t <= std::min<long double>(tmax, c.src_h - 1); ++t) {
      a.texels.push_back(src.Get(static_cast<int>(s), static_cast<int>(t)));
    }
  }
  return a;
}

const IntRect kFull{0, 0, kWidth, kHeight};
const IntRect kPart{3, 2, 31, 27};
constexpr long double kJustInside = 536870912.0L - 64;  // reach just inside 2^29
constexpr long double kJustPast = 536870912.0L + 64;

const Case kCases[] = {
    {"3x5 at 1,500, turned 30 degrees (near)", 3, 5, 1500, 30, 18.5L, 13.5L, kFull},
    // Corners within 2^14 pixels, zoomed up so far that a stepped plane would drift 31 pixels.
    {"64x2 at 500, a half turn (near)", 64, 2, 500, 180, 18.5L, 13.5L, kFull},
    {"63x3 at 480, turned 10 degrees (near)", 63, 3, 480, 10, 18.5L, 13.5L, kPart},
    {"4x6 at 2^20 + 7, turned 45 degrees", 4, 6, 1048583, 45, 18.5L, 13.5L, kFull},
    {"4x6 just inside 2^29, unturned", 4, 6, (kJustInside - 14) / 3, 0, 18.5L, 13.5L, kFull},
    {"4x6 just past 2^29, unturned", 4, 6, (kJustPast - 14) / 3, 0, 18.5L, 13.5L, kFull},
    {"4x6 just inside 2^29, a quarter turn", 4, 6, (kJustInside - 19) / 3, 90, 18.5L, 13.5L, kPart},
    {"4x6 just past 2^29, a quarter turn", 4, 6, (kJustPast - 19) / 3, 90, 18.5L, 13.5L, kPart},
    {"4x6 just inside 2^29, a half turn", 4, 6, (kJustInside - 14) / 3, 180, 18.5L, 13.5L, kFull},
    {"4x6 just past 2^29, a half turn", 4, 6, (kJustPast - 14) / 3, 180, 18.5L, 13.5L, kFull},
    {"3x5 at the largest int zoom, turned 30 degrees", 3, 5, 2147483647.0L, 30, 18.5L, 13.5L, kFull},
    {"4x6 at the largest int zoom, turned 45 degrees", 4, 6, 2147483647.0L, 45, 18.5L, 13.5L, kPart},
    {"7x1 at the largest int zoom, turned 200 degrees", 7, 1, 2147483647.0L, 200, 18.5L, 13.5L, kFull},
    {"1x1 at the largest int zoom, turned 271 degrees", 1, 1, 2147483647.0L, 271, -5.0L, 40.0L, kFull},
    // An edge crossing the image: the corner at the middle of the left edge sits on it.
    {"5x3 at 2^27, its left edge through the image, turned 20 degrees", 5, 3, 134217728.0L, 20,
     18.5L + 2.5L * 134217728.0L * 0.93969262078590838405L, 14.5L + 2.5L * 134217728.0L * 0.34202014332566873304L, kFull},
    {"4x6 past 2^31 (corners held in 64 bits), its top edge through the image", 4, 6, 1e9L, 0, 15.5L, 3.0e9L + 12.5L, kFull},
};

TEST(FarQuad, PicturesZoomedFarUpShowTheTexelsTheirPlaneGives) {
  blit_test_support::ResetKernelState();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + ", reach " + std::to_string(Reach(c)));
    Image src(c.src_w, c.src_h, 1);
    FillSource(src);
    const auto got = Draw(c, src);
    const auto want = Model(c, src);
    int drawn = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t p = got[static_cast<size_t>(y * kWidth + x)];
        ASSERT_EQ(p, want[static_cast<size_t>(y * kWidth + x)]) << x << "," << y;
        const bool in_area = x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
        if (!in_area) {
          ASSERT_EQ(p, kBackground) << x << "," << y;
          continue;
        }
        const Allowed a = Geometry(c, src, x, y);
        if (p == kBackground) {
          ASSERT_TRUE(a.may_be_empty) << x << "," << y;
        } else {
          ++drawn;
          ASSERT_TRUE(a.may_be_drawn) << x << "," << y;
          ASSERT_NE(std::find(a.texels.begin(), a.texels.end(), p), a.texels.end()) << x << "," << y;
        }
      }
    }
    EXPECT_GT(drawn, 0);
  }
}

// The pictures just inside and just past 2^29 pixels of reach show the same: their texel
// boundaries run through the same pixels. The middle stands half a pixel off the pixel grid, so
// that the corners' truncation (less than a pixel each) moves no boundary across a pixel.
TEST(FarQuad, JustInsideAndJustPastTheOldRangeDrawTheSame) {
  blit_test_support::ResetKernelState();
  for (size_t i = 0; i + 1 < std::size(kCases); ++i) {
    const std::string what = kCases[i].what;
    if (what.find("just inside") == std::string::npos) continue;
    const Case& inside = kCases[i];
    const Case& past = kCases[i + 1];
    SCOPED_TRACE(what);
    ASSERT_LE(Reach(inside), int64_t{1} << 29);
    ASSERT_GT(Reach(past), int64_t{1} << 29);
    Image src(inside.src_w, inside.src_h, 1);
    FillSource(src);
    const auto a = Draw(inside, src), b = Draw(past, src);
    EXPECT_EQ(a, b);
    // Four texels meet at the picture's middle, (18.5, 13.5): each quarter of the area shows one.
    std::vector<uint32_t> seen;
    for (uint32_t p : a) {
      if (p != kBackground && std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
    }
    EXPECT_EQ(seen.size(), 4u);
  }
}

}  // namespace far_quad_test
