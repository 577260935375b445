// What the front end reaches through the older device's table: every operation of the dispatch
// has its entry; the shader choice is refreshed on request; the front
// screen keeps a re-present timer; the add colour reaches the shaders; coloured vertex lists
// draw with the draw settings' address modes as the newer device draws them; draw preparation
// hands the draw settings' anisotropy and texture transform over; the transform of drawing
// takes pixels of the draw area, or the camera's view, into the device's clip space; and the
// draw-target flag says when blend mode 0 writes alpha.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_forwarding.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_transforms.h"
#include "media/core/win_api_table.h"
#include "media/graphics/camera.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/shape_draw.h"
#include "platform/win32/window_system.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/backend_table.h"
#include "tests/support/device_table_checks.h"
#include "tests/support/platform_dispatch_rows.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

class TableEntriesTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(testsupport::kListSceneWidth, testsupport::kListSceneHeight);
    ASSERT_EQ(Start(testsupport::kListSceneWidth, testsupport::kListSceneHeight), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  }
  // Four floats of a register the device last received (kind 0 vertex floats, 3 pixel floats).
  static std::vector<float> Register(int kind, int index) {
    std::vector<float> v(4);
    std::memcpy(v.data(), &GetD3D9ShaderConstants().device_copy[kind][index * 16], 16);
    return v;
  }
  // Something drawn through draw preparation.
  static void DrawSomething() {
    ASSERT_EQ(DrawBoxShape(0, 0, 2, 2, PackScreenColor(1, 2, 3), 1), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  }
};

