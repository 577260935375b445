#pragma once
// Checks of a device back end's table entries that hold alike for every device, run on the
// device started: the front screen's re-present timer, and a scene of caller-made vertex lists.
//
// The scene, drawn through the front end, with the picture it must give worked out from the
// texels alone: a fan of one colour,
// and a 4 x 4 graph drawn twice over across a quad whose texture coordinates run from 0 to 2,
// once with the draw settings' wrapping address mode and once with the clamping one. Each texel
// covers 4 x 4 pixels and the coordinates are moved a sixteenth of a texel on, so that a pixel
// centre on whole coordinates and one on halves both read inside the same texel: the two
// devices must give the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/screen_present.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/soft/clip_rect.h"
#include "platform/win32/window_system.h"
#include "tests/support/graph_target_checks.h"

namespace testsupport {

inline constexpr int kListSceneWidth = 80, kListSceneHeight = 48;
inline constexpr uint32_t kListSceneBackground = 0x282828;
inline constexpr uint32_t kListSceneFan = 0xFA1405;

// Texel (x, y) of the scene's 4 x 4 graph, 0xRRGGBB.
inline uint32_t ListSceneTexel(int x, int y) {
  return static_cast<uint32_t>(40 + 60 * x) << 16 | static_cast<uint32_t>(30 + 70 * y) << 8 |
         static_cast<uint32_t>(200 - 40 * x - 10 * y);
}

// The rectangles of the scene: the fan, the wrapped list and the clamped list (left, top).
inline constexpr int kFanLeft = 4, kFanTop = 4, kFanRight = 36, kFanBottom = 24;
inline constexpr int kListLeft = 40, kWrapTop = 4, kClampTop = 28, kListWidth = 32, kListHeight = 16;

// What the scene must show at (x, y).
inline uint32_t ListScenePixel(int x, int y) {
  if (x >= kFanLeft && x < kFanRight && y >= kFanTop && y < kFanBottom) return kListSceneFan;
  if (x >= kListLeft && x < kListLeft + kListWidth) {
    const int column = (x - kListLeft) / 4;
    if (y >= kWrapTop && y < kWrapTop + kListHeight) return ListSceneTexel(column % 4, (y - kWrapTop) / 4);
    if (y >= kClampTop && y < kClampTop + kListHeight) return ListSceneTexel(column < 3 ? column : 3, (y - kClampTop) / 4);
  }
  return kListSceneBackground;
}

inline ZiDiv::Vertex2D ListVertex(float x, float y, uint32_t rgb, float u, float v) {
  ZiDiv::Vertex2D out{};
  out.x = x;
  out.y = y;
  out.rhw = 1.0f;
  out.r = static_cast<uint8_t>(rgb >> 16);
  out.g = static_cast<uint8_t>(rgb >> 8);
  out.b = static_cast<uint8_t>(rgb);
  out.a = 255;
  out.u = u;
  out.v = v;
  return out;
}

// Draws the scene on the started graphics system (the screen cleared to the background first);
// false when its graph cannot be made or a draw fails.
inline bool DrawListScene() {
  using namespace ZiDiv;
  SetBackgroundColor(0x28, 0x28, 0x28, 255);
  if (ClearDrawTarget() != 0) return false;
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(4, 4, &image) != 0) return false;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t c = ListSceneTexel(x, y);
      SetBaseImagePixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                        static_cast<int>(c & 0xFF), 255);
    }
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  if (graph < 0) return false;
  const float l = kFanLeft, t = kFanTop, r = kFanRight, b = kFanBottom;
  const Vertex2D fan[4] = {ListVertex(l, t, kListSceneFan, 0, 0), ListVertex(r, t, kListSceneFan, 0, 0),
                           ListVertex(r, b, kListSceneFan, 0, 0), ListVertex(l, b, kListSceneFan, 0, 0)};
  bool ok = DrawPrimitive2DWithGraph(fan, 4, 6, kNoGraphForVertices, 0) == 0;
  // Coordinates from a sixteenth of a texel on: 0 to 2 across, 0 to 1 down.
  const float shift = 1.0f / 64.0f;
  for (const int top : {kWrapTop, kClampTop}) {
    SetSamplerAddressModes(top == kWrapTop ? 1 : 3, top == kWrapTop ? 1 : 3, -1);
    const float x1 = kListLeft, x2 = kListLeft + kListWidth, y1 = static_cast<float>(top),
                y2 = static_cast<float>(top + kListHeight);
    const Vertex2D list[6] = {ListVertex(x1, y1, 0xFFFFFF, shift, shift),        ListVertex(x2, y1, 0xFFFFFF, 2 + shift, shift),
                              ListVertex(x1, y2, 0xFFFFFF, shift, 1 + shift),    ListVertex(x2, y2, 0xFFFFFF, 2 + shift, 1 + shift),
                              ListVertex(x1, y2, 0xFFFFFF, shift, 1 + shift),    ListVertex(x2, y1, 0xFFFFFF, 2 + shift, shift)};
    ok = ok && DrawPrimitive2DWithGraph(list, 6, 4, graph, 0) == 0;
  }
  SetSamplerAddressModes(3, 3, -1);
  DeleteHandle(graph);
  return ok;
}

