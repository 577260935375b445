#pragma once
// Pictures whose corners lie millions or billions of pixels away (zoomed far up and turned, or
// placed on four corners near a billion), drawn on a small screen, and the exact model of
// what each pixel shows: the software renderer holds the corners truncated to whole pixels
// and gives each pixel the texel of the plane through its triangle's three corners (the
// triangles top-left, top-right, bottom-left and top-right, bottom-left, bottom-right). The
// model works that plane in extended precision from the same whole-pixel corners.
//
// Pictures drawn by the rotated blit follow its own mapping (RotatedModelAt).
//
// Tolerance, the same on every path: a pixel shows a texel the plane gives somewhere on the
// pixel's own square (the software renderer samples the square's top-left corner, a device
// its centre: at these zooms a texel spans millions of pixels, so this admits the texel of
// either side of an edge only on the pixels that edge crosses). A pixel whose square lies
// wholly inside the picture is drawn; one whose square lies wholly outside is not.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/image/base_image.h"

namespace testsupport {

inline constexpr uint32_t kFarQuadBackground = 0x282828;  // (40, 40, 40)

// The texel colour of a far-quad picture: every texel differs, none is the background.
inline uint32_t FarQuadTexel(int x, int y) {
  return uint32_t(10 + x * 3) << 16 | uint32_t(10 + y * 3) << 8 | 200u;
}

// A picture of `width` x `height` texels of FarQuadTexel, its textures at most `max_texture`
// wide (0: the device's limit); -1 when it cannot be made.
inline int MakeFarQuadGraph(int width, int height, int max_texture = 0) {
  ZiDiv::BASEIMAGE image{};
  if (ZiDiv::CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = FarQuadTexel(x, y);
      ZiDiv::SetBaseImagePixel(&image, x, y, int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF), 255);
    }
  }
  int graph = -1;
  if (max_texture == 0) {
    graph = ZiDiv::MakeGraphFromBaseImage(&image);
  } else {
    ZiDiv::GraphCreateSettings settings;
    ZiDiv::InitGraphCreateSettings(&settings);
    settings.max_texture_size = max_texture;
    graph = ZiDiv::MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
    const ZiDiv::IntRect whole{0, 0, width, height};
    if (graph >= 0) ZiDiv::BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0);
  }
  ZiDiv::ReleaseBaseImage(&image);
  return graph;
}

struct FarQuadScene {
  std::string name;
  int width, height;
  // The corners top-left, top-right, bottom-right, bottom-left, as the draw takes them.
  std::array<float, 8> corners;
  // Drawn by the rotated blit instead: turned by `angle` radians and zoomed by `scale` about
  // the whole pixel (cx, cy).
  bool rotated = false;
  int cx = 0, cy = 0;
  float angle = 0, scale = 0;
};

// A picture of w x h texels drawn by the rotated blit, zoomed by `scale` pixels a texel and
// turned `degrees` clockwise about (cx, cy).
inline FarQuadScene RotatedFarPicture(int w, int h, float scale, double degrees, int cx, int cy) {
  FarQuadScene s{std::to_string(w) + "x" + std::to_string(h) + " by the rotated blit at " + std::to_string(scale) +
                     " pixels a texel, turned " + std::to_string(degrees) + " degrees",
                 w, h, {}};
  s.rotated = true;
  s.cx = cx, s.cy = cy;
  s.angle = static_cast<float>(degrees * 3.14159265358979323846 / 180);
  s.scale = scale;
  return s;
}

// A picture of w x h texels zoomed by `zoom` pixels a texel and turned `degrees` clockwise
// about its middle at (cx, cy); the corners worked in extended precision, then handed over in
// single precision as the picture commands hand them.
inline FarQuadScene TurnedFarQuad(int w, int h, long double zoom, long double degrees, long double cx,
                                  long double cy) {
  const long double a = degrees * 3.14159265358979323846264338327950288L / 180;
  const long double co = std::cos(a), si = std::sin(a);
  const long double hw = w * zoom / 2, hh = h * zoom / 2;
  const long double px[4] = {-hw, hw, hw, -hw}, py[4] = {-hh, -hh, hh, hh};
  FarQuadScene s{std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(double(zoom)) +
                     " pixels a texel, turned " + std::to_string(double(degrees)) + " degrees",
                 w, h, {}};
  for (int i = 0; i < 4; ++i) {
    s.corners[size_t(i) * 2] = static_cast<float>(px[i] * co - py[i] * si + cx);
    s.corners[size_t(i) * 2 + 1] = static_cast<float>(px[i] * si + py[i] * co + cy);
  }
  return s;
}

