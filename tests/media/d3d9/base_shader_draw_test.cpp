// The base shaders made at device creation from the shader packs, each drawn on the OpenGL
// stand-in with random texels and colours and read back against the stage cascade of the
// program it stands for (the same model the stage-program tests check the programs with).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "tests/media/d3d9/stage_draw.h"

namespace d3d9_test {
namespace {

using namespace platform::d3d9;

class BaseShaderDrawTest : public StageQuadTest {
 protected:
  void SetUp() override {
    StageQuadTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Graphics_D3D9_StateCache_SetVertexShader(GetD3D9BaseShaders().base_2d_vertex, 1), 0);
  }
  // A 2 x 2 quad at the cell's place; the pixel it covers as 0xRRGGBB.
  uint32_t DrawCell(int cell, const uint8_t diffuse[4], const uint8_t specular[4]) {
    const float x = static_cast<float>(cell % 32 * 2), y = static_cast<float>(cell / 32 % 24 * 2);
    return DrawQuad(x, y, PackArgb(diffuse), PackArgb(specular)) & 0xFFFFFF;
  }
  // Within 3/255: the 4x stages magnify the texels' 8-bit steps.
  static void ExpectNear(uint32_t shown, const Colour& want, const std::string& what) {
    d3d9_test::ExpectNear(shown, want, 3, what);
  }
};

TEST_F(BaseShaderDrawTest, DeviceCreationMakesEveryBaseShaderAndSwitchesShadersOn) {
  EXPECT_EQ(GetD3D9BackendState().shaders_usable, 1);
  const D3D9BaseShaders& s = GetD3D9BaseShaders();
  EXPECT_NE(s.base_2d_vertex, nullptr);
  int made = 0;
  for (auto& row : s.no_texture)
    for (auto* p : row) made += p != nullptr;
  for (auto& a : s.textured)
    for (auto& b : a)
      for (auto& c : b)
        for (auto& d : c)
          for (auto* p : d) made += p != nullptr;
  for (auto* p : s.mask) made += p != nullptr;
  EXPECT_EQ(made, kD3D9NoTextureShaders + kD3D9TexturedShaders + kD3D9MaskShaders);
  // The c0 registers reach the device copies.
  const D3D9ShaderConstantSet& constants = GetD3D9ShaderConstants();
  float vertex_c0[4], pixel_c0[4];
  std::memcpy(vertex_c0, constants.device_copy[0], sizeof vertex_c0);
  std::memcpy(pixel_c0, constants.device_copy[3], sizeof pixel_c0);
  EXPECT_EQ(vertex_c0[1], 1.0f);
  EXPECT_EQ(pixel_c0[3], 2.0f);
}

TEST_F(BaseShaderDrawTest, EveryColourShaderDrawsWhatItsProgramComputes) {
  std::mt19937 random(115);
  auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
  const D3D9BaseShaders& shaders = GetD3D9BaseShaders();
  ASSERT_EQ(Graphics_D3D9_ClearDrawScreen(nullptr), 0);
  int cell = 0;
  // Index -1 is the no-texture set, 0-3 the textured blends.
  for (int blend = -1; blend < 4; ++blend)
    for (int v = 0; v < 7; ++v)
      for (int c = 0; c < (blend < 0 ? 1 : 2); ++c)
        for (int t = 0; t < (blend < 0 ? 1 : 2); ++t)
          for (int ach = 0; ach < 2; ++ach, ++cell) {
            uint8_t draw[4], other[4], diffuse[4], specular[4], factor[4];
            for (uint8_t* x : {draw, other, diffuse, specular, factor})
              for (int i = 0; i < 4; ++i) x[i] = byte();
            diffuse[3] = static_cast<uint8_t>(diffuse[3] | 1);  // no pixel is dropped by ach 1
            Inputs in{UnpackBytes(diffuse), UnpackBytes(specular), UnpackBytes(factor), {}};
            D3D9StageProgram program;
            IDirect3DPixelShader9* shader;
            if (blend < 0) {
              program = D3D9NoTextureProgram(v);
              in.texel.fill(Colour{1, 1, 1, 1});
              shader = shaders.no_texture[v][ach];
            } else {
              program = D3D9TexturedShaderProgram(blend, v, c, t);
              PlaceTextures(blend, t != 0 ? 0 : 1, UnpackBytes(draw), UnpackBytes(other), in);
              shader = shaders.textured[blend][v][c][t][ach];
            }
            ASSERT_NE(shader, nullptr);
            IDirect3DTexture9* draw_texture = Solid(PackArgb(draw));
            IDirect3DTexture9* other_texture = Solid(PackArgb(other));
            const Colour draw_colour = UnpackBytes(draw);
            for (int s = 0; s < 4; ++s) {
              const Colour& x = in.texel[s];
              IDirect3DTexture9* bound = nullptr;
              if (blend >= 0 && x.r != 9) bound = std::memcmp(&x, &draw_colour, sizeof x) == 0 ? draw_texture : other_texture;
              ASSERT_EQ(D3D9Api_SetTexture(static_cast<uint32_t>(s), bound), S_OK);
            }
            // The factor reaches the shader as pixel register c5, bytes from the lowest.
            D3D9SetPixelFloat(5, factor[2] / 255.0f, factor[1] / 255.0f, factor[0] / 255.0f, factor[3] / 255.0f);
            ASSERT_EQ(Graphics_D3D9_StateCache_SetPixelShader(shader, 1), 0);
            const uint32_t shown = DrawCell(cell, diffuse, specular);
            Colour want = RunStages(program, in);
            if (blend >= 0 && c == 0) {
              // Without the colour rewrite the program is the table's, whose plain formula the
              // stage-program tests hold it to: the shader meets that formula too.
              const Colour plain =
                  Expected(v, blend, 1, 1, t != 0 ? 0 : 1, UnpackBytes(draw), UnpackBytes(other), in);
              EXPECT_NEAR(plain.r, want.r, 1e-4f);
              EXPECT_NEAR(plain.g, want.g, 1e-4f);
              EXPECT_NEAR(plain.b, want.b, 1e-4f);
            }
            // With ach 1 a result alpha of 0 leaves the cleared cell.
            if (ach == 1 && std::lround(want.a * 255.0f) == 0) want = Colour{0, 0, 0, 0};
            ExpectNear(shown, want,
                       "blend " + std::to_string(blend) + " type " + std::to_string(v) + " igcolor " +
                           std::to_string(c) + " igtalpha " + std::to_string(t) + " ach " + std::to_string(ach));
            for (int s = 0; s < 4; ++s) D3D9Api_SetTexture(static_cast<uint32_t>(s), nullptr);
            draw_texture->Release();
            other_texture->Release();
          }
  EXPECT_EQ(cell, kD3D9NoTextureShaders + kD3D9TexturedShaders);
}

TEST_F(BaseShaderDrawTest, AlphaCheckAndMaskShadersDropThePixelsTheyMust) {
  const D3D9BaseShaders& shaders = GetD3D9BaseShaders();
  const uint8_t clear_alpha[4] = {200, 100, 50, 0}, white[4] = {255, 255, 255, 255}, none[4] = {0, 0, 0, 0};
  ASSERT_EQ(Graphics_D3D9_ClearDrawScreen(nullptr), 0);
  // Alpha 0: ach 0 draws the vertex colour, ach 1 leaves the background.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetPixelShader(shaders.no_texture[0][0], 1), 0);
  EXPECT_EQ(DrawCell(0, clear_alpha, none), 0xC86432u);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetPixelShader(shaders.no_texture[0][1], 1), 0);
  EXPECT_EQ(DrawCell(1, clear_alpha, none), 0u);
  // Masks: the texture times the vertex colour where the mask's channel is set (reverse: clear).
  IDirect3DTexture9* picture = Solid(0xFF80C040u);
  ASSERT_EQ(D3D9Api_SetTexture(0, picture), S_OK);
  const uint32_t channel_bits[4] = {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};  // a, r, g, b
  int cell = 2;
  for (int i = 0; i < kD3D9MaskShaders; ++i) {
    const int channel = i == 0 ? 0 : (i - 1) / 2;
    const bool reverse = i != 0 && (i - 1) % 2 != 0;
    for (bool set : {false, true}) {
      IDirect3DTexture9* mask = Solid(set ? channel_bits[channel] : ~channel_bits[channel]);
      ASSERT_EQ(D3D9Api_SetTexture(1, mask), S_OK);
      ASSERT_EQ(Graphics_D3D9_StateCache_SetPixelShader(shaders.mask[i], 1), 0);
      const uint32_t shown = DrawCell(cell++, white, none);
      EXPECT_EQ(shown, set != reverse ? 0x80C040u : 0u) << D3D9MaskShaderName(i) << " mask " << set;
      D3D9Api_SetTexture(1, nullptr);
      mask->Release();
    }
  }
  D3D9Api_SetTexture(0, nullptr);
  picture->Release();
}

}  // namespace
}  // namespace d3d9_test
