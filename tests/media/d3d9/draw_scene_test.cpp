// The draw-path scenes every device back end is held to, on the older device over Mesa's
// software rasteriser against the software renderer: each scene is drawn once in software and
// once on the device (the graphics system restarted between), read back through the draw
// target lock, and the two pictures must agree within the scene's tolerance. Rings, free
// quadrangles and draw areas that cut them follow the same way.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/core/memory_arith.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/graphics/circle_walk_model.h"
#include "tests/support/draw_scenes.h"
#include "tests/support/older_device_start.h"

namespace d3d9_test {
namespace draw_scene {

using namespace ZiDiv;
using testsupport::DrawScene;
using testsupport::SceneMatch;

constexpr int kW = testsupport::kDrawSceneWidth, kH = testsupport::kDrawSceneHeight;

int MakePatternGraph(int max_texture) {
  const int width = testsupport::kSceneGraphWidth, height = testsupport::kSceneGraphHeight;
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = testsupport::SceneTexel(x, y);
      SetBaseImagePixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                        static_cast<int>(c & 0xFF), 255);
    }
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.color_key = 0xFF00FF;
  settings.max_texture_size = max_texture;
  const int graph = MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
  const IntRect whole{0, 0, width, height};
  if (graph >= 0) BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 1, 0);
  ReleaseBaseImage(&image);
  return graph;
}

std::vector<uint32_t> ReadScreen() { return ReadDrawTargetColours(kW, kH); }

bool WithinSteps(uint32_t a, uint32_t b, int steps) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > steps) return false;
  return true;
}

class DrawSceneTest : public DeviceTest {
 protected:
  // Starts graphics on the scene's screen, in software or on the device, cleared to dark grey.
  void StartOn(bool device) {
    // The fast turns read the sine table that the library's start fills.
    BuildSineTable();
    if (window_ == 0) OpenWindow(kW, kH);
    EXPECT_TRUE(testsupport::StartOlderDeviceOrSoftware(kW, kH, device));
    SetBackgroundColor(40, 40, 40, 0);
    ClearDrawTarget();
  }
  std::vector<uint32_t> Run(const DrawScene& scene, bool device) {
    StartOn(device);
    const int graph = MakePatternGraph(scene.max_texture);
    EXPECT_GE(graph, 0);
    if (device && graph >= 0 && scene.max_texture > 0) {
      EXPECT_GT(GetGraphData(graph)->tile_count, 1);
    }
    if (graph >= 0) scene.draw(graph);
    std::vector<uint32_t> picture = ReadScreen();
    ResetGraphicsGlobals();
    return picture;
  }
  void ExpectAgree(const DrawScene& scene) {
    SCOPED_TRACE(scene.name);
    const std::vector<uint32_t> soft = Run(scene, false), device = Run(scene, true);
    const size_t size = static_cast<size_t>(kW) * kH;
    ASSERT_EQ(soft.size(), size);
    ASSERT_EQ(device.size(), size);
    const auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * kW + x]; };
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t d = at(device, x, y);
        bool ok = WithinSteps(d, at(soft, x, y), testsupport::SceneMatchSteps(scene.match));
        for (int dy = -1; dy <= 1 && !ok && testsupport::SceneMatchNeighbours(scene.match); ++dy)
          for (int dx = -1; dx <= 1 && !ok; ++dx) {
            const int nx = x + dx, ny = y + dy;
            ok = nx >= 0 && ny >= 0 && nx < kW && ny < kH &&
                 WithinSteps(d, at(soft, nx, ny), testsupport::SceneMatchSteps(scene.match));
          }
        if (!ok && ++wrong <= 4)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": device " << d << ", software " << at(soft, x, y);
      }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(DrawSceneTest, TheDrawPathScenesMatchTheSoftwareRenderer) {
  for (const DrawScene& scene : testsupport::DrawPathScenes()) ExpectAgree(scene);
}

TEST_F(DrawSceneTest, DrawsThroughABlendGraphMatchTheSoftwareRenderer) {
  for (const DrawScene& scene : testsupport::PatternBlendScenes()) ExpectAgree(scene);
}

