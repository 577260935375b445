// The standard 3D shaders on Mesa's software rasteriser: a triangle of the 3D vertex format drawn
// unlit, lit by a directional light, and with more than three lights (the six-light family),
// against a plain model of the lighting; and the pack's slot groups.
#include <cmath>
#include <cstring>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/graphics/camera.h"
#include "media/graphics/graphics_state.h"
#include "platform/d3d11/shader_code.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace normal3d_draw_test {

using namespace ZiDiv;
using d3d11_test::DeviceTest;
using namespace platform::d3d11;

constexpr int kSize = 64;

struct Vertex3D {
  float position[3];
  float normal[3];
  uint8_t diffuse[4];
  uint8_t specular[4];
  float uv0[2];
  float uv1[2];
};
static_assert(sizeof(Vertex3D) == 48, "the 3D vertex format");

// The colour at a pixel of the screen's draw target (0x00RRGGBB).
uint32_t ScreenPixel(int x, int y) {
  ID3D11Texture2D* target = GetD3D11ScreenResources().sub_texture;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(target, &desc);
  desc.usage = D3D11_USAGE_STAGING;
  desc.bind_flags = 0;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  desc.misc_flags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (D3D11Api_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return 0xFFFFFFFF;
  D3D11Api_CopyResource(staging, target);
  uint32_t out = 0xFFFFFFFF;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    const auto* p = static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(y) * mapped.row_pitch + x * 4;
    out = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    D3D11Api_UnmapAsync(staging, 0, 0);
  }
  D3D11Api_ReleaseTexture2D(staging);
  return out;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

class Normal3DDraw : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(kSize, kSize);
    ASSERT_EQ(Start(kSize, kSize), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
    // World and view the identity, the projection the draw area: positions are clip space.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3D11ConstantBuffer* transform = GetD3D11ConstantBuffers().transform;
    D3D11WriteConstantMatrix(transform, kTransformWorld, identity, 3);
    D3D11WriteConstantMatrix(transform, kTransformView, identity, 3);
    float area[16];
    std::memcpy(area, transform->memory + kTransformDrawArea, sizeof area);
    D3D11WriteConstants(transform, kTransformProjection, area, sizeof area);
    D3D11WriteConstantFloat(transform, kTransformUseDiffuse, 1.0f);
    const int no_blend[8] = {0, 1, 0, 0, 1, 0, 0, 0};
    Graphics_D3D11_StateCache_SetBlendMode(0, no_blend);
    Graphics_D3D11_StateCache_SetFillMode(3);
    Graphics_D3D11_StateCache_SetCullMode(0);
    Graphics_D3D11_StateCache_SetZEnable(0);
  }
  // One directional light shining along (0, 0, 1) with the given diffuse and ambient grey.
  static void SetLight(int index, float diffuse, float ambient) {
    D3D11StateCache& cache = GetD3D11StateCache();
    float values[26] = {};
    const int32_t directional = 3;
    std::memcpy(cache.lights[index].bytes, &directional, 4);
    for (int c = 0; c < 3; ++c) values[c] = diffuse, values[8 + c] = ambient;
    values[17] = 1.0f;
    std::memcpy(cache.lights[index].bytes + 4, values, 100);
    cache.light_enable[index] = 1;
  }
  // Writes the lights as the common constants hold them (view space is world space here).
  static void WriteLights() {
    D3D11StateCache& cache = GetD3D11StateCache();
    D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
    for (int i = 0; i < 6; ++i) {
      float block[28] = {};
      int32_t type = 0;
      std::memcpy(&type, cache.lights[i].bytes, 4);
      if (cache.light_enable[i] == 0) type = 0;
      std::memcpy(&block[0], &type, 4);
      float values[25];
      std::memcpy(values, cache.lights[i].bytes + 4, 100);
      for (int c = 0; c < 3; ++c) block[8 + c] = values[15 + c], block[12 + c] = values[c], block[20 + c] = values[8 + c];
      D3D11WriteConstants(common, i * 112, block, 112);
    }
  }
  // Draws a triangle covering the middle of the screen facing -z with the vertex colour.
  static void DrawTriangle(const uint8_t colour[4]) {
    Vertex3D v[3] = {};
    const float corners[3][2] = {{-0.8f, -0.8f}, {0.0f, 0.8f}, {0.8f, -0.8f}};
    for (int i = 0; i < 3; ++i) {
      v[i].position[0] = corners[i][0];
      v[i].position[1] = corners[i][1];
      v[i].position[2] = 0.5f;
      v[i].normal[2] = -1.0f;
      // The device takes vertex colours in the order the system state says.
      const bool bgra = GetGraphicsSystemState().vertex_color_bgra != 0;
      const uint8_t stored[4] = {colour[bgra ? 2 : 0], colour[1], colour[bgra ? 0 : 2], colour[3]};
      std::memcpy(v[i].diffuse, stored, 4);
    }
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX3D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v, 3, indices, 3,
                                                      DXGI_FORMAT_R16_UINT, 1),
              0);
  }
};

