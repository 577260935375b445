// How an image draw samples its texture on the Direct3D 11 device, over Mesa's software
// rasteriser: a 2D image draw clamps its texture coordinates at the image's edges whatever
// address modes the samplers were given for other draws.
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace image_sampling {

using namespace ZiDiv;

class ImageSamplingTest : public SceneTest {};

// A 5 x 3 graph, black but for its white last column, stretched bilinearly to 20 x 12 at
// (10, 10): screen column k of the stretch samples texel column t = (k + 0.5) / 4 - 0.5. With the
// samplers set to wrap (mode 1), a 2D draw still clamps: columns 0 and 1 (t -0.375 and -0.125)
// take texel 0 alone and stay black, columns 18 and 19 (t 4.125 and 4.375) take texel 4 alone
// and are white. Wrapping would mix the white column into the left edge (0.375 and 0.125 of
// white) and the black first column into the right edge.
TEST_F(ImageSamplingTest, ATwoDimensionalDrawClampsAtTheImageEdgesWhenTheSamplersWrap) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int graph = MakeFilledGraph(
      settings, 5, 3, [](int x, int) { return x == 4 ? 0xFFFFFFu : 0x000000u; }, 0, 0);
  ASSERT_GE(graph, 0);
  struct Case {
    const char* name;
    int mode;
  } cases[] = {{"samplers clamp", 3}, {"samplers wrap", 1}, {"samplers mirror", 2}};
  SetDrawFilterMode(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDrawTarget();
    ASSERT_EQ(SetSamplerAddressModes(c.mode, c.mode, -1), 0);
    ASSERT_EQ(DrawGraphStretched(10, 10, 30, 22, graph, 0), 0);
    const Picture shown = ReadScreen();
    ASSERT_FALSE(shown.pixels.empty());
    for (int y = 10; y < 22; ++y) {
      for (int k : {0, 1}) EXPECT_EQ(shown.At(10 + k, y), 0x000000u) << "column " << k << ", row " << y;
      for (int k : {18, 19}) EXPECT_EQ(shown.At(10 + k, y), 0xFFFFFFu) << "column " << k << ", row " << y;
    }
    // Outside the stretch the screen keeps its background.
    EXPECT_EQ(shown.At(9, 15), 0x282828u);
    EXPECT_EQ(shown.At(30, 15), 0x282828u);
  }
  SetSamplerAddressModes(3, 3, -1);
  SetDrawFilterMode(0);
  EndScene();
}

}  // namespace image_sampling
}  // namespace d3d11_test
