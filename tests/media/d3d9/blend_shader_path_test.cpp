// The shader path of blend application on a recording device: which base pixel shader an
// ordinary draw chooses, that it takes the stages' place (no stage state is sent), that the
// mirror keeps the texture factor the device holds across the two paths, and that a record's
// caller drawing with its own shaders keeps its pixel shader.
#include <gtest/gtest.h>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "tests/media/d3d9/recording_device.h"
#include "tests/media/d3d9/recording_fixture.h"

namespace d3d9_shader_path_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

using FakePixelShader = d3d9_test::StubPixelShader;

IDirect3DTexture9* const kDraw = reinterpret_cast<IDirect3DTexture9*>(0x1000);
IDirect3DTexture9* const kBlend = reinterpret_cast<IDirect3DTexture9*>(0x2000);

class ShaderPathTest : public ::testing::Test {
 protected:
  void SetUp() override { d3d9_test::StartRecordingDeviceWithBaseShaders(device_, shaders_); }
  void TearDown() override { ResetDirect3D9ForTest(); }

  static D3D9BlendSituation Situation(int blend_mode, IDirect3DTexture9* texture) {
    D3D9BlendSituation s{};
    s.blend_mode = blend_mode;
    s.draw_texture = texture;
    s.has_draw_texture = texture != nullptr ? 1 : 0;
    s.blend_texture_mode = -1;
    s.blend_ops_supported = 1;
    s.alpha_test_override_func = -1;
    s.cached_alpha_func = 8;
    return s;
  }
  int StageStateCalls() const { return device_.Count("SetTextureStageState"); }

  RecordingDevice device_;
  FakePixelShader shaders_[d3d9_test::kStubPixelShaders];
};

TEST_F(ShaderPathTest, EachDrawSituationChoosesTheBaseShaderOfItsVariantAndSwitches) {
  const D3D9BaseShaders& b = GetD3D9BaseShaders();
  struct Case {
    const char* name;
    D3D9BlendSituation in;
    int allow;
    IDirect3DPixelShader9* shader;  // null: the stages
    int stages;
  };
  D3D9BlendSituation alpha = Situation(1, kDraw);
  alpha.alpha_channel = 1;  // h 1: the texture's alpha is read
  D3D9BlendSituation keyed = Situation(0, kDraw);
  keyed.color_key = 1;  // h 2
  D3D9BlendSituation depth = Situation(12, kDraw);
  depth.z_test = 1;  // h 2, variant 3
  D3D9BlendSituation ignore = Situation(2, kDraw);
  ignore.ignore_texture_color = 1;
  D3D9BlendSituation blended = Situation(1, kDraw);
  blended.blend_texture = kBlend;
  blended.blend_texture_mode = 0;
  D3D9BlendSituation custom = Situation(32, kDraw);
  custom.custom[6] = 1;
  const Case cases[] = {
      {"no texture, plain", Situation(0, nullptr), 1, b.no_texture[0][0], 0},
      {"no texture, variant 4 (mode 17)", Situation(17, nullptr), 1, b.no_texture[4][0], 0},
      {"texture, no alpha: igtalpha 1", Situation(0, kDraw), 1, b.textured[0][0][0][1][0], 1},
      {"alpha channel: igtalpha 0", alpha, 1, b.textured[0][0][0][0][0], 1},
      {"colour key: igtalpha 0", keyed, 1, b.textured[0][0][0][0][0], 1},
      {"Z test, variant 3", depth, 1, b.textured[0][3][0][0][0], 1},
      {"ignore texture colour: igcolor 1", ignore, 1, b.textured[0][0][1][1][0], 1},
      {"custom values use row 32's variant", custom, 1, b.textured[0][0][0][1][0], 1},
      {"a blend texture keeps the stages", blended, 1, nullptr, -1},
      {"shaders not allowed", Situation(0, kDraw), 0, nullptr, -1},
  };
  for (const Case& c : cases) {
    const D3D9BlendChoice choice = D3D9ChooseBlend(c.in, c.allow);
    EXPECT_EQ(choice.pixel_shader, c.shader) << c.name;
    if (c.stages >= 0) {
      EXPECT_EQ(choice.record.stage_count, c.stages) << c.name;
      EXPECT_EQ(choice.record.textures[0], c.stages > 0 ? kDraw : nullptr) << c.name;
    }
    // The row's blend values and alpha test are the fixed-function choice's.
    const D3D9BlendChoice fixed = D3D9ChooseFixedFunctionBlend(c.in);
    EXPECT_EQ(choice.record.dest_blend, fixed.record.dest_blend) << c.name;
    EXPECT_EQ(choice.record.alpha_test_enable, fixed.record.alpha_test_enable) << c.name;
    EXPECT_EQ(choice.record.alpha_ref, fixed.record.alpha_ref) << c.name;
  }
  GetD3D9BackendState().shaders_usable = 0;
  EXPECT_EQ(D3D9ChooseBlend(Situation(0, kDraw), 1).pixel_shader, nullptr);
}