// Every operation of the dispatch, walked by the name of its dispatch function, has its entry in
// this device's table, with this device's own routines where they differ from the other
// device's; so do the graph filters. Shader constant buffers have no device object here (-1),
// and no decoder of this system leaves a movie frame in a decode surface to copy (-1).
TEST_F(TableEntriesTest, EveryOperationOfTheDispatchHasItsEntryByName) {
  const GraphicsBackend& table = *GetDirect3D9Backend();
  EXPECT_EQ(testsupport::EmptyDispatchRows(table), std::vector<std::string>{});
  EXPECT_EQ(testsupport::EmptyBackendEntries(table), std::vector<int>{});
  ASSERT_NE(table.graph_filter, nullptr);
  EXPECT_EQ(testsupport::EmptyFilterEntries(*table.graph_filter), std::vector<int>{});
  EXPECT_EQ(table.refresh_shader_index, &Graphics_D3D9_RefreshShaderIndex);
  EXPECT_EQ(table.invalidate_shader_state, &Graphics_D3D9_InvalidateShaderState);
  EXPECT_EQ(table.copy_movie_frame_to_image, &Graphics_D3D9_CopyMovieFrameToImage);
  EXPECT_EQ(table.set_world_matrix, &Graphics_D3D9_CacheWorldMatrix);
  EXPECT_EQ(table.set_view_matrix, &Graphics_D3D9_SetViewMatrix);
  EXPECT_EQ(Graphics_Platform_ReleaseShaderConstantBufferHandle(nullptr), -1);
  const int graph = MakeScreenGraph(8, 8, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(Graphics_Platform_CopyMovieFrameToImage(-1, graph), -1);
}

// The shader choice is worked out again from the mirrored lights by the refresh; invalidating the
// shader state does the same and makes the next draw prepare and blend again.
TEST_F(TableEntriesTest, TheShaderRefreshFollowsTheLightsAndInvalidatingMarksTheNextDraw) {
  D3D9StateCache& cache = GetD3D9StateCache();
  DrawSomething();
  cache.prepare_needed = 0;
  const D3D9ShaderSelection before = GetD3D9ShaderSelection();
  // Behind the setters' back: one directional light on.
  cache.lighting = 1;
  cache.light_enable[0] = 1;
  cache.lights[0].type = D3DLIGHT_DIRECTIONAL;
  EXPECT_EQ(GetD3D9ShaderSelection().index[3], before.index[3]);
  EXPECT_EQ(Graphics_Platform_RefreshShaderIndex(), 0);
  EXPECT_NE(GetD3D9ShaderSelection().index[3], before.index[3]);
  EXPECT_EQ(cache.prepare_needed, 0);
  cache.lighting = 0;
  cache.light_enable[0] = 0;
  GetD3D9BlendMarks().blend_dirty = 0;
  EXPECT_EQ(Graphics_Platform_InvalidateShaderState(), 0);
  EXPECT_EQ(GetD3D9ShaderSelection().index[3], before.index[3]);
  EXPECT_EQ(cache.prepare_needed, 1);
  EXPECT_EQ(GetD3D9BlendMarks().blend_dirty, 1);
}

// The front screen as the draw target starts the main window's re-present timer; other targets
// start none.
TEST_F(TableEntriesTest, TheFrontScreenAsDrawTargetStartsTheRepresentTimer) {
  testsupport::ExpectTheFrontScreenTimer(window_);
}

// The present, and every change of draw target (whether it starts the front screen's timer or
// not), first load the system library table when it is not loaded.
TEST_F(TableEntriesTest, ThePresentAndAChangeOfDrawTargetLoadTheSystemLibraryTable) {
  const struct {
    const char* name;
    int (*call)();
  } cases[] = {{"present", [] { return ZiDiv::Graphics_Platform_PresentFrame(); }},
               {"the front screen", [] { return ZiDiv::SetDrawTargetScreen(ZiDiv::kDrawScreenFront); }},
               {"the back screen", [] { return ZiDiv::SetDrawTargetScreen(ZiDiv::kDrawScreenBack); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZiDiv::FreeWinApiTable(), 0);
    ASSERT_EQ(ZiDiv::GetWinApiTable().loaded, 0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(ZiDiv::GetWinApiTable().loaded, 1);
  }
  ::platform::KillWindowTimer(window_, ZiDiv::kFrontScreenTimerId);
}

// The swap chain's full-screen state is the newer device's alone: asked for it, this device says
// it has none to set, and its device stays as it was.
TEST_F(TableEntriesTest, TheFullScreenStateEntryAnswersThatThisDeviceHasNone) {
  EXPECT_EQ(ZiDiv::Graphics_Platform_SetFullscreenState(0), -1);
  EXPECT_EQ(ZiDiv::Graphics_Platform_SetFullscreenState(1), -1);
  EXPECT_NE(ZiDiv::D3D9Api_IsDeviceCreated(), 0);
}

TEST_F(TableEntriesTest, TheAddColourReachesTheShadersAsPixelRegister22) {
  ASSERT_EQ(SetAdditiveColor(255, 51, 0), 0);
  EXPECT_EQ(Register(3, 22), (std::vector<float>{0.0f, 1.0f, 0.2f, 0.0f}));
  ASSERT_EQ(SetAdditiveColor(0, 0, 102), 0);
  EXPECT_EQ(Register(3, 22), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.4f}));
}

TEST_F(TableEntriesTest, VertexListsDrawWithTheDrawSettingsAddressModes) { testsupport::ExpectTheListScene(); }

// The front end's alpha-test mode decides which texels are drawn: alpha 64 under "greater than
// 128" is dropped, 129 kept, and so on through the functions.
TEST_F(TableEntriesTest, TheAlphaTestModeKeepsTheTexelsItsFunctionPasses) { testsupport::ExpectTheAlphaTestScene(); }

// Image draws clamp the first samplers whatever the draw settings say; vertex lists take the
// draw settings' modes.
TEST_F(TableEntriesTest, OnlyDrawsThatAskTakeTheDrawSettingsAddressModes) {
  const int graph = MakeScreenGraph(8, 8, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(SetSamplerAddressModes(1, 2, -1), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  const D3D9StateCache& cache = GetD3D9StateCache();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cache.address_u[i], D3DTADDRESS_CLAMP) << i;
    EXPECT_EQ(cache.address_v[i], D3DTADDRESS_CLAMP) << i;
  }
  const Vertex2D list[3] = {testsupport::ListVertex(0, 0, 0xFFFFFF, 0, 0), testsupport::ListVertex(4, 0, 0xFFFFFF, 1, 0),
                            testsupport::ListVertex(0, 4, 0xFFFFFF, 0, 1)};
  ASSERT_EQ(DrawPrimitive2DWithGraph(list, 3, 4, graph, 0), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cache.address_u[i], D3DTADDRESS_WRAP) << i;
    EXPECT_EQ(cache.address_v[i], D3DTADDRESS_MIRROR) << i;
  }
}

