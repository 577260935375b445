// Every texture-stage program applied through blend application and drawn on the OpenGL
// stand-in with random texels and colours, read back against the plain formula of its setting.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "media/d3d9/d3d9_blend.h"
#include "tests/media/d3d9/stage_draw.h"

namespace d3d9_test {
namespace {

using namespace platform::d3d9;

class StageDrawTest : public StageQuadTest {};

TEST_F(StageDrawTest, EveryProgramDrawsWhatItsSettingMeans) {
  // The fixed seed gives the same bytes on every run, so a failing setting can be repeated. The
  // draws must stay in this order for that.
  std::mt19937 random(64);
  auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
  // Numbers the settings, 7 * 4 * 2 * 2 * 3 = 336, and also gives each quad its own place on the
  // screen.
  int index = 0;
  for (int v = 0; v < 7; ++v)
    for (int kind = 0; kind < 4; ++kind)
      for (int m = 0; m < 2; ++m)
        for (int a = 0; a < 2; ++a)
          for (int h = 0; h < 3; ++h, ++index) {
            uint8_t draw[4], blend[4], diffuse[4], specular[4], factor[4];
            for (uint8_t* c : {draw, blend, diffuse, specular, factor})
              for (int i = 0; i < 4; ++i) c[i] = byte();
            IDirect3DTexture9* draw_texture = Solid(PackArgb(draw));
            IDirect3DTexture9* blend_texture = Solid(PackArgb(blend));
            Inputs in{UnpackBytes(diffuse), UnpackBytes(specular), UnpackBytes(factor), {}};
            PlaceTextures(kind, h, UnpackBytes(draw), UnpackBytes(blend), in);
            // The program goes to the device through blend application, as a record.
            D3D9BlendInfo record = D3D9BlendInfoFromProgram(*D3D9GetStageProgram(v, kind, m, a, h), PackArgb(factor));
            const Colour draw_colour = UnpackBytes(draw);
            for (int s = 0; s < 4; ++s) {
              const Colour& t = in.texel[s];
              // Turns the placed colours back into textures. Comparing bytes works because both
              // colours came from the same UnpackBytes input; if draw and blend happen to be
              // equal, either texture gives the same pixel.
              record.textures[s] = t.r == 9 ? nullptr
                                            : (std::memcmp(&t, &draw_colour, sizeof t) == 0 ? draw_texture : blend_texture);
            }
            ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
            // 32 quads of two pixels fill the 64 pixel width. The last index, 335, lands at (30,
            // 20), inside the 48 lines.
            const float x = static_cast<float>(index % 32 * 2), y = static_cast<float>(index / 32 * 2);
            const uint32_t shown = DrawQuad(x, y, PackArgb(diffuse), PackArgb(specular));
            const Colour want = Expected(v, kind, m, a, h, UnpackBytes(draw), UnpackBytes(blend), in);
            // Two steps of 255 leave room for rounding between the drawn bytes and the float
            // formula.
            ExpectNear(shown, want, 2,
                       "variant " + std::to_string(v) + " kind " + std::to_string(kind) + " m " + std::to_string(m) +
                           " a " + std::to_string(a) + " h " + std::to_string(h));
            // Applied before the releases, so that no stage is still bound to a texture this test
            // gives up.
            const D3D9BlendInfo none = D3D9BlendInfoFromProgram(D3D9SubtractFallbackProgram(), 0);
            ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&none, 0, 0, 0), 0);  // unbinds the textures
            draw_texture->Release();
            blend_texture->Release();
          }
  EXPECT_EQ(index, kD3D9StageProgramCount);
}

}  // namespace
}  // namespace d3d9_test
