// Graph images drawn on the older device over Mesa's software rasteriser, against the software
// renderer: each scene is drawn through the public draw calls once in software and once on the
// device (the graphics system restarted between) and read back through the draw-target lock;
// the two pictures must agree within the scene's tolerance. Also the batch: draws of one state
// go out in one call.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/core/system_services.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/draw_scenes.h"
#include "tests/support/older_device_start.h"

namespace d3d9_test {
namespace image_draw {

using namespace ZiDiv;

constexpr int kScreenWidth = 96, kScreenHeight = 64;

// A picture that shows where each texel lands: no two neighbours alike, the key colour in a
// few places.
uint32_t Texel(int x, int y) {
  if ((x + 2 * y) % 7 == 3) return 0xFF00FF;  // the key
  return static_cast<uint32_t>((x * 23 + y * 5) & 0xFF) << 16 | static_cast<uint32_t>((x * 7 + y * 29) & 0xFF) << 8 |
         static_cast<uint32_t>((x * 11 ^ y * 13) & 0xFF);
}

int MakePatternGraph(int width, int height, int max_texture) {
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  testsupport::FillOpaqueBaseImage(&image, Texel);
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

struct Picture {
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * kScreenWidth + x]; }
};

Picture ReadScreen() {
  Picture picture;
  const IntRect whole{0, 0, kScreenWidth, kScreenHeight};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&whole, &view) != 0) return picture;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) picture.pixels.push_back(GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF);
  UnlockDrawTargetImage();
  return picture;
}

enum class Match {
  kExact,    // every pixel the same
  kOneStep,  // one weighting of a channel: each channel within 1
};

bool WithinOneStep(uint32_t a, uint32_t b) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

struct Scene {
  const char* name;
  int max_texture;
  Match match;
  std::function<void(int graph)> draw;
};

class ImageDrawTest : public DeviceTest {
 protected:
  Picture Run(const Scene& scene, bool device) {
    if (window_ == 0) OpenWindow(kScreenWidth, kScreenHeight);
    EXPECT_TRUE(testsupport::StartOlderDeviceOrSoftware(kScreenWidth, kScreenHeight, device));
    SetBackgroundColor(40, 40, 40, 0);
    ClearDrawTarget();
    const int graph = MakePatternGraph(20, 12, scene.max_texture);
    EXPECT_GE(graph, 0);
    if (device && graph >= 0 && scene.max_texture > 0) {
      EXPECT_GT(GetGraphData(graph)->tile_count, 1);
    }
    if (graph >= 0) scene.draw(graph);
    Picture picture = ReadScreen();
    ResetGraphicsGlobals();
    return picture;
  }
};

