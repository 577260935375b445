// Blend application of a record on a recording device: only values that differ reach the
// device, -1 leaves a value alone, the texture factor reaches its pixel-shader register, and the
// re-apply sends everything again.
#include <gtest/gtest.h>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "tests/media/d3d9/recording_device.h"

namespace {

using namespace ZiDiv;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

class BlendRecordTest : public ::testing::Test {
 protected:
  // The reset comes first, because the device pointer and backend values set after it live in the
  // same global state. The final Clear drops whatever the set-up itself sent, so each test counts
  // its own calls.
  void SetUp() override {
    ResetDirect3D9ForTest();
    GetD3D9ApiState().device = &device_;
    GetD3D9BackendState().shaders_usable = 1;
    GetD3D9BackendState().texture_blend_stages = 8;
    Graphics_D3D9_InitShaderConstants(&GetD3D9ShaderConstants());
    Graphics_D3D9_ShaderConstants_SetActiveMask(&GetD3D9ShaderConstants(), 1);
    D3D9StateCache_InitialValues(320, 240);
    D3D9BlendRecordCache_InitialValues();
    device_.Clear();
  }
  // The global state points at the fixture's device_, so it is reset before that member is
  // destroyed.
  void TearDown() override { ResetDirect3D9ForTest(); }
  RecordingDevice device_;
};

TEST_F(BlendRecordTest, ASecondEqualRecordSendsNothingAndAChangeSendsOnlyItself) {
  D3D9BlendInfo record = D3D9BlendInfoFromProgram(*D3D9GetStageProgram(0, 0, 0, 0, 0), 0x80FF4000u);
  ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
  EXPECT_EQ(device_.Count("PSF 5 1 0"), 1);  // blue first: 0x00 / 255
  // The device records values in decimal: 2164211712 is 0x80FF4000, the whole factor in one render
  // state.
  EXPECT_EQ(device_.Count("SetRenderState 60 2164211712"), 1);
  EXPECT_EQ(device_.Count("SetRenderState 207"), 0);  // -1: left alone
  EXPECT_EQ(device_.Count("SetTextureStageState 0 1 2"), 1);  // colour SELECTARG1
  EXPECT_EQ(device_.Count("SetTextureStageState 0 4 3"), 1);  // alpha SELECTARG2
  device_.Clear();
  ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
  EXPECT_TRUE(device_.calls.empty());

  record.stages[0].color_op = kTopModulate;
  record.alpha_ref = 16;
  ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
  // Compares the full list, so it also fixes the order: render states go out before stage states.
  EXPECT_EQ(device_.calls, (Calls{"SetRenderState 24 16", "SetTextureStageState 0 1 4"}));

  // Textures only: the stage states stay, even when the record's differ.
  device_.Clear();
  record.stages[0].color_op = kTopAdd;
  ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 1, 0, 0), 0);
  EXPECT_TRUE(device_.calls.empty());
  // The mirror must keep the operation the device really holds. Had it taken kTopAdd here, a later
  // full application would find no difference and never send it.
  EXPECT_EQ(GetD3D9BlendRecordCache().stages[0].color_op, kTopModulate);
}

TEST_F(BlendRecordTest, ARefusedStateIsTriedAgainAndTheReapplySendsEverything) {
  D3D9BlendInfo record = D3D9BlendInfoFromProgram(*D3D9GetStageProgram(1, 0, 1, 0, 1), 0xFFFFFFFFu);
  record.alpha_blend_enable = 1;
  // The device refuses render state 27, alpha blending, so the mirror must stay at 0 for the next
  // application to see a difference and try again.
  device_.refused_render_states = {27};
  Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0);
  EXPECT_EQ(GetD3D9BlendRecordCache().alpha_blend_enable, 0);
  device_.refused_render_states.clear();
  device_.Clear();
  Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0);
  EXPECT_EQ(device_.calls, (Calls{"SetRenderState 27 1"}));

  device_.Clear();
  // With this flag set, values equal to the mirror's are sent too. It stays on until cleared,
  // hence the reset right after the call.
  GetD3D9StateCache().reapply = 1;
  Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0);
  GetD3D9StateCache().reapply = 0;
  EXPECT_EQ(device_.Count("SetRenderState 25 8"), 1);
  EXPECT_EQ(device_.Count("SetRenderState 19 2"), 1);
  EXPECT_EQ(device_.Count("PSF 5 1 1"), 1);
  // Both stages of variant 1 and the closing entry's operations.
  EXPECT_EQ(device_.Count("SetTextureStageState 1 1 16"), 1);
  // Operation 1 is D3DTOP_DISABLE, which ends the cascade after stages 0 and 1.
  EXPECT_EQ(device_.Count("SetTextureStageState 2 1 1"), 1);
  EXPECT_EQ(device_.Count("SetTexture 0"), 1);

  GetD3D9ApiState().device = nullptr;
  EXPECT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), -1);
  // The device is put back first, so the next -1 comes from the null record and not from a missing
  // device.
  GetD3D9ApiState().device = &device_;
  EXPECT_EQ(Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 0, 0), -1);
}

}  // namespace
