// The corner arithmetic the device back ends share: a quad cut to the draw area keeps its
// texture coordinates on its edges, and a grid's strips cover each cell by two triangles once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "media/graphics/device_quads.h"
#include "media/graphics/shape_walk.h"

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

// A box outline's sides cover each pixel of the ordered box's border inside the draw area once
// and nothing else, whichever corners come first.
TEST(DeviceQuads, ABoxOutlineCoversItsBorderOnceInAnyCornerOrder) {
  const struct {
    const char* name;
    int x1, y1, x2, y2;
    IntRect area;
  } cases[] = {
      {"ordered", 3, 4, 12, 9, {0, 0, 20, 20}},
      {"x reversed", 12, 4, 3, 9, {0, 0, 20, 20}},
      {"y reversed", 3, 9, 12, 4, {0, 0, 20, 20}},
      {"both reversed", 12, 9, 3, 4, {0, 0, 20, 20}},
      {"cut by the area", 12, 4, 3, 9, {5, 0, 20, 7}},
      {"one pixel high", 3, 4, 12, 5, {0, 0, 20, 20}},
      {"one pixel wide, reversed", 8, 9, 7, 2, {0, 0, 20, 20}},
      {"beside the area", 3, 4, 12, 9, {14, 0, 20, 20}},
  };
  for (const auto& c : cases) {
    std::map<std::pair<int, int>, int> covered;
    WalkBoxOutline(c.x1, c.y1, c.x2, c.y2, c.area, [&](float l, float t, float r, float b) {
      for (int y = static_cast<int>(t); y < static_cast<int>(b); ++y)
        for (int x = static_cast<int>(l); x < static_cast<int>(r); ++x) ++covered[{x, y}];
    });
    const int left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
    const int top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
    std::map<std::pair<int, int>, int> want;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const bool border = x == left || x == right - 1 || y == top || y == bottom - 1;
        const bool inside = x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
        if (border && inside) want[{x, y}] = 1;
      }
    EXPECT_EQ(covered, want) << c.name;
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

// A filled shape's run is drawn only on a row inside the area, only when it reaches into the
// area's columns, and only as the first run of its row; its ends are cut to the area. A run
// wholly beside the area (or on a row outside it) leaves the row free for a later run.
TEST(DeviceQuads, AFilledRunIsDrawnOnceARowAndOnlyWhereItMeetsTheArea) {
  const IntRect area{10, 20, 31, 27};  // 21 columns, 7 rows
  const struct {
    const char* name;
    std::vector<std::array<int, 3>> runs;  // y, left, right in the order added
    std::vector<std::array<int, 3>> want;  // what is drawn
  } cases[] = {
      {"inside", {{21, 12, 18}}, {{21, 12, 18}}},
      {"cut at both sides", {{21, 0, 40}}, {{21, 10, 30}}},
      {"ending on the left column", {{21, 0, 10}}, {{21, 10, 10}}},
      {"starting on the last column", {{21, 30, 45}}, {{21, 30, 30}}},
      {"wholly left, then a run of the same row", {{22, 0, 9}, {22, 5, 15}}, {{22, 10, 15}}},
      {"wholly right, then a run of the same row", {{22, 31, 40}, {22, 29, 40}}, {{22, 29, 30}}},
      {"reversed", {{22, 18, 12}}, {}},
      {"the first run of a row is kept", {{23, 14, 16}, {23, 0, 40}}, {{23, 14, 16}}},
      {"rows above and below the area", {{19, 12, 18}, {27, 12, 18}, {26, 12, 18}}, {{26, 12, 18}}},
  };
  for (const auto& c : cases) {
    std::vector<std::array<int, 3>> drawn;
    ShapeRowRuns runs(area, [&](int y, int left, int right) { drawn.push_back({y, left, right}); });
    for (const auto& r : c.runs) runs.Add(r[0], r[1], r[2]);
    EXPECT_EQ(drawn, c.want) << c.name;
  }
}

}  // namespace
