// The Direct3D 11 back end on the recording device: the state cache's edge cases and its
// object indexes, the adapter choice, the format table with formats refused, the multisample
// check, the object-count dump, start-ups failing at every creation, and steady drawing.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>
#include <set>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/thread.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/graphics/camera.h"
#include "media/graphics/max_brightness.h"
#include "media/graphics/device_transforms.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/shape_draw.h"
#include "media/window/main_window.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_shaders.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d11;
using testsupport::InstallRecordingDevice;
using testsupport::Recording;
using testsupport::RecordingDeviceSetup;

class RecordingTest : public DeviceTest {};

TEST_F(RecordingTest, StartUpFailingAtEachCreationLeavesNoLiveObject) {
  StartRecorded();
  const int creations = Recording().creations;
  ASSERT_GT(creations, 10);
  EndGraphicsSystem();
  ASSERT_EQ(Recording().live, 0);
  ASSERT_EQ(LiveObjectSum(), baseline_);
  int fallbacks = 0;
  for (int k = 1; k <= creations; ++k) {
    SCOPED_TRACE(k);
    ResetGraphicsGlobals();
    RecordingDeviceSetup setup;
    setup.fail_creation = k;
    InstallRecordingDevice(setup);
    ASSERT_EQ(Start(640, 480), 0);
    // A step of the start that fails releases everything and leaves the software renderer; a
    // failure after the start (the brightness volume, a state object) leaves the device up.
    if (GetGraphicsApiType() != kGraphicsApiDirect3D11) {
      ++fallbacks;
      EXPECT_EQ(GetGraphicsApiType(), kGraphicsApiSoftware);
      EXPECT_EQ(Recording().live, 0);
      EXPECT_EQ(LiveObjectSum(), baseline_);
      EXPECT_EQ(platform::d3d11::LoadedRuntimeModuleCount(), 0);
    }
    EndGraphicsSystem();
    EXPECT_EQ(Recording().live, 0);
    EXPECT_EQ(LiveObjectSum(), baseline_);
  }
  // The device, the swap chain, its buffer and views, the buffers, shaders, copy objects and the
  // depth buffer each stop the start.
  EXPECT_GE(fallbacks, 15);
}

// A resize the swap chain refuses logs its text and fails, with the old back buffer's views
// already let go; a zero size fails before the swap chain is asked.
TEST_F(RecordingTest, ARefusedResizeLogsItsTextAndFails) {
  StartRecorded();
  log_folder::LogFolder log;
  const size_t from = Recording().calls.size();
  EXPECT_EQ(Graphics_D3D11_ResizeSwapChainBuffers(0, 0, 200), -1);
  EXPECT_TRUE(Recording().CallsSince(from, "ResizeBuffers").empty());
  Recording().setup.refuse_resize = true;
  EXPECT_EQ(Graphics_D3D11_ResizeSwapChainBuffers(0, 321, 203), -1);
  Recording().setup.refuse_resize = false;
  EXPECT_EQ(Recording().CallsSince(from, "ResizeBuffers"), std::vector<std::string>{"ResizeBuffers 321 203"});
  EXPECT_NE(log.Read().find("バックバッファのサイズ変更に失敗しました\r\n"), std::string::npos) << log.Read();
  EXPECT_EQ(GetD3D11OutputWindows().records[0].back_buffer, nullptr);
  EXPECT_EQ(Graphics_D3D11_ResizeSwapChainBuffers(0, 321, 203), 0);
  EXPECT_EQ(GetD3D11OutputWindows().records[0].back_buffer_desc.width, 321u);
  EndGraphicsSystem();
}

// Without "dxgi.dll" the loader frees "d3d11.dll" itself, so the end of the failed start has
// no library left to free and logs no release.
TEST_F(RecordingTest, WithoutDxgiTheD3D11LibraryIsFreedWithItAndNotAgain) {
  log_folder::LogFolder log;
  RecordingDeviceSetup setup;
  setup.refuse_dxgi = true;
  InstallRecordingDevice(setup);
  OpenWindow(640, 480);
  ASSERT_EQ(Start(640, 480), 0);
  EXPECT_EQ(GetGraphicsApiType(), kGraphicsApiSoftware);
  EXPECT_EQ(platform::d3d11::LoadedRuntimeModuleCount(), 0);
  EndGraphicsSystem();
  const std::string text = log.Read();
  EXPECT_NE(text.find("d3d11.dll の読み込み.... 成功\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dxgi.dll の読み込み.... 失敗\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("d3d11.dll の解放"), std::string::npos) << text;
  EXPECT_EQ(text.find("dxgi.dll の解放"), std::string::npos) << text;
}

TEST_F(RecordingTest, RefusedFeatureLevelsAndAMissingLibraryFallBackToSoftware) {
  const struct {
    const char* name;
    void (*change)(RecordingDeviceSetup*);
    const char16_t* logged;
  } cases[] = {
      {"levels", [](RecordingDeviceSetup* s) { s->refuse_levels = true; }, u"ID3D11Device オブジェクトを取得します.... 失敗"},
      {"dxgi", [](RecordingDeviceSetup* s) { s->refuse_dxgi = true; }, u"dxgi.dll の読み込み.... 失敗"},
      {"no adapter", [](RecordingDeviceSetup* s) { s->adapters.clear(); }, u"IDXGIAdapter を取得します.... 失敗"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ResetGraphicsGlobals();
    RecordingDeviceSetup setup;
    c.change(&setup);
    InstallRecordingDevice(setup);
    if (window_ == 0) OpenWindow(640, 480);
    ASSERT_EQ(Start(640, 480), 0);
    EXPECT_EQ(GetGraphicsApiType(), kGraphicsApiSoftware);
    EXPECT_EQ(Recording().live, 0);
    EXPECT_EQ(platform::d3d11::LoadedRuntimeModuleCount(), 0);
    EndGraphicsSystem();
    const std::string text = log.Read();
    std::string wanted;
    for (const char16_t* p = c.logged; *p != 0; ++p) {
      const char32_t u = *p;
      if (u < 0x80) wanted += static_cast<char>(u);
      else if (u < 0x800) wanted += {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 63))};
      else wanted += {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 63)),
                      static_cast<char>(0x80 | (u & 63))};
    }
    EXPECT_NE(text.find(wanted), std::string::npos) << text;
  }
}