TEST_F(ShaderPathTest, TheShaderTakesTheStagesPlaceAndTheWayBackRestoresThem) {
  D3D9BlendSituation in = Situation(1, kDraw);
  in.alpha_channel = 1;
  // The stages first: stage states reach the device, no pixel shader.
  ASSERT_EQ(D3D9ApplyBlendChoice(D3D9ChooseBlend(in, 0)), 0);
  EXPECT_GT(StageStateCalls(), 0);
  EXPECT_EQ(device_.Count("SetPixelShader"), 0);

  // The shader path: the shader and the texture, not one stage state.
  device_.Clear();
  const D3D9BlendChoice shader = D3D9ChooseBlend(in, 1);
  ASSERT_EQ(D3D9ApplyBlendChoice(shader), 0);
  EXPECT_EQ(StageStateCalls(), 0);
  EXPECT_EQ(device_.calls, (Calls{"SetPixelShader set"}));  // the texture is bound already
  EXPECT_EQ(GetD3D9StateCache().pixel_shader, shader.pixel_shader);
  EXPECT_EQ(GetD3D9StateCache().base_pixel_shader, 1);
  // Repeated: nothing at all.
  device_.Clear();
  ASSERT_EQ(D3D9ApplyBlendChoice(shader), 0);
  EXPECT_TRUE(device_.calls.empty());

  // No texture on the shader path: another shader, and stage 0's texture let go.
  const D3D9BlendChoice untextured = D3D9ChooseBlend(Situation(1, nullptr), 1);
  ASSERT_EQ(D3D9ApplyBlendChoice(untextured), 0);
  EXPECT_EQ(StageStateCalls(), 0);
  EXPECT_EQ(device_.Count("SetPixelShader set"), 1);
  EXPECT_EQ(device_.Count("SetTexture 0"), 1);
  EXPECT_EQ(GetD3D9StateCache().pixel_shader, untextured.pixel_shader);
  EXPECT_EQ(GetD3D9BlendRecordCache().textures[0], nullptr);

  // Back to the stages: the pixel shader is let go and the stages, untouched meanwhile,
  // need only the texture again.
  device_.Clear();
  ASSERT_EQ(D3D9ApplyBlendChoice(D3D9ChooseBlend(in, 0)), 0);
  EXPECT_EQ(device_.Count("SetPixelShader null"), 1);
  EXPECT_EQ(StageStateCalls(), 0);
  EXPECT_EQ(device_.Count("SetTexture 0"), 1);
  EXPECT_EQ(GetD3D9StateCache().pixel_shader, nullptr);
}

TEST_F(ShaderPathTest, TheMirrorKeepsTheFactorTheDeviceHoldsWhenTheShaderPathWritesOnlyItsRegister) {
  // A threshold-style factor on the shader path: the register takes it, the render state not.
  D3D9BlendSituation in = Situation(0, kDraw);
  D3D9BlendChoice shader = D3D9ChooseBlend(in, 1);
  ASSERT_NE(shader.pixel_shader, nullptr);
  shader.record.texture_factor = 0x80FFFFFFu;
  ASSERT_EQ(D3D9ApplyBlendChoice(shader), 0);
  EXPECT_EQ(device_.Count("SetRenderState 60"), 0);
  EXPECT_EQ(device_.Count("PSF 5 1 1"), 1);
  // The stages with the same factor: the device never had it, so it is sent now.
  device_.Clear();
  D3D9BlendChoice fixed = D3D9ChooseBlend(in, 0);
  fixed.record.texture_factor = 0x80FFFFFFu;
  ASSERT_EQ(D3D9ApplyBlendChoice(fixed), 0);
  EXPECT_EQ(device_.Count("SetRenderState 60 2164260863"), 1);
  EXPECT_EQ(device_.Count("PSF 5"), 0);  // the register holds it already
}

TEST_F(ShaderPathTest, ARecordOnTheShaderPathBindsItsTexturesAndLeavesStagesAndShader) {
  D3D9BlendInfo record = D3D9BlendInfoFromProgram(*D3D9GetStageProgram(0, 0, 1, 1, 1), 0xFFFFFFFFu);
  record.textures[0] = kDraw;
  FakePixelShader own;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetPixelShader(&own, 0), 0);
  device_.Clear();
  // The model renderer's form: shaders allowed.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetBlendInfo(&record, 0, 0, 1), 0);
  EXPECT_EQ(StageStateCalls(), 0);
  EXPECT_EQ(device_.Count("SetPixelShader"), 0);
  EXPECT_EQ(device_.Count("SetTexture 0"), 1);
  EXPECT_EQ(GetD3D9StateCache().pixel_shader, &own);
  // The mask code's form: the stages, which need the pixel shader gone.
  device_.Clear();
  ASSERT_EQ(Graphics_D3D9_StateCache_SetBlendInfo(&record, 0, 0, 0), 0);
  EXPECT_GT(StageStateCalls(), 0);
  EXPECT_EQ(device_.Count("SetPixelShader null"), 1);
}

}  // namespace
}  // namespace d3d9_shader_path_test
