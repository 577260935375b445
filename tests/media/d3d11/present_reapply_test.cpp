// What a present leaves for the next frame, over Mesa's software rasteriser: the present copies
// the screen with states of its own, then sends the whole cached state again, so that a frame
// drawn after it with the same settings (no setter changes anything) blends and tests depth as
// the frame before it did.
#include <cstdlib>

#include "media/graphics/draw_settings.h"
#include "media/graphics/shape_draw.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace present_reapply {

using namespace ZiDiv;

class PresentReapplyTest : public SceneTest {};

// The frame: a half-transparent white box (blend mode 1 at 128) over the dark grey clear, and
// with depth testing and writing on, a red box near (depth 0.2) and then a blue box far (0.8)
// over it: where they overlap the far box fails the depth test. The settings are made once, before
// the first frame, so that nothing after a present sets them again.
void SetFrameSettings() {
  DrawSettings& s = const_cast<DrawSettings&>(GetDrawSettings());
  SetBlendModeAndParam(1, 128);
  s.depth_2d_state[0] = 1;  // depth test
  s.depth_2d_state[1] = 1;  // depth write
  s.depth_2d_state[2] = 4;  // less or equal
  s.changed = 1;
}

void DrawFrame() {
  DrawSettings& s = const_cast<DrawSettings&>(GetDrawSettings());
  ClearDrawTarget();
  s.depth_2d = 0.5f;
  DrawBoxShape(2, 2, 22, 12, 0xFFFFFF, 1);
  s.depth_2d = 0.2f;
  DrawBoxShape(30, 2, 50, 20, 0xFF0000, 1);
  s.depth_2d = 0.8f;
  DrawBoxShape(40, 10, 60, 30, 0x0000FF, 1);
}

// Each pixel the frame's model gives: over the clear's 40, the white box gives
// 40 + 215 x 128 / 255 = 147.9, the red near box 40 + (255 - 40) x 128 / 255 in red and 40 x 127 / 255
// elsewhere, and where the blue far box fails the depth test the red box's colour stays; the
// blends within 1 of the model.
TEST_F(PresentReapplyTest, AFrameAfterAPresentBlendsAndTestsDepthAsTheOneBefore) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const auto blended = [](uint32_t colour) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
      const double c = (colour >> shift & 0xFF) * 128.0 / 255.0 + 40.0 * 127.0 / 255.0;
      out |= static_cast<uint32_t>(c + 0.5) << shift;
    }
    return out;
  };
  const struct {
    int x, y;
    uint32_t colour;
  } probes[] = {
      {10, 6, blended(0xFFFFFF)},   // the white box
      {35, 5, blended(0xFF0000)},   // the near box alone
      {45, 15, blended(0xFF0000)},  // the overlap: the far box is hidden
      {55, 25, blended(0x0000FF)},  // the far box alone
      {5, 40, 0x282828},            // the clear
  };
  SetFrameSettings();
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    DrawFrame();
    const auto shown = ReadScreen();
    ASSERT_FALSE(shown.pixels.empty());
    for (const auto& p : probes)
      EXPECT_TRUE(WithinSteps(shown.At(p.x, p.y), p.colour, 1))
          << p.x << "," << p.y << std::hex << ": " << shown.At(p.x, p.y) << " not " << p.colour;
    ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  }
  EndScene();
}

}  // namespace present_reapply
}  // namespace d3d11_test
