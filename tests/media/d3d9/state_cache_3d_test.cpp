// The mirror's 3D and shader setters on a recording device (lights, material, ambient,
// matrices, texture transforms, shaders, declarations, the base state), the shader selection
// indices, and base-shader creation by the device's shader models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <functional>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shadow_maps.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/recording_device.h"
#include "tests/media/d3d9/recording_fixture.h"

namespace {

using namespace ZiDiv;
using namespace platform::d3d9;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

// The counts are constant and Release destroys nothing, so these objects can be globals bound
// again and again by different cases.
template <class Interface>
struct FakeObject final : Interface {
  UINT AddRef() override { return 1; }
  UINT Release() override { return 1; }
};
// Only their addresses matter: the mirror compares pointers to decide whether a binding has
// changed.
FakeObject<IDirect3DVertexShader9> g_vertex_shader;
FakeObject<IDirect3DPixelShader9> g_pixel_shader;
FakeObject<IDirect3DVertexDeclaration9> g_declaration;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Everything but the type is zero, so the register writes in the call lists show 0 as their first
// value. The types print as 1 for point, 2 for spot and 3 for directional.
D3DLIGHT9 Light(D3DLIGHTTYPE type) {
  D3DLIGHT9 l{};
  l.type = type;
  return l;
}

class StateCache3DTest : public ::testing::Test {
 protected:
  // Clearing the log drops the calls made while starting, so a test sees only its own. Some tests
  // call this again for every case and rely on it to bring the mirror back to its starting values.
  void SetUp() override {
    d3d9_test::StartRecordingDevice(device_, 1);
    device_.Clear();
  }
  void TearDown() override { ResetDirect3D9ForTest(); }
  // A float register as the device last received it.
  static const float* PixelRegister(int index) {
    // A register is four floats, 16 bytes. The pointer leads into the mirror's own copy, so one
    // taken early also shows later writes.
    return reinterpret_cast<const float*>(GetD3D9ShaderConstants().device_copy[3] + 16 * index);
  }
  RecordingDevice device_;
};

// The table's targets of the front end's 3D transforms: the world and view matrices reach the
// device's transforms as the front end's row-major floats, the view is kept by the mirror, and a
// texture transform goes to one stage or, with -1, to the first four.
TEST_F(StateCache3DTest, TheTransformEntriesSendTheFrontEndsMatrices) {
  const GraphicsBackend* table = GetDirect3D9Backend();
  ASSERT_NE(table->cache_world_matrix, nullptr);
  // The move sits in the last row: elements 12, 13 and 14 become m[3][0], m[3][1] and m[3][2].
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  EXPECT_EQ(table->cache_world_matrix(m), 0);
  // 256 is Direct3D's number for the world transform, 2 the one for the view, and 16 + stage those
  // for the textures, hence 18 for stage 2 below.
  EXPECT_EQ(device_.Count("SetTransform 256"), 1);
  device_.Clear();
  m[12] = 9;
  EXPECT_EQ(table->cache_view_matrix(m), 0);
  EXPECT_EQ(device_.Count("SetTransform 2"), 1);
  EXPECT_EQ(GetD3D9StateCache().view_matrix.m[3][0], 9.0f);
  EXPECT_EQ(GetD3D9StateCache().view_matrix.m[3][2], 7.0f);
  device_.Clear();
  EXPECT_EQ(table->set_texture_transform(1, m, 2), 0);
  EXPECT_EQ(device_.Count("SetTransform 18"), 1);
  EXPECT_EQ(GetD3D9StateCache().texture_transform[2], 1);
  EXPECT_EQ(GetD3D9StateCache().texture_matrix[2].m[3][0], 9.0f);
  device_.Clear();
  // Switching off needs no matrix, so null is accepted. Only stage 2 was switched on here, yet
  // with -1 the flag goes to all four stages.
  EXPECT_EQ(table->set_texture_transform(0, nullptr, -1), 0);
  EXPECT_EQ(device_.Count("SetTextureStageState"), 4);
  for (int stage = 0; stage < 4; ++stage) EXPECT_EQ(GetD3D9StateCache().texture_transform[stage], 0) << stage;
}

TEST_F(StateCache3DTest, RequestsReachTheDeviceOnlyWhenTheyChangeSomething) {
  // One request sequence with the exact, ordered device log and the number of flushes it must
  // cause. VSF and PSF entries are float registers of the vertex and pixel shader, given as first
  // register, count and first value; VSB is the same for vertex booleans.
  struct Case {
    const char* name;
    std::function<void()> run;
    Calls calls;
    int flushes;
  };
  const D3DMATRIX identity = Identity();
  D3DMATERIAL9 grey{};
  grey.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  // Equal to the mirror's starting sources, so a zeroed material with these is no change at all.
  const int no_source[4] = {0, 0, 0, 0};
  // A light's seven-register block starts at c(14 + 7i) for the vertex shader, lights 0-3, and at
  // c(32 + 7i) for the pixel shader, lights 0-5. Light 1 thus writes c21 and c39, light 5 only
  // c67, and light 7 neither. The ambient colour is the block's fifth register: c18 and c36 for
  // light 0.
  const Case cases[] = {
      {"vertex diffuse on twice",
       [] {
         // The second call finds the value already mirrored and neither sends nor flushes. Diffuse
         // is the first component of c43; the specular case below changes another one, so its
         // logged first value stays 0.
         Graphics_D3D9_StateCache_SetUseVertexDiffuse(1);
         Graphics_D3D9_StateCache_SetUseVertexDiffuse(1);
       },
       {"SetRenderState 145 1", "VSF 43 1 1"},
       1},
      {"vertex specular on takes the second colour",
       [] { Graphics_D3D9_StateCache_SetUseVertexSpecular(1); },
       {"SetRenderState 146 2", "VSF 43 1 0"},
       1},
      {"ambient is sent every time",
       [] {
         // 0xFF808080 is 4286611584 in decimal. Register c1 is computed again in both shaders and
         // stays 0 because the material's ambient is still zero.
         Graphics_D3D9_StateCache_SetAmbient(0xFF808080u);
         Graphics_D3D9_StateCache_SetAmbient(0xFF808080u);
       },
       {"SetRenderState 139 4286611584", "VSF 1 1 0", "PSF 1 1 0", "SetRenderState 139 4286611584", "VSF 1 1 0",
        "PSF 1 1 0"},
       2},
      {"light 0 switched on",
       [] { Graphics_D3D9_StateCache_SetLightEnable(0, 1); },
       {"LightEnable 0 1", "VSF 18 1 0", "PSF 11 1 0", "PSF 36 1 0", "VSF 1 1 0", "PSF 1 1 0", "VSB 4 1 1"},
       1},
      {"light 7 is kept but has no registers",
       [] { Graphics_D3D9_StateCache_SetLight(7, Light(D3DLIGHT_POINT)); },
       {"SetLight 7 1", "VSF 1 1 0", "PSF 1 1 0"},
       1},
      {"light 5 has only the pixel block at c67",
       [] { Graphics_D3D9_StateCache_SetLight(5, Light(D3DLIGHT_DIRECTIONAL)); },
       {"SetLight 5 3", "PSF 67 7 0", "VSF 1 1 0", "PSF 1 1 0"},
       1},
      {"light 1, a spot, has both blocks and its kind",
       [] { Graphics_D3D9_StateCache_SetLight(1, Light(D3DLIGHT_SPOT)); },
       {"SetLight 1 2", "VSF 21 7 0", "PSF 12 3 0", "PSF 39 7 0", "VSF 1 1 0", "PSF 1 1 0", "VSB 8 1 1",
        "VSB 9 1 1"},
       1},
      {"material unchanged", [no_source] { Graphics_D3D9_StateCache_SetMaterial(D3DMATERIAL9{}, no_source); }, {}, 0},
      {"material changed",
       [grey, no_source] {
         // The 0.5 in the log is the grey diffuse. The global ambient in c1 follows because it is
         // made from the material as well.
         Graphics_D3D9_StateCache_SetMaterial(grey, no_source);
         Graphics_D3D9_StateCache_SetMaterial(grey, no_source);
       },
       {"SetMaterial", "VSF 11 3 0.5", "PSF 2 3 0.5", "VSF 1 1 0", "PSF 1 1 0"},
       1},
      {"a different material source alone is a change",
       [] {
         // The material equals the mirrored one, so only the comparison of the sources can notice
         // this request.
         const int source[4] = {1, 0, 0, 0};
         Graphics_D3D9_StateCache_SetMaterial(D3DMATERIAL9{}, source);
       },
       {"SetMaterial", "VSF 11 3 0", "PSF 2 3 0", "VSF 1 1 0", "PSF 1 1 0"},
       1},
      {"texture transform off while off",
       [identity] { Graphics_D3D9_StateCache_SetTextureTransform(0, identity, 2); },
       {},
       0},
      {"texture transform on twice switches the flags once",
       [identity] {
         // Switching on sends flag and matrix, the repeat sends the matrix alone, and switching
         // off sends the flag alone. The matrix is not compared, so all three requests flush.
         Graphics_D3D9_StateCache_SetTextureTransform(1, identity, 2);
         Graphics_D3D9_StateCache_SetTextureTransform(1, identity, 2);
         Graphics_D3D9_StateCache_SetTextureTransform(0, identity, 2);
       },
       {"SetTextureStageState 2 24 3", "SetTransform 18", "SetTransform 18", "SetTextureStageState 2 24 0"},
       3},
      {"texture transform of a stage past the device's", [identity] {
         // Stages run from 0 to 7; 8 must be turned away before it reaches the device or the
         // mirror.
         Graphics_D3D9_StateCache_SetTextureTransform(1, identity, 8);
       }, {}, 0},
      {"texture transform for stages 0-3",
       [identity] { Graphics_D3D9_StateCache_SetTextureTransform(1, identity, -1); },
       {"SetTextureStageState 0 24 3", "SetTransform 16", "SetTextureStageState 1 24 3", "SetTransform 17",
        "SetTextureStageState 2 24 3", "SetTransform 18", "SetTextureStageState 3 24 3", "SetTransform 19"},
       1},
      {"view matrix: no flush, its register and the lights' places",
       [identity] { Graphics_D3D9_StateCache_SetViewMatrix(identity); },
       {"SetTransform 2", "VSF 6 4 1", "VSF 14 2 0", "PSF 32 2 0", "VSF 21 2 0", "PSF 39 2 0", "VSF 28 2 0",
        "PSF 46 2 0", "VSF 35 2 0", "PSF 53 2 0", "PSF 60 2 0", "PSF 67 2 0"},
       0},
      {"world matrix", [identity] { Graphics_D3D9_StateCache_SetWorldMatrix(identity); },
       {"SetTransform 256", "VSF 94 4 1"}, 0},
      {"the same vertex shader twice",
       [] {
         // Binding a shader is filtered by pointer and, unlike the render states above, causes no
         // flush.
         Graphics_D3D9_StateCache_SetVertexShader(&g_vertex_shader, 1);
         Graphics_D3D9_StateCache_SetVertexShader(&g_vertex_shader, 1);
       },
       {"SetVertexShader set"},
       0},
      {"a base pixel shader survives a clear that keeps it",
       [] {
         // The 1 passed with the shader marks it as a base shader. Clearing with 1 leaves such a
         // shader bound, clearing with 0 takes it off, so four requests make two device calls.
         Graphics_D3D9_StateCache_ClearPixelShader(0);  // none bound: nothing
         Graphics_D3D9_StateCache_SetPixelShader(&g_pixel_shader, 1);
         Graphics_D3D9_StateCache_ClearPixelShader(1);
         Graphics_D3D9_StateCache_ClearPixelShader(0);
       },
       {"SetPixelShader set", "SetPixelShader null"},
       0},
      {"clearing the vertex shader clears its declaration",
       [] {
         // The repeated declaration is dropped. The clear then takes off the shader first and its
         // declaration second, and the log fixes that order.
         Graphics_D3D9_StateCache_SetVertexDeclaration(&g_declaration);
         Graphics_D3D9_StateCache_SetVertexDeclaration(&g_declaration);
         Graphics_D3D9_StateCache_SetVertexShader(&g_vertex_shader, 0);
         Graphics_D3D9_StateCache_ClearVertexShader(0);
       },
       {"SetVertexDeclaration set", "SetVertexShader set", "SetVertexShader null", "SetVertexDeclaration null"},
       0},
      {"a declaration alone is cleared alone",
       [] {
         // With no shader bound the clear sends nothing for it, and the second clear finds nothing
         // left to do.
         Graphics_D3D9_StateCache_SetVertexDeclaration(&g_declaration);
         Graphics_D3D9_StateCache_ClearVertexShader(0);
         Graphics_D3D9_StateCache_ClearVertexShader(0);
       },
       {"SetVertexDeclaration set", "SetVertexDeclaration null"},
       0},
      {"a code lets a bound declaration go, so that the declaration is sent again",
       [] {
         // 0x144 is 324 in decimal. The vertex format replaces the declaration, so the mirror must
         // forget the pointer; otherwise the last request would look like a repeat and be lost.
         Graphics_D3D9_StateCache_SetVertexDeclaration(&g_declaration);
         Graphics_D3D9_StateCache_SetFVF(0x144);
         Graphics_D3D9_StateCache_SetVertexDeclaration(&g_declaration);
       },
       {"SetVertexDeclaration set", "SetVertexDeclaration null", "SetFVF 324", "SetVertexDeclaration set"},
       0},
      {"a code of 0 with nothing bound sends nothing; a code alone is sent alone",
       [] {
         // 0 is the mirror's starting code, so the first request changes nothing.
         Graphics_D3D9_StateCache_SetFVF(0);
         Graphics_D3D9_StateCache_SetFVF(0x144);
       },
       {"SetFVF 324"},
       0},
      {"under re-apply a code of 0 clears the declaration and is sent",
       [] {
         // While this is set, requests go out even when they match the mirror. It is put back so
         // that later requests are filtered again.
         GetD3D9StateCache().reapply = 1;
         Graphics_D3D9_StateCache_SetFVF(0);
         GetD3D9StateCache().reapply = 0;
       },
       {"SetVertexDeclaration null", "SetFVF 0"},
       0},
      {"base state",
       [] { Graphics_D3D9_StateCache_SetBaseState(); },
       {"SetSamplerState 0 1 3", "SetSamplerState 0 2 3", "SetSamplerState 1 1 3", "SetSamplerState 1 2 3",
        "SetSamplerState 2 1 3", "SetSamplerState 2 2 3", "SetSamplerState 3 1 3", "SetSamplerState 3 2 3",
        "SetTextureStageState 0 11 0", "SetTextureStageState 1 11 1", "SetTextureStageState 2 11 1",
        "SetTextureStageState 3 11 0", "SetTextureStageState 0 28 1", "SetTextureStageState 1 28 1",
        "SetTextureStageState 2 28 1", "SetTextureStageState 3 28 1", "SetRenderState 9 1", "SetRenderState 137 1",
        "SetRenderState 22 1", "SetRenderState 26 0", "VSF 0 1 0", "PSF 0 1 0"},
       1},
  };
  for (const Case& c : cases) {
    // Starts every case from the same mirror; a value left by the previous case would suppress
    // calls or shift the flush count. TearDown does not run between cases.
    SetUp();
    c.run();
    EXPECT_EQ(device_.calls, c.calls) << c.name;
    EXPECT_EQ(GetD3D9StateCache().flush_count, c.flushes) << c.name;
  }
  // The base state leaves the mirrored cull mode and puts the coordinate sets in the record.
  SetUp();
  // The base state sends render state 22, the cull mode, straight to the device, so the mirrored 2
  // must still be there afterwards.
  Graphics_D3D9_StateCache_SetCullMode(2);
  Graphics_D3D9_StateCache_SetBaseState();
  EXPECT_EQ(GetD3D9StateCache().cull_mode, 2);
  // Without a device.
  GetD3D9ApiState().device = nullptr;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetBaseState(), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclaration(&g_declaration), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetPixelShader(&g_pixel_shader, 0), -1);
  // The setters above report -1 without a device, but a light still reports 0.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetLight(0, Light(D3DLIGHT_POINT)), 0);
}

