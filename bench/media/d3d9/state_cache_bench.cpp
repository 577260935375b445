// 10,000 state changes through the older device's state mirror, alternating two settings so
// that half of the requests repeat the one before (A A B B ...), against the same render-state
// calls made to the OpenGL stand-in directly, in the same run, on a window-mode device headless.
// Each setting is six render states (cull, Z function, Z write, fill, shade, specular). The
// blend pair alternates two blend modes of a textured draw (alpha and add) the same way: the
// state blend application chooses for each is made once, then applied through the mirror
// (only what differs reaches the device) against every state of it sent directly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace d3d9_state_cache_bench {

using namespace ZiDiv;
using namespace platform::d3d9;

class Device {
 public:
  Device() {
    setenv("OSTEL_HEADLESS", "1", 1);
    platform::InitializeWindowSystem();
    const std::string name = "ostel_d3d9_cache_bench_" + std::to_string(getpid());
    class_name_.assign(name.begin(), name.end());
    platform::RegisterWindowClass(class_name_.c_str(), nullptr);
    window_ = platform::CreateClassWindow(class_name_.c_str(), u"bench", {1, 0, 0, 0}, {0, 0, 64, 48});
    WindowSystemState& s = GetWindowSystemState();
    s.main_window = window_;
    s.client = s.window_rect = {0, 0, 64, 48};
    s.window_mode = 1;
    s.active = 1;
    SetScreenMode(64, 48, 32, 60);
    SetGraphicsBackendRequest(1);
    InstallDirect3D9Backend();
    StartSoftImageManager();
    ok_ = StartGraphicsSystem() == 0 && GetGraphicsApiType() == kGraphicsApiDirect3D9;
  }
  ~Device() {
    EndGraphicsSystem();
    EndSoftImageManager();
    platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(class_name_.c_str());
    platform::TerminateWindowSystem();
    GetWindowSystemState().main_window = 0;
  }
  bool ok() const { return ok_; }

 private:
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
  bool ok_ = false;
};

struct Setting {
  int cull, z_func, z_write, fill, shade, specular;
};
constexpr Setting kSettings[2] = {{0, 4, 0, 3, 1, 1}, {2, 8, 1, 2, 2, 0}};
constexpr int kChanges = 10000;

// The fastest repetition: on a shared machine the other runs measure the neighbours as well.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

void BM_ThroughTheMirror(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) {
      const Setting& s = kSettings[(i >> 1) & 1];
      Graphics_D3D9_StateCache_SetCullMode(s.cull);
      Graphics_D3D9_StateCache_SetZFunc(s.z_func);
      Graphics_D3D9_StateCache_SetZWriteEnable(s.z_write);
      Graphics_D3D9_StateCache_SetFillMode(s.fill);
      Graphics_D3D9_StateCache_SetShadeMode(s.shade);
      Graphics_D3D9_StateCache_SetSpecularEnable(s.specular);
    }
}
BENCHMARK(BM_ThroughTheMirror)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", Fastest);

void BM_DirectToTheStandIn(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  static constexpr DWORD kCull[3] = {1, 3, 2};
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) {
      const Setting& s = kSettings[(i >> 1) & 1];
      D3D9Api_SetRenderState(22, kCull[s.cull]);
      D3D9Api_SetRenderState(23, static_cast<DWORD>(s.z_func));
      D3D9Api_SetRenderState(14, static_cast<DWORD>(s.z_write));
      D3D9Api_SetRenderState(8, static_cast<DWORD>(s.fill));
      D3D9Api_SetRenderState(9, static_cast<DWORD>(s.shade));
      D3D9Api_SetRenderState(29, static_cast<DWORD>(s.specular));
    }
}
BENCHMARK(BM_DirectToTheStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", Fastest);

// A textured draw with an alpha channel in a blend mode.
D3D9BlendSituation TexturedDraw(int blend_mode, IDirect3DTexture9* texture) {
  D3D9BlendSituation in{};
  in.blend_mode = blend_mode;
  in.draw_texture = texture;
  in.has_draw_texture = 1;
  in.blend_texture_mode = -1;
  in.alpha_channel = 1;
  in.modulate = 1;
  in.blend_ops_supported = 1;
  in.alpha_test_override_func = -1;
  in.cached_alpha_func = 8;
  return in;
}

// The two blend states, chosen as blend application chooses them for a textured draw with
// an alpha channel; the texture is made on the device.
struct BlendPair {
  D3D9BlendInfo records[2];
  IDirect3DTexture9* texture = nullptr;
  BlendPair() {
    D3D9Api_CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
    const int modes[2] = {1, 2};  // alpha, add
    for (int i = 0; i < 2; ++i) records[i] = D3D9ChooseFixedFunctionBlend(TexturedDraw(modes[i], texture)).record;
  }
  ~BlendPair() {
    if (texture != nullptr) texture->Release();
  }
};

void BM_BlendModesThroughTheMirror(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  BlendPair pair;
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) Graphics_D3D9_ApplyBlendInfo(&pair.records[(i >> 1) & 1], 0, 0, 0);
}
BENCHMARK(BM_BlendModesThroughTheMirror)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", Fastest);

