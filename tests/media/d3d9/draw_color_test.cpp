// The colour every following draw of the older device carries: its alpha is the blend value,
// except in the plain blend mode, where it is 255 whatever the value and whatever else is set;
// its red, green and blue are the draw brightness.
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/draw_settings.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace draw_color {

using namespace ZiDiv;
using namespace platform::d3d9;

class DrawColorTest : public StartedDeviceTest {};

TEST_F(DrawColorTest, ThePlainBlendModeDrawsOpaqueWhateverItsValueAndTheAddedColour) {
  struct Case {
    const char* name;
    int mode, value;
    int add;
    uint32_t diffuse;
  };
  const Case cases[] = {
      {"plain, value 0", 0, 0, 0, 0xFF204060u},
      {"plain, value 0, a colour added", 0, 0, 16, 0xFF204060u},
      {"plain, value 77, a colour added", 0, 77, 16, 0xFF204060u},
      {"alpha 128", 1, 128, 0, 0x80204060u},
      {"alpha 128, a colour added", 1, 128, 16, 0x80204060u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBlendModeAndParam(c.mode, c.value);
    SetAdditiveColor(c.add, c.add, c.add);
    SetBrightnessRGB(0x20, 0x40, 0x60);
    Graphics_D3D9_ApplyDrawColor();
    EXPECT_EQ(GetD3D9DrawState().color, c.diffuse);
  }
  SetAdditiveColor(0, 0, 0);
  SetBrightnessRGB(255, 255, 255);
  SetBlendModeAndParam(0, 255);
}

}  // namespace draw_color
}  // namespace d3d9_test
