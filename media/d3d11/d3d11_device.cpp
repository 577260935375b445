// Start-up of the Direct3D 11 back end: the libraries, the adapter that shows the window, the
// device, the main output window, the capabilities and the back end's shared objects.
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_internal.h"

#include <algorithm>
#include <cstring>

#include "media/core/log.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/window/main_window.h"
#include "media/window/window_state.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_device_detail {

// Holds plain descriptions only, no interfaces, so it outlives the factory and the device it was
// read through.
D3D11AdapterList g_adapters{};
ID3D11Buffer* g_common_vertex_buffer = nullptr;
// Set as the last step of a completed setup and cleared when the common vertex buffer is released.
int g_ready = 0;


// Shared edges count as inside, so a window exactly as large as the output is contained.
bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
         inner.bottom <= outer.bottom;
}

// One output must hold the whole window: a window lying across two outputs of the same adapter is
// not contained.
bool AdapterContains(const DxgiAdapterInfo& adapter, const RECT& window) {
  for (int j = 0; j < adapter.output_count; ++j)
    if (Contains(adapter.outputs[j].desktop_coordinates, window)) return true;
  return false;
}

// The overlap of two rectangles in 64 bits. A clip of (0,0)-(1920,1080) and a window of
// (1800,100)-(2600,700) give 120 * 600 = 72000. Both sides are tested before multiplying, since
// two negative sides would otherwise make a positive area.
int64_t ClippedArea(const RECT& clip, const RECT& window) {
  const int64_t w = static_cast<int64_t>(std::min(clip.right, window.right)) - std::max(clip.left, window.left);
  const int64_t h = static_cast<int64_t>(std::min(clip.bottom, window.bottom)) - std::max(clip.top, window.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Falls back to the client rectangle while the window rectangle has no width.
RECT MainWindowRect() {
  const WindowSystemState& w = GetWindowSystemState();
  const WindowRectangle& r =
      w.window_rect.right > w.window_rect.left ? w.window_rect : w.client;
  return RECT{r.left, r.top, r.right, r.bottom};
}

// The chosen adapter as IDXGIAdapter, through the high-performance order when it exists.
HRESULT GetAdapter(uint32_t index, IDXGIAdapter** adapter) {
  // The enumeration and the device creation both fetch adapters here, so that an index into the
  // list is looked up in the same order it was recorded in.
  if (D3D11Api_HasDxgiFactory6() != 0) {
    void* found = nullptr;
    const HRESULT result = D3D11Api_EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                               InterfaceId::kDxgiAdapter, &found);
    *adapter = static_cast<IDXGIAdapter*>(found);
    return result;
  }
  return D3D11Api_EnumAdapters(index, adapter);
}

// `units` counts the terminator and must be at least 1: with 32, at most 31 characters are copied
// and longer text is cut.
void Utf16ToText(const char16_t* text, char16_t* out, size_t units) {
  size_t i = 0;
  for (; text[i] != 0 && i + 1 < units; ++i) out[i] = text[i];
  out[i] = 0;
}

}  // namespace d3d11_device_detail

using namespace d3d11_device_detail;

D3D11AdapterList& GetD3D11AdapterList() { return g_adapters; }
ID3D11Buffer* Graphics_D3D11_CommonVertexBuffer() { return g_common_vertex_buffer; }
int Graphics_D3D11_IsDeviceReady() { return g_ready; }

