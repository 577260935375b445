/*
 * Answers library loads by name: a load takes the current runtime, entry lookups go through the
 * returned module, and freeing the module lowers the loaded count. The current runtime is the one
 * installed last, or the OpenGL one while none is installed. Separately, it picks the output that
 * holds most of a window by comparing overlap areas.
 */
#include "platform/d3d11/d3d11_runtime.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::d3d11 {

struct RuntimeModule {
  bool dxgi;
  // Fixed at load: a module keeps answering from this runtime after another is installed, so an
  // installed runtime must outlive the modules loaded from it.
  const D3D11Runtime* runtime;
};

namespace d3d11_runtime_detail {

const D3D11Runtime* g_runtime = nullptr;
int g_loaded = 0;

const D3D11Runtime& Current() { return g_runtime != nullptr ? *g_runtime : OpenGlD3D11Runtime(); }

}  // namespace d3d11_runtime_detail

using namespace d3d11_runtime_detail;

RuntimeModule* LoadRuntimeModule(const char* file_name) {
  if (file_name == nullptr) return nullptr;
  const D3D11Runtime& runtime = Current();
  bool dxgi = false;
  if (strcasecmp(file_name, "dxgi.dll") == 0) {
    if (runtime.refuse_dxgi != 0) return nullptr;
    dxgi = true;
  } else if (strcasecmp(file_name, "d3d11.dll") != 0 || runtime.refuse_d3d11 != 0) {
    return nullptr;
  }
  ++g_loaded;
  return new RuntimeModule{dxgi, &runtime};
}

void* FindRuntimeEntry(RuntimeModule* module, const char* entry_name) {
  if (module == nullptr || entry_name == nullptr) return nullptr;
  const D3D11Runtime& r = *module->runtime;
  if (module->dxgi) {
    if (std::strcmp(entry_name, "CreateDXGIFactory") == 0) return reinterpret_cast<void*>(r.create_factory);
    if (std::strcmp(entry_name, "CreateDXGIFactory1") == 0) return reinterpret_cast<void*>(r.create_factory1);
    if (std::strcmp(entry_name, "CreateDXGIFactory2") == 0) return reinterpret_cast<void*>(r.create_factory2);
    return nullptr;
  }
  if (std::strcmp(entry_name, "D3D11CreateDevice") == 0) return reinterpret_cast<void*>(r.create_device);
  return nullptr;
}

void FreeRuntimeModule(RuntimeModule* module) {
  if (module == nullptr) return;
  --g_loaded;
  delete module;
}

int LoadedRuntimeModuleCount() { return g_loaded; }

int ContainingOutputIndex(const RECT& window, const RECT* outputs, int count) {
  int best = 0;
  int64_t best_area = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t w = static_cast<int64_t>(std::min(window.right, outputs[i].right)) - std::max(window.left, outputs[i].left);
    const int64_t h = static_cast<int64_t>(std::min(window.bottom, outputs[i].bottom)) - std::max(window.top, outputs[i].top);
    // The strict comparison keeps the first of equal areas. With equal heights, a window from x
    // 1900 to 2000 over outputs 0 to 1920 and 1920 to 3840 overlaps them by 20 and 80 columns, so
    // index 1 wins.
    if (w > 0 && h > 0 && w * h > best_area) {
      best_area = w * h;
      best = i;
    }
  }
  return best;
}

void SetD3D11Runtime(const D3D11Runtime* runtime) { g_runtime = runtime; }

}  // namespace platform::d3d11