// Each draw preparation gives the device the draw settings' anisotropy of every sampler, and
// the texture transform once after it changed.
TEST_F(TableEntriesTest, DrawPreparationHandsOverAnisotropyAndTheTextureTransform) {
  const D3D9StateCache& cache = GetD3D9StateCache();
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaxAnisotropy(3, -1), 0);
  D3DMATRIX doubled{};
  for (int i = 0; i < 4; ++i) doubled.m[i][i] = i < 2 ? 2.0f : 1.0f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTextureTransform(1, doubled, 0), 0);
  ASSERT_EQ(ResetDrawSettings(), 0);
  ASSERT_EQ(GetDrawSettings().texture_transform_sent, 0);
  DrawSomething();
  EXPECT_EQ(cache.anisotropy_all, GetDrawSettings().max_anisotropy);
  for (int stage = 0; stage < 4; ++stage) {
    EXPECT_EQ(cache.texture_transform[stage], 0) << stage;
    EXPECT_EQ(cache.texture_matrix[stage].m[0][0], 1.0f) << stage;
  }
  EXPECT_EQ(GetDrawSettings().texture_transform_sent, 1);
  // Through the front end's setter the value reaches every sampler in use.
  ASSERT_EQ(Graphics_Platform_SetMaxAnisotropyAll(2), 0);
  EXPECT_EQ(cache.anisotropy_all, std::min<int>(2, static_cast<int>(GetD3D9BackendState().device_caps.max_anisotropy)));
}

// The transform of drawing, as the shaders receive it in vertex registers c2-c5 (the matrix's
// columns): in 2D, a pixel of the draw area lands on the device's clip space of that area; in
// 3D, a world point seen through the view lands where the camera puts it on the screen.
TEST_F(TableEntriesTest, TheTransformOfDrawingEndsInTheClipSpaceOfTheDrawArea) {
  ASSERT_EQ(SetDrawAreaRect(10, 20, 42, 36), 0);  // centre (26, 28), half sizes 16 and 8
  DrawSomething();
  const auto transform = [](double x, double y, double z, double out[4]) {
    double m[4][4];
    for (int c = 0; c < 4; ++c) {
      const std::vector<float> column = Register(0, 2 + c);
      for (int r = 0; r < 4; ++r) m[r][c] = column[static_cast<size_t>(r)];
    }
    const double p[4] = {x, y, z, 1.0};
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + p[3] * m[3][c];
  };
  const double pixels[][2] = {{10, 20}, {42, 36}, {26, 28}, {13.5, 33.25}};
  for (const auto& p : pixels) {
    double clip[4];
    transform(p[0], p[1], 0.0, clip);
    EXPECT_NEAR(clip[0] / clip[3], (p[0] - 26.0) / 16.0, 1e-6) << p[0] << "," << p[1];
    EXPECT_NEAR(clip[1] / clip[3], -(p[1] - 28.0) / 8.0, 1e-6) << p[0] << "," << p[1];
  }
  ASSERT_EQ(Leave2DDrawTransform(), 0);
  const MatrixD& view = GetViewMatrixD();
  const VectorD points[] = {{0.0, 0.0, 0.0}, {5.0, -3.0, 12.0}, {-8.0, 6.5, -20.0}};
  for (const VectorD& w : points) {
    const VectorD screen = ConvertWorldPosToScreenPosD(w);
    double seen[3];
    for (int c = 0; c < 3; ++c)
      seen[c] = w.x * view.m[c] + w.y * view.m[4 + c] + w.z * view.m[8 + c] + view.m[12 + c];
    double clip[4];
    transform(seen[0], seen[1], seen[2], clip);
    EXPECT_NEAR(clip[0] / clip[3], (screen.x - 26.0) / 16.0, 1e-4) << w.x << "," << w.y << "," << w.z;
    EXPECT_NEAR(clip[1] / clip[3], -(screen.y - 28.0) / 8.0, 1e-4) << w.x << "," << w.y << "," << w.z;
  }
}