TEST_F(StateCache3DTest, ARefusedVertexColourSourceIsNotKeptAndWritesNoRegister) {
  // 145 is the render state that picks the diffuse source. The device has to accept it before the
  // mirror and c43 change, or the shaders would disagree with the fixed pipeline.
  device_.refused_render_states = {145};
  EXPECT_EQ(Graphics_D3D9_StateCache_SetUseVertexDiffuse(1), -1);
  EXPECT_EQ(GetD3D9StateCache().use_vertex_diffuse, 0);
  EXPECT_EQ(device_.calls, (Calls{"SetRenderState 145 1"}));
  device_.refused_render_states.clear();
  device_.Clear();
  // Because the refused value was not kept, the same request still counts as a change and is sent
  // in full.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetUseVertexDiffuse(1), 0);
  EXPECT_EQ(device_.calls, (Calls{"SetRenderState 145 1", "VSF 43 1 1"}));
}

TEST_F(StateCache3DTest, ARepeatedBlendRecordSendsNothingUnlessAPixelShaderIsBound) {
  // The first application brings the mirror to this record; the second is compared with it and
  // finds nothing to send.
  const D3D9BlendInfo record = D3D9BlendInfoFromProgram(*D3D9GetStageProgram(0, 0, 1, 0, 0), 0xFFFFFFFFu);
  ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
  device_.Clear();
  ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
  EXPECT_TRUE(device_.calls.empty());
  // A shader bound in between is taken off by the same record.
  Graphics_D3D9_StateCache_SetPixelShader(&g_pixel_shader, 1);
  // Cleared after the binding, so the log holds only what the record itself causes.
  device_.Clear();
  ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
  EXPECT_EQ(device_.calls, (Calls{"SetPixelShader null"}));
}