TEST_F(RecordingTest, TheStateCacheSendsOnlyWhatChanges) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  // The same cull mode twice sends nothing the second time; forced, it is sent again.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetCullMode(1), 0);
  Graphics_D3D11_ApplyStateChanges();
  size_t mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetCullMode(1), 0);
  EXPECT_EQ(c.rasterizer_dirty, 0);
  Graphics_D3D11_ApplyStateChanges();
  EXPECT_TRUE(Recording().CallsSince(mark, "RSSetState").empty());
  c.force = 1;
  Graphics_D3D11_StateCache_SetCullMode(1);
  c.force = 0;
  EXPECT_EQ(c.rasterizer_dirty, 1);

  // A sampler of anisotropy 4 is a one-off object, released when the slot changes again.
  Graphics_D3D11_ApplyStateChanges();
  const int samplers = GetD3D11ObjectCounters().count[kD3D11SamplerState];
  Graphics_D3D11_StateCache_SetMaxAnisotropy(4, 3);
  Graphics_D3D11_ApplyStateChanges();
  EXPECT_EQ(c.sampler_one_off[3], 1);
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11SamplerState], samplers + 1);
  Graphics_D3D11_StateCache_SetMaxAnisotropy(16, 3);
  Graphics_D3D11_ApplyStateChanges();
  EXPECT_EQ(c.sampler_one_off[3], 0);
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11SamplerState], samplers);

  // A 256 x 256 target in slot 1 beside the 640 x 480 one in slot 0 sends no targets at all.
  D3D11_TEXTURE2D_DESC small{256, 256, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(D3D11Api_CreateTexture2D(&small, nullptr, &texture), S_OK);
  ASSERT_EQ(D3D11Api_CreateRenderTargetView(texture, nullptr, &view), S_OK);
  mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(texture, view, 1), 0);
  EXPECT_TRUE(Recording().CallsSince(mark, "OMSetRenderTargets").empty());
  Graphics_D3D11_SetRenderTargetSlot(nullptr, nullptr, 1);
  D3D11Api_ReleaseRenderTargetView(view);
  D3D11Api_ReleaseTexture2D(texture);

  // Resources 2 and 5 changed among 0 to 7 go out in one call for slots 2 to 5.
  ID3D11ShaderResourceView* views[8] = {};
  for (int i = 0; i < 8; ++i) views[i] = c.ps_resources[i];
  views[2] = reinterpret_cast<ID3D11ShaderResourceView*>(&views[2]);
  views[5] = reinterpret_cast<ID3D11ShaderResourceView*>(&views[5]);
  mark = Recording().calls.size();
  Graphics_D3D11_StateCache_SetPSShaderResources(0, 8, views);
  EXPECT_EQ(Recording().CallsSince(mark, "PSSetShaderResources"), std::vector<std::string>{"PSSetShaderResources 2 4"});
  ID3D11ShaderResourceView* none[8] = {};
  Graphics_D3D11_StateCache_SetPSShaderResources(0, 8, none);

  // Filter 85 through the filter setter makes the next draw mode apply, even the same one.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawMode(1), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_ANISOTROPIC, -1), 0);
  EXPECT_EQ(c.draw_mode, -1);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawMode(1), 0);
  for (const D3D11_SAMPLER_DESC& d : c.sampler) EXPECT_EQ(d.filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetDrawMode(3), -1);
  // Index checks of the setters.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetTextureAddressU(1, 16), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(0, 16), 0);
  EXPECT_EQ(Graphics_D3D11_SetRenderTargetSlot(nullptr, nullptr, 8), -1);
  ID3D11Buffer* buffers[2] = {};
  EXPECT_EQ(Graphics_D3D11_StateCache_SetVSConstantBuffers(13, 2, buffers), -1);
}

// The anisotropy given to all samplers at once is applied again after one sampler took its
// own (as a model's texture does): the all-samplers value is forgotten then, so the same value
// for all reaches that sampler too.
TEST_F(RecordingTest, AnisotropyForAllSamplersReachesASamplerThatTookItsOwn) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(4, -1), 0);
  for (const D3D11_SAMPLER_DESC& d : c.sampler) EXPECT_EQ(d.max_anisotropy, 4u);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(8, 3), 0);
  EXPECT_EQ(c.sampler[3].max_anisotropy, 8u);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(4, -1), 0);
  for (int i = 0; i < kD3D11SamplerCount; ++i) EXPECT_EQ(c.sampler[i].max_anisotropy, 4u) << i;
  // Clamped to 1-16 on the way in: 0 and below become 1, above 16 becomes 16.
  const struct {
    int value;
    unsigned stored;
  } clamps[] = {{0, 1}, {-5, 1}, {17, 16}, {16, 16}, {3, 3}};
  for (const auto& k : clamps) {
    ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(k.value, 5), 0);
    EXPECT_EQ(c.sampler[5].max_anisotropy, k.stored) << k.value;
  }
  EndGraphicsSystem();
}

// The switches mirrored into the shader constants read 1.0 when on and 0.0 when off, whatever
// non-zero value turned them on; the alpha-test reference is its fraction of 255 and the
// model float is written into all four lanes.
TEST_F(RecordingTest, SwitchSettersWriteOneOrZeroIntoTheirShaderConstants) {
  StartRecorded();
  const D3D11CommonConstantBuffers& b = GetD3D11ConstantBuffers();
  auto read = [](const D3D11ConstantBuffer* buffer, int offset) {
    float value;
    std::memcpy(&value, buffer->memory + offset, sizeof value);
    return value;
  };
  const struct {
    const char* name;
    int (*set)(int);
    const D3D11ConstantBuffer* buffer;
    int offset;
  } rows[] = {
      {"specular switch", Graphics_D3D11_StateCache_SetSpecularEnable, b.transform, kTransformSpecular},
      {"vertex diffuse switch", Graphics_D3D11_StateCache_SetUseVertexDiffuse, b.transform, kTransformUseDiffuse},
      {"vertex specular switch", Graphics_D3D11_StateCache_SetUseVertexSpecular, b.transform, kTransformUseSpecular},
      {"alpha multiply flag", Graphics_D3D11_StateCache_SetAlphaMultiplyFlag, b.pixel, kPixelMultiplyAlpha},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const struct {
      int value;
      float constant;
    } steps[] = {{0, 0.0f}, {1, 1.0f}, {0, 0.0f}, {3, 1.0f}, {0, 0.0f}};
    for (const auto& step : steps) {
      ASSERT_EQ(r.set(step.value), 0) << step.value;
      EXPECT_EQ(read(r.buffer, r.offset), step.constant) << step.value;
    }
  }
  const struct {
    int reference;
    float constant;
  } references[] = {{255, 1.0f}, {51, 0.2f}, {0, 0.0f}, {-1, -1.0f / 255.0f}};
  for (const auto& r : references) {
    ASSERT_EQ(Graphics_D3D11_StateCache_SetAlphaTestRef(r.reference), 0);
    EXPECT_FLOAT_EQ(read(b.pixel, kPixelAlphaRef), r.constant) << r.reference;
  }
  ASSERT_EQ(Graphics_D3D11_StateCache_SetShaderFloat4(0.75f), 0);
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(read(b.transform, kTransformModelFloat + 4 * lane), 0.75f) << lane;
  EndGraphicsSystem();
}