// The screen as drawn (0xRRGGBB a pixel), read through the draw-target lock; empty when the
// lock fails.
inline std::vector<uint32_t> ReadListScene() { return ReadDrawTarget(kListSceneWidth, kListSceneHeight, 0xFFFFFF); }

// Draws the scene on the started device (a screen of kListSceneWidth x kListSceneHeight) and
// fails the test where its picture parts from the model.
inline void ExpectTheListScene() {
  ASSERT_TRUE(DrawListScene());
  const std::vector<uint32_t> picture = ReadListScene();
  ASSERT_EQ(picture.size(), static_cast<size_t>(kListSceneWidth) * kListSceneHeight);
  int wrong = 0;
  for (int y = 0; y < kListSceneHeight; ++y)
    for (int x = 0; x < kListSceneWidth; ++x) {
      const uint32_t shown = picture[static_cast<size_t>(y) * kListSceneWidth + x], want = ListScenePixel(x, y);
      if (shown != want && ++wrong <= 4)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown << ", not " << want;
    }
  EXPECT_EQ(wrong, 0);
}

// The front end's alpha-test mode on a device: a row of 11 texels of one colour whose alpha
// runs 0, 1, 63, 64, 65, 127, 128, 129, 200, 254, 255 (a width that does not halve evenly), drawn
// in blend mode 0 (blended by its alpha) over a grey screen, each texel 3 x 3 pixels, once in each
// mode of the table (D3DCMP-style functions with a reference). A texel the test keeps shows the
// blend of its colour over the background, rounded (within one step); one it drops leaves the
// background. Mode -1 is no test of the front end's: the device's own (drawing every texel of
// alpha above 0) applies.
inline constexpr int kAlphaRowTexels = 11;
inline constexpr int kAlphaRowAlpha[kAlphaRowTexels] = {0, 1, 63, 64, 65, 127, 128, 129, 200, 254, 255};

inline void ExpectTheAlphaTestScene() {
  using namespace ZiDiv;
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageARGB8(kAlphaRowTexels, 1, &image), 0);
  for (int x = 0; x < kAlphaRowTexels; ++x) SetBaseImagePixel(&image, x, 0, 250, 20, 120, kAlphaRowAlpha[x]);
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  ASSERT_GT(graph, 0);
  struct Case {
    const char* name;
    int mode, reference;
    bool (*kept)(int alpha);
  };
  const Case cases[] = {
      {"greater than 128", 5, 128, [](int a) { return a > 128; }},
      {"less than 64", 2, 64, [](int a) { return a < 64; }},
      {"equal to 200", 3, 200, [](int a) { return a == 200; }},
      {"greater than or equal to 64", 7, 64, [](int a) { return a >= 64; }},
      {"always", 8, 0, [](int) { return true; }},
      {"never", 1, 0, [](int) { return false; }},
      {"none of the front end's", -1, 0, [](int a) { return a > 0; }},
  };
  constexpr uint32_t kGrey = 0x505050;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBackgroundColor(0x50, 0x50, 0x50, 255);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(SetAlphaTestMode(c.mode, c.reference), 0);
    ASSERT_EQ(DrawGraphStretched(0, 0, 3 * kAlphaRowTexels, 3, graph, 1), 0);
    ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
    const IntRect row{0, 0, 3 * kAlphaRowTexels, 3};
    BASEIMAGE view{};
    ASSERT_EQ(LockDrawTargetImage(&row, &view), 0);
    int wrong = 0;
    for (int x = 0; x < 3 * kAlphaRowTexels; ++x)
      for (int y = 0; y < 3; ++y) {
        const int a = kAlphaRowAlpha[x / 3];
        const uint32_t shown = GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF;
        bool ok = true;
        if (!c.kept(a)) {
          ok = shown == kGrey;
        } else {
          const int colour[3] = {250, 20, 120};
          for (int k = 0; k < 3; ++k) {
            const double model = (colour[k] * a + 0x50 * (255 - a)) / 255.0;
            const int channel = static_cast<int>(shown >> (16 - 8 * k) & 0xFF);
            ok = ok && std::abs(channel - model) <= 1.0;
          }
        }
        if (!ok && ++wrong <= 4) ADD_FAILURE() << "alpha " << a << " at " << x << "," << y << std::hex << ": " << shown;
      }
    UnlockDrawTargetImage();
    EXPECT_EQ(wrong, 0);
  }
  DeleteHandle(graph);
}

// The front screen as the draw target starts the main window's re-present timer; the back
// screen and a graph start none.
inline void ExpectTheFrontScreenTimer(platform::WindowHandle window) {
  const int graph = ZiDiv::MakeScreenGraph(16, 16, 0);
  ASSERT_GE(graph, 0);
  struct Case {
    const char* name;
    int target;
    bool timer;
  };
  const Case cases[] = {{"front screen", ZiDiv::kDrawScreenFront, true},
                        {"back screen", ZiDiv::kDrawScreenBack, false},
                        {"graph", graph, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::KillWindowTimer(window, ZiDiv::kFrontScreenTimerId);
    ASSERT_EQ(ZiDiv::SetDrawTargetScreen(c.target), 0);
    EXPECT_EQ(platform::KillWindowTimer(window, ZiDiv::kFrontScreenTimerId) == 0, c.timer);
  }
  ZiDiv::DeleteHandle(graph);
}

}  // namespace testsupport
