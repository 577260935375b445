// Blend application from the situation draw preparation keeps, on a recording device: a draw
// whose only change is its textures re-binds them and sends nothing else, a draw that changes
// nothing sends nothing, anything else re-applies; a change in the number of stages in use
// sends the samplers' filters and anisotropy again; shadow maps take stages 8 to 10.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"
#include "tests/media/d3d9/recording_device.h"
#include "tests/media/d3d9/recording_fixture.h"

namespace d3d9_blend_situation_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

IDirect3DTexture9* const kDraw = reinterpret_cast<IDirect3DTexture9*>(0x1000);
IDirect3DTexture9* const kOtherDraw = reinterpret_cast<IDirect3DTexture9*>(0x1100);
IDirect3DTexture9* const kBlend = reinterpret_cast<IDirect3DTexture9*>(0x2000);
IDirect3DTexture9* const kOtherBlend = reinterpret_cast<IDirect3DTexture9*>(0x2100);

D3D9BlendSituation Situation(int blend_mode, IDirect3DTexture9* draw, IDirect3DTexture9* blend = nullptr,
                             int blend_mode_of_texture = -1) {
  D3D9BlendSituation s{};
  s.blend_mode = blend_mode;
  s.draw_texture = draw;
  s.has_draw_texture = draw != nullptr ? 1 : 0;
  s.blend_texture = blend;
  s.blend_texture_mode = blend_mode_of_texture;
  s.blend_ops_supported = 1;
  s.alpha_test_override_func = -1;
  s.cached_alpha_func = 8;
  return s;
}

// The first blend mode whose row draws in the given colour variant, or -1.
int ModeOfVariant(int variant) {
  for (int m = 0; m < 32; ++m)
    if (GetDrawBlendModeTable()[m].variant == variant) return m;
  return -1;
}

class BlendSituationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d9_test::StartRecordingDeviceWithBaseShaders(device_, shaders_);
    GetD3D9BackendState().device_caps.max_anisotropy = 16;
  }
  void TearDown() override {
    GetD3D9BlendMarks() = D3D9BlendMarks{};
    ResetDirect3D9ForTest();
  }
  // Keeps the situation and applies it without a record, as draw preparation does.
  int Apply(const D3D9BlendSituation& s, int allow_shader) {
    D3D9SetBlendSituation(s, allow_shader);
    return Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 0, allow_shader);
  }
  // The calls other than texture bindings.
  int OtherCalls() const { return static_cast<int>(device_.calls.size()) - device_.Count("SetTexture "); }

  RecordingDevice device_;
  d3d9_test::StubPixelShader shaders_[d3d9_test::kStubPixelShaders];
};

TEST_F(BlendSituationTest, OnlyChangedTexturesAreBoundAgainAndAnUnchangedDrawSendsNothing) {
  struct Case {
    const char* name;
    int allow_shader;
    D3D9BlendSituation first, second;
    Calls rebind;  // the whole of what the second application sends
  };
  const Case cases[] = {
      {"draw texture only, shader path", 1, Situation(1, kDraw), Situation(1, kOtherDraw),
       {"SetTexture 0", "SetTexture 257"}},
      {"draw texture only, stages", 0, Situation(1, kDraw), Situation(1, kOtherDraw),
       {"SetTexture 0", "SetTexture 257"}},
      {"cross-fade: blend on 0, draw on 1", 0, Situation(1, kDraw, kBlend, 0), Situation(1, kOtherDraw, kOtherBlend, 0),
       {"SetTexture 0", "SetTexture 257", "SetTexture 1", "SetTexture 258"}},
      {"threshold wipe with the alpha channel: draw on 2", 0,
       [] { auto s = Situation(1, kDraw, kBlend, 1); s.alpha_channel = 1; s.threshold = 100; return s; }(),
       [] { auto s = Situation(1, kOtherDraw, kBlend, 1); s.alpha_channel = 1; s.threshold = 100; return s; }(),
       {"SetTexture 2", "SetTexture 259"}},
      {"mask: draw on 0, blend on 1", 0, Situation(1, kDraw, kBlend, 2), Situation(1, kOtherDraw, kOtherBlend, 2),
       {"SetTexture 0", "SetTexture 257", "SetTexture 1", "SetTexture 258"}},
      // The five-stage cross-fade adds the draw texture back on stage 3.
      {"five-stage cross-fade: blend on 0, draw on 1 and 3", 0, Situation(ModeOfVariant(3), kDraw, kBlend, 0),
       Situation(ModeOfVariant(3), kOtherDraw, kOtherBlend, 0),
       {"SetTexture 0", "SetTexture 257", "SetTexture 1", "SetTexture 258", "SetTexture 3", "SetTexture 260"}},
  };
  ASSERT_GE(ModeOfVariant(3), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(Apply(c.first, c.allow_shader), 0);
    ASSERT_GT(OtherCalls(), 0) << "the first application sends the whole state";
    device_.Clear();
    EXPECT_EQ(Apply(c.first, c.allow_shader), -1) << "nothing changed: nothing to do";
    EXPECT_TRUE(device_.calls.empty());
    ASSERT_EQ(Apply(c.second, c.allow_shader), 0);
    EXPECT_EQ(device_.calls, c.rebind);
    EXPECT_EQ(GetD3D9BlendMarks().texture_changed, 0);
    EXPECT_EQ(GetD3D9StateCache().prepare_needed, 1);
    // The quick path's bindings are what a full application of the same situation binds.
    device_.Clear();
    D3D9MarkBlendDirty();
    ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 0, c.allow_shader), 0);
    EXPECT_EQ(device_.Count("SetTexture "), 0) << "the full application finds the textures bound";
  }
}