TEST(D3D11StateIndexTest, SharedObjectIndexesCoverEveryValueOnce) {
  std::set<int> samplers;
  const int anisotropies[3] = {1, 2, 16};
  const int filters[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};
  for (int f = 0; f < 18; ++f)
    for (int u = 0; u < 6; ++u)
      for (int v = 0; v < 6; ++v)
        for (int w = 0; w < 6; ++w)
          for (int a = 0; a < 3; ++a) {
            const D3D11_SAMPLER_DESC d{static_cast<D3D11_FILTER>(filters[f]), static_cast<D3D11_TEXTURE_ADDRESS_MODE>(u),
                                       static_cast<D3D11_TEXTURE_ADDRESS_MODE>(v), static_cast<D3D11_TEXTURE_ADDRESS_MODE>(w),
                                       0.0f, static_cast<UINT>(anisotropies[a]), D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0},
                                       -FLT_MAX, FLT_MAX};
            const int index = D3D11SamplerIndex(d);
            ASSERT_EQ(index, a + 3 * w + 18 * v + 108 * u + 648 * f);
            samplers.insert(index);
          }
  EXPECT_EQ(samplers.size(), static_cast<size_t>(kD3D11PreSamplerCount));
  EXPECT_EQ(*samplers.rbegin(), kD3D11PreSamplerCount - 1);
  const D3D11_SAMPLER_DESC base{D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP,
                                D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f, 16,
                                D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, -FLT_MAX, FLT_MAX};
  const struct {
    const char* name;
    void (*change)(D3D11_SAMPLER_DESC*);
  } one_offs[] = {
      {"anisotropy 4", [](D3D11_SAMPLER_DESC* d) { d->max_anisotropy = 4; }},
      {"bias", [](D3D11_SAMPLER_DESC* d) { d->mip_lod_bias = 0.5f; }},
      {"comparison", [](D3D11_SAMPLER_DESC* d) { d->comparison_func = D3D11_COMPARISON_LESS; }},
      {"border", [](D3D11_SAMPLER_DESC* d) { d->border_color[3] = 1; }},
      {"lod", [](D3D11_SAMPLER_DESC* d) { d->max_lod = 0; }},
      {"filter", [](D3D11_SAMPLER_DESC* d) { d->filter = static_cast<D3D11_FILTER>(2); }},
  };
  ASSERT_GE(D3D11SamplerIndex(base), 0);
  for (const auto& c : one_offs) {
    D3D11_SAMPLER_DESC d = base;
    c.change(&d);
    EXPECT_EQ(D3D11SamplerIndex(d), -1) << c.name;
  }

  std::set<int> rasterizers;
  for (int fill = 0; fill < 4; ++fill)
    for (int cull = 0; cull < 4; ++cull)
      for (int clip = 0; clip < 2; ++clip)
        for (int ms = 0; ms < 2; ++ms) {
          const D3D11_RASTERIZER_DESC d{static_cast<D3D11_FILL_MODE>(fill), static_cast<D3D11_CULL_MODE>(cull), 0, 0, 0, 0,
                                        clip, 0, ms, 0};
          const int index = D3D11RasterizerIndex(d);
          ASSERT_EQ(index, ms + 2 * clip + 4 * fill + 16 * cull);
          rasterizers.insert(index);
        }
  EXPECT_EQ(rasterizers.size(), static_cast<size_t>(kD3D11PreRasterizerCount));
  const D3D11_RASTERIZER_DESC solid{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0, 0, 1, 0, 1, 0};
  for (int field = 0; field < 6; ++field) {
    D3D11_RASTERIZER_DESC d = solid;
    if (field == 0) d.front_counter_clockwise = 1;
    if (field == 1) d.depth_bias = 1;
    if (field == 2) d.depth_bias_clamp = 0.5f;
    if (field == 3) d.slope_scaled_depth_bias = 1;
    if (field == 4) d.scissor_enable = 1;
    if (field == 5) d.antialiased_line_enable = 1;
    EXPECT_EQ(D3D11RasterizerIndex(d), -1) << field;
  }

  std::set<int> depths;
  const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                       D3D11_COMPARISON_ALWAYS};
  for (int enable = 0; enable < 2; ++enable)
    for (int write = 0; write < 2; ++write)
      for (int func = 0; func < 9; ++func) {
        const D3D11_DEPTH_STENCIL_DESC d{enable, static_cast<D3D11_DEPTH_WRITE_MASK>(write),
                                         static_cast<D3D11_COMPARISON_FUNC>(func), 0, 255, 255, keep, keep};
        const int index = D3D11DepthStencilIndex(d);
        ASSERT_EQ(index, 18 * enable + 9 * write + func);
        depths.insert(index);
      }
  EXPECT_EQ(depths.size(), static_cast<size_t>(kD3D11PreDepthStencilCount));
  D3D11_DEPTH_STENCIL_DESC stencil{1, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, 1, 255, 255, keep, keep};
  EXPECT_EQ(D3D11DepthStencilIndex(stencil), -1);
  stencil.stencil_enable = 0;
  stencil.back_face.stencil_pass_op = D3D11_STENCIL_OP_INCR;
  EXPECT_EQ(D3D11DepthStencilIndex(stencil), -1);
  stencil.back_face = keep;
  stencil.stencil_read_mask = 7;
  EXPECT_EQ(D3D11DepthStencilIndex(stencil), -1);
}

TEST_F(RecordingTest, BlendNumbersMapToTheirTableRowsAndBlend32IsAOneOff) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  const int values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int number = 0; number < 32; ++number) {
    for (int keep = 0; keep < 2; ++keep) {
      int v[8] = {0, 0, 0, 0, 0, 0, 0, keep};
      ASSERT_EQ(Graphics_D3D11_StateCache_SetBlendMode(number, v), 0);
      Graphics_D3D11_ApplyStateChanges();
      ID3D11BlendState* object = c.pre_blend[2 * number + keep];
      ASSERT_NE(object, nullptr) << number;
      ASSERT_EQ(c.blend_object, object);
      D3D11_BLEND_DESC d{};
      object->GetDesc(&d);
      // An independent reading of the table's rows for row 0 (copy) and row 1 (alpha blend).
      if (number == 0) {
        EXPECT_EQ(d.render_target[7].blend_enable, 0);
        EXPECT_EQ(d.render_target[7].src_blend, D3D11_BLEND_ONE);
      }
      if (number == 1) {
        EXPECT_EQ(d.render_target[0].src_blend, D3D11_BLEND_SRC_ALPHA);
        EXPECT_EQ(d.render_target[0].dest_blend, D3D11_BLEND_INV_SRC_ALPHA);
        EXPECT_EQ(d.render_target[0].src_blend_alpha, keep != 0 ? D3D11_BLEND_ZERO : D3D11_BLEND_SRC_ALPHA);
        EXPECT_EQ(d.render_target[0].dest_blend_alpha, keep != 0 ? D3D11_BLEND_ONE : D3D11_BLEND_INV_SRC_ALPHA);
      }
      if (number == 16) {
        EXPECT_EQ(d.render_target[3].blend_op, D3D11_BLEND_OP_REV_SUBTRACT);
      }
    }
  }
  const int before = GetD3D11ObjectCounters().count[kD3D11BlendState];
  const int custom[8] = {1, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                         D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0};
  Graphics_D3D11_StateCache_SetBlendMode(32, custom);
  Graphics_D3D11_ApplyStateChanges();
  EXPECT_EQ(c.blend_one_off, 1);
  D3D11_BLEND_DESC d{};
  c.blend_object->GetDesc(&d);
  EXPECT_EQ(d.render_target[5].src_blend, D3D11_BLEND_DEST_COLOR);
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11BlendState], before + 1);
  Graphics_D3D11_StateCache_SetBlendMode(0, values);
  Graphics_D3D11_ApplyStateChanges();
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11BlendState], before);
}

TEST_F(RecordingTest, SteadyDrawingCreatesNoStateObject) {
  StartRecorded();
  auto one_frame = [] {
    for (int number : {0, 1, 2, 4}) {
      const int v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      Graphics_D3D11_StateCache_SetBlendMode(number, v);
      for (int mode : {0, 1}) {
        Graphics_D3D11_StateCache_SetDrawMode(mode);
        Graphics_D3D11_StateCache_SetCullMode(mode);
        Graphics_D3D11_StateCache_SetZEnable(mode);
        Graphics_D3D11_StateCache_SetTextureAddressMode(mode == 0 ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP, 0);
        Graphics_D3D11_ApplyStateChanges();
      }
    }
  };
  one_frame();
  const size_t mark = Recording().calls.size();
  for (int frame = 0; frame < 3; ++frame) one_frame();
  for (const char* create : {"CreateSamplerState", "CreateRasterizerState", "CreateDepthStencilState", "CreateBlendState"})
    EXPECT_TRUE(Recording().CallsSince(mark, create).empty()) << create;
  EXPECT_FALSE(Recording().CallsSince(mark, "RSSetState").empty());
}

