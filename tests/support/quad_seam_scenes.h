#pragma once
// Four-cornered pictures and shapes drawn in a blend: a picture turned and zoomed, one placed on
// four corners, a thick line and turned tiles. Each is drawn once over a grey screen in one colour,
// so that every pixel it draws must come out as that one colour blended once: a pixel drawn twice
// (the diagonal two triangles share, the edge two tiles share) shows the blend twice. The scenes
// are held to that on every path, and to covering their whole outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"

namespace testsupport {

inline constexpr int kSeamScreenWidth = 96, kSeamScreenHeight = 64;
inline constexpr uint32_t kSeamBackground = 0x646464;  // (100, 100, 100)
inline constexpr int kSeamRed = 80, kSeamGreen = 40, kSeamBlue = 20;

struct SeamPoint {
  double x, y;
};

struct SeamScene {
  const char* name;
  std::function<void(int graph)> draw;
  std::vector<SeamPoint> outline;  // the drawn region, a convex polygon, corners in order
  SeamPoint inside;                // a pixel well inside it
};

// A picture of `width` x `height` pixels of (80, 40, 20); -1 when it cannot be made.
inline int MakeSeamGraph(int width, int height) {
  ZiDiv::BASEIMAGE image{};
  if (ZiDiv::CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ZiDiv::SetBaseImagePixel(&image, x, y, kSeamRed, kSeamGreen, kSeamBlue, 255);
  const int graph = ZiDiv::MakeGraphFromBaseImage(&image);
  ZiDiv::ReleaseBaseImage(&image);
  return graph;
}

// The corners of a w x h picture turned by `angle` about the pivot (px, py) placed at (x, y) and
// zoomed by `zoom`, in the order top-left, top-right, bottom-right, bottom-left.
inline std::vector<SeamPoint> TurnedOutline(double x, double y, double px, double py, double zoom, double angle, int w,
                                            int h) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double xs[4] = {-px, w - px, w - px, -px}, ys[4] = {-py, -py, h - py, h - py};
  std::vector<SeamPoint> out;
  for (int k = 0; k < 4; ++k)
    out.push_back({xs[k] * zoom * c - ys[k] * zoom * s + x, xs[k] * zoom * s + ys[k] * zoom * c + y});
  return out;
}

// The scenes; each sets its own blend and draws the 13 x 9 picture of MakeSeamGraph (or a
// shape in the same colour).
inline std::vector<SeamScene> QuadSeamScenes() {
  using namespace ZiDiv;
  const double quarter = 3.14159265358979323846 / 4;
  return {
      {"a picture turned 45 degrees at zoom 150, subtracted",
       [=](int g) {
         SetBlendModeAndParam(3, 255);
         DrawGraphRotatedAroundPoint(48, 32, 6, 4, 1.5, 1.5, quarter, g, 0, 0, 0);
       },
       TurnedOutline(48, 32, 6, 4, 1.5, quarter, 13, 9), {48, 32}},
      {"a picture turned 113 degrees at zoom 230, at half opacity",
       [](int g) {
         SetBlendModeAndParam(1, 128);
         DrawGraphRotatedAroundPoint(47, 31, 6, 4, 2.3, 2.3, 1.97222, g, 0, 0, 0);
       },
       TurnedOutline(47, 31, 6, 4, 2.3, 1.97222, 13, 9), {47, 31}},
      {"a picture on a parallelogram, added",
       [](int g) {
         SetBlendModeAndParam(2, 255);
         DrawGraphOnQuadF(11, 7, 63, 15, 81, 55, 29, 47, g, 0);
       },
       {{11, 7}, {63, 15}, {81, 55}, {29, 47}}, {46, 31}},
      {"a picture on a trapezoid, subtracted",
       [](int g) {
         SetBlendModeAndParam(3, 255);
         DrawGraphOnQuadF(33, 5, 61, 5, 89, 57, 7, 57, g, 0);
       },
       {{33, 5}, {61, 5}, {89, 57}, {7, 57}}, {47, 31}},
      {"a thick line, subtracted",
       [](int) {
         SetBlendModeAndParam(3, 255);
         DrawLineShape(9, 7, 85, 53, PackScreenColor(kSeamRed, kSeamGreen, kSeamBlue), 7);
       },
       // The line's quad: its ends moved by half the thickness across it.
       [] {
         const double dx = 9 - 85, dy = 53 - 7, k = 3.5 / std::sqrt(dx * dx + dy * dy);
         return std::vector<SeamPoint>{{9 + k * dy, 7 + k * dx}, {85 + k * dy, 53 + k * dx}, {85 - k * dy, 53 - k * dx},
                                       {9 - k * dy, 7 - k * dx}};
       }(),
       {47, 30}},
      {"turned tiles at zoom 130, subtracted",
       [](int g) {
         SetBlendModeAndParam(3, 255);
         DrawGraphTiledInRect(9, 5, 87, 59, 3, 2, 1.3, 0.4, g, 0);
       },
       {{9, 5}, {87, 5}, {87, 59}, {9, 59}}, {48, 32}},
  };
}

// How far the pixel centre (x + 0.5, y + 0.5) lies inside the convex outline: the least distance
// to an edge, negative outside.
inline double SeamDepth(const std::vector<SeamPoint>& outline, int x, int y) {
  const double px = x + 0.5, py = y + 0.5;
  double area = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const SeamPoint& a = outline[i];
    const SeamPoint& b = outline[(i + 1) % outline.size()];
    area += a.x * b.y - b.x * a.y;
  }
  const double turn = area > 0 ? 1.0 : -1.0;
  double depth = 1e9;
  for (size_t i = 0; i < outline.size(); ++i) {
    const SeamPoint& a = outline[i];
    const SeamPoint& b = outline[(i + 1) % outline.size()];
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double d = turn * (ex * (py - a.y) - ey * (px - a.x)) / std::sqrt(ex * ex + ey * ey);
    depth = std::min(depth, d);
  }
  return depth;
}