// The cross-fade programs of colour variants 3 and 6 read a texture on stage 3 with the draw
// texture's coordinates, to add back what stage 1 took away: the full application puts the draw
// texture there, as a texture-only change does, so that a draw's picture never depends on
// whether the draw before it had the same settings.
TEST_F(BlendSituationTest, TheFiveStageCrossFadeReadsTheDrawTextureOnStageThree) {
  for (const int variant : {3, 6}) {
    SCOPED_TRACE(variant);
    SetUp();
    const int mode = ModeOfVariant(variant);
    ASSERT_GE(mode, 0);
    const D3D9BlendChoice choice = D3D9ChooseBlend(Situation(mode, kDraw, kBlend, 0), 0);
    ASSERT_GE(choice.record.stage_count, 5);
    EXPECT_EQ(choice.record.stages[3].color_op, kTopAdd);
    EXPECT_EQ(choice.record.stages[3].color_arg2, kTaTexture);
    EXPECT_EQ(choice.record.textures[3], kDraw);
    ASSERT_EQ(Apply(Situation(mode, kDraw, kBlend, 0), 0), 0);
    EXPECT_EQ(GetD3D9BlendRecordCache().textures[3], kDraw);
    ASSERT_EQ(Apply(Situation(mode, kOtherDraw, kBlend, 0), 0), 0);
    EXPECT_EQ(GetD3D9BlendRecordCache().textures[3], kOtherDraw);
  }
}

