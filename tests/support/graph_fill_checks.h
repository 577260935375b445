#pragma once
// Filling part of a drawable graph on a started device, checked alike on every device: the
// rectangle takes exactly the colour and the alpha asked for, whatever the draw state around
// the call, and the draw state is as it was afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/mask_screen.h"
#include "media/image/base_image.h"

namespace testsupport {

// The brightness, the additive colour, the blend mode, the screen's reduced area and, in the
// last case, a mask screen in use that lets nothing through are set before each fill; none of
// them reaches the rectangle (blend mode 14 writes colour and alpha as they are). A graph
// without an alpha channel reads back its colour only. The back screen must be the draw
// target when this is called; it is again afterwards.
inline void CheckPartFilledTakesExactlyItsColourAndAlpha() {
  using namespace ZiDiv;
  struct Case {
    const char* name;
    int alpha_channel, alpha, masked;
  };
  for (const Case c : {Case{"no alpha channel", 0, 100, 0}, Case{"alpha channel", 1, 100, 0},
                       Case{"alpha channel, transparent", 1, 0, 0}, Case{"mask screen in use", 0, 255, 1}}) {
    SCOPED_TRACE(c.name);
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.drawable = 1;
    settings.drawable_alpha_channel = c.alpha_channel;
    const int g = MakeGraphFromSettings(&settings, 21, 11, 0, 0, 0);
    ASSERT_GT(g, 0);
    ASSERT_EQ(FillGraphRect(g, 0, 0, 21, 11, 1, 2, 3, 255), 0);
    SetDrawAreaRect(0, 0, 5, 5);
    SetBlendModeAndParam(1, 128);
    SetBrightnessRGB(128, 64, 32);
    SetAdditiveColor(10, 20, 30);
    if (c.masked != 0) {
      ASSERT_EQ(MakeMaskScreen(), 0);
      ASSERT_EQ(ClearMaskScreen(1), 0);
      ASSERT_EQ(EnableMaskScreen(1), 0);
    }
    ASSERT_EQ(FillGraphRect(g, 10, 0, 11, 11, 250, 6, 7, c.alpha), 0);
    EXPECT_EQ(IsMaskScreenEnabled(), c.masked);
    if (c.masked != 0) {
      EnableMaskScreen(0);
      ReleaseMaskScreen();
    }
    // The state around the call is back.
    const DrawSettings& s = GetDrawSettings();
    EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenBack);
    EXPECT_EQ((std::vector<int>{s.draw_area.left, s.draw_area.top, s.draw_area.right, s.draw_area.bottom}),
              (std::vector<int>{0, 0, 5, 5}));
    EXPECT_EQ((std::vector<int>{s.blend_mode, s.blend_param}), (std::vector<int>{1, 128}));
    int r = 0, gr = 0, b = 0;
    GetBrightnessRGB(&r, &gr, &b);
    EXPECT_EQ((std::vector<int>{r, gr, b}), (std::vector<int>{128, 64, 32}));
    GetAdditiveColor(&r, &gr, &b);
    EXPECT_EQ((std::vector<int>{r, gr, b}), (std::vector<int>{10, 20, 30}));
    SetBrightnessRGB(255, 255, 255);
    SetAdditiveColor(0, 0, 0);
    SetBlendModeAndParam(0, 0);
    ASSERT_EQ(SetDrawTargetScreen(g), 0);
    const IntRect whole{0, 0, 21, 11};
    BASEIMAGE view{};
    ASSERT_EQ(LockDrawTargetImage(&whole, &view), 0);
    const uint32_t mask = c.alpha_channel != 0 ? 0xFFFFFFFFu : 0xFFFFFFu;
    const uint32_t inside = (static_cast<uint32_t>(c.alpha) << 24 | 0xFA0607u) & mask;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 21; ++x)
        ASSERT_EQ(GetBaseImagePixelARGB(&view, x, y) & mask, x >= 10 ? inside : 0xFF010203u & mask)
            << x << "," << y;
    UnlockDrawTargetImage();
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    ReleaseGraphHandle(g);
  }
}

// Filling a graph made from a rectangle of a drawable graph colours that rectangle and leaves
// the rest of the image as it was; filling the whole graph colours all of it. The image is
// 37 x 23 (no side a power of two), the rectangle 13 x 9 at (5, 4). The back screen must be the
// draw target when this is called; it is again afterwards.
inline void CheckFillingAGraphMadeFromARectangleLeavesTheRestOfItsImage() {
  using namespace ZiDiv;
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.drawable_alpha_channel = 1;
  const int g = MakeGraphFromSettings(&settings, 37, 23, 0, 0, 0);
  ASSERT_GT(g, 0);
  ASSERT_EQ(FillGraph(g, 1, 2, 3, 255), 0);
  const int part = MakeDerivedGraph(5, 4, 13, 9, g);
  ASSERT_GT(part, 0);
  ASSERT_EQ(FillGraph(part, 250, 6, 7, 100), 0);
  ASSERT_EQ(SetDrawTargetScreen(g), 0);
  const IntRect whole{0, 0, 37, 23};
  BASEIMAGE view{};
  ASSERT_EQ(LockDrawTargetImage(&whole, &view), 0);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const bool inside = x >= 5 && x < 18 && y >= 4 && y < 13;
      ASSERT_EQ(GetBaseImagePixelARGB(&view, x, y), inside ? 0x64FA0607u : 0xFF010203u) << x << "," << y;
    }
  UnlockDrawTargetImage();
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  ReleaseGraphHandle(part);
  ReleaseGraphHandle(g);
}

}  // namespace testsupport