TEST_F(Normal3DDraw, UnlitLitAndSixLightTrianglesShowTheModelsColours) {
  const uint8_t colour[4] = {200, 100, 50, 255};  // red, green, blue, alpha
  struct Case {
    const char* what;
    int lighting;
    int lights;  // directional lights of diffuse 0.5 and ambient 0.1 each
    uint32_t expected;
  };
  const Case cases[] = {
      {"unlit: the vertex colour", 0, 0, Rgb(200 / 255.0, 100 / 255.0, 50 / 255.0)},
      // Lit: colour x (sum of diffuse x N.L) + sum of ambient (the material's ambient is 0 here,
      // so only the lights' ambient parts reach the constants as written by the test).
      {"one light", 1, 1, Rgb(200 / 255.0 * 0.5 + 0.1, 100 / 255.0 * 0.5 + 0.1, 50 / 255.0 * 0.5 + 0.1)},
      {"five lights: the six-light family", 1, 5, Rgb(200 / 255.0 * 2.5 + 0.5, 100 / 255.0 * 2.5 + 0.5, 50 / 255.0 * 2.5 + 0.5)},
  };
  for (const Case& c : cases) {
    D3D11StateCache& cache = GetD3D11StateCache();
    for (int i = 0; i < 6; ++i) cache.light_enable[i] = 0;
    for (int i = 0; i < c.lights; ++i) SetLight(i, 0.5f, 0.1f);
    WriteLights();
    Graphics_D3D11_StateCache_SetLighting(c.lighting);
    DrawTriangle(colour);
    EXPECT_TRUE(Near(ScreenPixel(kSize / 2, kSize / 2), c.expected, 2))
        << c.what << std::hex << ": " << ScreenPixel(kSize / 2, kSize / 2) << " not " << c.expected;
  }
  // Outside the triangle nothing was drawn.
  const uint32_t corner = ScreenPixel(1, 1);
  DrawTriangle(colour);
  EXPECT_EQ(ScreenPixel(1, 1), corner);
}

// Fog set through the platform dispatch reaches the shaders of a 3D draw that no model draw
// preceded: the colour is f x colour + (1 - f) x fog colour, with the fog factor f of the view
// depth z (here 0.5) by the fog mode: linear (end - z) / (end - start), exponential e^(-z d) and
// squared exponential e^(-(z d)^2), d the density the device set-up leaves at 1.
TEST_F(Normal3DDraw, FogSetThroughTheDispatchColoursAnUnlitTriangleByTheFogFactor) {
  const uint8_t colour[4] = {200, 100, 50, 255};
  struct Case {
    const char* what;
    int mode;  // 1 exponential, 2 squared exponential, 3 linear
    float start, end;
    uint32_t fog;  // 0xRRGGBB
    double factor;
  };
  const double z = 0.5;
  const Case cases[] = {
      {"linear 0 to 10, red", 3, 0.0f, 10.0f, 0xFF0000, (10.0 - z) / 10.0},
      {"linear 0.25 to 1, blue", 3, 0.25f, 1.0f, 0x0000FF, (1.0 - z) / 0.75},
      {"linear 0 to 0.4: all fog", 3, 0.0f, 0.4f, 0x10E070, 0.0},
      {"exponential, green", 1, 0.0f, 1.0f, 0x00FF00, std::exp(-z)},
      {"squared exponential, grey", 2, 0.0f, 1.0f, 0x7F7F7F, std::exp(-(z * z))},
  };
  Graphics_D3D11_StateCache_SetLighting(0);
  for (const Case& c : cases) {
    ASSERT_EQ(Graphics_Platform_SetFogEnable(1), 0);
    ASSERT_EQ(Graphics_Platform_SetFogMode(c.mode), 0);
    ASSERT_EQ(Graphics_Platform_SetFogColor(c.fog), 0);
    ASSERT_EQ(Graphics_Platform_SetFogStartEnd(c.start, c.end), 0);
    DrawTriangle(colour);
    const double f = c.factor;
    const auto mixed = [&](int channel, int shift) {
      return (channel * f + ((c.fog >> shift) & 0xFF) * (1.0 - f)) / 255.0;
    };
    const uint32_t expected = Rgb(mixed(200, 16), mixed(100, 8), mixed(50, 0));
    EXPECT_TRUE(Near(ScreenPixel(kSize / 2, kSize / 2), expected, 2))
        << c.what << std::hex << ": " << ScreenPixel(kSize / 2, kSize / 2) << " not " << expected;
  }
}

