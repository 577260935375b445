// The corner arithmetic the device back ends share: a quad cut to the draw area keeps its
// texture coordinates on its edges, and a grid's strips cover each cell by two triangles once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "media/graphics/device_quads.h"

namespace {

using namespace ZiDiv;

TEST(DeviceQuads, AClippedQuadMovesItsTextureCoordinatesWithItsEdges) {
  const float area[4] = {10, 20, 50, 60};
  const struct {
    const char* name;
    DeviceQuad in, want;
  } cases[] = {
      {"inside", {12, 30, 22, 40, 0, 1, 0, 1}, {12, 30, 22, 40, 0, 1, 0, 1}},
      {"over the left and top", {0, 20, 10, 30, 0, 1, 0, 1}, {10, 20, 20, 30, 0.5f, 1, 0.5f, 1}},
      {"over the right and bottom", {40, 60, 50, 70, 0, 1, 0, 1}, {40, 50, 50, 60, 0, 0.5f, 0, 0.5f}},
      {"wholly beyond the right", {60, 70, 30, 40, 0, 1, 0, 1}, {50, 50, 30, 40, -0.5f, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    DeviceQuad q = c.in;
    ClipDeviceQuad(&q, area, 0.05f, 0.05f);
    const float got[8] = {q.left, q.right, q.top, q.bottom, q.u_left, q.u_right, q.v_top, q.v_bottom};
    const float want[8] = {c.want.left,   c.want.right,   c.want.top,   c.want.bottom,
                           c.want.u_left, c.want.u_right, c.want.v_top, c.want.v_bottom};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << c.name << " value " << i;
  }
}

TEST(DeviceQuads, GridStripsCoverEveryCellByTwoTrianglesOnce) {
  const struct {
    int columns, rows;
    size_t lists;
  } cases[] = {{2, 2, 1}, {8, 8, 1}, {3, 9, 1}, {60, 30, 4}, {1, 8, 0}, {8, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const std::vector<std::vector<uint16_t>> lists = GridStripIndices(c.columns, c.rows);
    EXPECT_EQ(lists.size(), c.lists);
    // Each triangle of the strips that is not degenerate, by its sorted corners.
    std::map<std::array<int, 3>, int> triangles;
    for (const std::vector<uint16_t>& list : lists) {
      EXPECT_LT(list.size(), 1001u);
      for (size_t i = 2; i < list.size(); ++i) {
        std::array<int, 3> t{list[i - 2], list[i - 1], list[i]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        std::sort(t.begin(), t.end());
        ++triangles[t];
      }
    }
    // Every cell's two halves (split along the diagonal from upper-left to lower-right), once.
    std::map<std::array<int, 3>, int> want;
    for (int r = 0; r + 1 < c.rows; ++r)
      for (int k = 0; k + 1 < c.columns; ++k) {
        const int tl = r * c.columns + k, tr = tl + 1, bl = tl + c.columns, br = bl + 1;
        std::array<int, 3> a{tl, bl, br}, b{tl, tr, br};
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        want[a] = 1;
        want[b] = 1;
      }
    EXPECT_EQ(triangles, want);
  }
}

}  // namespace
