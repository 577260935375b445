// The colour of a shape under a draw brightness on the Direct3D 11 device, over Mesa's software
// rasteriser: each channel is floor(brightness x shape colour / 255), on the batched shapes
// (boxes, lines) and on those drawn from the general-purpose buffer (circles) alike.
#include "media/graphics/draw_settings.h"
#include "media/graphics/shape_draw.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace shape_colour {

using namespace ZiDiv;

class ShapeColourTest : public SceneTest {};

// Brightness (201, 100, 150) on the colour (201, 130, 180): 201 x 201 / 255 = 158.4,
// 100 x 130 / 255 = 50.98, 150 x 180 / 255 = 105.9, floored to (158, 50, 105); rounding would
// give (158, 51, 106).
TEST_F(ShapeColourTest, EachChannelIsTheFloorOfBrightnessTimesColourOver255) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  constexpr uint32_t kExpected = 158u << 16 | 50u << 8 | 105u;
  ASSERT_EQ(SetBrightnessRGB(201, 100, 150), 0);
  const uint32_t colour = PackScreenColor(201, 130, 180);
  const struct {
    const char* name;
    int (*draw)(uint32_t);
    int x, y;  // a pixel the shape covers
  } shapes[] = {
      {"filled box", [](uint32_t c) { return DrawBoxShape(10, 10, 21, 17, c, 1); }, 15, 13},
      {"box outline", [](uint32_t c) { return DrawBoxShape(30, 10, 41, 17, c, 0); }, 30, 13},
      {"line", [](uint32_t c) { return DrawLineShape(50, 12, 61, 12, c, 1); }, 55, 12},
      {"filled circle", [](uint32_t c) { return DrawCircleShape(20, 40, 7, c, 1, 1); }, 20, 40},
      {"circle outline", [](uint32_t c) { return DrawCircleShape(60, 40, 7, c, 0, 1); }, 67, 40},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    ClearDrawTarget();
    ASSERT_EQ(s.draw(colour), 0);
    const Picture shown = ReadScreen();
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_EQ(shown.At(s.x, s.y), kExpected) << std::hex << shown.At(s.x, s.y);
  }
  SetBrightnessRGB(255, 255, 255);
  EndScene();
}

}  // namespace shape_colour
}  // namespace d3d11_test