// Containment is tried first, starting with the adapter in use, so a window that moves within its
// outputs does not change adapter. Only a window that no single output contains goes on to the
// comparison of areas.
int ChooseD3D11Adapter(const D3D11AdapterList& list, const RECT& window) {
  const int in_use = list.in_use;
  if (in_use >= 0 && in_use < list.count && AdapterContains(list.adapters[in_use], window)) return in_use;
  for (int i = 0; i < list.count; ++i)
    if (AdapterContains(list.adapters[i], window)) return i;
  // Stays the answer when no adapter overlaps the window, as for one wholly off the desktop.
  int best = in_use;
  int64_t best_area = 0;
  for (int i = 0; i < list.count; ++i) {
    const DxgiAdapterInfo& adapter = list.adapters[i];
    // An adapter with no attached output keeps this empty rectangle, whose overlap is 0 and never
    // wins.
    RECT last{0, 0, 0, 0};
    for (int j = 0; j < adapter.output_count; ++j)
      if (adapter.outputs[j].attached_to_desktop != 0) last = adapter.outputs[j].desktop_coordinates;
    const int64_t area = ClippedArea(last, window);
    // Strictly greater, so the lower index keeps a tie. Overlaps of 60000 for adapter 0 and 180000
    // for adapter 1 choose 1.
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  return best;
}

// Fills the list once and returns 0 at once from then on. It can run before start-up: without a
// factory it loads the library and makes one for the time of the enumeration, and gives both back
// at the end.
int Graphics_D3D11_EnumAdapters() {
  if (g_adapters.filled != 0) return 0;
  bool made_here = false;
  if (D3D11Api_HasDxgiFactory() == 0) {
    if (D3D11Api_LoadDxgiLibrary(1) != 0) return -1;
    if (D3D11Api_CreateDxgiFactory(1) != 0) {
      D3D11Api_UnloadDxgiLibrary(1);
      return -1;
    }
    // Only what was made here is released below; a factory that already stood belongs to the
    // device start-up.
    made_here = true;
  }
  Log(u"IDXGIAdapter を列挙\n");
  g_adapters.count = 0;
  for (uint32_t i = 0; g_adapters.count < kDxgiAdapterLimit; ++i) {
    IDXGIAdapter* adapter = nullptr;
    // The first index that yields no adapter ends the list, so the entries have no gaps and an
    // entry's position equals its adapter index.
    if (GetAdapter(i, &adapter) != S_OK || adapter == nullptr) break;
    DxgiAdapterInfo& info = g_adapters.adapters[g_adapters.count];
    // Cleared first because the output count is built up by increments, and entries of an earlier
    // fill may remain.
    info = DxgiAdapterInfo{};
    adapter->GetDesc(&info.desc);
    // Shifting by 20 turns bytes into megabytes: 8589934592 bytes are logged as 8192.
    LogFormatUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", static_cast<int>(i), info.desc.description,
                   static_cast<int>(info.desc.dedicated_video_memory >> 20));
    for (uint32_t j = 0; j < kDxgiOutputLimit; ++j) {
      IDXGIOutput* output = nullptr;
      if (D3D11Api_AdapterEnumOutputs(adapter, j, &output) != S_OK || output == nullptr) break;
      DXGI_OUTPUT_DESC& out = info.outputs[info.output_count];
      output->GetDesc(&out);
      LogFormatUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", static_cast<int>(j), out.device_name,
                     out.desktop_coordinates.left, out.desktop_coordinates.top, out.desktop_coordinates.right,
                     out.desktop_coordinates.bottom);
      // The description has been copied, so the output can go; the adapter follows below in the
      // same way.
      D3DApi_Release(output);
      ++info.output_count;
    }
    D3DApi_Release(adapter);
    ++g_adapters.count;
  }
  if (made_here) {
    D3D11Api_ReleaseDxgiFactory();
    D3D11Api_UnloadDxgiLibrary(1);
  }
  g_adapters.filled = 1;
  return 0;
}