TEST_F(StateCache3DTest, TheHighestEnabledLightFallsToTheNextOneOn) {
  // Switching off the highest light has to search downwards for the next one on: with 1 and 2 off,
  // 3 falls to 0.
  Graphics_D3D9_StateCache_SetLightEnable(0, 1);
  Graphics_D3D9_StateCache_SetLightEnable(3, 1);
  EXPECT_EQ(GetD3D9StateCache().highest_light, 3);
  Graphics_D3D9_StateCache_SetLightEnable(3, 0);
  EXPECT_EQ(GetD3D9StateCache().highest_light, 0);
  Graphics_D3D9_StateCache_SetLightEnable(2, 1);
  // Light 9 has no shader registers but still takes part in the search; once it is off, 5 is found
  // before 2.
  Graphics_D3D9_StateCache_SetLightEnable(9, 1);
  Graphics_D3D9_StateCache_SetLightEnable(5, 1);
  EXPECT_EQ(GetD3D9StateCache().highest_light, 9);
  Graphics_D3D9_StateCache_SetLightEnable(9, 0);
  EXPECT_EQ(GetD3D9StateCache().highest_light, 5);
  // Switching off a light below the highest leaves it.
  Graphics_D3D9_StateCache_SetLightEnable(2, 0);
  EXPECT_EQ(GetD3D9StateCache().highest_light, 5);
}