TEST(D3D11AdapterChoiceTest, TheAdapterThatShowsTheWindowIsChosen) {
  auto adapter = [](std::initializer_list<std::pair<RECT, int>> outputs) {
    DxgiAdapterInfo a{};
    for (const auto& [rect, attached] : outputs) {
      a.outputs[a.output_count].desktop_coordinates = rect;
      a.outputs[a.output_count].attached_to_desktop = attached;
      ++a.output_count;
    }
    return a;
  };
  const RECT left{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080}, far{0, 2000, 800, 2600};
  const struct {
    const char* name;
    std::vector<DxgiAdapterInfo> adapters;
    int in_use;
    RECT window;
    int chosen;
  } cases[] = {
      {"inside the adapter in use", {adapter({{left, 1}}), adapter({{left, 1}})}, 1, {10, 10, 650, 490}, 1},
      {"inside the second adapter", {adapter({{left, 1}}), adapter({{right, 1}})}, 0, {2000, 10, 2640, 490}, 1},
      {"lowest adapter that contains", {adapter({{far, 1}}), adapter({{right, 1}}), adapter({{right, 1}})}, 0,
       {2000, 10, 2640, 490}, 1},
      {"straddling: the larger part wins", {adapter({{left, 1}}), adapter({{right, 1}})}, 0, {1800, 10, 2440, 490}, 1},
      {"straddling equally: the first", {adapter({{left, 1}}), adapter({{right, 1}})}, 1, {1600, 10, 2240, 490}, 0},
      {"the last attached output counts", {adapter({{right, 1}, {left, 0}}), adapter({{far, 1}, {left, 1}})}, 0,
       {1800, 10, 2440, 490}, 0},
      {"on no output: the adapter in use stays", {adapter({{left, 1}}), adapter({{right, 1}})}, 1,
       {-5000, -5000, -4000, -4000}, 1},
  };
  for (const auto& c : cases) {
    D3D11AdapterList list{};
    for (const DxgiAdapterInfo& a : c.adapters) list.adapters[list.count++] = a;
    list.in_use = c.in_use;
    EXPECT_EQ(ChooseD3D11Adapter(list, c.window), c.chosen) << c.name;
  }
}

TEST_F(RecordingTest, EnumerationStopsAtSixteenAdaptersAndThirtyTwoOutputs) {
  RecordingDeviceSetup setup;
  setup.adapters.clear();
  for (int i = 0; i < 20; ++i) {
    testsupport::RecordedAdapter a{u"adapter", {}};
    for (int j = 0; j < 40; ++j) a.outputs.push_back({{j * 100, 0, j * 100 + 100, 100}, 1});
    setup.adapters.push_back(a);
  }
  setup.adapters[0].outputs[0].rect = {0, 0, 1024, 768};
  StartRecorded(setup);
  EXPECT_EQ(GetD3D11AdapterList().count, kDxgiAdapterLimit);
  EXPECT_EQ(GetD3D11AdapterList().adapters[15].output_count, kDxgiOutputLimit);
  EXPECT_EQ(GetD3D11AdapterList().filled, 1);
}

// The adapter's later interfaces are asked for in order, each step logged with its outcome, and
// the asking stops at the first the adapter does not answer; none of them is needed, so the
// device starts. A device without IDXGIDevice1 sets no frame latency and says none.
TEST_F(RecordingTest, TheAdapterQueriesStopAtTheFirstMissingOneAndNoneIsNeeded) {
  const struct {
    int answered;
    bool device1;
    std::vector<std::string> lines, absent;
  } cases[] = {
      {1, true,
       {"IDXGIAdapter1 を取得します.... 成功\r\n", "IDXGIAdapter2 を取得します.... 失敗\r\n",
        "Direct3D 11 FeatureLevel 11_0 以上を対象とします\r\n",
        "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\r\n"},
       {"IDXGIAdapter3 を取得します", "IDXGIAdapter4 を取得します"}},
      {0, false,
       {"IDXGIAdapter1 を取得します.... 失敗\r\n", "ID3D11Device オブジェクトを取得します.... 成功\r\n",
        "IDXGIDevice1 を取得します.... 失敗\r\n"},
       {"IDXGIAdapter2 を取得します", "SetMaximunFrameLatency"}},
      {3, true,
       {"IDXGIAdapter3 を取得します.... 成功\r\n", "IDXGIAdapter4 を取得します.... 失敗\r\n",
        "IDXGIDevice1 を取得します.... 成功\r\n"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answered);
    std::string text;
    {
      log_folder::LogFolder log;
      RecordingDeviceSetup setup;
      setup.adapter_interfaces = c.answered;
      setup.no_dxgi_device1 = !c.device1;
      StartRecorded(setup);
      EXPECT_NE(GetD3D11ApiState().device, nullptr);
      EXPECT_EQ(GetD3D11ApiState().adapter4 != nullptr, c.answered == 4);
      EXPECT_EQ(GetD3D11ApiState().dxgi_device1 != nullptr, c.device1);
      EXPECT_EQ(Recording().CallsSince(0, "SetMaximumFrameLatency"),
                c.device1 ? std::vector<std::string>{"SetMaximumFrameLatency 1"} : std::vector<std::string>{});
      EndGraphicsSystem();
      text = log.Read();
    }
    size_t from = 0;
    for (const std::string& line : c.lines) {
      const size_t at = text.find(line, from);
      ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
      from = at + line.size();
    }
    for (const std::string& line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line;
    ResetGraphicsGlobals();
  }
}

// Listing the adapters before any factory exists makes a factory of its own from a library of
// its own, and gives both back when the list is made; the list is made once.
TEST_F(RecordingTest, AnAdapterListingWithoutAFactoryMakesAndFreesItsOwn) {
  RecordingDeviceSetup setup;
  setup.adapters = {{u"Card A", {{{0, 0, 1024, 768}, 1}}}, {u"Card B", {{{1024, 0, 1664, 480}, 1}, {{0, 768, 800, 1368}, 1}}},
                    {u"Card C", {}}};
  InstallRecordingDevice(setup);
  ASSERT_EQ(D3D11Api_HasDxgiFactory(), 0);
  std::string text;
  {
    log_folder::LogFolder log;
    ASSERT_EQ(Graphics_D3D11_EnumAdapters(), 0);
    text = log.Read();
  }
  EXPECT_EQ(GetD3D11AdapterList().filled, 1);
  EXPECT_EQ(GetD3D11AdapterList().count, 3);
  EXPECT_EQ(GetD3D11AdapterList().adapters[1].output_count, 2);
  EXPECT_EQ(GetD3D11AdapterList().adapters[2].output_count, 0);
  EXPECT_EQ(D3D11Api_HasDxgiFactory(), 0);
  EXPECT_EQ(GetD3D11ApiState().dxgi_module, nullptr);
  EXPECT_EQ(Recording().live, 0);
  const std::vector<std::string> lines = {"dxgi.dll の読み込み.... 成功\r\n", "IDXGIAdapter を列挙\r\n",
                                          "\tAdapter No.2 Desc:Card C  VRAM:256MB\r\n", "dxgi.dll の解放 1\r\n"};
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = text.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    from = at + line.size();
  }
  log_folder::LogFolder again;
  EXPECT_EQ(Graphics_D3D11_EnumAdapters(), 0);
  EXPECT_EQ(again.Read().find("IDXGIAdapter を列挙"), std::string::npos);
}

// A multisample count the device refuses is lowered until one is accepted, and the front end's
// settings then hold the count and quality the screen's swap chain was made with.
TEST_F(RecordingTest, TheFrontEndKeepsTheLoweredMultisampleCountOfTheSwapChain) {
  RecordingDeviceSetup setup;
  setup.sample_counts = {2};
  GraphicsSystemState& g = GetGraphicsSystemState();
  g.screen_multisample_count = 7;
  g.screen_multisample_quality = 0;
  StartRecorded(setup);
  const DXGI_SWAP_CHAIN_DESC& d = GetD3D11OutputWindows().records[0].swap_chain_desc;
  EXPECT_EQ(d.sample_desc.count, 2u);
  EXPECT_EQ(g.screen_multisample_count, 2);
  EXPECT_EQ(g.screen_multisample_quality, static_cast<int>(d.sample_desc.quality));
  g.screen_multisample_count = 1;
}

TEST_F(RecordingTest, FormatRowsFollowWhatTheDeviceSupports) {
  const struct {
    const char* name;
    std::set<int> refused;
    std::set<int> not_renderable;
    std::vector<std::pair<int, int>> rows;  // row, format
  } cases[] = {
      {"everything", {}, {}, {{6, DXGI_FORMAT_B5G6R5_UNORM}, {7, DXGI_FORMAT_B8G8R8X8_UNORM}, {12, DXGI_FORMAT_BC1_UNORM},
                              {38, DXGI_FORMAT_R16G16B16A16_UNORM}, {49, DXGI_FORMAT_B8G8R8X8_UNORM}, {50, DXGI_FORMAT_R8_UNORM}}},
      {"no 16-bit colour", {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}, {},
       {{6, DXGI_FORMAT_R8G8B8A8_UNORM}, {7, DXGI_FORMAT_B8G8R8X8_UNORM}, {10, DXGI_FORMAT_R8G8B8A8_UNORM}}},
      {"no 32-bit colour without alpha", {DXGI_FORMAT_B8G8R8X8_UNORM}, {},
       {{7, DXGI_FORMAT_B5G6R5_UNORM}, {36, DXGI_FORMAT_R8G8B8A8_UNORM}}},
      {"no block compression", {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC7_UNORM}, {},
       {{12, DXGI_FORMAT_B5G5R5A1_UNORM}, {14, DXGI_FORMAT_R8G8B8A8_UNORM}, {16, DXGI_FORMAT_R8G8B8A8_UNORM},
        {17, DXGI_FORMAT_R8G8B8A8_UNORM}}},
      {"draw targets need the render-target flag past row 37", {}, {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_B5G6R5_UNORM},
       {{35, DXGI_FORMAT_B5G6R5_UNORM}, {38, 0}, {24, DXGI_FORMAT_R16G16B16A16_UNORM}}},
      {"one-channel fallbacks", {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT}, {},
       {{27, DXGI_FORMAT_R8G8_UNORM}, {29, DXGI_FORMAT_R16G16B16A16_FLOAT}, {41, DXGI_FORMAT_R8G8_UNORM}}},
      {"no depth of 24 or 32 bits", {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGraphicsGlobals();
    RecordingDeviceSetup setup;
    setup.refused_formats = c.refused;
    setup.not_renderable = c.not_renderable;
    ASSERT_NO_FATAL_FAILURE(StartRecorded(setup));
    const D3D11Formats& f = GetD3D11Formats();
    for (const auto& [row, format] : c.rows) EXPECT_EQ(f.texture[row], format) << "row " << row;
    EXPECT_EQ(f.texture[19], 0);
    EXPECT_EQ(f.texture[13], f.texture[9]);
    if (c.refused.count(DXGI_FORMAT_D32_FLOAT) != 0) {
      EXPECT_EQ(f.depth[1].depth_view, DXGI_FORMAT_D16_UNORM);
      EXPECT_EQ(f.depth[2].depth_view, DXGI_FORMAT_D16_UNORM);
    } else {
      EXPECT_EQ(f.depth[2].depth_view, DXGI_FORMAT_D32_FLOAT);
      EXPECT_EQ(f.depth[1].texture, DXGI_FORMAT_R24G8_TYPELESS);
    }
    EndGraphicsSystem();
  }
  EXPECT_EQ(Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_BC1_UNORM), nullptr);
  const ColorFormat* rgba = Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->red_mask, 0xFFu);
  EXPECT_EQ(rgba->alpha_mask, 0xFF000000u);
  EXPECT_EQ(Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_B5G5R5A1_UNORM)->red_mask, 0x7C00u);
}