// The scenes: the angles where a device once showed one texel over the whole screen, at the
// largest percentage zoom a number holds (21,474,836.47 pixels a texel) and at 1e9 percent, a
// half turn, odd and even sizes, and four-cornered pictures near a billion pixels out, one
// slanted so that its triangles' shared diagonal crosses the screen, one whose top edge does.
inline std::vector<FarQuadScene> FarQuadScenes(int screen_w, int screen_h) {
  const long double mx = screen_w / 2.0L - 2.25L, my = screen_h / 2.0L - 1.75L;
  constexpr long double kIntMaxZoom = INT_MAX / 100.0L;
  std::vector<FarQuadScene> scenes = {
      TurnedFarQuad(64, 64, kIntMaxZoom, -0.1L, mx, my),
      TurnedFarQuad(64, 64, kIntMaxZoom, 73.6L, mx, my),
      TurnedFarQuad(64, 64, kIntMaxZoom, 84.7L, mx, my),
      TurnedFarQuad(6, 5, kIntMaxZoom, -0.1L, mx, my),
      TurnedFarQuad(7, 4, kIntMaxZoom, 84.7L, mx, my),
      TurnedFarQuad(4, 4, 1.0e7L, -73.6L, mx, my),
      TurnedFarQuad(5, 3, 1.0e7L, 73.6L, mx, my),
      TurnedFarQuad(8, 6, 1.0e7L, 180.0L, mx, my),
  };
  const float w = static_cast<float>(screen_w), h = static_cast<float>(screen_h);
  // Its diagonal from the top-right corner to the bottom-left one passes (w/2, h/2).
  scenes.push_back({"41x33 on four slanted corners near a billion, the diagonal on the screen", 41, 33,
                    {-1.1e9f, -0.9e9f, 1.0e9f + w / 2, -1.0e9f + h / 2, 0.95e9f, 1.05e9f,
                     -1.0e9f + w / 2, 1.0e9f + h / 2}});
  scenes.push_back({"9x7 on four corners near a billion, its top edge across the screen", 9, 7,
                    {-1.0e9f, 20.0f, 1.0e9f, 23.0f, 0.99e9f, 2.0e9f, -1.01e9f, 1.99e9f}});
  const int cx = screen_w / 2 - 2, cy = screen_h / 2 - 1;
  for (const double degrees : {-0.1, 73.6, 84.7, 180.0})
    scenes.push_back(RotatedFarPicture(64, 64, static_cast<float>(kIntMaxZoom), degrees, cx, cy));
  scenes.push_back(RotatedFarPicture(5, 3, 1.0e7f, -73.6, cx, cy));
  scenes.push_back(RotatedFarPicture(6, 7, 1.0e7f, 30.0, cx, cy));
  return scenes;
}

// Draws the scene's picture on its corners.
inline int DrawFarQuadScene(const FarQuadScene& s, int graph) {
  if (s.rotated)
    return ZiDiv::DrawGraphRotatedTurnF(static_cast<float>(s.cx), static_cast<float>(s.cy), s.scale, s.angle, graph,
                                        0, 0, 0);
  const auto& c = s.corners;
  return ZiDiv::DrawGraphOnQuadF(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, 0);
}

// A corner as the software renderer holds it: truncated toward zero to a whole pixel.
inline int64_t FarQuadWholePixel(float v) { return static_cast<int64_t>(v); }

// What the model allows at a pixel.
struct FarQuadAllowed {
  bool must_be_drawn = false, may_be_drawn = false;
  std::vector<uint32_t> texels;
};

// The rotated blit maps pixel (x, y) to texel u = ((x - cx) Cn - (y - cy) Sn) / (scale 2^18)
// + w div 2, v = ((y - cy) Cn + (x - cx) Sn) / (scale 2^18) + h div 2, Cn and Sn the cosine
// and sine of minus the angle in 14.18 (single precision, truncated). A device draws it on
// its corners put to the nearest whole pixel: the square is widened by half a pixel.
inline FarQuadAllowed RotatedModelAt(const FarQuadScene& s, int x, int y) {
  const auto sn = static_cast<long double>(static_cast<int32_t>(std::sin(-s.angle) * 262144.0f));
  const auto cn = static_cast<long double>(static_cast<int32_t>(std::cos(-s.angle) * 262144.0f));
  const long double k = static_cast<long double>(s.scale) * 262144.0L;
  FarQuadAllowed a;
  int corners_inside = 0;
  const long double points[5][2] = {{x - 0.5L, y - 0.5L}, {x + 1.5L, y - 0.5L}, {x - 0.5L, y + 1.5L},
                                    {x + 1.5L, y + 1.5L}, {x + 0.5L, y + 0.5L}};
  for (int p = 0; p < 5; ++p) {
    const long double dx = points[p][0] - s.cx, dy = points[p][1] - s.cy;
    const long double u = (dx * cn - dy * sn) / k + s.width / 2, v = (dy * cn + dx * sn) / k + s.height / 2;
    if (u < 0 || v < 0 || u > s.width || v > s.height) continue;
    a.may_be_drawn = true;
    if (p < 4) ++corners_inside;
    const int tu = std::min(s.width - 1, static_cast<int>(std::floor(u)));
    const int tv = std::min(s.height - 1, static_cast<int>(std::floor(v)));
    a.texels.push_back(FarQuadTexel(tu, tv));
  }
  a.must_be_drawn = corners_inside == 4;
  return a;
}