TEST_F(StateCache3DTest, ALightsBlockIsPlacedThroughTheViewAndItsSpotValuesGuarded) {
  D3DMATRIX view = Identity();
  view.m[3][0] = 10.0f;  // a move along x
  view.m[0][0] = 0.0f, view.m[0][1] = 1.0f, view.m[1][0] = -1.0f, view.m[1][1] = 0.0f;  // a quarter turn
  Graphics_D3D9_StateCache_SetViewMatrix(view);
  D3DLIGHT9 spot = Light(D3DLIGHT_SPOT);
  spot.position = {1.0f, 2.0f, 3.0f};
  spot.direction = {1.0f, 0.0f, 0.0f};
  spot.range = 4.0f;
  spot.falloff = 0.25f;
  spot.attenuation2 = 0.125f;
  spot.theta = spot.phi = 1.0f;  // no spread: the inverse would divide by nothing
  spot.ambient = {0.5f, 0.5f, 0.5f, 1.0f};
  Graphics_D3D9_StateCache_SetLight(2, spot);
  // The pixel block of light 2 starts at c46. Its floats 0-3 are the position, 4-7 the direction,
  // 16-19 the ambient colour, and 20 onwards the range and spot values.
  const float* block = PixelRegister(32 + 7 * 2);
  // (1, 2, 3) turned: (x, y) -> (-y, x), then moved: (8, 1, 3).
  const float expected_position[4] = {8.0f, 1.0f, 3.0f, 1.0f};
  // A direction is turned but not moved, so the 10 along x is absent and w is 0, while the
  // position has w 1.
  const float expected_direction[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(block[i], expected_position[i]) << i;
    EXPECT_FLOAT_EQ(block[4 + i], expected_direction[i]) << i;
  }
  // The range is stored squared: 4 becomes 16.
  EXPECT_FLOAT_EQ(block[20], 16.0f);
  EXPECT_FLOAT_EQ(block[21], 0.25f);
  EXPECT_FLOAT_EQ(block[24], 0.125f);
  // The cosine is of half the cone angle, 1.0 / 2.
  EXPECT_FLOAT_EQ(block[25], std::cos(0.5f));
  // With equal inner and outer cones the difference of the cosines is 0, and this large fixed
  // value takes the place of its inverse.
  EXPECT_FLOAT_EQ(block[26], 100000.0f);
  // Enabled, its ambient register becomes light ambient x material ambient; the global
  // ambient is ambient x material ambient + emissive.
  D3DMATERIAL9 material{};
  material.ambient = {0.5f, 1.0f, 0.25f, 1.0f};
  material.emissive = {0.125f, 0.0f, 0.0f, 0.0f};
  const int source[4] = {0, 0, 0, 0};
  Graphics_D3D9_StateCache_SetMaterial(material, source);
  Graphics_D3D9_StateCache_SetLightEnable(2, 1);
  // 0.5 * 0.5 for red and 0.5 * 1 for green. The pointer taken earlier sees the products because
  // enabling the light rewrites the same register.
  EXPECT_FLOAT_EQ(block[16], 0.25f);
  EXPECT_FLOAT_EQ(block[17], 0.5f);
  // The same blue product, 0.5 * 0.25, in the pixel shader's second ambient register, c(11 + 3i),
  // which is c17 for light 2.
  EXPECT_FLOAT_EQ(PixelRegister(11 + 3 * 2)[2], 0.125f);
  Graphics_D3D9_StateCache_SetAmbient(0xFF404040u);
  // 0x40 is 64, so red is 64 / 255 * 0.5 + 0.125, about 0.2505; green has a material ambient of 1
  // and no emissive part.
  EXPECT_FLOAT_EQ(PixelRegister(1)[0], 64.0f / 255.0f * 0.5f + 0.125f);
  EXPECT_FLOAT_EQ(PixelRegister(1)[1], 64.0f / 255.0f);
}