TEST_F(RecordingTest, TheMultisampleCheckLowersTheCountUntilOneIsAccepted) {
  RecordingDeviceSetup setup;
  setup.sample_counts = {2, 4};
  StartRecorded(setup);
  const struct {
    uint32_t count, quality;
    int strict;
    int result;
    uint32_t out_count, out_quality;
  } cases[] = {
      {1, 7, 0, 0, 1, 0},  {0, 7, 0, 0, 0, 0}, {4, 9, 0, 0, 4, 3}, {4, 1, 0, 0, 4, 1},
      {8, 9, 0, 0, 4, 3},  {8, 9, 1, -1, 8, 0}, {3, 2, 0, 0, 2, 2},
  };
  for (const auto& c : cases) {
    uint32_t count = c.count, quality = c.quality;
    const size_t mark = Recording().calls.size();
    EXPECT_EQ(D3D11Api_CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.strict), c.result) << c.count;
    EXPECT_EQ(count, c.out_count) << c.count;
    EXPECT_EQ(quality, c.out_quality) << c.count;
    if (c.count <= 1) {
      EXPECT_TRUE(Recording().CallsSince(mark, "CheckMultisampleQualityLevels").empty());
    }
  }
  Recording().setup.sample_counts = {};
  uint32_t count = 4, quality = 3;
  EXPECT_EQ(D3D11Api_CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(quality, 0u);
}

TEST(D3D11CounterDumpTest, CountsAtOrBelowZeroAreLeftOut) {
  log_folder::LogFolder log;
  D3D11ObjectCounters& counters = GetD3D11ObjectCounters();
  const D3D11ObjectCounters kept = counters;
  counters = D3D11ObjectCounters{};
  counters.count[kD3D11Buffer] = 2;
  counters.count[kD3D11ShaderResourceView] = -1;
  counters.count[kD3D11SamplerState] = 5;
  D3D11Api_DumpObjectCounts();
  counters = kept;
  const std::string text = log.Read();
  EXPECT_NE(text.find("ID3D11Buffer : 2"), std::string::npos) << text;
  EXPECT_NE(text.find("ID3D11SamplerState : 5"), std::string::npos);
  EXPECT_EQ(text.find("ID3D11ShaderResourceView"), std::string::npos);
  EXPECT_EQ(text.find("ID3D11Texture2D"), std::string::npos);
  EXPECT_NE(text.find("のオブジェクト合計数 : 7"), std::string::npos);
}

