// Triangles drawn as one shape: the two halves of a quad and the tiles of a turned tiling share
// edges, and by the triangle rule both triangles of an edge cover the pixels along it. In a
// shape each pixel is drawn once, by the first triangle that covers it, and every pixel some
// triangle covers is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_quad.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"

namespace triangle_shape_test {

using blit_test_support::Image;
using ZiDiv::IntRect;
using ZiDiv::TriangleVertex;

constexpr int kSize = 61;  // destination width and height: odd, so no quad lines up with it

struct Triangle {
  TriangleVertex c[3];
};

// The shapes: every quad as its two triangles (corners top-left, top-right, bottom-left and
// top-right, bottom-left, bottom-right, texels over a w x h source), a flat quad as a thick line
// makes it, a turned tiling and a quad cut by the draw area.
struct ShapeCase {
  std::string name;
  int source_w, source_h;  // 0: flat triangles
  std::vector<Triangle> triangles;
  IntRect area;
};

Triangle First(const int p[8], int w, int h) {
  return Triangle{{{p[0], p[1], 0, 0}, {p[2], p[3], w, 0}, {p[4], p[5], 0, h}}};
}
Triangle Second(const int p[8], int w, int h) {
  return Triangle{{{p[2], p[3], w, 0}, {p[4], p[5], 0, h}, {p[6], p[7], w, h}}};
}
ShapeCase Quad(const std::string& name, int w, int h, const int p[8], IntRect area = {0, 0, kSize, kSize}) {
  return ShapeCase{name, w, h, {First(p, w, h), Second(p, w, h)}, area};
}

// The corners (top-left, top-right, bottom-left, bottom-right) of a w x h picture turned by
// `degrees` about (cx, cy) and zoomed, truncated as the software quad draw truncates them.
void TurnedCorners(int w, int h, double cx, double cy, double degrees, double zoom, int out[8]) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const double local[4][2] = {{-w / 2.0, -h / 2.0}, {w / 2.0, -h / 2.0}, {-w / 2.0, h / 2.0}, {w / 2.0, h / 2.0}};
  for (int k = 0; k < 4; ++k) {
    const double x = local[k][0] * zoom, y = local[k][1] * zoom;
    out[2 * k] = static_cast<int>(x * std::cos(a) - y * std::sin(a) + cx);
    out[2 * k + 1] = static_cast<int>(x * std::sin(a) + y * std::cos(a) + cy);
  }
}

std::vector<ShapeCase> Shapes() {
  std::vector<ShapeCase> cases;
  int turned[8];
  TurnedCorners(13, 9, 30.0, 30.0, 45.0, 1.5, turned);
  cases.push_back(Quad("a 13 x 9 picture turned 45 degrees at zoom 150", 13, 9, turned));
  TurnedCorners(17, 11, 29.0, 31.0, 113.0, 2.3, turned);
  cases.push_back(Quad("a 17 x 11 picture turned 113 degrees at zoom 230", 17, 11, turned));
  TurnedCorners(7, 15, 30.0, 28.0, -20.0, 3.0, turned);
  cases.push_back(Quad("a 7 x 15 picture turned back 20 degrees at zoom 300", 7, 15, turned));
  const int parallelogram[8] = {10, 10, 37, 14, 4, 31, 31, 35};
  cases.push_back(Quad("a parallelogram", 11, 7, parallelogram));
  const int trapezoid[8] = {20, 5, 41, 5, 3, 50, 57, 50};
  cases.push_back(Quad("a trapezoid", 9, 13, trapezoid));
  const int rectangle[8] = {5, 7, 38, 7, 5, 30, 38, 30};
  cases.push_back(Quad("an upright rectangle", 11, 7, rectangle));
  const int sliver[8] = {8, 8, 52, 13, 8, 10, 52, 15};
  cases.push_back(Quad("a sliver", 19, 3, sliver));
  TurnedCorners(13, 9, 12.0, 40.0, 30.0, 3.1, turned);
  cases.push_back(Quad("a turned quad cut by the draw area", 13, 9, turned, IntRect{5, 3, 49, 53}));
  // A thick line's quad: corners top-left, top-right, bottom-right, bottom-left, as the two flat
  // triangles (p1, p2, p4) and (p3, p4, p2).
  const int line[8] = {12, 6, 47, 41, 44, 44, 9, 9};
  cases.push_back(ShapeCase{"a thick line's flat quad",
                            0,
                            0,
                            {Triangle{{{line[0], line[1], 0, 0}, {line[2], line[3], 0, 0}, {line[6], line[7], 0, 0}}},
                             Triangle{{{line[4], line[5], 0, 0}, {line[6], line[7], 0, 0}, {line[2], line[3], 0, 0}}}},
                            IntRect{0, 0, kSize, kSize}});
  // Three by three turned tiles of a 7 x 5 picture at zoom 2.2: the neighbours share edges.
  ShapeCase tiles{"three by three turned tiles", 7, 5, {}, IntRect{0, 0, kSize, kSize}};
  const double a = 0.5, ux = 7 * 2.2 * std::cos(a), uy = 7 * 2.2 * std::sin(a);
  const double vx = -5 * 2.2 * std::sin(a), vy = 5 * 2.2 * std::cos(a);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const double x = 14 + c * ux + r * vx, y = 4 + c * uy + r * vy;
      const int p[8] = {static_cast<int>(x),           static_cast<int>(y),
                        static_cast<int>(x + ux),      static_cast<int>(y + uy),
                        static_cast<int>(x + vx),      static_cast<int>(y + vy),
                        static_cast<int>(x + ux + vx), static_cast<int>(y + uy + vy)};
      tiles.triangles.push_back(First(p, 7, 5));
      tiles.triangles.push_back(Second(p, 7, 5));
    }
  cases.push_back(tiles);
  return cases;
}