inline FarQuadAllowed FarQuadModelAt(const FarQuadScene& s, int x, int y) {
  if (s.rotated) return RotatedModelAt(s, x, y);
  // Top-left, top-right, bottom-left, bottom-right, whole pixels, with their texture corners.
  const auto& c = s.corners;
  const int64_t X[4] = {FarQuadWholePixel(c[0]), FarQuadWholePixel(c[2]), FarQuadWholePixel(c[6]),
                        FarQuadWholePixel(c[4])};
  const int64_t Y[4] = {FarQuadWholePixel(c[1]), FarQuadWholePixel(c[3]), FarQuadWholePixel(c[7]),
                        FarQuadWholePixel(c[5])};
  const long double U[4] = {0, (long double)s.width, 0, (long double)s.width};
  const long double V[4] = {0, 0, (long double)s.height, (long double)s.height};
  static const int kTriangles[2][3] = {{0, 1, 2}, {1, 2, 3}};
  const long double points[5][2] = {{x + 0.0L, y + 0.0L}, {x + 1.0L, y + 0.0L}, {x + 0.0L, y + 1.0L},
                                    {x + 1.0L, y + 1.0L}, {x + 0.5L, y + 0.5L}};
  FarQuadAllowed a;
  int corners_inside = 0;
  for (int p = 0; p < 5; ++p) {
    bool inside_any = false;
    for (const auto& t : kTriangles) {
      const int64_t dx1 = X[t[1]] - X[t[0]], dy1 = Y[t[1]] - Y[t[0]];
      const int64_t dx2 = X[t[2]] - X[t[0]], dy2 = Y[t[2]] - Y[t[0]];
      const __int128 area = static_cast<__int128>(dx1) * dy2 - static_cast<__int128>(dx2) * dy1;
      if (area == 0) continue;
      const long double qx = points[p][0] - X[t[0]], qy = points[p][1] - Y[t[0]];
      const long double ar = static_cast<long double>(area);
      const long double sw = (qx * dy2 - qy * dx2) / ar, rw = (qy * dx1 - qx * dy1) / ar;
      if (sw < 0 || rw < 0 || sw + rw > 1) continue;
      inside_any = true;
      const long double u = U[t[0]] + sw * (U[t[1]] - U[t[0]]) + rw * (U[t[2]] - U[t[0]]);
      const long double v = V[t[0]] + sw * (V[t[1]] - V[t[0]]) + rw * (V[t[2]] - V[t[0]]);
      const int tu = std::min(s.width - 1, std::max(0, static_cast<int>(std::floor(u))));
      const int tv = std::min(s.height - 1, std::max(0, static_cast<int>(std::floor(v))));
      a.texels.push_back(FarQuadTexel(tu, tv));
    }
    if (inside_any) {
      a.may_be_drawn = true;
      if (p < 4) ++corners_inside;
    }
  }
  a.must_be_drawn = corners_inside == 4;
  return a;
}

// Holds a frame (0xRRGGBB pixels, rows of `screen_w`) of the scene to the model; returns the
// pixels that break it, reporting the first few.
inline int ExpectFarQuadFrameFollowsTheModel(const FarQuadScene& s, const std::vector<uint32_t>& frame,
                                             int screen_w, int screen_h) {
  int wrong = 0, drawn = 0;
  if (frame.size() != size_t(screen_w) * size_t(screen_h)) {
    ADD_FAILURE() << "no frame";
    return -1;
  }
  for (int y = 0; y < screen_h; ++y) {
    for (int x = 0; x < screen_w; ++x) {
      const uint32_t got = frame[size_t(y) * size_t(screen_w) + size_t(x)] & 0xFFFFFFu;
      const FarQuadAllowed a = FarQuadModelAt(s, x, y);
      bool ok = false;
      if (got == kFarQuadBackground) {
        ok = !a.must_be_drawn;
      } else {
        ++drawn;
        for (uint32_t t : a.texels) ok = ok || (a.may_be_drawn && t == got);
      }
      if (!ok && ++wrong <= 4) {
        std::string allowed;
        for (uint32_t t : a.texels) allowed += " " + std::to_string(t >> 16) + "," + std::to_string(t >> 8 & 0xFF);
        ADD_FAILURE() << "(" << x << ", " << y << ") shows red " << (got >> 16) << " green " << (got >> 8 & 0xFF)
                      << " blue " << (got & 0xFF) << "; the plane gives (red, green)" << allowed
                      << (a.must_be_drawn ? " and the pixel lies inside" : "");
      }
    }
  }
  // Every scene shows some of its picture.
  EXPECT_GT(drawn, 0);
  return wrong;
}

}  // namespace testsupport
