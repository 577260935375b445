#pragma once
// What drawing into a shadow map must leave, whatever the device draws it: three overlapping
// triangles at depths of their own, the nearest kept at every texel; and the texels of the
// maps' one-channel formats read back as values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The one-channel layouts a shadow map's colour takes.
enum class OneChannelKind { Unorm16, Float16, Float32 };

// A 16-bit float: sign, 5-bit exponent biased by 15, 10-bit fraction.
inline double HalfFloatValue(uint16_t v) {
  const int exponent = v >> 10 & 0x1F, fraction = v & 0x3FF;
  const double magnitude = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25);
  return (v & 0x8000) != 0 ? -magnitude : magnitude;
}

// Texel x of a row of one-channel texels; 0..1 for what a colour write leaves.
inline double OneChannelValue(const uint8_t* row, int x, OneChannelKind kind) {
  if (kind == OneChannelKind::Float32) {
    float f;
    std::memcpy(&f, row + x * 4, 4);
    return f;
  }
  uint16_t v;
  std::memcpy(&v, row + x * 2, 2);
  return kind == OneChannelKind::Unorm16 ? v / 65535.0 : HalfFloatValue(v);
}

// A triangle over the map: corners as fractions of its width and height (y down), and the
// depth it is drawn at.
struct ShadowSceneTriangle {
  double corners[3][2];
  double depth;
};

// Three overlapping triangles. The farthest comes last, so a drawing that keeps no depth puts
// it over the other two. Depths are whole steps of 1/255, so that a vertex colour carries them
// exactly.
inline std::vector<ShadowSceneTriangle> ShadowSceneTriangles() {
  return {
      {{{0.05, 0.95}, {0.05, 0.2}, {0.75, 0.95}}, 153.0 / 255.0},
      {{{0.4, 0.85}, {0.55, 0.05}, {0.95, 0.75}}, 51.0 / 255.0},
      {{{0.0, 1.0}, {0.0, 0.0}, {1.0, 0.0}}, 204.0 / 255.0},
  };
}

// Which triangle's depth texel (x, y) of a width x height map must keep: the index of the
// nearest triangle holding the texel's centre, -1 where none does, -2 where the centre lies
// within a texel of an edge (either answer may be right there).
inline int NearestTriangleAt(const std::vector<ShadowSceneTriangle>& triangles, int width, int height, int x, int y) {
  const double px = x + 0.5, py = y + 0.5;
  int nearest = -1;
  for (size_t i = 0; i < triangles.size(); ++i) {
    const ShadowSceneTriangle& t = triangles[i];
    double cx[3], cy[3];
    for (int k = 0; k < 3; ++k) cx[k] = t.corners[k][0] * width, cy[k] = t.corners[k][1] * height;
    double area = (cx[1] - cx[0]) * (cy[2] - cy[0]) - (cy[1] - cy[0]) * (cx[2] - cx[0]);
    const double sign = area < 0 ? -1.0 : 1.0;
    bool inside = true, near_edge = false;
    for (int k = 0; k < 3; ++k) {
      const int j = (k + 1) % 3;
      const double ex = cx[j] - cx[k], ey = cy[j] - cy[k];
      // Distance of the centre from the edge, positive inside.
      const double d = sign * (ex * (py - cy[k]) - ey * (px - cx[k])) / std::sqrt(ex * ex + ey * ey);
      if (std::fabs(d) < 1.0) near_edge = true;
      if (d < 0) inside = false;
    }
    if (near_edge) return -2;
    if (inside && (nearest < 0 || t.depth < triangles[static_cast<size_t>(nearest)].depth))
      nearest = static_cast<int>(i);
  }
  return nearest;
}

// The texels of a map after the scene was drawn, each against the depth it must keep
// (`cleared` where no triangle is): how many are wrong (the first few described), and how
// many were checked for each triangle and for the cleared part (the last count).
struct ShadowSceneCheck {
  int wrong = 0;
  std::vector<int> checked;
  std::string failures;
};

template <class ReadTexel>
ShadowSceneCheck CheckShadowScene(const std::vector<ShadowSceneTriangle>& triangles, int width, int height,
                                  double cleared, double tolerance, ReadTexel read) {
  ShadowSceneCheck out;
  out.checked.assign(triangles.size() + 1, 0);
  std::ostringstream failures;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int which = NearestTriangleAt(triangles, width, height, x, y);
      if (which == -2) continue;
      const double expected = which >= 0 ? triangles[static_cast<size_t>(which)].depth : cleared;
      ++out.checked[which >= 0 ? static_cast<size_t>(which) : triangles.size()];
      const double value = read(x, y);
      if (std::fabs(value - expected) <= tolerance) continue;
      if (++out.wrong <= 4) failures << " texel " << x << "," << y << " holds " << value << " not " << expected << ";";
    }
  out.failures = failures.str();
  return out;
}

}  // namespace testsupport