TEST_F(BlendSituationTest, AnythingButTheTexturesMakesTheApplicationAFullOne) {
  struct Case {
    const char* name;
    D3D9BlendSituation second;
    void (*between)();
    const char* expected;  // a call the full application makes
  };
  const Case cases[] = {
      {"another blend mode", Situation(2, kDraw), nullptr, "SetRenderState"},
      {"a blend texture appears", Situation(1, kDraw, kBlend, 0), nullptr, "SetTextureStageState 1"},
      {"no draw texture", Situation(1, nullptr), nullptr, "SetPixelShader"},
      {"a record applied for the mask or a model", Situation(1, kDraw),
       [] {
         D3D9BlendInfo record{};
         record.alpha_func = 8;
         record.src_blend = 2, record.dest_blend = 1, record.blend_op = 1;
         record.stage_count = 1;
         record.stages[0] = {0, 0, 0, 2, 0, 2, 2, 0, 2};
         Graphics_D3D9_StateCache_SetBlendInfo(&record, 0, 0, 0);
       },
       "SetPixelShader"},
      {"a pixel shader bound by someone else", Situation(1, kDraw),
       [] { Graphics_D3D9_StateCache_ClearPixelShader(0); }, "SetPixelShader"},
      {"the base state", Situation(1, kDraw), [] { Graphics_D3D9_StateCache_SetBaseState(); }, "SetPixelShader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(Apply(Situation(1, kDraw), 1), 0);
    if (c.between != nullptr) c.between();
    device_.Clear();
    ASSERT_EQ(Apply(c.second, 1), 0);
    EXPECT_GT(device_.Count(c.expected), 0);
    EXPECT_EQ(GetD3D9BlendMarks().blend_dirty, 0);
  }
  // Without a kept situation there is nothing to apply.
  SetUp();
  EXPECT_EQ(Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 0, 1), -1);
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(BlendSituationTest, ANewStageCountSendsTheFiltersAndAnisotropyOfTheSamplersAgain) {
  ASSERT_EQ(Graphics_D3D9_StateCache_SetDrawMode(1), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaxAnisotropy(4, -1), 0);
  ASSERT_EQ(Apply(Situation(1, nullptr), 1), 0);  // shader path, no texture: no stage
  EXPECT_EQ(GetD3D9BlendRecordCache().stages_in_use, 0);
  // A mode of colour variant 3, whose cross-fade program has five stages.
  int variant3 = -1;
  for (int m = 0; m < 32 && variant3 < 0; ++m)
    if (GetDrawBlendModeTable()[m].variant == 3) variant3 = m;
  ASSERT_GE(variant3, 0);
  struct Step {
    const char* name;
    D3D9BlendSituation situation;
    int allow_shader;
    bool count_changes;
  };
  const Step steps[] = {
      {"a textured draw: one stage", Situation(1, kDraw), 1, true},
      {"another mode with the same count", Situation(2, kDraw), 1, false},
      {"the cross-fade's stages", Situation(1, kDraw, kBlend, 0), 0, true},
      {"variant 3's five-stage cross-fade", Situation(variant3, kDraw, kBlend, 0), 0, true},
      {"the same again", Situation(variant3, kOtherDraw, kOtherBlend, 0), 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int stages = D3D9ChooseBlend(s.situation, s.allow_shader).record.stage_count;
    device_.Clear();
    ASSERT_EQ(Apply(s.situation, s.allow_shader), 0);
    EXPECT_EQ(GetD3D9BlendRecordCache().stages_in_use, stages);
    int filters = 0, anisotropy = 0;
    for (int sampler = 0; sampler < 16; ++sampler) {
      for (int state : {5, 6, 7}) filters += device_.Count("SetSamplerState " + std::to_string(sampler) + " " + std::to_string(state) + " ");
      anisotropy += device_.Count("SetSamplerState " + std::to_string(sampler) + " 10 ");
    }
    // Every sampler's magnification, minification and mip filter; the anisotropy of the
    // samplers of the stages in use, at least four.
    EXPECT_EQ(filters, s.count_changes ? 48 : 0);
    EXPECT_EQ(anisotropy, s.count_changes ? (stages > 4 ? stages : 4) : 0);
  }
  EXPECT_GT(GetD3D9BlendRecordCache().stages_in_use, 4);
  EXPECT_EQ(GetD3D9StateCache().draw_mode, 1);
}

TEST_F(BlendSituationTest, ShadowMapsTakeStagesEightToTenWithClampedLinearSampling) {
  ASSERT_EQ(InitHandleType(HandleType::ShadowMap, sizeof(ShadowMapHandleData), 8, nullptr, nullptr, u"ShadowMap"), 0);
  IDirect3DTexture9* const kShadow[2] = {reinterpret_cast<IDirect3DTexture9*>(0x3000),
                                         reinterpret_cast<IDirect3DTexture9*>(0x3100)};
  int handles[2];
  for (int i = 0; i < 2; ++i) {
    handles[i] = CreateHandle(HandleType::ShadowMap, 0, -1);
    ASSERT_GE(handles[i], 0);
    auto* record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handles[i]));
    ASSERT_EQ(Graphics_D3D9_InitShadowMapRecord(record, 0, 32), 0);
    Graphics_D3D9_ShadowMapObjects(record)->texture = kShadow[i];
  }
  D3D9BlendSituation s = Situation(1, kDraw);
  s.shadow_maps_in_use = 1;
  // Slot 1 holds no valid handle: its stage stays empty.
  s.shadow_maps[0] = handles[0];
  s.shadow_maps[1] = -1;
  s.shadow_maps[2] = handles[1];
  ASSERT_EQ(Apply(s, 1), 0);
  const D3D9BlendRecordCache& blend = GetD3D9BlendRecordCache();
  EXPECT_EQ(blend.stages_in_use, 11);
  EXPECT_EQ(blend.textures[0], kDraw);
  EXPECT_EQ(blend.textures[8], kShadow[0]);
  EXPECT_EQ(blend.textures[9], nullptr);
  EXPECT_EQ(blend.textures[10], kShadow[1]);
  const D3D9StateCache& cache = GetD3D9StateCache();
  for (int stage : {8, 10}) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(cache.address_u[stage], D3DTADDRESS_CLAMP);
    EXPECT_EQ(cache.address_v[stage], D3DTADDRESS_CLAMP);
    EXPECT_EQ(cache.mag_filter[stage], 2);
    EXPECT_EQ(cache.min_filter[stage], 2);
    EXPECT_EQ(cache.mip_filter[stage], 2);
    EXPECT_EQ(device_.Count("SetTexture " + std::to_string(stage)), 1);
  }
  EXPECT_EQ(device_.Count("SetTextureStageState 8"), 0) << "the shadow stages carry no stage program";
  // Without shadow maps in use the stages are emptied again.
  device_.Clear();
  ASSERT_EQ(Apply(Situation(1, kDraw), 1), 0);
  EXPECT_EQ(blend.textures[8], nullptr);
  EXPECT_EQ(blend.textures[10], nullptr);
  EXPECT_EQ(device_.Count("SetTexture 8"), 1);
  for (int h : handles) {
    Graphics_D3D9_ShadowMapObjects(reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(h)))->texture = nullptr;
    Graphics_D3D9_ReleaseShadowMapTextures(GetHandleRecord(h));
    DeleteHandle(h);
  }
  TerminateHandleType(HandleType::ShadowMap);
}

