// The render-state mirror on a recording device: which requests reach the device, which are
// elided, when pending work is flushed, and that a refused value is never kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/window/main_window.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/recording_device.h"

namespace {

using namespace ZiDiv;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

class FakeSurface final : public platform::d3d9::IDirect3DSurface9 {
 public:
  platform::d3d9::UINT AddRef() override { return 1; }
  platform::d3d9::UINT Release() override { return 1; }
  platform::d3d9::HRESULT GetDesc(platform::d3d9::D3DSURFACE_DESC* desc) override {
    *desc = {};
    desc->width = 200;
    desc->height = 100;
    return platform::d3d9::S_OK;
  }
  platform::d3d9::HRESULT LockRect(platform::d3d9::D3DLOCKED_RECT*, const platform::d3d9::RECT*,
                                   platform::d3d9::DWORD) override {
    return platform::d3d9::D3DERR_INVALIDCALL;
  }
  platform::d3d9::HRESULT UnlockRect() override { return platform::d3d9::S_OK; }
};

class StateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirect3D9ForTest();
    GetD3D9ApiState().device = &device_;
    GetD3D9BackendState().shaders_usable = 1;
    Graphics_D3D9_InitShaderConstants(&GetD3D9ShaderConstants());
    Graphics_D3D9_ShaderConstants_SetActiveMask(&GetD3D9ShaderConstants(), 1);
    D3D9StateCache_InitialValues(320, 240);
    device_.Clear();
  }
  void TearDown() override { ResetDirect3D9ForTest(); }
  RecordingDevice device_;
};

