#pragma once
// Draws and checks of graph draw targets that hold alike for every device: reading the draw
// target back, quads at a depth with the 2D depth state on, and a multisampled graph that must
// resolve to an anti-aliased picture of the plain one's triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/soft/clip_rect.h"
#include "tests/support/draw_scenes.h"

namespace testsupport {

// The draw target's pixels (0xAARRGGBB, masked by `mask`) in a rectangle of `width` x `height`
// from the origin, read through the front end's lock; empty when the lock fails.
inline std::vector<uint32_t> ReadDrawTarget(int width, int height, uint32_t mask = 0xFFFFFFFFu) {
  using namespace ZiDiv;
  std::vector<uint32_t> out;
  const IntRect r{0, 0, width, height};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&r, &view) != 0) return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(GetBaseImagePixelARGB(&view, x, y) & mask);
  UnlockDrawTargetImage();
  return out;
}

// A rectangle of two triangles at depth z in one colour.
inline void DepthQuad(int left, int top, int right, int bottom, float z, uint8_t r, uint8_t g, uint8_t b) {
  const float x0 = static_cast<float>(left), y0 = static_cast<float>(top);
  const float x1 = static_cast<float>(right), y1 = static_cast<float>(bottom);
  const ZiDiv::Vertex2D v[6] = {{x0, y0, z, 1, b, g, r, 255, 0, 0}, {x1, y0, z, 1, b, g, r, 255, 0, 0},
                                {x0, y1, z, 1, b, g, r, 255, 0, 0}, {x1, y0, z, 1, b, g, r, 255, 0, 0},
                                {x1, y1, z, 1, b, g, r, 255, 0, 0}, {x0, y1, z, 1, b, g, r, 255, 0, 0}};
  ZiDiv::DrawPrimitive2DWithGraph(v, 6, 4, ZiDiv::kNoGraphForVertices, 0);
}

// With `on`, 2D draws test depth against the bound depth surface and write it, as a caller that
// turns the 2D depth state on has them do; `less` is the device's own value of the comparison.
inline void Use2DDepth(bool on, int32_t less) {
  auto& s = const_cast<ZiDiv::DrawSettings&>(ZiDiv::GetDrawSettings());
  const int32_t state[4] = {on ? 1 : 0, on ? 1 : 0, less, 0};
  std::copy(state, state + 4, s.depth_2d_state);
  ZiDiv::MarkDrawSettingsChanged();
}

// The settings of a graph that may be a draw target.
inline ZiDiv::GraphCreateSettings DrawableGraphSettings() {
  ZiDiv::GraphCreateSettings settings;
  ZiDiv::InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  return settings;
}

// A graph of several samples a pixel and a plain one, both drawable and of width x height, with
// a filled triangle drawn into each. Read back, the multisampled graph is the plain one wherever
// the plain one's 3 x 3 neighbourhood is of one colour (all samples of such a pixel agree), and
// on the slanted edges it holds values between the background and the triangle's colour, some
// strictly between. Drawing leaving the graph (the graph then drawn onto the screen) and reading
// it back while it is the target both resolve it, each on a graph of its own, so that neither
// sees what the other resolved. The plain graph's edges hold no values between.
// `expect_objects` checks the device's objects of the multisampled graph first.
inline void ExpectMultisampledGraphResolves(int width, int height, void (*expect_objects)(int graph)) {
  ZiDiv::GraphCreateSettings sampled = DrawableGraphSettings();
  sampled.multisample_count = 4;
  const int sampled_graph = ZiDiv::MakeGraphFromSettings(&sampled, width, height, 0, 0, 0);
  const int plain = ZiDiv::MakeScreenGraph(width, height, 0);
  ASSERT_GT(sampled_graph, 0);
  ASSERT_GT(plain, 0);
  expect_objects(sampled_graph);
  if (testing::Test::HasFatalFailure()) return;
  using namespace ZiDiv;
  auto draw = [width, height](int graph, bool read_while_target) {
    SetDrawTargetScreen(graph);
    SetBackgroundColor(20, 30, 40, 255);
    ClearDrawTarget();
    DrawTriangleShape(3, 2, 45, 11, 14, 37, PackScreenColor(240, 200, 100), 1);
    std::vector<uint32_t> p;
    if (read_while_target) p = ReadDrawTarget(width, height, 0xFFFFFF);
    SetDrawTargetScreen(kDrawScreenBack);
    if (read_while_target) return p;
    // Drawn as a graph onto the screen: its texture holds what was drawn once drawing left it.
    ClearDrawTarget();
    DrawGraphAt(0, 0, graph, 0);
    return ReadDrawTarget(width, height, 0xFFFFFF);
  };
  const uint32_t bg = 0x141E28, fg = 0xF0C864;
  const std::vector<uint32_t> reference = draw(plain, false);
  const auto at = [width](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x); };
  for (bool while_target : {false, true}) {
    SCOPED_TRACE(while_target ? "read while the target" : "drawn on the screen after drawing left it");
    const int graph = while_target ? MakeGraphFromSettings(&sampled, width, height, 0, 0, 0) : sampled_graph;
    ASSERT_GT(graph, 0);
    const std::vector<uint32_t> p = draw(graph, while_target);
    ASSERT_EQ(p.size(), reference.size());
    ASSERT_EQ(p.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
    int wrong = 0, between = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t c = p[at(x, y)];
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, width - 1), ny = std::clamp(y + dy, 0, height - 1);
            uniform = uniform && reference[at(nx, ny)] == reference[at(x, y)];
          }
        bool ok = true;
        if (uniform) {
          ok = c == reference[at(x, y)];
        } else {
          // Each channel between the background's and the triangle's, in one proportion
          // within a step and a half (each channel rounds once).
          const double t = ((c >> 16 & 0xFF) - 20.0) / (240.0 - 20.0);
          ok = t >= 0.0 && t <= 1.0;
          for (int shift : {8, 0}) {
            const double b = bg >> shift & 0xFF, f = fg >> shift & 0xFF;
            ok = ok && std::abs((c >> shift & 0xFF) - (b + t * (f - b))) <= 1.5;
          }
          between += c != bg && c != fg ? 1 : 0;
        }
        if (!ok && ++wrong <= 4) ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << c;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(between, 20) << "the edges hold no intermediate values";
  }
  EXPECT_EQ(std::count_if(reference.begin(), reference.end(), [&](uint32_t c) { return c != bg && c != fg; }), 0);
}