// The vertex shaders learn each of the first four lights' switch and kind from three booleans:
// b(4 + 3i) on, b(5 + 3i) point or spot, b(6 + 3i) spot. Every light of the four, of every kind.
TEST_F(StateCache3DTest, EachOfTheFirstFourLightsTellsTheShadersItsKindAndSwitch) {
  // The copy is raw bytes, so the value is copied out instead of being read through a cast
  // pointer. D3D9ConstantBytes gives the step from one boolean register to the next.
  const auto vertex_bool = [](int index) {
    int32_t v = -1;
    std::memcpy(&v, GetD3D9ShaderConstants().device_copy[2] + D3D9ConstantBytes(2) * index, 4);
    return v;
  };
  // Constants are written only while the shaders are usable, so without this the checks below
  // would say nothing about the lights.
  ASSERT_NE(GetD3D9BackendState().shaders_usable, 0);
  const struct {
    const char* name;
    D3DLIGHTTYPE type;
    int point_or_spot, spot;
  } kinds[] = {
      {"directional", D3DLIGHT_DIRECTIONAL, 0, 0},
      {"point", D3DLIGHT_POINT, 1, 0},
      {"spot", D3DLIGHT_SPOT, 1, 1},
  };
  for (int index = 0; index < 4; ++index) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + " light " + std::to_string(index));
      ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(index, Light(k.type)), 0);
      EXPECT_EQ(vertex_bool(5 + 3 * index), k.point_or_spot);
      EXPECT_EQ(vertex_bool(6 + 3 * index), k.spot);
      // Ends with 0, so the next kind starts with the light off again.
      for (const int on : {1, 0}) {
        ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(index, on), 0);
        EXPECT_EQ(vertex_bool(4 + 3 * index), on);
      }
    }
  }
}