// A float register as the device last received it (kind 0 vertex, 3 pixel floats).
std::vector<float> Register(int kind, int index) {
  std::vector<float> v(4);
  std::memcpy(v.data(), &GetD3D9ShaderConstants().device_copy[kind][index * 16], 16);
  return v;
}

TEST_F(BlendSituationTest, ShadowMapRegistersHoldEachSlotsMatrixParametersAndLights) {
  ASSERT_EQ(InitHandleType(HandleType::ShadowMap, sizeof(ShadowMapHandleData), 8, nullptr, nullptr, u"ShadowMap"), 0);
  const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
  ASSERT_GE(handle, 0);
  auto* record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handle));
  ASSERT_EQ(Graphics_D3D9_InitShadowMapRecord(record, 0, 32), 0);
  for (int i = 0; i < 16; ++i) record->view_projection[i] = static_cast<float>(i + 1);  // row r, column c: 4r + c + 1
  record->depth_bias = 0.25f;
  record->gradation_range = 0.75f;
  // The map in slot 1; slots 0 and 2 empty.
  const int slots[3] = {-1, handle, 0};
  ASSERT_EQ(Graphics_D3D9_UpdateShadowMapVSConstants(slots), 0);
  for (int slot : {0, 2})
    for (int r = 0; r < 4; ++r) EXPECT_EQ(Register(0, 44 + 4 * slot + r), (std::vector<float>{0, 0, 0, -1}));
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    // Transposed: register r holds column r.
    EXPECT_EQ(Register(0, 48 + r), (std::vector<float>{static_cast<float>(r + 1), static_cast<float>(r + 5),
                                                       static_cast<float>(r + 9), static_cast<float>(r + 13)}));
  }
  struct Case {
    const char* name;
    std::vector<int> light_slots;
    int enabled;
    std::vector<float> slot1;  // floats 5-9
  };
  const Case cases[] = {
      {"two lights, the second casting into slot 1", {0b001, 0b010}, 2, {0.25f, 0.75f, 0, 1, 1}},
      {"four lights, only the first three count", {0b010, 0b000, 0b110, 0b000}, 4, {0.25f, 0.75f, 1, 0, 1}},
      {"no lights", {}, 0, {0.25f, 0.75f, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D9_UpdateShadowMapPSConstants(slots, c.light_slots.data(), c.enabled), 0);
    std::vector<float> all;
    for (int r = 18; r < 22; ++r)
      for (float v : Register(3, r)) all.push_back(v);
    const std::vector<float> empty{1, 0, 1, 1, 1};
    EXPECT_EQ(std::vector<float>(all.begin(), all.begin() + 5), empty);
    EXPECT_EQ(std::vector<float>(all.begin() + 5, all.begin() + 10), c.slot1);
    EXPECT_EQ(std::vector<float>(all.begin() + 10, all.begin() + 15), empty);
    EXPECT_EQ(all[15], 0.0f);
  }
  Graphics_D3D9_ReleaseShadowMapTextures(record);
  DeleteHandle(handle);
  TerminateHandleType(HandleType::ShadowMap);
}

