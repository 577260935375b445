// Circles, rings and ovals of radii past 32,767, up to the top of the int range, with centres a
// billion pixels off the screen, drawn through the front end in software and on the device
// over Mesa's software rasteriser. Each path must light exactly the pixels of the midpoint
// walk's model inside an area of odd width and height (tolerance 0: both paths draw the same
// runs and points, so no pixel may differ), and ovals past 32,767 are refused on both paths
// alike, leaving the screen untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/scene_compare.h"
#include "tests/media/graphics/circle_walk_model.h"

namespace d3d11_test {
namespace huge_round_shapes {

using namespace ZiDiv;
using circle_walk_model::Form;
using circle_walk_model::HugeCase;

constexpr uint32_t kBackground = 0x282828, kWhite = 0xFFFFFF;
// 59 x 43: neither side even.
const IntRect kArea{3, 2, 62, 45};

class HugeRoundShapesTest : public SceneTest {
 protected:
  void Begin(bool device) {
    BeginScene(device);
    ASSERT_EQ(SetDrawAreaRect(kArea.left, kArea.top, kArea.right, kArea.bottom), 0);
  }
};

TEST_F(HugeRoundShapesTest, CirclesAndRingsOfHugeRadiiLightTheWalksPixelsOnBothPaths) {
  const std::vector<HugeCase> cases = circle_walk_model::HugeCases();
  for (const bool device : {false, true}) {
    Begin(device);
    const uint32_t white = PackScreenColor(255, 255, 255);
    for (const HugeCase& c : cases) {
      SCOPED_TRACE(c.what + (device ? " (device)" : " (software)"));
      ClearDrawTarget();
      const int fill = c.form == Form::kFill ? 1 : 0;
      ASSERT_EQ(DrawCircleShape(c.cx, c.cy, c.r, white, fill, c.thickness), 0);
      const Picture p = ReadScreen();
      ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kSceneWidth) * kSceneHeight);
      const std::vector<bool> want = circle_walk_model::ModelPicture(c, kArea, kSceneWidth, kSceneHeight);
      int lit = 0, wrong = 0;
      for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
          const bool on = want[static_cast<size_t>(y) * kSceneWidth + x];
          lit += on ? 1 : 0;
          if (p.At(x, y) != (on ? kWhite : kBackground) && wrong++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << p.At(x, y);
        }
      }
      EXPECT_EQ(wrong, 0);
      // The model itself: an area inside the circle is covered whole by the fill and missed by
      // the outline and rings; otherwise the edge crosses the area.
      if (!c.inside) {
        EXPECT_GT(lit, 0) << "the shape misses the area";
      } else {
        EXPECT_EQ(lit, c.form == Form::kFill ? (kArea.right - kArea.left) * (kArea.bottom - kArea.top) : 0);
      }
    }
    EndScene();
  }
}

// An oval radius past 32,767 overflows the oval walk's arithmetic: thin and thick ovals that
// large are refused on both paths and the screen is left as it was; a circle-shaped oval too.
TEST_F(HugeRoundShapesTest, OvalsOfRadiiPast32767AreRefusedOnBothPaths) {
  struct Oval {
    int32_t rx, ry, fill, thickness;
  } const ovals[] = {{32768, 5, 1, 1}, {5, 46341, 0, 1}, {70000, 70000, 1, 1}, {INT32_MAX, 9, 0, 1},
                     {40000, 10, 0, 3},  {9, 32768, 0, 2}, {32767, 20, 0, 4}};
  for (const bool device : {false, true}) {
    Begin(device);
    const uint32_t white = PackScreenColor(255, 255, 255);
    for (const Oval& o : ovals) {
      SCOPED_TRACE(std::to_string(o.rx) + " x " + std::to_string(o.ry) + " thickness " + std::to_string(o.thickness) +
                   (device ? " (device)" : " (software)"));
      DrawOvalShape(40, 30, o.rx, o.ry, white, o.fill, o.thickness);
      const Picture p = ReadScreen();
      ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kSceneWidth) * kSceneHeight);
      for (uint32_t v : p.pixels) ASSERT_EQ(v, kBackground);
    }
    // The largest radius still draws: its centre row fills the area's row.
    ASSERT_EQ(DrawOvalShape(40, 30, 32767, 20, white, 1, 1), 0);
    const Picture drawn = ReadScreen();
    EXPECT_EQ(drawn.At(kArea.left, 30), kWhite);
    EXPECT_EQ(drawn.At(kArea.right - 1, 30), kWhite);
    EXPECT_EQ(drawn.At(kArea.right, 30), kBackground);
    EndScene();
  }
}

}  // namespace huge_round_shapes
}  // namespace d3d11_test