void BM_BlendModesDirectToTheStandIn(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  BlendPair pair;
  const int stages = GetD3D9BackendState().texture_blend_stages;
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) {
      const D3D9BlendInfo& r = pair.records[(i >> 1) & 1];
      D3D9Api_SetRenderState(D3DRS_ALPHAFUNC, static_cast<DWORD>(r.alpha_func));
      D3D9Api_SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(r.alpha_ref));
      D3D9Api_SetRenderState(D3DRS_ALPHATESTENABLE, static_cast<DWORD>(r.alpha_test_enable));
      D3D9Api_SetRenderState(D3DRS_ALPHABLENDENABLE, static_cast<DWORD>(r.alpha_blend_enable));
      D3D9Api_SetRenderState(D3DRS_TEXTUREFACTOR, r.texture_factor);
      float factor[4];
      for (int c = 0; c < 4; ++c) factor[c] = static_cast<float>(r.texture_factor >> (8 * c) & 0xFF) / 255.0f;
      D3D9Api_SetPixelShaderConstantF(5, factor, 1);
      auto blend = [](DWORD kind, int value) {
        if (value != -1) D3D9Api_SetRenderState(kind, static_cast<DWORD>(value));
      };
      blend(D3DRS_SRCBLEND, r.src_blend);
      blend(D3DRS_DESTBLEND, r.dest_blend);
      blend(D3DRS_BLENDOP, r.blend_op);
      blend(D3DRS_SEPARATEALPHABLENDENABLE, r.separate_alpha_enable);
      blend(D3DRS_SRCBLENDALPHA, r.src_blend_alpha);
      blend(D3DRS_DESTBLENDALPHA, r.dest_blend_alpha);
      blend(D3DRS_BLENDOPALPHA, r.blend_op_alpha);
      for (int s = 0; s < r.stage_count && s < stages; ++s) {
        const D3D9StageEntry& e = r.stages[s];
        const DWORD stage = static_cast<DWORD>(s);
        // A value of -1 leaves the device's, as in the mirror.
        auto send = [stage](DWORD kind, int value) {
          if (value != -1) D3D9Api_SetTextureStageState(stage, kind, static_cast<DWORD>(value));
        };
        D3D9Api_SetTexture(stage, r.textures[s]);
        send(D3DTSS_TEXCOORDINDEX, e.coord_index);
        if (e.result != -1) D3D9Api_SetTextureStageState(stage, D3DTSS_RESULTARG, e.result == 0 ? 1u : 5u);
        send(D3DTSS_ALPHAOP, e.alpha_op);
        send(D3DTSS_ALPHAARG1, e.alpha_arg1);
        send(D3DTSS_ALPHAARG2, e.alpha_arg2);
        send(D3DTSS_COLOROP, e.color_op);
        send(D3DTSS_COLORARG1, e.color_arg1);
        send(D3DTSS_COLORARG2, e.color_arg2);
      }
    }
}
BENCHMARK(BM_BlendModesDirectToTheStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", Fastest);

// 10,000 draws alternating two graphs of one blend state (A A B B ...), as draw preparation
// applies them: through the kept situation (only the changed texture is bound again) against
// the whole choice made and applied through the mirror for each.
struct TexturePair {
  IDirect3DTexture9* textures[2] = {};
  D3D9BlendSituation situations[2]{};
  TexturePair() {
    for (int i = 0; i < 2; ++i) {
      D3D9Api_CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &textures[i], nullptr);
      situations[i] = TexturedDraw(1, textures[i]);
    }
  }
  ~TexturePair() {
    for (IDirect3DTexture9* t : textures)
      if (t != nullptr) t->Release();
  }
};

void BM_TextureChangesThroughTheKeptSituation(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  TexturePair pair;
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) {
      D3D9SetBlendSituation(pair.situations[(i >> 1) & 1], 1);
      Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 0, 1);
    }
}
BENCHMARK(BM_TextureChangesThroughTheKeptSituation)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

void BM_TextureChangesThroughTheWholeChoice(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  TexturePair pair;
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) D3D9ApplyBlendChoice(D3D9ChooseBlend(pair.situations[(i >> 1) & 1], 1));
}
BENCHMARK(BM_TextureChangesThroughTheWholeChoice)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

}  // namespace d3d9_state_cache_bench

BENCHMARK_MAIN();
