// Scenes on a 16-bit screen, once in software and once on the Direct3D 11 device over Mesa's
// software rasteriser. The device holds the graphs in 16-bit textures (the alpha-test row in
// 5-5-5-1, drawable graphs in 5-6-5) and draws them onto its 32-bit screen, so each of its
// pixels is compared after quantising to 5-6-5: exact for copies but for the green bit the
// 5-5-5-1 texels lack, within one step of the 5- or 6-bit channel where a blend weighs or the
// device rounds a colour into 5-6-5.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "media/d3d11/d3d11_image.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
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

// Graphs with an alpha channel made at 16 bits, as the glyph cache makes them on a 16-bit
// screen, are held in the alpha row's B4G4R4A4 texels: four bits of alpha where the software
// image holds eight. A texel's 8-bit alpha a = 16k + r is uploaded as k (truncated) and read
// as k / 15 = 17k / 255, so the device weighs with an alpha off by (k - r) / 255, at most
// 15 / 255 either way (none where a is a multiple of 17). The colours are multiples of 17,
// which four bits hold exactly. Over a background d a source s then lands within
// |s - d| x 15 / 255 x p / 255 of the software result (p the blend parameter weighing alpha),
// plus the software renderer's truncation of the source into 5 or 6 bits (one step less one)
// and 2 for the two paths' rounding of the weighting: each pixel's channels, quantised to
// 5-6-5, within that bound divided by the channel's step, plus one step for the quantising.
TEST_F(SixteenBitScreenTest, AlphaGraphsInFourBitTexelsBlendWithinWhatFourBitsOfAlphaAllow) {
  constexpr int kW = 32, kH = 24, kAtX = 10, kAtY = 12;
  auto red = [](int x, int y) { return 17 * ((x + y) % 16); };
  auto green = [](int x, int) { return 17 * ((3 * x) % 16); };
  auto blue = [](int, int y) { return 17 * (15 - y % 16); };
  auto alpha = [](int x, int y) { return (x * 37 + y * 11 + 5) & 0xFF; };
  struct Case {
    const char* name;
    int mode, param;
  };
  const Case cases[] = {{"alpha alone", 0, 255}, {"alpha weighed by the blend parameter", 1, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen pictures[2];
    for (int device = 0; device < 2; ++device) {
      BeginScene(device != 0, true, 16);
      GraphCreateSettings settings;
      InitGraphCreateSettingsFixed(&settings, 16, 1, 0);
      const int graph = MakeGraphFromSettings(&settings, kW, kH, 0, 0, 0);
      ASSERT_GT(graph, 0);
      if (device != 0) {
        EXPECT_EQ(TextureFormatOf(graph), DXGI_FORMAT_B4G4R4A4_UNORM);
      }
      BASEIMAGE image{};
      ASSERT_EQ(CreateBaseImageARGB8(kW, kH, &image), 0);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) SetBaseImagePixel(&image, x, y, red(x, y), green(x, y), blue(x, y), alpha(x, y));
      const IntRect whole{0, 0, kW, kH};
      BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0);
      ReleaseBaseImage(&image);
      SetBlendModeAndParam(c.mode, c.param);
      DrawGraphAt(kAtX, kAtY, graph, 1);
      SetBlendModeAndParam(0, 255);
      pictures[device] = ReadScreen();
      EndScene();
    }
    const Screen& soft = pictures[0];
    const Screen& dev = pictures[1];
    ASSERT_EQ(soft.pixels.size(), static_cast<size_t>(kSceneWidth) * kSceneHeight);
    ASSERT_EQ(dev.pixels.size(), soft.pixels.size());
    int wrong = 0;
    for (int y = 0; y < kSceneHeight; ++y)
      for (int x = 0; x < kSceneWidth; ++x) {
        const int gx = x - kAtX, gy = y - kAtY;
        const bool inside = gx >= 0 && gy >= 0 && gx < kW && gy < kH;
        const int source[3] = {inside ? red(gx, gy) : 40, inside ? green(gx, gy) : 40, inside ? blue(gx, gy) : 40};
        const int shifts[3] = {16, 8, 0}, steps[3] = {8, 4, 8};
        for (int k = 0; k < 3; ++k) {
          const double bound =
              inside ? std::abs(source[k] - 40) * 15.0 / 255.0 * c.param / 255.0 + (steps[k] - 1) + 2 : 0.0;
          const int allowed = static_cast<int>(bound / steps[k]) + 1;
          const int a = static_cast<int>(dev.At(x, y) >> shifts[k] & 0xFF) / steps[k];
          const int b = static_cast<int>(soft.At(x, y) >> shifts[k] & 0xFF) / steps[k];
          if (std::abs(a - b) > allowed && ++wrong <= 4)
            ADD_FAILURE() << "at " << x << "," << y << " channel " << k << std::hex << ": device " << dev.At(x, y)
                          << ", software " << soft.At(x, y);
        }
      }
    EXPECT_EQ(wrong, 0);
    // The graph is drawn at all: the screen is not just the background.
    EXPECT_GT(std::count_if(dev.pixels.begin(), dev.pixels.end(), [](uint32_t p) { return p != 0x282828; }), 300);
  }
}

}  // namespace sixteen_bit_screen
}  // namespace d3d11_test
