// The points the device back ends send for a triangle and a straight line, against the rules
// worked by hand: a filled triangle keeps its first corner and orders the other two by the cull
// mode and the sign of c = (x2 - x1)(y3 - y1) - (x3 - x1)(y2 - y1); a straight line is moved a
// tenth back along its own direction.
#include <gtest/gtest.h>

#include "media/graphics/shape_walk.h"

namespace shape_points_test {
namespace {

using namespace ZiDiv;

// Corners: A = (10, 10), B = (21, 10), C = (10, 17): c over A, B, C is 11 x 7 = 77 (above 0);
// over A, C, B it is -77; over the points of one line (0, 0), (5, 5), (9, 9) it is 0.
TEST(ShapePoints, AFilledTriangleKeepsItsFirstCornerAndOrdersTheOthersByCullModeAndWinding) {
  struct Row {
    const char* name;
    int corners[6];
    int cull_mode;
    float expected[6];
  };
  const Row rows[] = {
      {"no culling, c above 0", {10, 10, 21, 10, 10, 17}, 0, {10, 10, 21, 10, 10, 17}},
      {"no culling, c below 0", {10, 10, 10, 17, 21, 10}, 0, {10, 10, 10, 17, 21, 10}},
      {"cull mode 1, c above 0", {10, 10, 21, 10, 10, 17}, 1, {10, 10, 21, 10, 10, 17}},
      {"cull mode 1, c below 0", {10, 10, 10, 17, 21, 10}, 1, {10, 10, 21, 10, 10, 17}},
      {"cull mode 1, c of 0", {0, 0, 5, 5, 9, 9}, 1, {0, 0, 9, 9, 5, 5}},
      {"cull mode 2, c above 0", {10, 10, 21, 10, 10, 17}, 2, {10, 10, 10, 17, 21, 10}},
      {"cull mode 2, c below 0", {10, 10, 10, 17, 21, 10}, 2, {10, 10, 10, 17, 21, 10}},
      {"cull mode 2, c of 0", {0, 0, 5, 5, 9, 9}, 2, {0, 0, 9, 9, 5, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int* p = row.corners;
    float xy[12] = {};
    ASSERT_EQ(TriangleShapePoints(p[0], p[1], p[2], p[3], p[4], p[5], 1, row.cull_mode, xy), 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(xy[i], row.expected[i]) << i;
  }
  // Unfilled: the three sides as a line list, the corners as given, whatever the cull mode.
  float sides[12] = {};
  ASSERT_EQ(TriangleShapePoints(10, 10, 10, 17, 21, 10, 0, 2, sides), 6);
  const float expected[12] = {10, 10, 10, 17, 10, 17, 21, 10, 21, 10, 10, 10};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sides[i], expected[i]) << i;
}

// A straight line's ends (placed half a pixel in) move a tenth against the line's direction on
// its own axis; a slanted line stays. Tolerance: single-precision sums of tenths, 1e-6.
TEST(ShapePoints, AStraightLineMovesATenthBackAlongItsDirection) {
  struct Row {
    const char* name;
    int x1, y1, x2, y2;
    float expected[4];
  };
  const Row rows[] = {
      {"right", 10, 5, 21, 5, {10.4f, 5.5f, 21.4f, 5.5f}},
      {"left", 21, 5, 10, 5, {21.6f, 5.5f, 10.6f, 5.5f}},
      {"down", 3, 2, 3, 9, {3.5f, 2.4f, 3.5f, 9.4f}},
      {"up", 3, 9, 3, 2, {3.5f, 9.6f, 3.5f, 2.6f}},
      {"slanted", 1, 2, 8, 9, {1.5f, 2.5f, 8.5f, 9.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    float xy[4] = {row.x1 + 0.5f, row.y1 + 0.5f, row.x2 + 0.5f, row.y2 + 0.5f};
    MoveStraightLineBack(row.x1, row.y1, row.x2, row.y2, xy);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(xy[i], row.expected[i], 1e-6) << i;
  }
}

}  // namespace
}  // namespace shape_points_test