TEST_F(StateCacheTest, RequestsReachTheDeviceOnlyWhenTheyChangeSomething) {
  struct Case {
    const char* name;
    std::function<void()> run;
    Calls calls;
    int flushes;
  };
  const Case cases[] = {
      {"same cull twice",
       [] {
         Graphics_D3D9_StateCache_SetCullMode(1);
         Graphics_D3D9_StateCache_SetCullMode(1);
       },
       {"SetRenderState 22 3"},
       1},
      {"cull 2 is clockwise, 0 none",
       [] {
         Graphics_D3D9_StateCache_SetCullMode(2);
         Graphics_D3D9_StateCache_SetCullMode(0);
       },
       {"SetRenderState 22 2", "SetRenderState 22 1"},
       2},
      {"Z enable 2 sends off", [] { Graphics_D3D9_StateCache_SetZEnable(2); }, {"SetRenderState 7 0"}, 1},
      {"Z function unchanged", [] { Graphics_D3D9_StateCache_SetZFunc(4); }, {}, 0},
      // Fog starts at 0 and ends at 1: only the end that changes is sent, with c10, once; each call
      // flushes.
      {"fog start and end compared each",
       [] {
         Graphics_D3D9_StateCache_SetFogStartEnd(0.0f, 5.0f);
         Graphics_D3D9_StateCache_SetFogStartEnd(0.0f, 5.0f);
       },
       {"SetRenderState 37 1084227584", "VSF 10 1 1"},
       2},
      {"lighting never flushes", [] { Graphics_D3D9_StateCache_SetLighting(0); }, {"SetRenderState 137 0"}, 0},
      {"draw mode 1 sets the 48 filters",
       [] {
         Graphics_D3D9_StateCache_SetDrawMode(1);
         Graphics_D3D9_StateCache_SetDrawMode(1);
       },
       {},  // counted below
       1},
      {"draw mode 5 flushes and refuses", [] { EXPECT_EQ(Graphics_D3D9_StateCache_SetDrawMode(5), -1); }, {}, 1},
      {"one sampler's filter, then the mode again",
       [] {
         Graphics_D3D9_StateCache_SetDrawMode(0);
         Graphics_D3D9_StateCache_SetSamplerFilter(3, 16, 2);
         Graphics_D3D9_StateCache_SetDrawMode(0);
       },
       {},
       2},
      {"viewport of another depth range is sent",
       [] {
         Graphics_D3D9_StateCache_SetViewport({0, 0, 320, 240, 0.0f, 1.0f});
         Graphics_D3D9_StateCache_SetViewport({0, 0, 320, 240, 0.5f, 1.0f});
       },
       {"SetViewport 0 0 320 240"},
       1},
      {"scissor unchanged", [] { Graphics_D3D9_StateCache_SetScissorRect({0, 0, 320, 240}); }, {}, 0},
      {"address for all samplers when one differs",
       [] {
         Graphics_D3D9_StateCache_SetTextureAddressU(3, -1);
         Graphics_D3D9_StateCache_SetTextureAddressU(1, 5);
         Graphics_D3D9_StateCache_SetTextureAddressU(1, 5);
       },
       {"SetSamplerState 5 1 1"},
       1},
      // Sampler 0 already holds the mode: the request for all still reaches every sampler,
      // since sampler 5 holds another.
      {"address for all samplers when only sampler 5 differs",
       [] {
         Graphics_D3D9_StateCache_SetTextureAddressU(1, 5);
         Graphics_D3D9_StateCache_SetTextureAddressU(3, -1);
       },
       [] {
         Calls calls{"SetSamplerState 5 1 1"};
         for (int i = 0; i < 16; ++i) calls.push_back("SetSamplerState " + std::to_string(i) + " 1 3");
         return calls;
       }(),
       2},
      // U and V of sampler 2 already hold the mode and W another: all three are sent.
      {"one mode for U, V and W when only W differs",
       [] {
         Graphics_D3D9_StateCache_SetTextureAddressW(1, 2);
         EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddress(3, 2), 0);
       },
       {"SetSamplerState 2 3 1", "SetSamplerState 2 1 3", "SetSamplerState 2 2 3", "SetSamplerState 2 3 3"},
       2},
      {"address of sampler 16 refused", [] { EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressV(1, 16), -1); },
       {},
       0},
      {"U, V and W of one sampler in that order, each its own mode",
       [] { EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressModeUVW(1, 2, 4, 6), 0); },
       {"SetSamplerState 6 1 1", "SetSamplerState 6 2 2", "SetSamplerState 6 3 4"},
       3},
      {"U, V and W of every sampler; an unchanged one sends nothing",
       [] { EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressModeUVW(3, 3, 2, -1), 0); },
       {},  // counted below
       1},
      {"U, V and W of sampler 16 refused",
       [] { EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressModeUVW(1, 1, 1, 16), -1); },
       {},
       0},
  };
  for (const Case& c : cases) {
    SetUp();
    c.run();
    if (std::string(c.name) == "draw mode 1 sets the 48 filters") {
      EXPECT_EQ(device_.Count("SetSamplerState"), 48) << c.name;
      EXPECT_EQ(device_.calls.front(), "SetSamplerState 0 5 2") << c.name;
    } else if (std::string(c.name) == "U, V and W of every sampler; an unchanged one sends nothing") {
      // U and V are clamp (3) already on all 16; W goes to mirror (2) on each.
      EXPECT_EQ(device_.Count("SetSamplerState"), 16) << c.name;
      EXPECT_EQ(device_.calls.front(), "SetSamplerState 0 3 2") << c.name;
    } else if (std::string(c.name) == "one sampler's filter, then the mode again") {
      // Mode 0 equals the initial point filters, so nothing is sent for it; the single change
      // drops the mode to 3 and the second request puts sampler 3 back.
      EXPECT_EQ(device_.calls, (Calls{"SetSamplerState 3 5 2", "SetSamplerState 3 5 1"})) << c.name;
    } else {
      EXPECT_EQ(device_.calls, c.calls) << c.name;
    }
    EXPECT_EQ(GetD3D9StateCache().flush_count, c.flushes) << c.name;
  }
  SetUp();
  Graphics_D3D9_StateCache_SetZEnable(2);
  EXPECT_EQ(GetD3D9StateCache().z_enable, 2);
}

TEST_F(StateCacheTest, ARefusedValueIsNotKeptSoTheNextRequestTriesAgain) {
  device_.refused_render_states = {22, 9};
  EXPECT_EQ(Graphics_D3D9_StateCache_SetCullMode(1), 0);
  EXPECT_EQ(GetD3D9StateCache().cull_mode, 0);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetShadeMode(2), -1);
  EXPECT_EQ(GetD3D9StateCache().shade_mode, 1);
  device_.refused_render_states.clear();
  device_.Clear();
  Graphics_D3D9_StateCache_SetCullMode(1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetShadeMode(2), 0);
  EXPECT_EQ(device_.calls, (Calls{"SetRenderState 22 3", "SetRenderState 9 2"}));

  device_.refuse_viewport = true;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetViewport({10, 10, 50, 50, 0.0f, 1.0f}), -1);
  EXPECT_EQ(GetD3D9StateCache().viewport.width, 320u);
}