// A drawable graph of 45 x 29 with its whole chain of six levels (45 x 29, 22 x 14, 11 x 7,
// 5 x 3, 2 x 1, 1 x 1), levels 0 to 2 each holding a pattern of two colours of their own (the
// second on every third pixel along a slant, so that a pixel read from any other place or level
// differs), the others one colour each, is drawn into at levels 1 and 2 through the mask of
// MakeSceneCheckerMask stamped at the origin of a mask screen that protects everything else:
// level 1 chosen while the mask is on, level 2 chosen with the mask off and the mask switched on
// after. A red box at opacity 128 in the alpha blend changes each of those levels exactly where
// the box meets the mask's open squares, each channel c of the pixel's colour (0 or 255, so that
// no rounding enters) becoming the red's 255 x 128 / 255 + c x 127 / 255, and leaves every
// other pixel of every level as it was. `read_level` reads a level back whole, 0xRRGGBB row by
// row.
inline void ExpectMaskedDrawsLandOnTheirLevel(std::vector<uint32_t> (*read_level)(int graph, int level)) {
  using namespace ZiDiv;
  constexpr int kWidth = 45, kHeight = 29, kLevels = 6;
  const uint32_t fill[kLevels] = {0x0000FF, 0x00FF00, 0x00FFFF, 0xFFFFFF, 0x000000, 0xFFFF00};
  const auto colour = [&fill](int level, int x, int y) {
    return level < 3 && (x + 2 * y) % 3 == 0 ? fill[level] ^ 0xFFFFFFu : fill[level];
  };
  const auto side = [](int size, int level) { return std::max(1, size >> level); };
  const auto pack = [](uint32_t c) { return PackScreenColor(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF); };
  GraphCreateSettings settings = DrawableGraphSettings();
  settings.drawable_mip_levels = kLevels;
  const int graph = MakeGraphFromSettings(&settings, kWidth, kHeight, 0, 0, 0);
  ASSERT_GT(graph, 0);
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(SetRenderTargetSlot(0, graph, 0, level), 0) << level;
    DrawFilledBoxShape(0, 0, kWidth, kHeight, pack(fill[level]));
    for (int y = 0; y < side(kHeight, level); ++y)
      for (int x = 0; x < side(kWidth, level); ++x)
        if (colour(level, x, y) != fill[level]) DrawFilledBoxShape(x, y, x + 1, y + 1, pack(colour(level, x, y)));
  }
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  const int mask = MakeSceneCheckerMask();
  ASSERT_GT(mask, 0);
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(1);
  DrawMaskToMaskScreen(0, 0, mask, 2);
  struct Box {
    int level, left, top, right, bottom;
  };
  const Box boxes[] = {{1, 3, 1, 20, 12}, {2, 1, 2, 10, 7}};
  for (const Box& b : boxes) {
    if (b.level == 2) EnableMaskScreen(0);
    ASSERT_EQ(SetRenderTargetSlot(0, graph, 0, b.level), 0);
    if (b.level == 2) EnableMaskScreen(1);
    ASSERT_EQ(IsMaskScreenActive(), 1);
    SetBlendModeAndParam(1, 128);
    DrawFilledBoxShape(b.left, b.top, b.right, b.bottom, PackScreenColor(255, 0, 0));
    SetBlendModeAndParam(0, 255);
  }
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  ReleaseMaskHandle(mask);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  // The mask's rule: open on its top four rows and on every other 5 x 5 square.
  const auto open = [](int x, int y) { return x < 40 && y < 30 && (y < 4 || (x / 5 + y / 5) % 2 == 0); };
  const auto blend = [](uint32_t c) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
      const uint32_t source = shift == 16 ? 255u : 0u, target = c >> shift & 0xFF;
      out |= (source * 128 + target * 127 + 127) / 255 << shift;
    }
    return out;
  };
  for (int level = 0; level < kLevels; ++level) {
    const int w = side(kWidth, level), h = side(kHeight, level);
    const std::vector<uint32_t> read = read_level(graph, level);
    ASSERT_EQ(read.size(), static_cast<size_t>(w) * static_cast<size_t>(h)) << "level " << level;
    const Box* drawn = nullptr;
    for (const Box& b : boxes)
      if (b.level == level) drawn = &b;
    int wrong = 0, changed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool hit = drawn != nullptr && x >= drawn->left && x < drawn->right && y >= drawn->top &&
                         y < drawn->bottom && open(x, y);
        const uint32_t expected = hit ? blend(colour(level, x, y)) : colour(level, x, y);
        const uint32_t c = read[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        changed += hit ? 1 : 0;
        if (c != expected && ++wrong <= 4)
          ADD_FAILURE() << "level " << level << " at " << x << "," << y << std::hex << ": " << c << " not "
                        << expected;
      }
    EXPECT_EQ(wrong, 0) << "level " << level;
    if (drawn != nullptr) {
      EXPECT_GT(changed, 20) << "level " << level;
    }
  }
  ReleaseGraphHandle(graph);
}

}  // namespace testsupport