// The front end's fixed-function setters, walked row by row by their names: each hands its
// value to the state mirror, which gives it to the device; the light setters pass the mirror's
// result on (a light the device refuses: -1), the others answer 0.
TEST_F(TableEntriesTest, EachForwardingSetterHandsItsValueToTheMirrorAndTheDevice) {
  D3D9StateCache& cache = GetD3D9StateCache();
  IDirect3DDevice9* device = GetD3D9ApiState().device;
  const auto render_state = [device](DWORD state) {
    DWORD value = 0xDEADu;
    EXPECT_EQ(device->GetRenderState(state, &value), S_OK) << state;
    return value;
  };
  const auto bits = [](float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
  };
  const auto sampler_state = [device](DWORD sampler, DWORD state) {
    DWORD value = 0xDEADu;
    EXPECT_EQ(device->GetSamplerState(sampler, state, &value), S_OK) << state;
    return value;
  };
  LightDescription light{};
  light.kind = D3DLIGHT_DIRECTIONAL;
  light.diffuse[0] = 0.25f, light.diffuse[1] = 0.5f, light.diffuse[2] = 0.75f, light.diffuse[3] = 1.0f;
  light.direction[1] = -1.0f;
  LightDescription refused = light;
  refused.kind = 0;  // no kind of light
  float numbered[16];
  for (int i = 0; i < 16; ++i) numbered[i] = static_cast<float>(i + 1);
  const int anisotropy = std::min(2, static_cast<int>(GetD3D9BackendState().device_caps.max_anisotropy));
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTextureAddressModeUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                              D3DTADDRESS_BORDER, 5), 0);
  struct Row {
    const char* name;
    std::function<int()> call;
    int result;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"Graphics_D3D9_SetLightEnable", [] { return Graphics_D3D9_SetLightEnable(1, 1); }, 0,
       [&] {
         EXPECT_EQ(cache.light_enable[1], 1);
         BOOL on = 0;
         ASSERT_EQ(device->GetLightEnable(1, &on), S_OK);
         EXPECT_EQ(on, 1);
       }},
      // The device switches on only so many lights at once: the refusal's -1 comes back.
      {"Graphics_D3D9_SetLightEnable, one light more than the device takes",
       [] {
         int result = 0;
         for (int i = 10; i < 74 && result == 0; ++i) result = Graphics_D3D9_SetLightEnable(i, 1);
         return result;
       },
       -1,
       [&] {
         for (int i = 10; i < 74; ++i) EXPECT_EQ(Graphics_D3D9_SetLightEnable(i, 0), 0) << i;
         EXPECT_EQ(cache.light_enable[1], 1);
       }},
      {"Graphics_D3D9_SetLightState", [&] { return Graphics_D3D9_SetLightState(1, &light); }, 0,
       [&] {
         D3DLIGHT9 held{};
         ASSERT_EQ(device->GetLight(1, &held), S_OK);
         EXPECT_EQ(std::memcmp(&held, &light, sizeof held), 0);
         EXPECT_EQ(std::memcmp(&cache.lights[1], &light, sizeof held), 0);
       }},
      {"Graphics_D3D9_SetLightState, a light the device refuses",
       [&] { return Graphics_D3D9_SetLightState(1, &refused); }, -1,
       [&] { EXPECT_EQ(std::memcmp(&cache.lights[1], &light, sizeof light), 0) << "the mirror keeps the last light"; }},
      {"Graphics_D3D9_SetFogColor", [] { return Graphics_D3D9_SetFogColor(0xFF123456u); }, 0,
       [&] {
         EXPECT_EQ(cache.fog_color, 0xFF123456u);
         EXPECT_EQ(render_state(D3DRS_FOGCOLOR), 0xFF123456u);
       }},
      {"Graphics_D3D9_SetFogEnable", [] { return Graphics_D3D9_SetFogEnable(1); }, 0,
       [&] {
         EXPECT_EQ(cache.fog_enable, 1);
         EXPECT_EQ(render_state(D3DRS_FOGENABLE), 1u);
       }},
      {"Graphics_D3D9_SetFogMode", [] { return Graphics_D3D9_SetFogMode(3); }, 0,
       [&] {
         EXPECT_EQ(cache.fog_vertex_mode, 3);
         EXPECT_EQ(render_state(D3DRS_FOGVERTEXMODE), 3u);
       }},
      {"Graphics_D3D9_SetFogStartEnd", [] { return Graphics_D3D9_SetFogStartEnd(2.5f, 7.5f); }, 0,
       [&] {
         EXPECT_EQ(cache.fog_start, 2.5f);
         EXPECT_EQ(cache.fog_end, 7.5f);
         EXPECT_EQ(render_state(D3DRS_FOGSTART), bits(2.5f));
         EXPECT_EQ(render_state(D3DRS_FOGEND), bits(7.5f));
       }},
      {"Graphics_D3D9_SetMaxAnisotropyAll", [] { return Graphics_D3D9_SetMaxAnisotropyAll(2); }, 0,
       [&] {
         EXPECT_EQ(cache.anisotropy_all, anisotropy);
         for (DWORD s = 0; s < 4; ++s) EXPECT_EQ(sampler_state(s, D3DSAMP_MAXANISOTROPY), static_cast<DWORD>(anisotropy)) << s;
       }},
      {"Graphics_D3D9_SetTextureAddressModeUV",
       [] { return Graphics_D3D9_SetTextureAddressModeUV(D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, 5); }, 0,
       [&] {
         EXPECT_EQ(cache.address_u[5], D3DTADDRESS_WRAP);
         EXPECT_EQ(cache.address_v[5], D3DTADDRESS_MIRROR);
         EXPECT_EQ(cache.address_w[5], D3DTADDRESS_BORDER) << "W stays";
         EXPECT_EQ(sampler_state(5, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
         EXPECT_EQ(sampler_state(5, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_MIRROR));
         EXPECT_EQ(sampler_state(5, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_BORDER));
       }},
      {"Graphics_D3D9_SetTextureTransform", [&] { return Graphics_D3D9_SetTextureTransform(1, numbered, 1); }, 0,
       [&] {
         EXPECT_EQ(cache.texture_transform[1], 1);
         D3DMATRIX held{};
         ASSERT_EQ(device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 1), &held), S_OK);
         for (int r = 0; r < 4; ++r)
           for (int c = 0; c < 4; ++c) {
             EXPECT_EQ(cache.texture_matrix[1].m[r][c], numbered[r * 4 + c]) << r << c;
             EXPECT_EQ(held.m[r][c], numbered[r * 4 + c]) << r << c;
           }
       }},
      {"Graphics_D3D9_SetViewMatrix", [&] { return Graphics_D3D9_SetViewMatrix(numbered); }, 0,
       [&] {
         D3DMATRIX held{};
         ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &held), S_OK);
         for (int r = 0; r < 4; ++r)
           for (int c = 0; c < 4; ++c) {
             EXPECT_EQ(cache.view_matrix.m[r][c], numbered[r * 4 + c]) << r << c;
             EXPECT_EQ(held.m[r][c], numbered[r * 4 + c]) << r << c;
           }
       }},
      {"Graphics_D3D9_ApplyProjectionMatrix", [] { return Graphics_D3D9_ApplyProjectionMatrix(); }, 0,
       [&] {
         const D3DMATRIX expected = D3D9DrawAreaProjection();
         D3DMATRIX held{};
         ASSERT_EQ(device->GetTransform(D3DTS_PROJECTION, &held), S_OK);
         for (int r = 0; r < 4; ++r) {
           const std::vector<float> column = Register(0, 2 + r);
           for (int c = 0; c < 4; ++c) {
             EXPECT_EQ(held.m[r][c], expected.m[r][c]) << r << c;
             EXPECT_EQ(column[static_cast<size_t>(c)], expected.m[c][r]) << "c" << 2 + r << " holds column " << r;
           }
         }
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), row.result);
    row.check();
  }
}