// The device drops its blend texture with the old device's textures; the blend graph set before
// the loss is handed to the new device, so the same draws give the same frame.
TEST_F(DrawSceneTest, ABlendGraphSetBeforeADeviceLossBlendsTheDrawsAfterIt) {
  for (const testsupport::PatternAcrossLossCase& c : testsupport::PatternAcrossLossCases()) {
    SCOPED_TRACE(c.name);
    StartOn(true);
    int graph = -1, pattern = -1;
    testsupport::LoadSceneGraphsWithSources(8, &graph, &pattern);
    ASSERT_GE(graph, 0);
    ASSERT_GE(pattern, 0);
    ASSERT_GT(GetGraphData(graph)->tile_count, 1);
    testsupport::SetPatternAcrossLoss(c, pattern);
    testsupport::DrawPatternAcrossLossFrame(graph);
    const std::vector<uint32_t> before = ReadScreen();
    ASSERT_EQ(RestoreGraphicsDevice(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    testsupport::DrawPatternAcrossLossFrame(graph);
    const std::vector<uint32_t> after = ReadScreen();
    ASSERT_EQ(after.size(), before.size());
    int differ = 0;
    for (size_t i = 0; i < after.size(); ++i) differ += after[i] != before[i] ? 1 : 0;
    EXPECT_EQ(differ, 0);
    // The blend graph shows in the frame: without it the same draws differ.
    SetPatternGraphWithParams(-1, c.kind, 0, 0);
    testsupport::DrawPatternAcrossLossFrame(graph);
    EXPECT_FALSE(ReadScreen() == before);
    ResetGraphicsGlobals();
  }
}

TEST_F(DrawSceneTest, DrawsThroughAMaskMatchTheSoftwareRenderer) {
  for (const DrawScene& scene : testsupport::MaskScenes()) ExpectAgree(scene);
}

TEST_F(DrawSceneTest, RingsQuadranglesAndCutShapesMatchTheSoftwareRenderer) {
  const uint32_t orange = PackScreenColor(255, 160, 20), teal = PackScreenColor(20, 200, 180);
  const DrawScene scenes[] = {
      {"rings of odd and even thickness, clipped", 0, SceneMatch::kExact,
       [=](int) {
         DrawCircleShape(30, 30, 18, orange, 0, 5);
         DrawCircleShape(80, 10, 14, teal, 0, 4);
         DrawOvalShape(50, 45, 30, 12, teal, 0, 3);
         DrawOvalShape(10, 55, 8, 20, orange, 0, 6);
       }},
      // Runs of a ring wholly beside the draw area stay out of it.
      {"rings cut by a draw area", 0, SceneMatch::kExact,
       [=](int) {
         SetDrawAreaRect(20, 10, 60, 40);
         DrawCircleShape(40, 25, 20, orange, 0, 7);
         DrawCircleShape(8, 25, 9, teal, 0, 4);
         DrawOvalShape(75, 25, 10, 30, teal, 0, 5);
       }},
      {"filled shapes cut by a draw area", 0, SceneMatch::kExact,
       [=](int) {
         SetDrawAreaRect(10, 8, 70, 50);
         DrawCircleShape(15, 15, 14, orange, 1, 1);
         DrawOvalShape(60, 45, 25, 9, teal, 1, 1);
         DrawCircleShape(60, 10, 6, teal, 0, 1);
       }},
      {"thick lines", 0, SceneMatch::kNeighbour,
       [=](int) {
         DrawLineShape(5, 5, 80, 50, orange, 4);
         DrawLineShape(90, 5, 20, 60, teal, 6);
         DrawLineShape(10, 40, 60, 40, orange, 3);
       }},
      {"a turned graph at a fractional position", 0, SceneMatch::kNeighbour,
       [](int g) { DrawGraphRotatedTurnF(40.5f, 30.25f, 1.0, 0.3, g, 0, 0, 0); }},
      {"a mirrored turn, scaled", 0, SceneMatch::kNeighbour,
       [](int g) { DrawGraphRotatedTurnF(30.0f, 30.0f, 1.5, -0.7, g, 1, 1, 0); }},
  };
  for (const DrawScene& scene : scenes) ExpectAgree(scene);
}

// Shapes under a blend take the blend value as their alpha and the draw brightness as their
// shade: each channel of the colour scaled by the brightness's (cut toward zero), then mixed
// with what lies under it by value / 255. A box, an outline, a line and a triangle of odd sizes,
// at two values; the device's pixels against that model (one step for the blend unit's
// rounding) and against the software renderer.
TEST_F(DrawSceneTest, ShapesUnderABlendTakeItsValueAsAlphaAndTheBrightnessAsShade) {
  const int colour[3] = {255, 160, 20}, bright[3] = {255, 200, 100};
  for (const int value : {128, 77}) {
    SCOPED_TRACE(value);
    // The triangle's slanted side is lit by each renderer's own edge rule: it is held to the
    // model alone.
    const auto scene = [value, colour, bright](bool triangle) {
      SetBrightnessRGB(bright[0], bright[1], bright[2]);
      SetBlendModeAndParam(1, value);
      const uint32_t c = PackScreenColor(colour[0], colour[1], colour[2]);
      DrawFilledBoxShape(33, 7, 4, 30, c);  // corners reversed: 29 x 23
      DrawBoxOutlineShape(41, 5, 60, 26, c);
      DrawLineShape(3, 40, 58, 40, c, 1);
      if (triangle) DrawTriangleShape(64, 10, 90, 10, 64, 45, c, 1);
    };
    ExpectAgree({"shapes under a blend", 0, SceneMatch::kOneStep, [scene](int) { scene(false); }});
    const std::vector<uint32_t> shown =
        Run({"shapes under a blend", 0, SceneMatch::kOneStep, [scene](int) { scene(true); }}, true);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kW) * kH);
    uint32_t want = 0;
    for (int i = 0; i < 3; ++i) {
      const int shade = colour[i] * bright[i] / 255;
      const double mixed = (shade * value + 40.0 * (255 - value)) / 255.0;
      want = want << 8 | static_cast<uint32_t>(std::lround(mixed));
    }
    const struct {
      const char* where;
      int x, y;
    } pixels[] = {{"box, first corner", 4, 7},   {"box, inside", 20, 18},   {"box, last pixel", 32, 29},
                  {"outline, top row", 50, 5},   {"outline, right", 59, 15}, {"line, start", 3, 40},
                  {"line, last pixel", 57, 40}, {"triangle", 70, 15}};
    for (const auto& p : pixels) {
      const uint32_t got = shown[static_cast<size_t>(p.y) * kW + p.x] & 0xFFFFFF;
      EXPECT_TRUE(WithinSteps(got, want, 1)) << p.where << std::hex << ": " << got << " not " << want;
    }
    // Outside the shapes the background stays.
    EXPECT_EQ(shown[static_cast<size_t>(31) * kW + 20] & 0xFFFFFF, 0x282828u) << "below the box";
    EXPECT_EQ(shown[static_cast<size_t>(40) * kW + 58] & 0xFFFFFF, 0x282828u) << "past the line's end";
  }
}