// A source of the size whose every texel is `texel`, or, with `pattern`, one where every texel
// differs from its neighbours.
void FillSource(Image& src, uint32_t texel, bool pattern) {
  for (int v = 0; v < src.img.height; ++v)
    for (int u = 0; u < src.img.width; ++u)
      src.Set(u, v, pattern ? (static_cast<uint32_t>(u * 37 + v * 11 + 40) & 0xFF) << 16 |
                                  (static_cast<uint32_t>(u * 5 + v * 53 + 90) & 0xFF) << 8 |
                                  (static_cast<uint32_t>(u * 71 ^ v * 29) & 0xFF)
                            : texel);
}

// Draws the shape's triangles onto a destination of `background`: all of them as one shape, or
// only triangle `only` on its own. The kernel state (mode, parameter) is the caller's.
void Draw(const ShapeCase& s, Image& dst, Image* src, uint32_t colour, bool as_shape, int only = -1) {
  ZiDiv::SetMemImgDrawArea(&s.area);
  ZiDiv::MemImgTriangleShape shape;
  for (size_t i = 0; i < s.triangles.size(); ++i) {
    if (only >= 0 && static_cast<int>(i) != only) continue;
    const ZiDiv::MEMIMG* source = src != nullptr ? src->get() : nullptr;
    if (as_shape)
      shape.Draw(dst.get(), source, s.triangles[i].c, 0, nullptr, colour);
    else
      ZiDiv::MemImgDrawTriangle(dst.get(), source, s.triangles[i].c, 0, nullptr, colour);
  }
}

// In additive mode a one-colour source adds the same amount to each pixel it draws: over black
// a pixel drawn once shows that amount, one drawn twice shows it doubled. Each pixel of the shape
// shows it once or is black, and the pixels that show it are exactly those that one of the
// triangles, drawn on its own, draws.
TEST(TriangleShape, EachPixelIsDrawnOnceAndEveryPixelOfEachTriangleIsDrawn) {
  for (const int format : {0, 1}) {
    for (const ShapeCase& s : Shapes()) {
      SCOPED_TRACE(s.name + (format == 0 ? ", 16-bit" : ", 32-bit"));
      blit_test_support::ResetKernelState();
      ZiDiv::SetMemImgBlendMode(2, 255);
      // 0x20 of each channel (4 steps of a 16-bit 5-bit channel): doubled stays below the top.
      const uint32_t amount = format == 0 ? (4u << 11 | 8u << 5 | 4u) : 0x202020u;
      Image src(s.source_w > 0 ? s.source_w : 1, s.source_h > 0 ? s.source_h : 1, format);
      FillSource(src, amount, false);
      Image* source = s.source_w > 0 ? &src : nullptr;
      Image shape(kSize, kSize, format);
      shape.Fill(0);
      Draw(s, shape, source, amount, true);
      // What one draw leaves over black, read from the triangles drawn on their own.
      uint32_t once = 0;
      std::vector<bool> covered(static_cast<size_t>(kSize) * kSize, false);
      for (size_t t = 0; t < s.triangles.size(); ++t) {
        Image alone(kSize, kSize, format);
        alone.Fill(0);
        Draw(s, alone, source, amount, false, static_cast<int>(t));
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) {
            const uint32_t p = alone.Get(x, y);
            if (p == 0) continue;
            covered[static_cast<size_t>(y) * kSize + x] = true;
            if (once == 0) once = p;
            ASSERT_EQ(p, once) << "a triangle on its own draws each pixel once";
          }
      }
      ASSERT_NE(once, 0u);
      int twice = 0, missing = 0, extra = 0, drawn = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const uint32_t p = shape.Get(x, y);
          const bool want = covered[static_cast<size_t>(y) * kSize + x];
          drawn += p != 0 ? 1 : 0;
          if (p != 0 && p != once && ++twice <= 3) ADD_FAILURE() << "drawn twice at " << x << "," << y;
          if (p == 0 && want && ++missing <= 3) ADD_FAILURE() << "not drawn at " << x << "," << y;
          if (p != 0 && !want && ++extra <= 3) ADD_FAILURE() << "drawn outside at " << x << "," << y;
        }
      EXPECT_EQ(twice, 0);
      EXPECT_EQ(missing, 0);
      EXPECT_EQ(extra, 0);
      EXPECT_GT(drawn, 20);
    }
  }
}