// Blend mode 0 writes alpha only into a device graph with an alpha channel drawn into alone.
TEST_F(TableEntriesTest, TheDrawTargetFlagSaysWhenBlendModeZeroWritesAlpha) {
  const int with_alpha = MakeScreenGraph(16, 16, 1), without_alpha = MakeScreenGraph(16, 16, 0),
            second = MakeScreenGraph(16, 16, 1);
  ASSERT_GE(with_alpha, 0);
  ASSERT_GE(without_alpha, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(GetGraphicsSystemState().render_target_count, 2);
  struct Case {
    const char* name;
    int target;
    bool second_slot;
    int flag;
  };
  const Case cases[] = {{"graph with alpha", with_alpha, false, 1},
                        {"back screen", kDrawScreenBack, false, 0},
                        {"graph without alpha", without_alpha, false, 0},
                        {"graph with alpha beside a second target", with_alpha, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetDrawTargetScreen(c.target), 0);
    if (c.second_slot) {
      ASSERT_EQ(SetRenderTargetSlot(1, second, 0, 0), 0);
    }
    EXPECT_EQ(GetD3D9DrawState().draw_target_flag, c.flag);
    if (c.second_slot) {
      ASSERT_EQ(SetRenderTargetSlot(1, 0, 0, 0), 0);
    }
  }
}

}  // namespace
}  // namespace d3d9_test
