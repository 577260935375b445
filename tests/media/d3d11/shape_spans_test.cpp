// Circles and ovals on the device, over Mesa's software rasteriser, read back pixel by pixel: a
// filled oval fills each row from the leftmost to the rightmost pixel of its outline as the walk
// gives them (the spans listed here are worked from the walk by hand), once per row (a half-
// transparent fill shows a row drawn twice), and a circle cut by the draw area loses exactly the
// pixels outside it; an outlined box covers the border of its rectangle whichever way round its
// corners are given.
#include <algorithm>
#include <map>
#include <utility>

#include "media/graphics/draw_settings.h"
#include "media/graphics/shape_draw.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace shape_spans {

using namespace ZiDiv;

class ShapeSpansTest : public SceneTest {};

// Row offset from the centre -> the span's half width (from -w to +w).
using Spans = std::map<int, int>;

TEST_F(ShapeSpansTest, AFilledOvalFillsEachRowOfItsOutlineOnce) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  // Radii 10 and 5: rows 0 and +-1 from -10 to 10, +-2 from -9, +-3 from -8, +-4 from -6, +-5 from -2.
  const Spans wide = {{0, 10}, {1, 10}, {-1, 10}, {2, 9}, {-2, 9}, {3, 8}, {-3, 8}, {4, 6}, {-4, 6}, {5, 2}, {-5, 2}};
  // Radii 5 and 10: rows +-10 span 1, +-9 span 2, +-8 and +-7 span 3, +-6 to +-3 span 4, +-2 to 0 span 5.
  Spans tall;
  for (int r = -10; r <= 10; ++r) {
    const int a = r < 0 ? -r : r;
    tall[r] = a == 10 ? 1 : a == 9 ? 2 : a >= 7 ? 3 : a >= 3 ? 4 : 5;
  }
  ASSERT_EQ(DrawOvalShape(30, 20, 10, 5, 0xFFFFFF, 1, 1), 0);
  ASSERT_EQ(DrawOvalShape(70, 30, 5, 10, 0xFFFFFF, 1, 1), 0);
  const auto shown = ReadScreen();
  ASSERT_FALSE(shown.pixels.empty());
  // The two ovals lie apart: check each in its own half of the scene.
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      bool inside = false;
      if (const auto row = wide.find(y - 20); row != wide.end()) inside = inside || (x >= 30 - row->second && x <= 30 + row->second);
      if (const auto row = tall.find(y - 30); row != tall.end()) inside = inside || (x >= 70 - row->second && x <= 70 + row->second);
      EXPECT_EQ(shown.At(x, y), inside ? 0xFFFFFFu : 0x282828u) << x << "," << y;
    }
  // Half transparent: each pixel blended once, (255 - 40) x 128 / 255 + 40 = 147.9 in every channel.
  ClearDrawTarget();
  SetBlendModeAndParam(1, 128);
  ASSERT_EQ(DrawOvalShape(30, 20, 10, 5, 0xFFFFFF, 1, 1), 0);
  SetBlendModeAndParam(0, 255);
  const auto blended = ReadScreen();
  for (const auto& [dy, w] : wide)
    for (int dx = -w; dx <= w; ++dx)
      EXPECT_TRUE(WithinSteps(blended.At(30 + dx, 20 + dy), 0x949494u, 1)) << dx << "," << dy << std::hex << ": "
                                                                         << blended.At(30 + dx, 20 + dy);
  EndScene();
}

// A filled circle of radius 12 about (90, 20) in a scene 96 wide, the draw area cut at x 88: the
// pixels at x 88 and beyond stay as they were, those inside are the circle's (its rows as a full
// drawing of it gives them).
TEST_F(ShapeSpansTest, ACircleCutByTheDrawAreaLosesExactlyThePixelsOutsideIt) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  ASSERT_EQ(DrawCircleShape(60, 30, 12, 0xFFFFFF, 1, 1), 0);
  const auto whole = ReadScreen();
  ClearDrawTarget();
  ASSERT_EQ(SetDrawAreaRect(0, 0, 66, kSceneHeight), 0);
  ASSERT_EQ(DrawCircleShape(60, 30, 12, 0xFFFFFF, 1, 1), 0);
  ASSERT_EQ(SetDrawAreaRect(0, 0, kSceneWidth, kSceneHeight), 0);
  const auto cut = ReadScreen();
  int covered = 0;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      const uint32_t expected = x < 66 ? whole.At(x, y) : 0x282828u;
      EXPECT_EQ(cut.At(x, y), expected) << x << "," << y;
      covered += whole.At(x, y) == 0xFFFFFFu && x >= 66 ? 1 : 0;
    }
  EXPECT_GT(covered, 0) << "the circle reaches past the cut";
  EndScene();
}

// An outlined box covers the border pixels of the rectangle its corners span, whichever way
// round the corners are given: (20, 10)-(10, 20) mirrored across, (49, 31)-(36, 20) both ways,
// (60, 22)-(73, 11) up; each the border of [left, right) x [top, bottom) and nothing else.
TEST_F(ShapeSpansTest, AnOutlinedBoxGivenInReverseCoversTheBorderOfItsRectangle) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const struct {
    int x1, y1, x2, y2;
  } boxes[] = {{20, 10, 10, 20}, {49, 31, 36, 20}, {60, 22, 73, 11}};
  for (const auto& b : boxes) ASSERT_EQ(DrawBoxShape(b.x1, b.y1, b.x2, b.y2, 0xFFFFFF, 0), 0);
  const auto shown = ReadScreen();
  ASSERT_FALSE(shown.pixels.empty());
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      bool border = false;
      for (const auto& b : boxes) {
        const int l = std::min(b.x1, b.x2), r = std::max(b.x1, b.x2), t = std::min(b.y1, b.y2),
                  btm = std::max(b.y1, b.y2);
        const bool inside = x >= l && x < r && y >= t && y < btm;
        border = border || (inside && (x == l || x == r - 1 || y == t || y == btm - 1));
      }
      EXPECT_EQ(shown.At(x, y), border ? 0xFFFFFFu : 0x282828u) << x << "," << y;
    }
  EndScene();
}

}  // namespace shape_spans
}  // namespace d3d11_test