TEST_F(StateCache3DTest, TheSelectionIndicesNumberTheLightsAndFog) {
  // The tables checked below are filled by this call.
  ASSERT_EQ(Graphics_D3D9_DecodeShaderPacks(), 1);
  const D3D9ShaderPacks& packs = GetD3D9ShaderPacks();
  // Enumeration order, first digit slowest: (0,0,0) 0, (1,0,0) 1, (1,1,0) 2, (1,1,1) 3, (2,0,0) 4 ...
  EXPECT_EQ(packs.table_b[1 * 16], 1);
  // The place is the three digits in base 4, the value the number of the falling sequence. The
  // three sequences starting with 1 take 1-3, so (2,0,0) is 4; the six starting with 2 take 4-9,
  // so (3,1,0) is 11.
  EXPECT_EQ(packs.table_b[2 * 16], 4);
  EXPECT_EQ(packs.table_b[3 * 16 + 1 * 4], 11);
  EXPECT_EQ(packs.table_b[0 * 16 + 1 * 4], -1);  // rising
  // Base 3 digits here: (2,0,0) is 4 and (2,1,0) follows as 5.
  EXPECT_EQ(packs.table_c[2 * 9 + 1 * 3], 5);
  EXPECT_EQ(packs.table_c_digits[5][0], 3);  // the digit 2 kept as 3
  // Six base 4 digits give 4096 places, of which 84 are falling sequences numbered 0-83.
  EXPECT_EQ(packs.table_a[4095], 83);        // (3,3,3,3,3,3), the last of 84
  Graphics_D3D9_StateCache_SetLight(0, Light(D3DLIGHT_DIRECTIONAL));
  Graphics_D3D9_StateCache_SetLight(1, Light(D3DLIGHT_POINT));
  Graphics_D3D9_StateCache_SetLightEnable(0, 1);
  Graphics_D3D9_StateCache_SetLightEnable(1, 1);
  Graphics_D3D9_StateCache_SetFogVertexMode(3);
  Graphics_D3D9_StateCache_SetFogEnable(1);
  // A reference to the live selection: the setters update it, so the later checks need not fetch
  // it again.
  const D3D9ShaderSelection& s = GetD3D9ShaderSelection();
  // B[3,1,0] = 11 with linear fog (3); C[2,1,0] = 5; A[3,1,0,0,0,0]: 1 + 6 + 21 sequences start
  // lower, then (3,0,0,0,0,0), so 29.
  EXPECT_EQ(s.index[0], (11 + 3 * 20) * 2);
  // C number 5 doubled is 10. For the first index, fog 3 skips three groups of 20 B numbers: (11 +
  // 60) * 2 = 142.
  EXPECT_EQ(s.index[1], 5 * 2);
  EXPECT_EQ(s.index[2], 3);
  EXPECT_EQ(s.index[3], 29 * 2);
  EXPECT_EQ(s.more_than_three_lights, 0);
  // Lights 0, 1 and 4 are three lights, yet the flag rises, so it does not simply count the lights
  // that are on.
  Graphics_D3D9_StateCache_SetLightEnable(4, 1);
  EXPECT_EQ(s.more_than_three_lights, 1);
  Graphics_D3D9_StateCache_SetLightEnable(4, 0);
  // A shadow map in a slot moves every index to its shadow variants; drawing into a shadow map
  // moves the first two by four more.
  ShadowMapSlots& slots = const_cast<ShadowMapSlots&>(GetShadowMapSlots());
  // The slots lie outside the fixture, so the test keeps a copy and puts it back itself.
  const ShadowMapSlots kept = slots;
  // Written directly and not through a setter, so the selection has to be refreshed by hand after
  // this and every later change to the slots.
  slots.handles[1] = 7;
  Graphics_D3D9_RefreshShaderSelection();
  // The shadow map adds 24 groups of 20: (11 + 27 * 20) * 2 = 1102.
  EXPECT_EQ(s.index[0], (11 + (3 + 1 * 24) * 20) * 2);
  EXPECT_EQ(s.index[1], (5 + 1 * 9600) * 2);
  EXPECT_EQ(s.index[2], 3 + 24);
  EXPECT_EQ(s.index[3], (29 + 40320) * 2);
  slots.draw_mode = 1;
  Graphics_D3D9_RefreshShaderSelection();
  // Drawing into the map raises the shadow step from 1 to 5: (11 + 123 * 20) * 2 = 4942. The third
  // index stays at 27.
  EXPECT_EQ(s.index[0], (11 + (3 + 5 * 24) * 20) * 2);
  EXPECT_EQ(s.index[1], (5 + 5 * 9600) * 2);
  EXPECT_EQ(s.index[2], 3 + 24);
  slots = kept;
  Graphics_D3D9_RefreshShaderSelection();
  // Lighting off: every light counts as none.
  Graphics_D3D9_StateCache_SetLighting(0);
  // The light digits fall to (0,0,0), number 0, but the fog part remains: 60 * 2 = 120.
  EXPECT_EQ(s.index[0], (0 + 3 * 20) * 2);
  EXPECT_EQ(s.index[3], 0);
  EXPECT_EQ(s.more_than_three_lights, 0);
}