TEST(D3D11BrightnessTest, TheLargestChannelGoesToFullBrightness) {
  const struct {
    int in[3], out[3];
  } cases[] = {
      {{100, 50, 0}, {255, 127, 0}}, {{0, 0, 0}, {255, 255, 255}}, {{80, 80, 80}, {255, 255, 255}},
      {{255, 0, 0}, {255, 0, 0}},    {{0, 0, 200}, {0, 0, 255}},    {{300, 20, 10}, {255, 20, 10}},
      {{10, 200, 100}, {13, 255, 127}}, {{50, 50, 100}, {128, 128, 255}},
  };
  for (const auto& c : cases) {
    int r = -1, g = -1, b = -1;
    ComputeMaxBrightnessRGB(c.in[0], c.in[1], c.in[2], &r, &g, &b);
    // Worked by hand from the rule: S = (M - m) * 255 / M; the smallest becomes 255 - S and the
    // middle 255 - S * (255 - (x - m) * 255 / (M - m)) / 255, each division truncated.
    EXPECT_EQ(r, c.out[0]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    EXPECT_EQ(g, c.out[1]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    EXPECT_EQ(b, c.out[2]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
  }
}

// Inputs below 0 count as 0, so that no largest channel of 0 is divided by: (-1, 0, 0) has a
// sum that is not 0 and would reach the division with M = 0.
TEST(D3D11BrightnessTest, InputsBelowZeroCountAsZeroInsteadOfDividingByZero) {
  const struct {
    int in[3], out[3];
  } cases[] = {
      {{-1, 0, 0}, {255, 255, 255}},
      {{0, -7, 0}, {255, 255, 255}},
      {{-5, 10, 0}, {0, 255, 0}},          // (0, 10, 0): green alone
      {{100, -50, 50}, {255, 0, 127}},     // (100, 0, 50): S = 255, middle 255 - 255 * 128 / 255
  };
  for (const auto& c : cases) {
    int r = -1, g = -1, b = -1;
    ComputeMaxBrightnessRGB(c.in[0], c.in[1], c.in[2], &r, &g, &b);
    EXPECT_EQ(r, c.out[0]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    EXPECT_EQ(g, c.out[1]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    EXPECT_EQ(b, c.out[2]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
  }
}

// The volume's texel (x, y, z) holds the rule's result for (2x, 2y, 2z) as blue, green, red,
// alpha 255 bytes, white where all three inputs are below 16.
TEST(D3D11BrightnessTest, TheVolumeHoldsEachTexelsBrightenedColourBlueFirst) {
  std::vector<uint8_t> volume(8388608);
  FillMaxBrightnessVolume(volume.data(), 512, 65536);
  const auto texel = [&](int x, int y, int z) {
    const uint8_t* p = &volume[static_cast<size_t>(z) * 65536 + static_cast<size_t>(y) * 512 + static_cast<size_t>(x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(texel(0, 0, 0), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(texel(7, 7, 7), (std::vector<int>{255, 255, 255, 255}));
  // (14, 0, 0) and (0, 6, 2) are no greys (the rule makes them red and green), yet all three
  // inputs are below 16: white.
  EXPECT_EQ(texel(7, 0, 0), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(texel(0, 3, 1), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(texel(8, 0, 0), (std::vector<int>{0, 0, 255, 255}));        // (16, 0, 0) -> red
  EXPECT_EQ(texel(50, 25, 0), (std::vector<int>{0, 127, 255, 255}));   // (100, 50, 0) -> (255, 127, 0)
  EXPECT_EQ(texel(5, 100, 50), (std::vector<int>{127, 255, 13, 255}));  // (10, 200, 100) -> (13, 255, 127)
  EXPECT_EQ(texel(127, 127, 127), (std::vector<int>{255, 255, 255, 255}));
}

TEST_F(RecordingTest, PresentResizesToTheWindowAndScalesTheScreenIntoIt) {
  StartRecorded();
  ZiDiv::WindowSystemState& w = GetWindowSystemState();
  w.client = {0, 0, 1280, 960};
  // The first back buffer has the program's screen size, whatever the window's.
  EXPECT_EQ(GetD3D11OutputWindows().records[0].back_buffer_desc.width, 640u);
  w.scale_x = w.scale_y = 2;
  const size_t mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
  EXPECT_EQ(Recording().CallsSince(mark, "ResizeBuffers"), std::vector<std::string>{"ResizeBuffers 1280 960"});
  EXPECT_EQ(GetD3D11OutputWindows().records[0].back_buffer_desc.width, 1280u);
  EXPECT_NE(GetD3D11ScreenResources().sub_texture, nullptr);
  EXPECT_EQ(Recording().CallsSince(mark, "Draw"), std::vector<std::string>{"Draw 4 0"});
  EXPECT_EQ(Recording().CallsSince(mark, "Present"), std::vector<std::string>{"Present 1"});
  // The same size again: nothing resized, the screen drawn again.
  const size_t again = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
  EXPECT_TRUE(Recording().CallsSince(again, "ResizeBuffers").empty());
  // Sizes of no area, however written, and indexes beyond the table touch nothing.
  const size_t refused = Recording().calls.size();
  const struct {
    int index, width, height;
  } bad[] = {{0, 0, 480}, {0, 641, 0}, {0, -640, 480}, {0, 641, -1}, {256, 640, 480}, {-1, 641, 481}};
  for (const auto& b : bad)
    EXPECT_EQ(Graphics_D3D11_ResizeSwapChainBuffers(b.index, b.width, b.height), -1) << b.width << "x" << b.height;
  EXPECT_TRUE(Recording().CallsSince(refused, "ResizeBuffers").empty());
  EXPECT_EQ(GetD3D11OutputWindows().records[0].back_buffer_desc.width, 1280u);
}

// A read-back whose staging texture the device cannot make logs that line and the lock's own,
// answers -1 and keeps no staging texture; the next read-back makes one and locks.
TEST_F(RecordingTest, AReadBackWithoutItsStagingTextureLogsBothLinesAndFails) {
  StartRecorded();
  const IntRect pixel{3, 4, 4, 5};
  BASEIMAGE view{};
  {
    log_folder::LogFolder log;
    Recording().setup.fail_creation = Recording().creations + 1;
    EXPECT_EQ(LockDrawTargetImage(&pixel, &view), -1);
    Recording().setup.fail_creation = 0;
    const std::string text = log.Read();
    const size_t staging = text.find("描画対象バッファ読み取り用のテクスチャの作成に失敗しました\r\n");
    const size_t lock = text.find("描画対象バッファのロックに失敗しました\r\n");
    ASSERT_NE(staging, std::string::npos) << text;
    ASSERT_NE(lock, std::string::npos) << text;
    EXPECT_LT(staging, lock);
  }
  const int live = Recording().live;
  ASSERT_EQ(LockDrawTargetImage(&pixel, &view), 0);
  EXPECT_EQ(view.width, 1);
  EXPECT_EQ(view.height, 1);
  UnlockDrawTargetImage();
  EXPECT_EQ(Recording().live, live) << "the staging texture goes with the unlock";
}

// A read-back of a face of a drawable cube graph goes through a plain texture first: when the
// device cannot make it, the read logs that line before the lock's, answers -1 and keeps nothing.
TEST_F(RecordingTest, AFaceReadBackWithoutItsPlainTextureLogsBothLinesAndFails) {
  StartRecorded();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.cube_map = 1;
  const int graph = MakeGraphFromSettings(&settings, 15, 15, 0, 0, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetRenderTargetSlot(0, graph, 3, 0), 0);
  const IntRect pixel{3, 4, 4, 5};
  BASEIMAGE view{};
  const int live = Recording().live;
  {
    log_folder::LogFolder log;
    Recording().setup.fail_creation = Recording().creations + 1;
    EXPECT_EQ(Graphics_D3D11_LockDrawTarget(&pixel, &view), -1);
    Recording().setup.fail_creation = 0;
    const std::string text = log.Read();
    const size_t plain = text.find("ダウンサンプリング用テクスチャの作成に失敗しました\r\n");
    const size_t lock = text.find("描画対象バッファのロックに失敗しました\r\n");
    ASSERT_NE(plain, std::string::npos) << text;
    ASSERT_NE(lock, std::string::npos) << text;
    EXPECT_LT(plain, lock);
    EXPECT_EQ(text.find("読み取り用"), std::string::npos) << text;
  }
  EXPECT_EQ(Recording().live, live);
  ASSERT_EQ(Graphics_D3D11_LockDrawTarget(&pixel, &view), 0);
  EXPECT_EQ(view.width, 1);
  EXPECT_EQ(view.height, 1);
  EXPECT_EQ(Graphics_D3D11_UnlockDrawTarget(), 0);
  EXPECT_EQ(Recording().live, live) << "the plain and staging textures go";
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A lock of the draw target while a read-back is still mapped fails with the lock's line, written
// once; the mapped read-back stays as it was until its unlock.
TEST_F(RecordingTest, ALockWhileAReadBackIsMappedWritesItsFailureLineOnce) {
  StartRecorded();
  const IntRect pixel{3, 4, 4, 5};
  BASEIMAGE first{}, second{};
  ASSERT_EQ(Graphics_D3D11_LockDrawTarget(&pixel, &first), 0);
  std::string text;
  {
    log_folder::LogFolder log;
    EXPECT_EQ(Graphics_D3D11_LockDrawTarget(&pixel, &second), -1);
    text = log.Read();
  }
  const std::string line = "描画対象バッファのロックに失敗しました\r\n";
  const size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(line, at + line.size()), std::string::npos) << text;
  EXPECT_EQ(first.width, 1);
  EXPECT_EQ(Graphics_D3D11_UnlockDrawTarget(), 0);
  ASSERT_EQ(Graphics_D3D11_LockDrawTarget(&pixel, &second), 0);
  EXPECT_EQ(Graphics_D3D11_UnlockDrawTarget(), 0);
}

// The present waits for the vertical blank as the switches say: with the wait switch on the
// swap chain presents with sync interval 1, else 0; and only when the program runs in the
// background (always-run) with its window minimised and the wait on does it also wait on the
// output for one vertical blank.
TEST_F(RecordingTest, ThePresentsSyncIntervalAndVerticalBlankWaitFollowTheSwitches) {
  StartRecorded();
  ZiDiv::WindowSystemState& w = GetWindowSystemState();
  const struct {
    int wait, always_run, minimised;
    const char* present;
    size_t vertical_blanks;
  } kCases[] = {
      {1, 0, 0, "Present 1", 0}, {0, 0, 0, "Present 0", 0}, {1, 1, 1, "Present 1", 1},
      {0, 1, 1, "Present 0", 0}, {1, 1, 0, "Present 1", 0}, {1, 0, 1, "Present 1", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.wait << c.always_run << c.minimised);
    SetWaitVSyncOnFlip(c.wait);
    SetAlwaysRunFlag(c.always_run);
    w.minimised = c.minimised;
    const size_t mark = Recording().calls.size();
    ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
    EXPECT_EQ(Recording().CallsSince(mark, "Present"), std::vector<std::string>{c.present});
    EXPECT_EQ(Recording().CallsSince(mark, "WaitForVBlank").size(), c.vertical_blanks);
  }
  SetWaitVSyncOnFlip(1);
  SetAlwaysRunFlag(0);
  w.minimised = 0;
}

// An inactive window with an inactive-window image (which nothing in this system sets) keeps the
// image: the present shows nothing over it, unless the image is being drawn right now; an active
// window presents as always.
TEST_F(RecordingTest, AnInactiveWindowShowingItsInactiveImageIsNotPresentedOver) {
  StartRecorded();
  ZiDiv::WindowSystemState& w = GetWindowSystemState();
  const struct {
    int active, image, drawing;
    size_t presents;
  } kCases[] = {{0, 1, 0, 0}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 0, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.active << c.image << c.drawing);
    w.active = c.active;
    w.inactive_image = c.image;
    w.inactive_image_drawing = c.drawing;
    const size_t mark = Recording().calls.size();
    EXPECT_EQ(Graphics_D3D11_PresentFrame(), 0);
    EXPECT_EQ(Recording().CallsSince(mark, "Present").size(), c.presents);
  }
  w.active = 1;
  w.inactive_image = 0;
  w.inactive_image_drawing = 0;
}

// A window that no longer exists is not presented into: the present answers 0 and neither
// resizes nor presents the swap chain of the vanished window.
TEST_F(RecordingTest, AVanishedWindowIsNotPresentedInto) {
  StartRecorded();
  GetWindowSystemState().client = {0, 0, 1001, 767};
  platform::DestroyClassWindow(window_);
  window_ = 0;
  const size_t mark = Recording().calls.size();
  EXPECT_EQ(Graphics_D3D11_PresentFrame(), 0);
  EXPECT_TRUE(Recording().CallsSince(mark, "Present").empty());
  EXPECT_TRUE(Recording().CallsSince(mark, "ResizeBuffers").empty());
}

// Rebuilding a swap chain takes it out of full-screen state before it goes (a windowed one is
// left alone), makes a new one, and puts the new back buffer into the render-target slot that
// held the old one.
TEST_F(RecordingTest, ARebuiltSwapChainLeavesFullScreenFirstAndTakesBackItsTargetSlot) {
  for (const int full_screen : {1, 0}) {
    SCOPED_TRACE(full_screen);
    ResetGraphicsGlobals();
    InstallRecordingDevice();
    DisplayInfo display = testsupport::DesktopDisplay(1366, 768);
    SetDisplayTableForTest(&display, 1);
    if (window_ == 0) OpenWindow(641, 479);
    GetWindowSystemState().window_mode = full_screen != 0 ? 0 : 1;
    GetScreenModeState().requested_fit = GetScreenModeState().fit_in_force = full_screen != 0 ? kFitDesktopIfLarger : 0;
    ASSERT_EQ(Start(641, 479), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    D3D11OutputWindow& r = GetD3D11OutputWindows().records[0];
    ASSERT_EQ(r.fullscreen, full_screen);
    Graphics_D3D11_SetRenderTargetSlot(r.back_buffer, r.back_buffer_rtv, 2);
    const size_t mark = Recording().calls.size();
    ASSERT_EQ(Graphics_D3D11_RebuildSwapChain(0), 0);
    std::vector<std::string> steps;
    for (size_t i = mark; i < Recording().calls.size(); ++i) {
      const std::string& call = Recording().calls[i];
      if (call.rfind("SetFullscreenState", 0) == 0) steps.push_back(call);
      if (call.rfind("CreateSwapChain", 0) == 0) steps.push_back("a new swap chain");
    }
    const std::vector<std::string> expected =
        full_screen != 0 ? std::vector<std::string>{"SetFullscreenState 0", "a new swap chain"}
                         : std::vector<std::string>{"a new swap chain"};
    EXPECT_EQ(steps, expected);
    ASSERT_NE(r.back_buffer, nullptr);
    EXPECT_EQ(GetD3D11StateCache().targets[2].texture, r.back_buffer);
    EXPECT_EQ(Graphics_D3D11_RebuildSwapChain(256), -1);
    EndGraphicsSystem();
    SetDisplayTableForTest(nullptr, 0);
  }
  GetWindowSystemState().window_mode = 1;
}

// The front end's 3D transforms on this device: the restore writes the world and view matrices
// into the transform constants (three rows of each transpose) and the camera's projection; the
// model renderer's own world matrix and texture transform replace them there, and the next
// restore puts the stored ones back; the fog switch reaches the state cache.
TEST_F(RecordingTest, TheFrontEndsTransformsReachTheTransformConstants) {
  StartRecorded();
  MatrixD world{}, view{};
  for (int i = 0; i < 4; ++i) world.m[i * 5] = view.m[i * 5] = 1.0;
  world.m[12] = 3.0;
  world.m[13] = -2.0;
  view.m[14] = 40.0;
  SetWorldMatrixD(&world);
  SetViewMatrixD(&view);
  EXPECT_EQ(TransformConstantRows(kTransformWorld), TransposedRows(world));
  EXPECT_EQ(TransformConstantRows(kTransformView), TransposedRows(view));
  float own[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
  SetWorldMatrixToDevice(own);
  SetIndexedMatrixToDevice(1, own, 0);
  EXPECT_EQ(TransformConstantRows(kTransformWorld)[3], 1.0f);
  EXPECT_EQ(GetD3D11StateCache().texture_transform, 1);
  RestoreDeviceTransforms(0);
  EXPECT_EQ(TransformConstantRows(kTransformWorld), TransposedRows(world));
  EXPECT_EQ(GetD3D11StateCache().texture_transform, 0);
  EXPECT_EQ(GetDeviceTransformState().current, 1);
  SetFogSwitch(1);
  Graphics_D3D11_StateCache_SetFogEnable(0);
  ApplyFogSwitch();
  EXPECT_EQ(GetD3D11StateCache().fog_enable, 1);
  SetFogSwitch(0);
}

// A loader thread's Async call runs on the main thread, counts there, and hands its result back.
struct PostedCreation {
  std::atomic<int> done{0};
  HRESULT result = E_FAIL;
  ID3D11Buffer* buffer = nullptr;
  uint32_t thread = 0;
};
PostedCreation* g_posted = nullptr;

void CreateFromLoader(AsyncLoadData*) {
  const D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  g_posted->result = D3D11Api_CreateBufferAsync(&desc, nullptr, &g_posted->buffer, 1);
  g_posted->thread = QueryCurrentThreadId();
  g_posted->done = 1;
}

TEST_F(RecordingTest, AsyncTwinsPostedFromALoaderThreadRunOnTheMainThread) {
  StartRecorded();
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  PostedCreation posted;
  g_posted = &posted;
  const int buffers = GetD3D11ObjectCounters().count[kD3D11Buffer];
  AsyncLoadData* data = AllocAsyncLoadData(0);
  ASSERT_NE(data, nullptr);
  data->function = CreateFromLoader;
  ASSERT_EQ(QueueAsyncLoadData(data), 0);
  for (int waited = 0; posted.done == 0; ++waited) {
    ASSERT_LT(waited, 10000) << "the posted call did not run";
    RunMainThreadRequests();
    SleepMilliseconds(1);
  }
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
  g_posted = nullptr;
  EXPECT_EQ(posted.result, S_OK);
  ASSERT_NE(posted.buffer, nullptr);
  EXPECT_NE(posted.thread, QueryCurrentThreadId());
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11Buffer], buffers + 1);
  D3D11Api_ReleaseBufferAsync(posted.buffer, 0);
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11Buffer], buffers);
}

TEST_F(RecordingTest, OutputWindowsTakeTheLastFreeRecordAmongTheUsedOnes) {
  StartRecorded();
  D3D11OutputWindows& outputs = GetD3D11OutputWindows();
  // The main window is record 0; the same window again gives the same record.
  EXPECT_EQ(Graphics_D3D11_CreateOutputWindow(window_, 1), 0);
  EXPECT_EQ(Graphics_D3D11_CreateOutputWindow(0x1001, 0), 1);
  EXPECT_EQ(Graphics_D3D11_CreateOutputWindow(0x1002, 0), 2);
  EXPECT_EQ(Graphics_D3D11_CreateOutputWindow(0x1003, 0), 3);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(0, 1), 0);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(0x1002, 0), 0);
  EXPECT_EQ(outputs.count, 2);
  // Records 0 and 3 used, 1 and 2 free: the new one takes 2.
  EXPECT_EQ(Graphics_D3D11_CreateOutputWindow(0x1004, 0), 2);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(0, 1), -1);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(0, 256), -1);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(0x7777, 0), -1);
}

// A window other than the main one gets buffers of its client area's size, and the log names
// it as such with its size and the window's rectangle.
TEST_F(RecordingTest, AnotherWindowsSwapChainTakesItsClientSize) {
  StartRecorded();
  const platform::WindowHandle other =
      platform::CreateClassWindow(class_name_.c_str(), u"other", {1, 0, 0, 0}, {30, 40, 127, 93});
  ASSERT_NE(other, 0u);
  log_folder::LogFolder log;
  const int index = Graphics_D3D11_CreateOutputWindow(other, 0);
  ASSERT_GT(index, 0);
  EXPECT_EQ(GetD3D11OutputWindows().records[index].back_buffer_desc.width, 97u);
  EXPECT_EQ(GetD3D11OutputWindows().records[index].back_buffer_desc.height, 53u);
  EXPECT_NE(log.Read().find("[ウインドウモード 97x53 ( 30, 40 )-( 127, 93 ) Not Main Target]"), std::string::npos)
      << log.Read();
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(other, 0), 0);
  platform::DestroyClassWindow(other);
}

// Each step of another window's swap chain that fails logs its own text (the creation's result
// code where the step logs one) and leaves the record free with nothing of it alive.
TEST_F(RecordingTest, EachFailingSwapChainStepLogsItsTextAndLeavesNothingOfTheRecord) {
  StartRecorded();
  const platform::WindowHandle other =
      platform::CreateClassWindow(class_name_.c_str(), u"other", {1, 0, 0, 0}, {30, 40, 127, 93});
  ASSERT_NE(other, 0u);
  const struct {
    int failing;  // the creating call that fails, counted from the output window's first
    const char* text;
  } cases[] = {
      {1, "IDXGISwapChain2 を作成します.... 失敗 エラーコード：0x80004005\r\n"},
      {2, "IDXGIOutput を取得します.... 失敗 エラーコード：0x80004005\r\n"},
      {3, "スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\r\n"},
      {4, "スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\r\n"},
      {5, "スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\r\n"},
  };
  const int used = GetD3D11OutputWindows().count;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log_folder::LogFolder log;
    const int live = Recording().live;
    Recording().setup.fail_creation = Recording().creations + c.failing;
    EXPECT_EQ(Graphics_D3D11_CreateOutputWindow(other, 0), -1);
    Recording().setup.fail_creation = 0;
    EXPECT_NE(log.Read().find(c.text), std::string::npos) << log.Read();
    EXPECT_EQ(GetD3D11OutputWindows().count, used);
    EXPECT_EQ(Recording().live, live);
  }
  const int index = Graphics_D3D11_CreateOutputWindow(other, 0);
  ASSERT_GT(index, 0);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(other, 0), 0);
  platform::DestroyClassWindow(other);
}

// Releasing the base shaders takes the vertex shader, the input layout and the pixel shader
// out of the state cache and asks the next draw to prepare again: with the shaders made again,
// the next box sends its layout and both shaders to the device before it is drawn. Without a
// device there is nothing to release: -1.
TEST_F(RecordingTest, ReleasingTheBaseShadersMakesTheNextDrawSendItsLayoutAndShadersAgain) {
  StartRecorded();
  ASSERT_EQ(DrawBoxShape(10, 10, 30, 20, 0xFFFFFF, 1), 0);
  ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
  const D3D11StateCache& cache = GetD3D11StateCache();
  ASSERT_NE(cache.input_layout, nullptr);
  GetD3D11DrawPreparation().reprepare = 0;
  ASSERT_EQ(Graphics_D3D11_ReleaseBaseShaders(), 0);
  EXPECT_EQ(cache.vertex_shader, nullptr);
  EXPECT_EQ(cache.pixel_shader, nullptr);
  EXPECT_EQ(cache.input_layout, nullptr);
  EXPECT_EQ(GetD3D11DrawPreparation().reprepare, 1);
  ASSERT_EQ(Graphics_D3D11_CreateBaseShaders(), 0);
  const size_t mark = Recording().calls.size();
  ASSERT_EQ(DrawBoxShape(10, 10, 30, 20, 0xFFFFFF, 1), 0);
  ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
  const std::vector<std::string> sent = Recording().CallsSince(mark, "");
  const auto first = [&](const std::string& prefix) {
    for (size_t i = 0; i < sent.size(); ++i)
      if (sent[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  const int draw = first("Draw ");
  ASSERT_GE(draw, 0);
  for (const char* call : {"IASetInputLayout", "VSSetShader", "PSSetShader"}) {
    EXPECT_GE(first(call), 0) << call;
    EXPECT_LT(first(call), draw) << call;
  }
  EndGraphicsSystem();
  EXPECT_EQ(Graphics_D3D11_ReleaseBaseShaders(), -1);
}

}  // namespace
}  // namespace d3d11_test