// A box outline given with one axis reversed draws the same pixels as the box in order (the
// software renderer keeps its own placement for such boxes, so the device is held to itself).
TEST_F(DrawSceneTest, ABoxOutlineWithOneAxisReversedDrawsTheOrderedBox) {
  const uint32_t orange = PackScreenColor(255, 160, 20);
  const struct {
    const char* name;
    int x1, y1, x2, y2;
  } reversed[] = {{"x reversed", 40, 5, 10, 25}, {"y reversed", 10, 25, 40, 5}, {"both reversed", 40, 25, 10, 5}};
  const std::vector<uint32_t> ordered =
      Run({"ordered", 0, SceneMatch::kExact, [=](int) { DrawBoxOutlineShape(10, 5, 40, 25, orange); }}, true);
  ASSERT_EQ(ordered.size(), static_cast<size_t>(kW) * kH);
  EXPECT_EQ(ordered[static_cast<size_t>(5) * kW + 10] & 0xFFFFFF, 0xFFA014u);
  EXPECT_EQ(ordered[static_cast<size_t>(24) * kW + 39] & 0xFFFFFF, 0xFFA014u);
  for (const auto& r : reversed) {
    const std::vector<uint32_t> picture = Run(
        {r.name, 0, SceneMatch::kExact, [=](int) { DrawBoxOutlineShape(r.x1, r.y1, r.x2, r.y2, orange); }}, true);
    EXPECT_TRUE(picture == ordered) << r.name;
  }
}