// A viewport the device refuses is logged with the device's code in hexadecimal (the text's
// line end, then the log's), and the mirror keeps the viewport the device holds.
TEST_F(StateCacheTest, ARefusedViewportIsLoggedWithItsCodeAndTheOldOneKept) {
  device_.refuse_viewport = true;
  std::string text;
  {
    log_folder::LogFolder log;
    EXPECT_EQ(Graphics_D3D9_StateCache_SetViewport({10, 10, 50, 50, 0.0f, 1.0f}), -1);
    text = log.Read();
  }
  EXPECT_NE(text.find("ビューポートのセットに失敗しました ErrorCode 8876086c\r\n\r\n"), std::string::npos) << text;
  EXPECT_EQ(GetD3D9StateCache().viewport.x, 0u);
  EXPECT_EQ(GetD3D9StateCache().viewport.width, 320u);
  device_.refuse_viewport = false;
}

TEST_F(StateCacheTest, RenderTargetZeroTakesItsSurfaceSizeAsViewport) {
  FakeSurface surface;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(&surface, 3), 0);
  EXPECT_EQ(device_.calls, (Calls{"SetRenderTarget 3"}));
  device_.Clear();
  EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(&surface, 0), 0);
  EXPECT_EQ(device_.calls, (Calls{"SetRenderTarget 0", "SetViewport 0 0 200 100"}));
  EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(&surface, 8), -1);
  GetD3D9ApiState().device = nullptr;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(&surface, 1), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetCullMode(1), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetDepthBias(1), -1);
}