// A directional light along +z lights a triangle that faces it (normal -z). Turning the view half
// round the y axis turns both into view space: the light's direction there is (0, 0, -1) and the
// triangle (placed at z -0.5 so that the view puts it at 0.5) stays lit, with the vertex colour
// times the light's diffuse 0.5 (the material's ambient and emissive are 0 after the set-up).
TEST_F(Normal3DDraw, TurningTheViewTurnsTheLightsIntoIt) {
  LightDescription light{};
  light.kind = 3;
  for (int c = 0; c < 3; ++c) light.diffuse[c] = 0.5f;
  light.direction[2] = 1.0f;
  light.range = 1000.0f;
  ASSERT_EQ(Graphics_Platform_SetLightState(0, &light), 0);
  ASSERT_EQ(Graphics_Platform_SetLightEnable(0, 1), 0);
  Graphics_D3D11_StateCache_SetLighting(1);
  const float turned[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  ASSERT_EQ(Graphics_Platform_SetViewMatrix(turned), 0);
  float direction[3];
  std::memcpy(direction, GetD3D11ConstantBuffers().common->memory + 32, sizeof direction);
  EXPECT_EQ(direction[0], 0.0f);
  EXPECT_EQ(direction[1], 0.0f);
  EXPECT_EQ(direction[2], -1.0f);
  Vertex3D v[3] = {};
  const float corners[3][2] = {{-0.8f, -0.8f}, {0.0f, 0.8f}, {0.8f, -0.8f}};
  for (int i = 0; i < 3; ++i) {
    v[i].position[0] = corners[i][0];
    v[i].position[1] = corners[i][1];
    v[i].position[2] = -0.5f;
    v[i].normal[2] = -1.0f;
    const uint8_t stored[4] = {50, 100, 200, 255};  // blue, green, red, alpha
    std::memcpy(v[i].diffuse, stored, 4);
  }
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX3D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v, 3, indices, 3,
                                                    DXGI_FORMAT_R16_UINT, 1),
            0);
  const uint32_t expected = Rgb(100 / 255.0, 50 / 255.0, 25 / 255.0);
  EXPECT_TRUE(Near(ScreenPixel(kSize / 2, kSize / 2), expected, 2))
      << std::hex << ScreenPixel(kSize / 2, kSize / 2) << " not " << expected;
}