// A graph on a trapezoid is spread over a grid: it covers the software's quadrangle, each
// covered pixel within a pixel of one the software covers and the other way round.
TEST_F(DrawSceneTest, AGraphOnATrapezoidCoversTheSoftwareQuadrangle) {
  const DrawScene trapezoid{"a graph on a trapezoid", 0, SceneMatch::kNeighbour,
                            [](int g) { DrawGraphOnQuadF(20, 10, 60, 10, 80, 50, 5, 50, g, 0); }};
  const std::vector<uint32_t> soft = Run(trapezoid, false), device = Run(trapezoid, true);
  ASSERT_EQ(soft.size(), static_cast<size_t>(kW) * kH);
  ASSERT_EQ(device.size(), soft.size());
  const auto lit = [](const std::vector<uint32_t>& p, int x, int y) {
    return x >= 0 && y >= 0 && x < kW && y < kH && p[static_cast<size_t>(y) * kW + x] != 0x282828u;
  };
  const auto near_lit = [&](const std::vector<uint32_t>& p, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (lit(p, x + dx, y + dy)) return true;
    return false;
  };
  int covered = 0, wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      covered += lit(device, x, y) ? 1 : 0;
      if ((lit(device, x, y) && !near_lit(soft, x, y)) || (lit(soft, x, y) && !near_lit(device, x, y))) ++wrong;
    }
  EXPECT_GT(covered, 1000);
  EXPECT_EQ(wrong, 0);
}

// Circles, rings and outlines of radii past 32,767, up to the top of the int range and about
// centres a billion pixels off, light exactly the pixels of the midpoint walk's model in an
// area of odd width and height, in software and on the device alike (tolerance 0: both draw
// the same points and runs). Ovals past 32,767 are refused on both paths and draw nothing.
TEST_F(DrawSceneTest, CirclesAndRingsOfHugeRadiiLightTheWalksPixelsOnBothPaths) {
  using circle_walk_model::Form;
  const IntRect area{3, 2, 62, 45};
  const uint32_t background = 0x282828, white = 0xFFFFFF;
  const auto cases = circle_walk_model::HugeCases();
  for (const bool device : {false, true}) {
    StartOn(device);
    ASSERT_EQ(SetDrawAreaRect(area.left, area.top, area.right, area.bottom), 0);
    const uint32_t colour = PackScreenColor(255, 255, 255);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (device ? " (device)" : " (software)"));
      ClearDrawTarget();
      ASSERT_EQ(DrawCircleShape(c.cx, c.cy, c.r, colour, c.form == Form::kFill ? 1 : 0, c.thickness), 0);
      const std::vector<uint32_t> p = ReadScreen();
      ASSERT_EQ(p.size(), static_cast<size_t>(kW) * kH);
      const std::vector<bool> want = circle_walk_model::ModelPicture(c, area, kW, kH);
      int lit = 0, wrong = 0;
      for (size_t i = 0; i < p.size(); ++i) {
        lit += want[i] ? 1 : 0;
        if ((p[i] & 0xFFFFFF) != (want[i] ? white : background) && wrong++ < 5)
          ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << " is " << std::hex << p[i];
      }
      EXPECT_EQ(wrong, 0);
      if (!c.inside) {
        EXPECT_GT(lit, 0) << "the shape misses the area";
      } else {
        EXPECT_EQ(lit, c.form == Form::kFill ? (area.right - area.left) * (area.bottom - area.top) : 0);
      }
    }
    const struct {
      int rx, ry, fill, thickness;
    } ovals[] = {{32768, 5, 1, 1}, {5, 46341, 0, 1}, {70000, 70000, 1, 1}, {INT32_MAX, 9, 0, 1}, {40000, 10, 0, 3},
                 {9, 32768, 0, 2}, {32767, 20, 0, 4}};
    ClearDrawTarget();
    for (const auto& o : ovals) DrawOvalShape(40, 30, o.rx, o.ry, colour, o.fill, o.thickness);
    for (const uint32_t v : ReadScreen()) ASSERT_EQ(v & 0xFFFFFF, background);
    ResetGraphicsGlobals();
  }
}

}  // namespace draw_scene
}  // namespace d3d9_test