TEST_F(StateCacheTest, FogKeepsItsShaderRegisterInStepAndEqualStartAndEndDivideByNothing) {
  struct Case {
    float start, end, x, y;
  };
  const Case cases[] = {{0.0f, 100.0f, 1.0f, -0.01f}, {50.0f, 150.0f, 1.5f, -0.01f}, {20.0f, 20.0f, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    float x, y;
    D3D9FogRange(c.start, c.end, &x, &y);
    EXPECT_FLOAT_EQ(x, c.x) << c.start << " " << c.end;
    EXPECT_FLOAT_EQ(y, c.y) << c.start << " " << c.end;
  }
  Graphics_D3D9_StateCache_SetFogStartEnd(20.0f, 20.0f);
  float c10[4];
  std::memcpy(c10, GetD3D9ShaderConstants().device_copy[0] + 10 * 16, 16);
  EXPECT_EQ(c10[0], 1.0f);
  EXPECT_EQ(c10[1], 0.0f);
  EXPECT_EQ(c10[3], 2.7182817f);
  device_.Clear();
  Graphics_D3D9_StateCache_SetFogColor(0x00FF8000);
  EXPECT_EQ(device_.calls, (Calls{"PSF 8 1 1", "SetRenderState 34 16744448"}));
}

TEST_F(StateCacheTest, TheFullReapplySendsTheMirrorWithoutFlushingAndTheConstantsWhole) {
  Graphics_D3D9_StateCache_SetCullMode(2);
  Graphics_D3D9_StateCache_SetDepthBias(7);
  device_.Clear();
  const int flushes = GetD3D9StateCache().flush_count;
  Graphics_D3D9_RestoreStateCache();
  // Only the fog switch flushes under the re-apply.
  EXPECT_EQ(GetD3D9StateCache().flush_count, flushes + 1);
  EXPECT_EQ(GetD3D9StateCache().reapply, 0);
  EXPECT_EQ(device_.Count("SetRenderState 22 2"), 1);
  EXPECT_EQ(device_.Count("SetRenderState 195 7"), 1);
  EXPECT_EQ(device_.Count("SetViewport 0 0 320 240"), 1);
  EXPECT_EQ(device_.Count("SetScissorRect 0 0 320 240"), 1);
  EXPECT_EQ(device_.Count("VSF 0 256"), 1);
  EXPECT_EQ(device_.Count("PSF 0 224"), 1);
  EXPECT_EQ(device_.Count("VSB 0 16"), 1);
  // Draw mode 3 after creation: no filter is sent by the mode; the base state's addressing of
  // samplers 0-3 (U and V) is all that reaches the samplers.
  EXPECT_EQ(device_.Count("SetSamplerState"), 8);
  for (int kind : {5, 6, 7})
    for (int sampler = 0; sampler < 16; ++sampler)
      EXPECT_EQ(device_.Count("SetSamplerState " + std::to_string(sampler) + " " + std::to_string(kind) + " "), 0);
}

// The fog entries of the device's table hand their value to the mirror, which sends it, and
// answer 0 even where the device refused it and the mirror answers -1.
TEST_F(StateCacheTest, TheTablesFogEntriesAnswerZeroWhateverTheMirrorMakesOfTheValue) {
  const GraphicsBackend& table = *GetDirect3D9Backend();
  struct Case {
    const char* name;
    platform::d3d9::DWORD state;
    std::function<int()> mirror, entry;
  };
  const Case cases[] = {
      {"switch", platform::d3d9::D3DRS_FOGENABLE, [] { return Graphics_D3D9_StateCache_SetFogEnable(1); },
       [&] { return table.set_fog_enable(1); }},
      {"vertex mode", platform::d3d9::D3DRS_FOGVERTEXMODE, [] { return Graphics_D3D9_StateCache_SetFogVertexMode(3); },
       [&] { return table.set_fog_mode(3); }},
      {"colour", platform::d3d9::D3DRS_FOGCOLOR, [] { return Graphics_D3D9_StateCache_SetFogColor(0x00102030); },
       [&] { return table.set_fog_color(0x00102030); }},
      {"start and end", platform::d3d9::D3DRS_FOGSTART,
       [] { return Graphics_D3D9_StateCache_SetFogStartEnd(10.0f, 90.0f); },
       [&] { return table.set_fog_start_end(10.0f, 90.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.refused_render_states = {c.state};
    EXPECT_EQ(c.mirror(), -1);
    device_.Clear();
    EXPECT_EQ(c.entry(), 0);
    EXPECT_EQ(device_.Count("SetRenderState " + std::to_string(c.state) + " "), 1);
    device_.refused_render_states.clear();
  }
}

// A texture that only stands bound to a stage.
class FakeTexture final : public platform::d3d9::IDirect3DTexture9 {
 public:
  platform::d3d9::UINT AddRef() override { return 1; }
  platform::d3d9::UINT Release() override { return 1; }
  platform::d3d9::D3DRESOURCETYPE GetType() override { return platform::d3d9::D3DRTYPE_TEXTURE; }
  platform::d3d9::DWORD GetLevelCount() override { return 1; }
  platform::d3d9::HRESULT GetSurfaceLevel(platform::d3d9::UINT, platform::d3d9::IDirect3DSurface9**) override {
    return platform::d3d9::D3DERR_INVALIDCALL;
  }
  platform::d3d9::HRESULT GetLevelDesc(platform::d3d9::UINT, platform::d3d9::D3DSURFACE_DESC*) override {
    return platform::d3d9::D3DERR_INVALIDCALL;
  }
  platform::d3d9::HRESULT LockRect(platform::d3d9::UINT, platform::d3d9::D3DLOCKED_RECT*, const platform::d3d9::RECT*,
                                   platform::d3d9::DWORD) override {
    return platform::d3d9::D3DERR_INVALIDCALL;
  }
  platform::d3d9::HRESULT UnlockRect(platform::d3d9::UINT) override { return platform::d3d9::D3DERR_INVALIDCALL; }
};

// A sub back buffer that cannot be copied into the back buffer ends the present with -1 and the
// log says which copy failed, with the device's answer: the window's copy, the full-screen copy
// of fit mode 2, or the stretched full-screen copy (its own line, then the present's).
TEST_F(StateCacheTest, ASubBackBufferCopyThatFailsEndsThePresentAndSaysWhichCopy) {
  FakeSurface back, sub;
  D3D9BackendState& b = GetD3D9BackendState();
  b.back_buffer = &back;
  b.sub_surface = &sub;
  b.sub_texture = nullptr;
  device_.stretch_rect_result = platform::d3d9::D3DERR_INVALIDCALL;
  const struct {
    const char* name;
    int window_mode, fit;
    std::vector<std::string> lines;  // in this order
  } cases[] = {
      {"window", 1, 0, {"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x8876086c"}},
      {"full screen, fit mode 2", 0, 2, {"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x8876086c"}},
      {"full screen, fit mode 1",
       0,
       1,
       {"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x8876086c",
        "サブバックバッファの内容をバックバッファへ転送する処理が失敗しました"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GetWindowSystemState().window_mode = c.window_mode;
    GetScreenModeState().fit_in_force = c.fit;
    std::string text;
    {
      log_folder::LogFolder log;
      device_.Clear();
      EXPECT_EQ(D3D9Api_PresentFrame(), -1);
      text = log.Read();
    }
    size_t at = 0;
    for (const std::string& line : c.lines) {
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in\n" << text;
    }
    EXPECT_EQ(device_.Count("StretchRect"), 1);
    EXPECT_EQ(device_.Count("Present"), 0) << "nothing is shown after a failed copy";
  }
  GetWindowSystemState().window_mode = 1;
  GetScreenModeState().fit_in_force = 0;
  b.back_buffer = nullptr;
  b.sub_surface = nullptr;
}


// The present's scaled copy draws its quad into the back buffer alone, with no further target
// bound, and leaves the device with the eight targets and the viewport it found (the viewport
// as it was set, not one made from the draw area), the mirror holding the same.
TEST_F(StateCacheTest, ThePresentsScreenCopyDrawsIntoTheBackBufferAloneAndPutsTargetsAndViewportBack) {
  FakeSurface back, screen, extra[7];
  FakeTexture sub;
  D3D9BackendState& b = GetD3D9BackendState();
  b.back_buffer = &back;
  b.sub_texture = &sub;
  b.sub_width = 200;
  b.sub_height = 100;
  struct Case {
    const char* name;
    std::vector<int> extra_targets;  // further targets bound, 1 to 7
    platform::d3d9::D3DVIEWPORT9 viewport;
  };
  const Case cases[] = {
      {"no further target, an odd viewport", {}, {3, 5, 97, 41, 0.0f, 1.0f}},
      {"targets 1 and 3, a depth range", {1, 3}, {0, 0, 200, 100, 0.25f, 0.75f}},
      {"all seven further targets", {1, 2, 3, 4, 5, 6, 7}, {10, 20, 30, 40, 0.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9StateCache_InitialValues(320, 240);
    ASSERT_EQ(D3D9BindRenderTarget(&screen), 0);
    for (int i : c.extra_targets) ASSERT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(&extra[i - 1], i), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetViewport(c.viewport), 0);
    device_.primitives.clear();
    device_.Clear();
    ASSERT_EQ(D3D9Api_PresentThroughScreenCopy({0, 0, 200, 100}), 0);
    ASSERT_EQ(device_.primitives.size(), 1u);
    const std::vector<platform::d3d9::IDirect3DSurface9*> drawn_into = device_.primitives[0].targets;
    EXPECT_EQ(drawn_into[0], &back);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(drawn_into[static_cast<size_t>(i)], nullptr) << "target " << i;
    const D3D9StateCache& mirror = GetD3D9StateCache();
    for (int i = 0; i < 8; ++i) {
      platform::d3d9::IDirect3DSurface9* const expected =
          i == 0 ? &screen
                 : std::count(c.extra_targets.begin(), c.extra_targets.end(), i) != 0 ? &extra[i - 1] : nullptr;
      EXPECT_EQ(device_.targets[i], expected) << "target " << i;
      EXPECT_EQ(mirror.render_targets[i], expected) << "target " << i;
    }
    EXPECT_EQ(b.bound_target, &screen);
    for (const platform::d3d9::D3DVIEWPORT9& v : {device_.viewport, mirror.viewport}) {
      EXPECT_EQ(v.x, c.viewport.x);
      EXPECT_EQ(v.y, c.viewport.y);
      EXPECT_EQ(v.width, c.viewport.width);
      EXPECT_EQ(v.height, c.viewport.height);
      EXPECT_EQ(v.min_z, c.viewport.min_z);
      EXPECT_EQ(v.max_z, c.viewport.max_z);
    }
    // The viewport is sent again after the copy even where the mirror already held it.
    EXPECT_EQ(device_.calls.back().rfind("SetViewport", 0), 0u) << device_.calls.back();
  }
}

}  // namespace

namespace {

using namespace ZiDiv;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

// The device counts as lost for every answer of its cooperative-level test but success: lost,
// not reset, or any other failure.
TEST_F(StateCacheTest, TheCooperativeLevelTestReportsLossForEveryAnswerButSuccess) {
  const struct {
    const char* name;
    platform::d3d9::HRESULT answer;
    int lost;
  } cases[] = {{"ok", platform::d3d9::S_OK, 0},
               {"lost", platform::d3d9::D3DERR_DEVICELOST, 1},
               {"not reset", platform::d3d9::D3DERR_DEVICENOTRESET, 1},
               {"other failure", platform::d3d9::D3DERR_INVALIDCALL, 1}};
  for (const auto& c : cases) {
    device_.cooperative = c.answer;
    EXPECT_EQ(D3D9Api_TestCooperativeLevel(), c.lost) << c.name;
  }
  device_.cooperative = platform::d3d9::S_OK;
}

class SamplerMirrorTest : public StateCacheTest {};

TEST_F(SamplerMirrorTest, AnisotropyIsKeptInRangeAndSentOnlyWhereItDiffers) {
  GetD3D9BackendState().device_caps.max_anisotropy = 8;
  Graphics_D3D9_StateCache_SetMaxAnisotropy(0, 2);  // below 1: 1, as cached
  EXPECT_TRUE(device_.calls.empty());
  Graphics_D3D9_StateCache_SetMaxAnisotropy(40, 2);  // capped at 8
  EXPECT_EQ(device_.calls, (Calls{"SetSamplerState 2 10 8"}));
  EXPECT_EQ(GetD3D9StateCache().anisotropy_all, -1);
  // All samplers of the (at least four) stages in use: sampler 2 already holds 8.
  device_.Clear();
  const int flushes = GetD3D9StateCache().flush_count;
  Graphics_D3D9_StateCache_SetMaxAnisotropy(8, -1);
  EXPECT_EQ(device_.calls, (Calls{"SetSamplerState 0 10 8", "SetSamplerState 1 10 8", "SetSamplerState 3 10 8"}));
  EXPECT_EQ(GetD3D9StateCache().flush_count, flushes + 1);
  EXPECT_EQ(GetD3D9StateCache().anisotropy_all, 8);
  device_.Clear();
  Graphics_D3D9_StateCache_SetMaxAnisotropy(8, -1);
  Graphics_D3D9_StateCache_SetMaxAnisotropy(8, 16);
  EXPECT_TRUE(device_.calls.empty());
}

// A new device's samplers take the filters of the draw settings' mode (point 1, 1, 1; bilinear
// 2, 2, 2; anisotropic 3, 3, 2 for magnification, minification and mip level), sent and
// mirrored; the first draw-mode request of the anisotropic mode then sends its magnification
// filter 2.
TEST_F(SamplerMirrorTest, ANewDevicesSamplersTakeTheFiltersOfTheDrawSettingsMode) {
  const struct {
    int mode;
    int mag, min, mip;
  } cases[] = {{0, 1, 1, 1}, {1, 2, 2, 2}, {2, 3, 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    SetUp();
    ASSERT_EQ(SetDrawFilterMode(c.mode), 0);
    D3D9SendInitialStates();
    const D3D9StateCache& cache = GetD3D9StateCache();
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(cache.mag_filter[i], c.mag) << i;
      EXPECT_EQ(cache.min_filter[i], c.min) << i;
      EXPECT_EQ(cache.mip_filter[i], c.mip) << i;
    }
    EXPECT_EQ(device_.Count("SetSamplerState 15 5 " + std::to_string(c.mag)), 1);
    EXPECT_EQ(device_.Count("SetSamplerState 15 6 " + std::to_string(c.min)), 1);
    EXPECT_EQ(device_.Count("SetSamplerState 15 7 " + std::to_string(c.mip)), 1);
  }
  device_.Clear();
  ASSERT_EQ(Graphics_D3D9_StateCache_SetDrawMode(2), 0);
  EXPECT_EQ(device_.Count("SetSamplerState 7 5 2"), 1);
  EXPECT_EQ(device_.Count("SetSamplerState 7 6"), 0) << "minification already anisotropic";
  ASSERT_EQ(SetDrawFilterMode(0), 0);
}

TEST_F(SamplerMirrorTest, TexCoordIndicesAreResetOnlyWhereTheyDiffer) {
  GetD3D9BackendState().texture_blend_stages = 4;
  Graphics_D3D9_StateCache_ResetTexCoordIndices();
  // Stage 0 already uses set 0; stages 1-3 are moved to their own number.
  EXPECT_EQ(device_.calls, (Calls{"SetTextureStageState 1 11 1", "SetTextureStageState 2 11 2",
                                  "SetTextureStageState 3 11 3"}));
  device_.Clear();
  Graphics_D3D9_StateCache_ResetTexCoordIndices();
  EXPECT_TRUE(device_.calls.empty());
}

}  // namespace