TEST_F(StateCache3DTest, ShadersAreMadeForShaderModelTwoOrThreeAndAFailedOneSwitchesThemOff) {
  struct Case {
    int vs20, ps20, vs30, ps30;
    bool creations_succeed;
    int usable;
    const char* message;
  };
  // Usable shaders need both a vertex and a pixel shader model, so the third case fails for lack
  // of the latter. The messages say that programmable shaders are used, that they are not used,
  // and that creating the base shader objects failed.
  const Case cases[] = {
      {1, 1, 0, 0, true, 1, "プログラマブルシェーダーを使用します"},
      {1, 1, 1, 1, true, 1, "プログラマブルシェーダーを使用します"},
      {1, 0, 1, 0, true, 0, "プログラマブルシェーダーを使用しません"},
      {1, 1, 0, 0, false, 0, "基本シェーダーオブジェクトの作成に失敗しました"},
  };
  for (const Case& c : cases) {
    SetUp();
    // Made anew for each case, so the message searched for below comes from this case's log.
    log_folder::LogFolder log;
    D3D9BackendState& b = GetD3D9BackendState();
    // Set after SetUp, which would otherwise replace the case's shader models with those of its
    // own start.
    b.vs20 = c.vs20, b.ps20 = c.ps20, b.vs30 = c.vs30, b.ps30 = c.ps30;
    device_.make_shaders = c.creations_succeed;
    // SetUp already leaves the shaders usable, so the counter starts again to cover only the call
    // below.
    device_.shaders_made = 0;
    // Returns 1 even when the shaders cannot be used or made; the outcome is read from
    // shaders_usable and the log.
    EXPECT_EQ(Graphics_D3D9_CreateShaders(), 1);
    EXPECT_EQ(b.shaders_usable, c.usable) << c.message;
    EXPECT_NE(log.Read().find(c.message), std::string::npos) << c.message;
    // Found in the base archive: the vertex shader, 238 colour shaders and 9 mask shaders.
    EXPECT_EQ(device_.shaders_made, c.vs20 != 0 && c.ps20 != 0 && c.creations_succeed ? 248 : 0) << c.message;
    // The c0 registers are written in every case.
    EXPECT_EQ(device_.Count(c.usable != 0 ? "VSF 0 1 0" : "VSF"), c.usable != 0 ? 1 : 0) << c.message;
    // Releases before the next case starts; the null entry checked below shows that the table
    // forgets its pointers too.
    Graphics_D3D9_ReleaseShaders();
    EXPECT_EQ(GetD3D9BaseShaders().textured[3][6][1][1][1], nullptr);
  }
}

}  // namespace