TEST_F(ImageDrawTest, ScenesOnTheDeviceMatchTheSoftwareRenderer) {
  const Scene scenes[] = {
      {"plain at an int position", 0, Match::kExact, [](int g) { DrawGraphAt(10, 20, g, 0); }},
      {"colour key kept by a transparent draw", 0, Match::kExact, [](int g) { DrawGraphAt(30, 5, g, 1); }},
      {"clipped at the left and top", 0, Match::kExact, [](int g) { DrawGraphAt(-7, -5, g, 0); }},
      {"clipped at the right and bottom", 0, Match::kExact,
       [](int g) { DrawGraphAt(kScreenWidth - 9, kScreenHeight - 4, g, 1); }},
      {"clipped by the draw area", 0, Match::kExact,
       [](int g) {
         SetDrawAreaRect(12, 22, 25, 28);
         DrawGraphAt(10, 20, g, 0);
       }},
      {"over several texture pieces", 8, Match::kExact, [](int g) { DrawGraphAt(3, 3, g, 0); }},
      {"several pieces clipped", 8, Match::kExact, [](int g) { DrawGraphAt(-5, 58, g, 1); }},
      {"stretched twice", 0, Match::kExact, [](int g) { DrawGraphStretched(5, 6, 45, 30, g, 0); }},
      {"stretched over pieces", 8, Match::kExact, [](int g) { DrawGraphStretched(50, 30, 90, 54, g, 1); }},
      {"mirrored", 0, Match::kExact, [](int g) { DrawGraphStretched(60, 10, 40, 22, g, 0); }},
      {"stretched and clipped", 0, Match::kExact, [](int g) { DrawGraphStretched(-10, -6, 30, 18, g, 0); }},
      {"a graph in the draw colour", 0, Match::kOneStep,
       [](int g) {
         SetBrightnessRGB(128, 200, 64);
         DrawGraphAt(30, 30, g, 1);
       }},
      {"a graph blended by half", 0, Match::kOneStep,
       [](int g) {
         SetBlendModeAndParam(1, 128);
         DrawGraphAt(30, 30, g, 1);
         DrawGraphStretched(0, 0, 40, 24, g, 0);
       }},
      {"drawn into a graph, and the graph drawn", 0, Match::kExact,
       [](int g) {
         const int target = MakeScreenGraph(40, 30, 0);
         SetDrawTargetScreen(target);
         ClearDrawTarget();
         DrawGraphAt(3, 4, g, 0);
         DrawGraphStretched(20, 6, 40, 30, g, 1);
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(50, 20, target, 0);
       }},
      {"the screen copied into graphs", 0, Match::kExact,
       [](int g) {
         DrawGraphAt(2, 2, g, 0);
         const int drawable = MakeScreenGraph(24, 16, 0), plain = MakePatternGraph(24, 16, 0);
         CopyDrawScreenToGraph(0, 0, 24, 16, drawable);
         CopyDrawScreenToGraph(4, 4, 28, 20, plain);
         DrawGraphAt(40, 10, drawable, 0);
         DrawGraphAt(40, 40, plain, 0);
       }},
      {"boxes with corners in every order", 0, Match::kExact,
       [](int) {
         DrawFilledBoxShape(4, 4, 20, 14, PackScreenColor(200, 30, 40));
         DrawFilledBoxShape(40, 14, 24, 4, PackScreenColor(20, 230, 40));
         DrawFilledBoxShape(-5, 60, 10, 50, PackScreenColor(20, 30, 240));
         DrawBoxOutlineShape(50, 20, 80, 40, PackScreenColor(250, 250, 0));
       }},
      {"boxes in the draw colour, over a graph", 0, Match::kOneStep,
       [](int g) {
         DrawGraphAt(10, 10, g, 0);
         SetBrightnessRGB(128, 255, 64);
         DrawFilledBoxShape(10, 10, 50, 40, PackScreenColor(255, 200, 100));
         DrawGraphAt(30, 30, g, 1);
       }},
      {"a graph added", 0, Match::kOneStep,
       [](int g) {
         SetBlendModeAndParam(2, 200);
         DrawGraphAt(30, 30, g, 0);
       }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const Picture soft = Run(scene, false);
    const Picture device = Run(scene, true);
    ASSERT_EQ(soft.pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
    ASSERT_EQ(device.pixels.size(), soft.pixels.size());
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        bool ok = device.At(x, y) == soft.At(x, y);
        if (!ok && scene.match == Match::kOneStep) ok = WithinOneStep(device.At(x, y), soft.At(x, y));
        if (!ok && ++wrong <= 4)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": device " << device.At(x, y) << ", software "
                        << soft.At(x, y);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Draws of one state share one device call; a change of state, or a new scene, prepares again.
TEST_F(ImageDrawTest, DrawsOfOneStateGoOutInOneCall) {
  OpenWindow(kScreenWidth, kScreenHeight);
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  const int graph = MakePatternGraph(20, 12, 0);
  ASSERT_GE(graph, 0);
  D3D9DrawState& d = GetD3D9DrawState();
  FlushPendingDrawing();
  const int calls = d.draw_calls, preparations = d.preparations;
  DrawGraphAt(1, 1, graph, 0);
  DrawGraphAt(30, 1, graph, 0);
  EXPECT_EQ(d.count, 12);
  EXPECT_EQ(d.preparations, preparations + 1);
  EXPECT_EQ(d.draw_calls, calls);
  // Another flag value prepares again and sends what was batched first.
  DrawGraphAt(60, 1, graph, 1);
  EXPECT_EQ(d.preparations, preparations + 2);
  EXPECT_EQ(d.draw_calls, calls + 1);
  EXPECT_EQ(d.count, 6);
  FlushPendingDrawing();
  EXPECT_EQ(d.draw_calls, calls + 2);
  EXPECT_EQ(d.count, 0);
  // An empty flush sends nothing.
  FlushPendingDrawing();
  EXPECT_EQ(d.draw_calls, calls + 2);
  // A present ends the scene: the next draw prepares again.
  PresentScreen();
  DrawGraphAt(60, 1, graph, 1);
  EXPECT_EQ(d.preparations, preparations + 3);
  // While the library is asked to end, a flush drops what is batched without drawing it.
  FlushPendingDrawing();
  const int before_end = d.draw_calls;
  DrawGraphAt(1, 1, graph, 1);
  ASSERT_EQ(d.count, 6);
  SetEndRequest();
  EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  ClearEndRequest();
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.draw_calls, before_end);
  FlushPendingDrawing();
  EXPECT_EQ(d.draw_calls, before_end);
}

// Each vertex carries its draw colour: a colour the last preparation serves goes on in the same
// batch (any colour once the preparation modulates, white always); a tint after an unmodulated
// preparation prepares again, sending what was batched first.
TEST_F(ImageDrawTest, DrawColourChangesTheLastPreparationServesStayInTheBatch) {
  OpenWindow(kScreenWidth, kScreenHeight);
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  const int graph = MakePatternGraph(20, 12, 0);
  ASSERT_GE(graph, 0);
  D3D9DrawState& d = GetD3D9DrawState();
  FlushPendingDrawing();
  const struct {
    int red, green, blue;
    int preparations, calls;  // after the draw, counted from the start
  } steps[] = {
      {255, 255, 255, 1, 0},  // white: unmodulated
      {200, 100, 50, 2, 1},   // a tint: prepared again, the white quad sent
      {10, 250, 90, 2, 1},    // another tint: the same preparation
      {255, 255, 255, 2, 1},  // white modulated is white
      {60, 60, 60, 2, 1},
  };
  const int calls = d.draw_calls, preparations = d.preparations;
  int x = 0;
  for (const auto& step : steps) {
    SetBrightnessRGB(step.red, step.green, step.blue);
    DrawGraphAt(x, 1, graph, 0);
    x += 12;
    EXPECT_EQ(d.preparations - preparations, step.preparations) << step.red;
    EXPECT_EQ(d.draw_calls - calls, step.calls) << step.red;
  }
  // Each quad kept the colour it was written with.
  const D3D9BatchVertex* v = reinterpret_cast<const D3D9BatchVertex*>(d.vertices);
  EXPECT_EQ(d.count, 24);
  EXPECT_EQ(v[0].diffuse & 0xFFFFFFu, 0xC86432u);
  EXPECT_EQ(v[6].diffuse & 0xFFFFFFu, 0x0AFA5Au);
  EXPECT_EQ(v[12].diffuse & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(v[18].diffuse & 0xFFFFFFu, 0x3C3C3Cu);
  SetBrightnessRGB(255, 255, 255);
}

}  // namespace image_draw
}  // namespace d3d9_test