// Needs the Direct3D library loaded, a DXGI factory and the filled adapter list. On failure after
// the entry is found, every interface obtained here is released and its field nulled; on success
// they stay in the API state.
int D3D11Api_CreateDevice() {
  D3D11ApiState& api = GetD3D11ApiState();
  if (api.d3d11_module == nullptr) return -1;
  if (GetWindowModeFlag() != 0 || GetFullScreenFitModeInUse() == 0) SetDesktopCompositionEnabled(1);
  Log(u"API D3D11CreateDevice のアドレスを取得します.... ");
  auto create = reinterpret_cast<D3D11CreateDeviceEntry>(FindRuntimeEntry(api.d3d11_module, "D3D11CreateDevice"));
  if (create == nullptr) {
    Log(u"失敗\n");
    return -1;
  }
  Log(u"成功\n");
  // Usable after any step, because fields not yet filled are null and skipped. The context is
  // released before its device.
  auto fail = [&api]() {
    Log(u"失敗\n");
    // Takes the pointer by reference, so the field in the API state itself is nulled and a later
    // release does not touch the object again.
    auto release = [](auto*& object) {
      if (object != nullptr) object->Release();
      object = nullptr;
    };
    release(api.context);
    release(api.device);
    release(api.adapter);
    release(api.adapter1);
    release(api.adapter2);
    release(api.adapter3);
    release(api.adapter4);
    release(api.dxgi_device1);
    return -1;
  };
  Log(u"IDXGIAdapter を取得します.... ");
  // Stored in the list, so the next device creation prefers this adapter. The choice is made anew
  // each time, as the window may have moved to another display.
  g_adapters.in_use = ChooseD3D11Adapter(g_adapters, MainWindowRect());
  // An empty list is refused first, since the chosen index would then name no filled entry.
  if (g_adapters.count == 0 || GetAdapter(static_cast<uint32_t>(g_adapters.in_use), &api.adapter) != S_OK ||
      api.adapter == nullptr) {
    api.adapter = nullptr;
    return fail();
  }
  Log(u"成功\n");
  const struct {
    const char16_t* step;
    InterfaceId id;
    void** slot;
  } queries[] = {
      {u"IDXGIAdapter1 を取得します.... ", InterfaceId::kDxgiAdapter1, reinterpret_cast<void**>(&api.adapter1)},
      {u"IDXGIAdapter2 を取得します.... ", InterfaceId::kDxgiAdapter2, reinterpret_cast<void**>(&api.adapter2)},
      {u"IDXGIAdapter3 を取得します.... ", InterfaceId::kDxgiAdapter3, reinterpret_cast<void**>(&api.adapter3)},
      {u"IDXGIAdapter4 を取得します.... ", InterfaceId::kDxgiAdapter4, reinterpret_cast<void**>(&api.adapter4)},
  };
  // Stops at the first interface that is missing, leaving the later slots unqueried. A missing one
  // is no failure: the device needs only the base adapter.
  for (const auto& q : queries) {
    Log(q.step);
    const bool got = api.adapter->QueryInterface(q.id, q.slot) == S_OK && *q.slot != nullptr;
    Outcome(got);
    if (!got) {
      *q.slot = nullptr;
      break;
    }
  }
  Log(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  Log(u"ID3D11Device オブジェクトを取得します.... ");
  D3D_FEATURE_LEVEL achieved{};
  // With an explicit adapter the driver type has to be UNKNOWN; Direct3D refuses a hardware type
  // beside one. The single-threaded flag drops the runtime's locking, so calls on this device must
  // not overlap between threads. The levels are tried in order, 11_1 before 11_0, and the one
  // reached is kept for the log.
  if (create(api.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2,
             D3D11_SDK_VERSION, &api.device, &achieved, &api.context) != S_OK)
    return fail();
  api.feature_level = achieved;
  Log(u"成功\n");
  Log(u"IDXGIDevice1 を取得します.... ");
  void* device1 = nullptr;
  const bool got = api.device->QueryInterface(InterfaceId::kDxgiDevice1, &device1) == S_OK && device1 != nullptr;
  Outcome(got);
  // Without this interface the start goes on; just the latency setting is left out.
  if (got) {
    api.dxgi_device1 = static_cast<IDXGIDevice1*>(device1);
    // Lets at most one frame queue up ahead of the display, which shortens the delay from input to
    // picture at the cost of less buffering.
    api.dxgi_device1->SetMaximumFrameLatency(1);
    Log(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

// Builds the device and what depends on it, after releasing the old one. The factory comes first
// so that the enumeration uses it instead of making a temporary one, and the device needs the
// adapter list. Returns -1 at the first failure without cleaning up; the setup that calls it does
// that.
int Graphics_D3D11_CreateDeviceObjects() {
  D3D11Api_ReleaseDevice();
  // Vertices waiting for the old device are not drawn on the new one.
  GetD3D11VertexBatch().count = 0;
  if (D3D11Api_CreateDxgiFactory(1) != 0 || Graphics_D3D11_EnumAdapters() != 0 || D3D11Api_CreateDevice() != 0)
    return -1;
  // A negative result is the failure; the window made here is then taken as the current one, index
  // 0.
  if (Graphics_D3D11_CreateOutputWindow(GetTargetWindowHandle(), 1) < 0) return -1;
  GetD3D11OutputWindows().current = 0;
  GraphicsSystemState& g = GetGraphicsSystemState();
  // A full screen shows on the chosen display (else the default one): its desktop rectangle.
  if (GetWindowModeFlag() == 0 && GetFullScreenFitModeInUse() != 0) {
    int* r = g.fullscreen_display_rect;
    GetSelectedDisplayRect(&r[0], &r[1], &r[2], &r[3]);
  }
  // Fixed values, not queried: feature level 11_0, the lowest accepted, already guarantees 2D
  // textures of 16384 by 16384 and 8 render targets.
  g.native_subtract = 1;
  g.square_textures_only = 0;
  g.power_of_two_required = 0;
  g.non_power_of_two_conditional = 1;
  g.max_texture_width = 16384;
  g.max_texture_height = 16384;
  g.max_texture_size = 16384;
  g.render_target_count = 8;
  g.no_half_pixel_offset = 1;
  g.vertex_color_bgra = 1;
  g.max_vertex_index = 65535;
  g.max_primitive_count = 2147483647;
  const DxgiAdapterInfo& adapter = g_adapters.adapters[g_adapters.in_use];
  LogFormatUtf16(u"Graphics Device:%s", adapter.desc.description);
  // A DXGI description has room for 128 units with its terminator, so the name is not cut.
  Utf16ToText(adapter.desc.description, g.device_name, 128);
  Graphics_D3D11_ProbeFormats();
  LogFormatUtf16(u"使用する機能レベル:%s", GetD3D11ApiState().feature_level == D3D_FEATURE_LEVEL_11_1
                                                   ? u"D3D_FEATURE_LEVEL_11_1"
                                                   : u"D3D_FEATURE_LEVEL_11_0");
  LogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", g.render_target_count);
  LogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", g.max_texture_width, g.max_texture_height);
  Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
  return 0;
}

// Makes one 65536-byte buffer that the CPU may write and the GPU reads; dynamic usage allows it to
// be mapped again and again. A failure leaves the pointer null, which the release checks.
int Graphics_D3D11_CreateCommonVertexBuffer() {
  Log(u"標準描画用の頂点バッファの作成.... ");
  D3D11_BUFFER_DESC desc{};
  desc.byte_width = 65536;
  desc.usage = D3D11_USAGE_DYNAMIC;
  desc.bind_flags = D3D11_BIND_VERTEX_BUFFER;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_WRITE;
  const bool made = D3D11Api_CreateBuffer(&desc, nullptr, &g_common_vertex_buffer) == S_OK;
  if (!made) g_common_vertex_buffer = nullptr;
  Outcome(made);
  return made ? 0 : -1;
}

// Runs the start-up steps in the order they depend on each other: libraries, device objects, then
// the buffers and shaders made on that device. A checked step that fails releases the device
// objects and returns -1, and the ready mark stays unset.
int Graphics_D3D11_SetupDevice() {
  auto stop = [] {
    Graphics_D3D11_ReleaseDeviceObjects();
    return -1;
  };
  if (D3D11Api_LoadD3D11Library() != 0) return stop();
  if (D3D11Api_LoadDxgiLibrary(1) != 0) return stop();
  if (Graphics_D3D11_CreateDeviceObjects() != 0) return stop();
  if (Graphics_D3D11_CreateCommonVertexBuffer() != 0) return stop();
  if (Graphics_D3D11_CreateDrawObjects() != 0) return stop();
  if (Graphics_D3D11_CreateCopyShaders() != 0) return stop();
  // The result is not checked, so start-up goes on whether or not this texture could be made.
  Graphics_D3D11_CreateMaxBrightnessVolumeTexture();
  if (Graphics_D3D11_StretchRect_Setup() != 0) return stop();
  if (Graphics_D3D11_MakeDepthStencilBuffer() != 0) return stop();
  // The sub back buffer is needed only for a full screen with a fit mode; otherwise the last test
  // is not reached and nothing is made.
  if (GetWindowModeFlag() == 0 && GetFullScreenFitModeInUse() != 0 && Graphics_D3D11_SetupSubBackBuffer() != 0)
    return stop();
  // Last, so that no caller sees the device as ready while a step may still fail.
  g_ready = 1;
  return 0;
}

int Graphics_D3D11_TryStartDevice() { return Graphics_D3D11_SetupDevice() == 0 ? 0 : -1; }

// Works on a device that setup has completed: it puts the cached state on it, clears the draw
// screen and records the back end's name.
int Graphics_D3D11_AfterStartDevice() {
  Graphics_D3D11_RestoreStateCache();
  Graphics_D3D11_ClearDrawScreen();
  Utf16ToText(u"DirectX 11", GetGraphicsSystemState().backend_name, 32);
  return 0;
}

int Graphics_D3D11_ReleaseCommonVertexBuffer() {
  g_ready = 0;
  if (g_common_vertex_buffer != nullptr) {
    // Unbound only when the cache still names this buffer; another buffer bound since then is left
    // in place. Otherwise the cache would keep a pointer to a released buffer.
    if (GetD3D11StateCache().vertex_buffer == g_common_vertex_buffer) Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
    D3D11Api_ReleaseBuffer(g_common_vertex_buffer);
  }
  // Null again, so a repeated release skips the buffer.
  g_common_vertex_buffer = nullptr;
  return 0;
}

}  // namespace ZiDiv