// The alpha a textured 3D draw gives: the texture's alpha (0 here) counts unless both alpha
// switches are off and depth testing is off, when the texture counts as opaque and the vertex
// alpha 255 is written.
TEST_F(Normal3DDraw, ATexturesAlphaCountsUnlessBothAlphaSwitchesAndTheDepthTestAreOff) {
  const uint8_t texels[4 * 4] = {90, 60, 30, 0, 90, 60, 30, 0, 90, 60, 30, 0, 90, 60, 30, 0};
  const D3D11_TEXTURE2D_DESC desc{2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{texels, 8, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, &data, &texture), S_OK);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(D3D11Api_CreateShaderResourceView(texture, nullptr, &view), S_OK);
  const auto screen_alpha = [] {
    ID3D11Texture2D* target = GetD3D11ScreenResources().sub_texture;
    D3D11_TEXTURE2D_DESC d{};
    D3D11Api_Texture2DGetDesc(target, &d);
    d.usage = D3D11_USAGE_STAGING;
    d.bind_flags = 0;
    d.cpu_access_flags = D3D11_CPU_ACCESS_READ;
    d.misc_flags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (D3D11Api_CreateTexture2D(&d, nullptr, &staging) != S_OK) return -1;
    D3D11Api_CopyResource(staging, target);
    int alpha = -1;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      alpha = static_cast<const uint8_t*>(mapped.data)[static_cast<size_t>(kSize / 2) * mapped.row_pitch + kSize / 2 * 4 + 3];
      D3D11Api_UnmapAsync(staging, 0, 0);
    }
    D3D11Api_ReleaseTexture2D(staging);
    return alpha;
  };
  const struct {
    const char* what;
    int alpha_test_use, alpha_channel_use, depth;
    int alpha;
  } cases[] = {
      {"both switches and the depth test off: opaque", 0, 0, 0, 255},
      {"the alpha channel used", 0, 1, 0, 0},
      {"the alpha test used", 1, 0, 0, 0},
      {"the depth test on", 0, 0, 1, 0},
  };
  Graphics_D3D11_StateCache_SetLighting(0);
  const uint8_t white[4] = {255, 255, 255, 255};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Graphics_D3D11_StateCache_SetZEnable(c.depth);
    Graphics_D3D11_StateCache_SetZFunc(8);  // always: the depth test passes, only its switch counts
    ASSERT_EQ(Graphics_D3D11_SetDrawTexture(texture, view), 0);
    D3D11BlendSettings& blend = GetD3D11BlendSettings();
    blend.alpha_test_use = c.alpha_test_use;
    blend.alpha_channel_use = c.alpha_channel_use;
    // The blend settings bind the draw texture, as the draw preparation does. The screen is
    // cleared to alpha 0 first, so that with or without blending the alpha read is 255 only where
    // the draw's own alpha is 1.
    ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
    const float clear[4] = {0, 0, 0, 0};
    D3D11Api_ClearRenderTargetView(GetD3D11ScreenResources().sub_rtv, clear);
    DrawTriangle(white);
    EXPECT_EQ(screen_alpha(), c.alpha);
  }
  GetD3D11BlendSettings().alpha_test_use = GetD3D11BlendSettings().alpha_channel_use = 0;
  Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
  Graphics_D3D11_StateCache_SetZEnable(0);
  D3D11Api_ReleaseShaderResourceView(view);
  D3D11Api_ReleaseTexture2D(texture);
}

TEST(Normal3DPack, EveryGroupHoldsShadersOfItsStage) {
  ASSERT_EQ(Graphics_D3D11_DecodeBaseShaderPacks(), 1);
  ASSERT_EQ(Graphics_D3D11_DecodeNormal3DShaderPack(), 1);
  const D3D11ShaderSlot* code = GetD3D11Normal3DShaderCode();
  struct Group {
    int first, count;
    ShaderStage stage;
  };
  for (const Group& g : {Group{0, 8, ShaderStage::kVertex}, Group{8, 1176, ShaderStage::kPixel},
                         Group{2366, 80, ShaderStage::kVertex}, Group{2528, 14, ShaderStage::kPixel},
                         Group{2542, 140, ShaderStage::kPixel}}) {
    int wrong = 0;
    for (int slot = g.first; slot < g.first + g.count; ++slot) {
      ShaderCode parsed;
      if ((!ParseShaderCode(code[slot].code, code[slot].size, &parsed) || parsed.stage != g.stage) && ++wrong < 4)
        ADD_FAILURE() << "slot " << slot;
    }
    EXPECT_EQ(wrong, 0) << g.first;
  }
  // The slots past the used part of a group stay empty.
  EXPECT_EQ(code[8 + 1176].size, 0u);
  EXPECT_EQ(code[2366 + 80].size, 0u);
  EXPECT_EQ(code[2542 + 140].size, 0u);
  Graphics_D3D11_ReleaseNormal3DShaderCode();
  Graphics_D3D11_ReleaseBaseShaderCode();
}

}  // namespace normal3d_draw_test