// Draw preparation tells blend application whether Z testing is on, as its depth settings
// leave it: a textured 3D draw with the depth test on keeps the situation with Z testing, a 2D
// draw (whose depth settings leave it off) without.
TEST_F(BlendSituationTest, DrawPreparationTellsTheBlendWhetherZTestingIsOn) {
  ASSERT_EQ(SetUseDepthTest(1), 0);
  Graphics_D3D9_SetDrawTexture(kDraw);
  Graphics_D3D9_PrepareDraw(0x8000 | 0x800);
  EXPECT_EQ(GetD3D9StateCache().z_enable, 1);
  EXPECT_EQ(GetD3D9BlendMarks().situation.z_test, 1);
  Graphics_D3D9_PrepareDraw(0x8000);
  EXPECT_EQ(GetD3D9StateCache().z_enable, 0);
  EXPECT_EQ(GetD3D9BlendMarks().situation.z_test, 0);
  ASSERT_EQ(SetUseDepthTest(0), 0);
  Graphics_D3D9_SetDrawTexture(nullptr);
}

// A transparent image draw turns the image's alpha channel and transparent colour into the
// blend's two switches; outside the plain modes (0 and 8), and under bilinear filtering unless
// the image sits on whole pixels, the transparent colour is drawn through the alpha channel.
TEST_F(BlendSituationTest, DrawPreparationTurnsTheImageFlagsIntoTheAlphaChannelAndColourKeySwitches) {
  struct Case {
    const char* name;
    uint32_t flags;
    int blend_mode, filter_mode;
    int alpha_channel, color_key;
  };
  const uint32_t image = 0x8000 | 0x1;
  const Case cases[] = {
      {"keyed, point", image | 0x20000, 0, 0, 0, 1},
      {"keyed, bilinear", image | 0x20000, 0, 1, 1, 0},
      {"keyed, bilinear, whole pixels", image | 0x2 | 0x20000, 0, 1, 0, 1},
      {"keyed, anisotropic", image | 0x20000, 0, 2, 0, 1},
      {"keyed, alpha blend mode", image | 0x20000, 1, 0, 1, 0},
      {"keyed, blend mode 8", image | 0x20000, 8, 0, 0, 1},
      {"alpha channel, point", image | 0x10000, 0, 0, 1, 0},
      {"alpha channel and key, point", image | 0x10000 | 0x20000, 0, 0, 1, 1},
      {"keyed, not transparent", 0x8000 | 0x20000, 0, 0, 0, 0},
      {"keyed, no image", 0x1 | 0x20000, 0, 0, 0, 0},
  };
  Graphics_D3D9_SetDrawTexture(kDraw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetBlendModeAndParam(c.blend_mode, 255), 0);
    ASSERT_EQ(SetDrawFilterMode(c.filter_mode), 0);
    Graphics_D3D9_PrepareDraw(c.flags);
    EXPECT_EQ(GetD3D9BlendMarks().situation.alpha_channel, c.alpha_channel);
    EXPECT_EQ(GetD3D9BlendMarks().situation.color_key, c.color_key);
  }
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  ASSERT_EQ(SetDrawFilterMode(0), 0);
  Graphics_D3D9_SetDrawTexture(nullptr);
}

}  // namespace
}  // namespace d3d9_blend_situation_test