// A picture blended at half strength: each pixel of the shape is the blend, once, of the texel
// the first triangle that covers it takes there (as that triangle draws it on its own), and
// pixels no triangle covers keep the background.
TEST(TriangleShape, APixelTakesTheBlendOfTheFirstTriangleThatCoversIt) {
  for (const int mode : {1, 3, 4}) {
    for (const ShapeCase& s : Shapes()) {
      if (s.source_w == 0) continue;
      SCOPED_TRACE(s.name + ", mode " + std::to_string(mode));
      blit_test_support::ResetKernelState();
      ZiDiv::SetMemImgBlendMode(mode, 128);
      const uint32_t background = 0x9C6B3Au;
      Image src(s.source_w, s.source_h, 1);
      FillSource(src, 0, true);
      Image shape(kSize, kSize, 1);
      shape.Fill(background);
      Draw(s, shape, &src, 0, true);
      std::vector<uint32_t> want(static_cast<size_t>(kSize) * kSize, background);
      std::vector<bool> taken(want.size(), false);
      for (size_t t = 0; t < s.triangles.size(); ++t) {
        // Which pixels the triangle draws, from a one-colour source added over black.
        ZiDiv::SetMemImgBlendMode(2, 255);
        Image mark_src(s.source_w, s.source_h, 1);
        FillSource(mark_src, 0x404040u, false);
        Image mark(kSize, kSize, 1);
        mark.Fill(0);
        Draw(s, mark, &mark_src, 0, false, static_cast<int>(t));
        ZiDiv::SetMemImgBlendMode(mode, 128);
        Image alone(kSize, kSize, 1);
        alone.Fill(background);
        Draw(s, alone, &src, 0, false, static_cast<int>(t));
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) {
            const size_t i = static_cast<size_t>(y) * kSize + x;
            if (taken[i] || mark.Get(x, y) == 0) continue;
            taken[i] = true;
            want[i] = alone.Get(x, y);
          }
      }
      int wrong = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          if (shape.Get(x, y) != want[static_cast<size_t>(y) * kSize + x] && ++wrong <= 3)
            ADD_FAILURE() << x << "," << y << std::hex << ": " << shape.Get(x, y) << " not "
                          << want[static_cast<size_t>(y) * kSize + x];
      EXPECT_EQ(wrong, 0);
    }
  }
}

// The quad blit is a shape too: a quad added over black shows each drawn pixel's amount once.
TEST(TriangleShape, TheQuadBlitDrawsEachPixelOnce) {
  blit_test_support::ResetKernelState();
  const IntRect area{0, 0, kSize, kSize};
  ZiDiv::SetMemImgDrawArea(&area);
  ZiDiv::SetMemImgBlendMode(2, 255);
  Image src(13, 9, 1);
  FillSource(src, 0x202020u, false);
  int p[8];
  TurnedCorners(13, 9, 30.0, 30.0, 45.0, 1.5, p);
  Image dst(kSize, kSize, 1);
  dst.Fill(0);
  ZiDiv::MemImgDrawQuad(dst.get(), src.get(), p, 0, nullptr);
  int drawn = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const uint32_t v = dst.Get(x, y);
      ASSERT_TRUE(v == 0 || v == dst.Get(30, 30)) << x << "," << y;
      drawn += v != 0 ? 1 : 0;
    }
  EXPECT_GT(drawn, 200);
}

}  // namespace triangle_shape_test
