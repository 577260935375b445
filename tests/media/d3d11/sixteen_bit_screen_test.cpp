// Scenes on a 16-bit screen, once in software and once on the Direct3D 11 device over Mesa's
// software rasteriser. The device holds the graphs in 16-bit textures (the alpha-test row in
// 5-5-5-1, drawable graphs in 5-6-5) and draws them onto its 32-bit screen, so each of its
// pixels is compared after quantising to 5-6-5: exact for copies but for the green bit the
// 5-5-5-1 texels lack, within one step of the 5- or 6-bit channel where a blend weighs or the
// device rounds a colour into 5-6-5.
#include <array>
#include <cstdlib>
#include <functional>

#include "media/d3d11/d3d11_image.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace sixteen_bit_screen {

using namespace ZiDiv;
using namespace platform::d3d11;

// Neighbouring texels differ in every channel's top bits; the key colour in a few places.
uint32_t Texel(int x, int y) {
  if ((x + 3 * y) % 11 == 5) return 0xFF00FF;
  return static_cast<uint32_t>((x * 29 + y * 7) & 0xFF) << 16 | static_cast<uint32_t>((x * 9 + y * 31) & 0xFF) << 8 |
         static_cast<uint32_t>((x * 17 ^ y * 11) & 0xFF);
}

int MakeKeyedGraph() {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.color_key = 0xFF00FF;
  return MakeFilledGraph(settings, 24, 16, Texel, 0, 1);
}

// The texture format of a graph's first piece.
int TextureFormatOf(int graph) {
  const auto* o = static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
  D3D11_TEXTURE2D_DESC desc{};
  o->texture->GetDesc(&desc);
  return desc.format;
}

// The scenes' screens as read back (the name Picture is taken by another test of this folder).
using Screen = decltype(ReadScreen());

struct Scene {
  const char* name;
  std::array<int, 3> steps;  // red, green and blue, in 5- or 6-bit steps
  std::function<void(int keyed)> draw;
};

class SixteenBitScreenTest : public SceneTest {
 protected:
  Screen Run(const Scene& scene, bool device) {
    BeginScene(device, true, 16);
    const int keyed = MakeKeyedGraph();
    EXPECT_GT(keyed, 0);
    if (keyed > 0) scene.draw(keyed);
    SetDrawTargetScreen(kDrawScreenBack);
    Screen picture = ReadScreen();
    EndScene();
    return picture;
  }
};

// Each pixel's channels cut to 5, 6 and 5 bits.
uint32_t Quantised(uint32_t c) { return (c >> 19 & 0x1F) << 11 | (c >> 10 & 0x3F) << 5 | (c >> 3 & 0x1F); }

bool WithinQuantisedSteps(uint32_t a, uint32_t b, const std::array<int, 3>& steps) {
  const uint32_t qa = Quantised(a), qb = Quantised(b);
  const int shifts[3] = {11, 5, 0}, masks[3] = {0x1F, 0x3F, 0x1F};
  for (int c = 0; c < 3; ++c)
    if (std::abs(static_cast<int>(qa >> shifts[c] & masks[c]) - static_cast<int>(qb >> shifts[c] & masks[c])) >
        steps[c])
      return false;
  return true;
}

TEST_F(SixteenBitScreenTest, ScenesOnTheDeviceMatchTheSoftwareRendererInFiveSixFiveSteps) {
  const Scene scenes[] = {
      // The alpha-test row holds five bits of green where the software image holds six.
      {"a keyed graph copied, with and without its key", {0, 1, 0},
       [](int g) {
         DrawGraphAt(3, 4, g, 1);
         DrawGraphAt(40, 30, g, 0);
         DrawGraphAt(80, 50, g, 1);
       }},
      {"a keyed graph blended at half and added", {1, 1, 1},
       [](int g) {
         DrawFilledBoxShape(0, 0, 96, 64, PackScreenColor(200, 120, 40));
         SetBlendModeAndParam(1, 128);
         DrawGraphAt(5, 5, g, 1);
         SetBlendModeAndParam(2, 160);
         DrawGraphAt(50, 30, g, 1);
       }},
      // The device rounds the clear's and the box's colours into 5-6-5 where the software
      // renderer packs them by truncation.
      {"a drawable graph cleared, drawn into and shown", {1, 1, 1},
       [](int g) {
         const int target = MakeScreenGraph(40, 30, 0);
         SetDrawTargetScreen(target);
         SetBackgroundColor(10, 90, 200, 255);
         ClearDrawTarget();
         DrawGraphAt(3, 4, g, 1);
         DrawFilledBoxShape(28, 2, 38, 20, PackScreenColor(250, 200, 10));
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(10, 8, target, 0);
         DrawGraphAt(55, 30, target, 0);
       }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const Screen soft = Run(scene, false);
    const Screen device = Run(scene, true);
    ASSERT_EQ(soft.pixels.size(), device.pixels.size());
    ASSERT_EQ(soft.pixels.size(), static_cast<size_t>(kSceneWidth) * kSceneHeight);
    int wrong = 0;
    for (int y = 0; y < kSceneHeight; ++y)
      for (int x = 0; x < kSceneWidth; ++x)
        if (!WithinQuantisedSteps(device.At(x, y), soft.At(x, y), scene.steps) && ++wrong <= 4)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": device " << device.At(x, y) << ", software "
                        << soft.At(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// On a 16-bit screen the graphs' textures are 16-bit: the keyed graph in the alpha-test row's
// 5-5-5-1 (its key a clear alpha bit), a drawable graph in 5-6-5.
TEST_F(SixteenBitScreenTest, GraphsOfA16BitScreenHold16BitTexels) {
  BeginScene(true, true, 16);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int keyed = MakeKeyedGraph();
  const int drawable = MakeScreenGraph(40, 30, 0);
  ASSERT_GT(keyed, 0);
  ASSERT_GT(drawable, 0);
  EXPECT_EQ(TextureFormatOf(keyed), DXGI_FORMAT_B5G5R5A1_UNORM);
  EXPECT_EQ(TextureFormatOf(drawable), DXGI_FORMAT_B5G6R5_UNORM);
  // The key's texels read back with their alpha bit clear, the others set.
  const IntRect whole{0, 0, 24, 16};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_D3D11_LockGraph(GetGraphData(keyed), &whole, &view), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint32_t p = GetBaseImagePixelARGB(&view, x, y);
      ASSERT_EQ(p >> 24 == 0, Texel(x, y) == 0xFF00FFu) << x << "," << y;
      // Five bits of each channel, as the texel holds them.
      EXPECT_EQ(p & 0xF8F8F8u, Texel(x, y) & 0xF8F8F8u) << x << "," << y;
    }
  Graphics_D3D11_UnlockDrawTarget();
  EndScene();
}

}  // namespace sixteen_bit_screen
}  // namespace d3d11_test