// Holds a picture of the scene (0xRRGGBB, kSeamScreenWidth x kSeamScreenHeight, over the grey
// background) to the scene's rule: every pixel is the background or the colour of one draw (the
// pixel well inside the outline shows it), every pixel more than 1.5 pixels inside the outline
// shows it, every pixel more than 1.5 pixels outside keeps the background.
inline void ExpectDrawnOnceOverItsOutline(const SeamScene& scene, const std::vector<uint32_t>& picture) {
  ASSERT_EQ(picture.size(), static_cast<size_t>(kSeamScreenWidth) * kSeamScreenHeight);
  const auto at = [&](int x, int y) { return picture[static_cast<size_t>(y) * kSeamScreenWidth + x]; };
  const uint32_t once = at(static_cast<int>(scene.inside.x), static_cast<int>(scene.inside.y));
  ASSERT_NE(once, kSeamBackground) << "the scene draws nothing where it should";
  int twice = 0, missing = 0, outside = 0;
  for (int y = 0; y < kSeamScreenHeight; ++y)
    for (int x = 0; x < kSeamScreenWidth; ++x) {
      const uint32_t p = at(x, y);
      const double depth = SeamDepth(scene.outline, x, y);
      if (p != kSeamBackground && p != once && ++twice <= 4)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << p << " is neither the background nor " << once;
      if (depth > 1.5 && p != once && ++missing <= 4) ADD_FAILURE() << "not drawn inside at " << x << "," << y;
      if (depth < -1.5 && p != kSeamBackground && ++outside <= 4) ADD_FAILURE() << "drawn outside at " << x << "," << y;
    }
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(outside, 0);
}

// The two paths' pictures of one scene: the same one colour within a step of each channel, and
// each drawn pixel of either within two pixels (across and down) of a drawn pixel of the other.
// The software renderer truncates each corner after moving it by the half-pixel offset of the
// device that needs it, and draws a pixel whose centre lies up to half a pixel outside an edge;
// at a sharp corner of a turned quad the two paths part by up to two rows.
inline void ExpectSeamPicturesAgree(const std::vector<uint32_t>& soft, const std::vector<uint32_t>& device) {
  const size_t size = static_cast<size_t>(kSeamScreenWidth) * kSeamScreenHeight;
  ASSERT_EQ(soft.size(), size);
  ASSERT_EQ(device.size(), size);
  const auto drawn = [](const std::vector<uint32_t>& p, int x, int y) {
    return x >= 0 && y >= 0 && x < kSeamScreenWidth && y < kSeamScreenHeight &&
           p[static_cast<size_t>(y) * kSeamScreenWidth + x] != kSeamBackground;
  };
  const auto near = [&](const std::vector<uint32_t>& p, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (drawn(p, x + dx, y + dy)) return true;
    return false;
  };
  int wrong = 0;
  for (int y = 0; y < kSeamScreenHeight; ++y)
    for (int x = 0; x < kSeamScreenWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kSeamScreenWidth + x;
      if ((drawn(soft, x, y) && !near(device, x, y)) || (drawn(device, x, y) && !near(soft, x, y))) {
        if (++wrong <= 4) ADD_FAILURE() << "drawn on one path only near " << x << "," << y;
      } else if (drawn(soft, x, y) && drawn(device, x, y)) {
        for (const int shift : {16, 8, 0})
          if (std::abs(static_cast<int>((soft[i] >> shift) & 255) - static_cast<int>((device[i] >> shift) & 255)) > 1 &&
              ++wrong <= 4)
            ADD_FAILURE() << "at " << x << "," << y << std::hex << ": software " << soft[i] << ", device " << device[i];
      }
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace testsupport
