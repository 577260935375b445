/*
 * Wraps Direct3D 9 behind plain functions that share one global record, which holds the loaded
 * module, the Direct3D object, the device, its swap chain and the present parameters. The expected
 * order is to load the library, create the Direct3D object, then create the device; release runs
 * the other way, device first and library last. Most functions forward to the device, or to a
 * resource passed in, and return its HRESULT unchanged, without checking that the pointer is set.
 * The variants with an async argument go through one helper that runs the call on the spot or
 * hands it to the main thread. At the end stand DirectDraw entry points that have no object behind
 * them, and two pure functions for vertical-blank timing.
 */
#include "media/d3d9/d3d9_api.h"

#include <atomic>
#include <functional>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_present.h"
#include "media/soft/mem_img.h"
#include "media/window/main_window.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_api_detail {

// Zeroed at start, so a null pointer means "not created". When direct3d_ex is set it is the same
// object as direct3d and shares its single reference, so it is released only through direct3d.
D3D9ApiState g_api{};

// A call handed to the main thread: the request record first, then the call to run there.
struct PostedCall {
  // Must stay the first member: RunPosted gets only the address of the request and casts it back
  // to the whole PostedCall, which works because both begin at the same address.
  MainThreadRequest request;
  const std::function<int()>* call;
};

// Runs on the main thread as the request's function. The call is reached through a pointer to the
// caller's std::function, not through a copy of it.
int RunPosted(MainThreadRequest* request) { return (*reinterpret_cast<PostedCall*>(request)->call)(); }

// How many calls were handed to the main thread.
std::atomic<int> g_posted_calls{0};

// Runs the call here, or, from a loader thread (async non-zero), on the main thread.
int CallOrPost(int async, const std::function<int()>& call) {
  // The direct path touches neither the counter nor the queue, so the call runs on whatever thread
  // the caller is on.
  if (async == 0) return call();
  g_posted_calls.fetch_add(1);
  // The record lies on this thread's stack and points to a call whose lambda usually captures the
  // caller's arguments by reference. This relies on RequestMainThreadCall returning only after the
  // main thread has finished with them; an early return would leave dangling pointers.
  PostedCall posted{};
  posted.request.function = RunPosted;
  posted.call = &call;
  return RequestMainThreadCall(&posted.request);
}

// True also in full screen when the fit mode in use is 0: the device is then created as a windowed
// one and the display mode is not switched. Exclusive full screen needs both a window flag other
// than 1 and a non-zero fit mode.
bool Windowed() { return GetWindowModeFlag() == 1 || GetFullScreenFitModeInUse() == 0; }

}  // namespace d3d9_api_detail

using namespace d3d9_api_detail;

D3D9ApiState& GetD3D9ApiState() { return g_api; }

// Counts from program start and is never reset. Calls made with async 0 are not included.
int D3D9Api_GetPostedCallCount() { return g_posted_calls.load(); }

// Lets other code use the same hand-over with a plain function and a data pointer. The data must
// stay valid until this returns, and the body's return value is passed back as the result.
int D3D9Api_RunOnMainThread(int async, int (*body)(void*), void* data) {
  return CallOrPost(async, [body, data] { return body(data); });
}

// Overwrites the stored module handle, so a loaded library should be unloaded before this is
// called again. On failure the handle stays null, which makes a later unload do nothing.
int D3D9Api_LoadLibrary() {
  g_api.module = LoadD3D9Module(u"d3d9.dll");
  if (g_api.module == nullptr) {
    LogAddUtf16Text(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

// Call it after the device and the Direct3D object are released, since their code lives in this
// DLL. A second call finds a null handle and returns 0.
int D3D9Api_UnloadLibrary() {
  if (g_api.module == nullptr) return 0;
  LogAddUtf16Text(u"d3d9.dll の解放 1\n");
  FreeD3D9Module(g_api.module);
  g_api.module = nullptr;
  return 0;
}

int D3D9Api_IsDirect3DCreated() { return g_api.direct3d != nullptr ? 1 : 0; }
int D3D9Api_IsDeviceCreated() { return g_api.device != nullptr ? 1 : 0; }
int D3D9Api_IsDirect3D9Ex() { return g_api.direct3d_ex != nullptr ? 1 : 0; }
// Folds every answer but S_OK into 1, so a lost device and one that is ready to be reset look the
// same to the caller. The device must exist.
int D3D9Api_TestCooperativeLevel() { return g_api.device->TestCooperativeLevel() != S_OK ? 1 : 0; }

// Tries the Ex interface first and falls back to the plain one. Calling it again replaces the old
// object, and this is how the program recovers when D3D9Api_CreateDevice returns -2: that failure
// sets ex_disabled, so the next call here skips Ex and asks for plain IDirect3D9.
int D3D9Api_CreateDirect3D() {
  if (g_api.direct3d != nullptr) g_api.direct3d->Release();
  g_api.direct3d = nullptr;
  g_api.direct3d_ex = nullptr;
  if (g_api.ex_disabled == 0) {
    LogAddUtf16Text(u"IDirect3D9Ex オブジェクトを取得します.... ");
    // Looked up by name because only Windows Vista and later export this function. A null result
    // is not an error here; it only leads to the plain interface below.
    auto create_ex = reinterpret_cast<Direct3DCreate9ExEntry>(FindD3D9Entry(g_api.module, "Direct3DCreate9Ex"));
    IDirect3D9Ex* object = nullptr;
    if (create_ex != nullptr && create_ex(D3D_SDK_VERSION, &object) == S_OK && object != nullptr) {
      // Both fields get the same pointer, but only one reference is held. Code that doesn't care
      // about Ex uses direct3d, while a non-null direct3d_ex selects the Ex path in
      // D3D9Api_CreateDevice.
      g_api.direct3d_ex = object;
      g_api.direct3d = object;
    }
  }
  // Reached with a null pointer when Ex is disabled, not exported or could not be created. Failure
  // is final only if the plain object can't be made either.
  if (g_api.direct3d == nullptr) {
    LogAddUtf16Text(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<Direct3DCreate9Entry>(FindD3D9Entry(g_api.module, "Direct3DCreate9"));
    if (create == nullptr) {
      LogAddUtf16Text(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    g_api.direct3d = create(D3D_SDK_VERSION);
    if (g_api.direct3d == nullptr) {
      LogAddUtf16Text(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  LogAddUtf16Text(u"成功\n");
  return 0;
}

// Returns the reference count left after the release, or 0 when there was no object. A non-zero
// result means something still holds the object, such as a device that has not been released. Both
// pointers are cleared because they name the same object.
int D3D9Api_ReleaseDirect3D() {
  if (g_api.direct3d == nullptr) return 0;
  const int left = static_cast<int>(g_api.direct3d->Release());
  g_api.direct3d = nullptr;
  g_api.direct3d_ex = nullptr;
  return left;
}

// The device reports a number of quality levels, so valid values run from 0 to that number less
// one, and the smaller of the two reports decides. With 4 colour levels and 3 depth levels the
// highest is 2: a request of 5 gives 2, 1 stays 1, and a negative request also gives 2.
int ClampMultisampleQuality(int quality, uint32_t colour_levels, uint32_t depth_levels) {
  const uint32_t levels = colour_levels < depth_levels ? colour_levels : depth_levels;
  // A check that reports no quality level leaves only level 0 (one less would wrap).
  if (levels == 0) return 0;
  const uint32_t highest = levels - 1;
  // The negative test comes first so that the cast to unsigned sees only values from 0 up.
  return quality < 0 || static_cast<uint32_t>(quality) > highest ? static_cast<int>(highest) : quality;
}

// Adjusts count and quality in place. With strict 0 an unsupported count is lowered step by step,
// down to 0 for no multisampling, and the result is 0. With strict non-zero the first refusal
// returns -1 and leaves count as it was asked for.
int D3D9Api_CheckMultiSampleParam(D3DFORMAT format, int* count, int* quality, int strict) {
  const BOOL windowed = Windowed() ? 1 : 0;
  DWORD levels[2] = {0, 0};
  // The colour format is tried first, then D16 for depth. The second pass starts from the count
  // the first one accepted, so it can lower it further but never raise it. If 8 is asked for and
  // the colour format takes 4 but not 5 to 8, the depth check begins at 4.
  const D3DFORMAT formats[2] = {format, D3DFMT_D16};
  for (int i = 0; i < 2; ++i) {
    // Ends in one of two ways: by the break, with the level count for this format stored, or with
    // count at 0.
    while (*count != 0) {
      if (g_api.direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, formats[i], windowed,
                                                     static_cast<D3DMULTISAMPLE_TYPE>(*count), &levels[i]) == S_OK)
        break;
      if (strict != 0) {
        *quality = 0;
        return -1;
      }
      --*count;
    }
    // No multisampling is left, so quality has no meaning and the remaining format need not be
    // checked.
    if (*count == 0) {
      *quality = 0;
      return 0;
    }
  }
  *quality = ClampMultisampleQuality(*quality, levels[0], levels[1]);
  return 0;
}

int D3D9Api_CheckMultiSampleParamAsync(D3DFORMAT format, int* count, int* quality, int strict, int async) {
  // Only the exact value 1 is posted to the main thread. Any other non-zero value runs here,
  // unlike in the other async variants, which post on every non-zero value.
  return CallOrPost(async == 1 ? 1 : 0,
                    [&] { return D3D9Api_CheckMultiSampleParam(format, count, quality, strict); });
}

// Fills the present parameters, settles multisampling, picks the vertex processing, creates the
// device and clears the screen. Needs the Direct3D object. Returns 0 on success, -1 on plain
// failure and -2 when the Ex device could not be made; after -2 the Direct3D object has to be
// created again before the next try.
int D3D9Api_CreateDevice() {
  GraphicsSystemState& g = GetGraphicsSystemState();
  D3DPRESENT_PARAMETERS& p = g_api.present_parameters;
  // This refers to the shared record, so the values filled in below remain readable there after
  // the call. Resetting it first keeps nothing from an earlier device.
  p = D3DPRESENT_PARAMETERS{};
  const bool full_screen = !Windowed();
  D3DDISPLAYMODEEX mode_ex{};
  if (full_screen) {
    // Has to run before the chosen mode is read, because that mode supplies the size, depth and
    // refresh rate used below.
    if (SelectFullScreenDisplayMode() != 0) return -1;
    const DisplayModeEntry& chosen = GetScreenModeState().chosen;
    if (chosen.color_bits != 16 && chosen.color_bits != 32) {
      LogAddUtf16Text(u"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    LogFormatUtf16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", chosen.width, chosen.height,
                   chosen.refresh_rate);
    SetDesktopCompositionEnabled(0);
    p.back_buffer_width = static_cast<UINT>(chosen.width);
    p.back_buffer_height = static_cast<UINT>(chosen.height);
    // 32 bits gives X8R8G8B8. For 16 bits R5G6B5 is taken if the adapter lists at least one mode
    // in it, otherwise X1R5G5B5.
    p.back_buffer_format = chosen.color_bits == 32                                  ? D3DFMT_X8R8G8B8
                           : g_api.direct3d->GetAdapterModeCount(0, D3DFMT_R5G6B5) ? D3DFMT_R5G6B5
                                                                                    : D3DFMT_X1R5G5B5;
    p.full_screen_refresh_rate = static_cast<UINT>(chosen.refresh_rate);
    p.windowed = 0;
  } else {
    // A windowed device takes over the desktop's format, so the program's colour depth and memory
    // image format follow the desktop. All three 16-bit formats are treated as RGB565, and a
    // format not listed here leaves both settings as they were.
    D3DDISPLAYMODE mode{};
    g_api.direct3d->GetAdapterDisplayMode(0, &mode);
    if (mode.format == D3DFMT_X8R8G8B8) {
      g.screen_color_bits = 32;
      SetMemImgScreenFormat(kMemImgFormatXrgb8888);
    } else if (mode.format == D3DFMT_R5G6B5 || mode.format == D3DFMT_X1R5G5B5 || mode.format == D3DFMT_A1R5G5B5) {
      g.screen_color_bits = 16;
      SetMemImgScreenFormat(kMemImgFormatRgb565);
    }
    SetDesktopCompositionEnabled(1);
    if (GetWindowModeFlag() == 1) {
      p.back_buffer_width = static_cast<UINT>(g.screen_width);
      p.back_buffer_height = static_cast<UINT>(g.screen_height);
    } else {
      // Full screen with fit mode 0: the mode is selected only so that its width and height can
      // size the back buffer. The device itself stays windowed.
      SelectFullScreenDisplayMode();
      p.back_buffer_width = static_cast<UINT>(GetScreenModeState().chosen.width);
      p.back_buffer_height = static_cast<UINT>(GetScreenModeState().chosen.height);
    }
    p.back_buffer_format = mode.format;
    p.windowed = 1;
  }
  // The copy swap effect chosen below for windowed devices permits only a single back buffer.
  p.back_buffer_count = 1;
  if (g.screen_multisample_count != 0) {
    // Passes the global settings by address, so the count and quality the adapter accepts replace
    // the requested ones for the rest of the program. Strict is 0, so an unsupported count is
    // lowered instead of failing device creation.
    D3D9Api_CheckMultiSampleParam(p.back_buffer_format, &g.screen_multisample_count, &g.screen_multisample_quality, 0);
  } else {
    g.screen_multisample_quality = 0;
  }
  p.multisample_type = static_cast<D3DMULTISAMPLE_TYPE>(g.screen_multisample_count);
  p.multisample_quality = static_cast<DWORD>(g.screen_multisample_quality);
  const bool multisampled = g.screen_multisample_count != 0;
  // Direct3D 9 accepts multisampling only with the discard effect. Copy, used for a window without
  // multisampling, keeps the back buffer's contents after Present.
  p.swap_effect = full_screen || multisampled ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
  p.device_window = GetTargetWindowHandle();
  // A multisampled back buffer can't be lockable, and asking for both would make device creation
  // fail.
  p.flags = multisampled ? 0 : D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  // The vertical sync setting is read here, once per device; a later change of the setting does
  // not alter these parameters.
  p.presentation_interval = IsWaitVSyncOnFlip() == 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  if (full_screen) {
    // 24 is the structure's own size, six fields of four bytes, and the last 1 means progressive
    // scan. CreateDeviceEx wants this structure for full screen and null for a windowed device,
    // hence the conditional argument below.
    mode_ex = {24, p.back_buffer_width, p.back_buffer_height, p.full_screen_refresh_rate, p.back_buffer_format, 1};
  }

  D3DCAPS9 caps{};
  g_api.direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  // The low 16 bits of a shader version hold major and minor, so 2.0 is 0x0200 and 3.0 is 0x0300.
  // Mixed vertex processing is chosen only if both vertex and pixel shaders reach 2.0; otherwise
  // vertices are processed in software.
  g_api.mixed_processing =
      (caps.vertex_shader_version & 0xFFFF) >= 0x200 && (caps.pixel_shader_version & 0xFFFF) >= 0x200 ? 1 : 0;
  g_api.creation_vertex_shader_version = caps.vertex_shader_version;
  const uintptr_t focus = GetMainWindowHandle();
  IDirect3DDevice9* device = nullptr;
  // Reads mixed_processing anew at each call, so clearing that flag before a retry is enough to
  // switch the second attempt to software processing.
  auto behaviour = [] {
    return g_api.mixed_processing != 0 ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  };
  if (g_api.direct3d_ex != nullptr) {
    LogAddUtf16Text(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    HRESULT hr = g_api.direct3d_ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, focus, behaviour(), &p,
                                                   full_screen ? &mode_ex : nullptr, &device);
    // First failure: the same parameters are tried once more with software vertex processing. The
    // flag stays 0 afterwards, so it tells what the device really uses.
    if (hr != S_OK) {
      g_api.mixed_processing = 0;
      hr = g_api.direct3d_ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, focus, behaviour(), &p,
                                             full_screen ? &mode_ex : nullptr, &device);
    }
    if (hr != S_OK) {
      // Makes the next D3D9Api_CreateDirect3D skip the Ex interface. The current object is still
      // an Ex one, which is why the caller gets -2 and not -1.
      g_api.ex_disabled = 1;
      LogAddUtf16Text(u"Direct3DDevice9Ex の作成に失敗しました\n");
      return -2;
    }
    // Lets only one frame queue up ahead of the display, which shortens the delay between input
    // and picture. It is set only on this path because the method belongs to the Ex device.
    device->SetMaximumFrameLatency(1);
  } else {
    LogAddUtf16Text(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    HRESULT hr = g_api.direct3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, behaviour(), &p, &device);
    if (hr != S_OK) {
      g_api.mixed_processing = 0;
      hr = g_api.direct3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, behaviour(), &p, &device);
    }
    if (hr != S_OK) {
      LogAddUtf16Text(u"Direct3DDevice9 の作成に失敗しました\n");
      return -1;
    }
  }
  // Stored only after success, so the failure returns above leave the device pointer untouched.
  g_api.device = device;
  LogAddUtf16Text(g_api.mixed_processing != 0 ? u"ハードウエア頂点演算を使用します\n"
                                              : u"ソフトウエア頂点演算を使用します\n");
  D3DCOLOR clear = 0;
  // The background colour is used in window mode and with fit mode 2; otherwise the screen is
  // cleared to 0. The array holds red, green, blue, alpha, while D3DCOLOR is packed as ARGB: {255,
  // 128, 0, 0} becomes 0x00FF8000. Each mask keeps a value within its own byte.
  if (GetWindowModeFlag() == 1 || GetFullScreenFitModeInUse() == 2) {
    const int32_t* bg = GetDrawSettings().background;
    clear = static_cast<D3DCOLOR>(bg[3] & 0xFF) << 24 | static_cast<D3DCOLOR>(bg[0] & 0xFF) << 16 |
            static_cast<D3DCOLOR>(bg[1] & 0xFF) << 8 | static_cast<D3DCOLOR>(bg[2] & 0xFF);
  }
  device->SetRenderState(D3DRS_ZENABLE, 1);
  // Three rounds of clear and present put the clear colour on the window. Present may leave the
  // back buffer undefined under the discard effect, so one more clear follows and the first real
  // frame starts from a known colour. Only the colour target is cleared, not the depth buffer.
  for (int i = 0; i < 3; ++i) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    device->Present(nullptr, nullptr, GetTargetWindowHandle(), nullptr);
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
  // Hands out a reference of its own, which D3D9Api_ReleaseDevice gives back.
  device->GetSwapChain(0, &g_api.swap_chain);
  const char16_t name[] = u"DirectX 9";
  // The array size includes the terminating zero, so ten characters are copied and the name ends
  // properly.
  for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) g.backend_name[i] = name[i];
  return 0;
}

// Gives up the swap chain's reference before the device. Each pointer is checked and then cleared,
// so the function may be called after a failed creation or twice in a row.
int D3D9Api_ReleaseDevice() {
  if (g_api.swap_chain != nullptr) g_api.swap_chain->Release();
  g_api.swap_chain = nullptr;
  if (g_api.device != nullptr) {
    LogAddUtf16Text(u"Direct3DDevice9 の解放 2\n");
    g_api.device->Release();
    g_api.device = nullptr;
  }
  return 0;
}

HRESULT D3D9Api_CheckDeviceFormat(uint32_t adapter, uint32_t type, D3DFORMAT adapter_format, uint32_t usage,
                                  uint32_t resource, D3DFORMAT format) {
  // This and the other adapter queries use the Direct3D object, so they work before a device
  // exists.
  return g_api.direct3d->CheckDeviceFormat(adapter, static_cast<D3DDEVTYPE>(type), adapter_format, usage,
                                           static_cast<D3DRESOURCETYPE>(resource), format);
}
HRESULT D3D9Api_CheckDepthStencilMatch(uint32_t adapter, uint32_t type, D3DFORMAT adapter_format,
                                       D3DFORMAT target_format, D3DFORMAT depth_format) {
  return g_api.direct3d->CheckDepthStencilMatch(adapter, static_cast<D3DDEVTYPE>(type), adapter_format,
                                                target_format, depth_format);
}
HRESULT D3D9Api_GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) {
  return g_api.direct3d->GetAdapterIdentifier(adapter, flags, identifier);
}
uintptr_t D3D9Api_GetAdapterMonitor(uint32_t adapter) { return g_api.direct3d->GetAdapterMonitor(adapter); }
HRESULT D3D9Api_GetDeviceCaps(uint32_t adapter, uint32_t type, D3DCAPS9* caps) {
  return g_api.direct3d->GetDeviceCaps(adapter, static_cast<D3DDEVTYPE>(type), caps);
}

// From here on the calls need a created device. Enumerations arrive as plain integers and are cast
// to the Direct3D types where the interface asks for them.
HRESULT D3D9Api_BeginScene() { return g_api.device->BeginScene(); }
HRESULT D3D9Api_EndScene() { return g_api.device->EndScene(); }
HRESULT D3D9Api_Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil) {
  return g_api.device->Clear(count, rects, flags, color, z, stencil);
}
HRESULT D3D9Api_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  return g_api.device->ColorFill(surface, rect, color);
}
HRESULT D3D9Api_ColorFillAsync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color, int async) {
  // Pattern of the async variants: the lambda captures by reference, so rectangles and output
  // pointers are used directly on the thread that runs it, and the HRESULT comes back through
  // CallOrPost's int.
  return CallOrPost(async, [&] { return D3D9Api_ColorFill(surface, rect, color); });
}
HRESULT D3D9Api_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                              uint32_t pool, IDirect3DTexture9** texture, void* shared) {
  return g_api.device->CreateTexture(width, height, levels, usage, format, static_cast<D3DPOOL>(pool), texture, shared);
}
HRESULT D3D9Api_CreateTextureAsync(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   D3DFORMAT format, uint32_t pool, IDirect3DTexture9** texture, void* shared,
                                   int async) {
  return CallOrPost(async, [&] {
    return D3D9Api_CreateTexture(width, height, levels, usage, format, pool, texture, shared);
  });
}
HRESULT D3D9Api_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                  IDirect3DCubeTexture9** texture, void* shared) {
  return g_api.device->CreateCubeTexture(edge, levels, usage, format, static_cast<D3DPOOL>(pool), texture, shared);
}
HRESULT D3D9Api_CreateCubeTextureAsync(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                       uint32_t pool, IDirect3DCubeTexture9** texture, void* shared, int async) {
  return CallOrPost(async, [&] { return D3D9Api_CreateCubeTexture(edge, levels, usage, format, pool, texture, shared); });
}
HRESULT D3D9Api_UpdateTexture(IDirect3DTexture9* source, IDirect3DTexture9* destination) {
  // Copies a system-memory texture into one in the default pool; the device refuses other pool
  // combinations. The cube and volume overloads follow the same rule.
  return g_api.device->UpdateTexture(source, destination);
}
HRESULT D3D9Api_UpdateTextureAsync(IDirect3DTexture9* source, IDirect3DTexture9* destination, int async) {
  return CallOrPost(async, [&] { return D3D9Api_UpdateTexture(source, destination); });
}
HRESULT D3D9Api_UpdateTexture(IDirect3DCubeTexture9* source, IDirect3DCubeTexture9* destination) {
  return g_api.device->UpdateTexture(source, destination);
}
HRESULT D3D9Api_UpdateTextureAsync(IDirect3DCubeTexture9* source, IDirect3DCubeTexture9* destination, int async) {
  return CallOrPost(async, [&] { return D3D9Api_UpdateTexture(source, destination); });
}
HRESULT D3D9Api_CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                    D3DFORMAT format, uint32_t pool, IDirect3DVolumeTexture9** texture, void* shared) {
  return g_api.device->CreateVolumeTexture(width, height, depth, levels, usage, format, static_cast<D3DPOOL>(pool),
                                           texture, shared);
}
HRESULT D3D9Api_UpdateTexture(IDirect3DVolumeTexture9* source, IDirect3DVolumeTexture9* destination) {
  return g_api.device->UpdateTexture(source, destination);
}
HRESULT D3D9Api_CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multisample,
                                   uint32_t quality, int lockable, IDirect3DSurface9** surface, void* shared) {
  return g_api.device->CreateRenderTarget(width, height, format, static_cast<D3DMULTISAMPLE_TYPE>(multisample),
                                          quality, lockable, surface, shared);
}
HRESULT D3D9Api_CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multisample,
                                          uint32_t quality, int discard, IDirect3DSurface9** surface, void* shared) {
  return g_api.device->CreateDepthStencilSurface(width, height, format, static_cast<D3DMULTISAMPLE_TYPE>(multisample),
                                                 quality, discard, surface, shared);
}
HRESULT D3D9Api_CreateRenderTargetAsync(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multisample,
                                        uint32_t quality, int lockable, IDirect3DSurface9** surface, void* shared,
                                        int async) {
  return CallOrPost(async, [&] {
    return D3D9Api_CreateRenderTarget(width, height, format, multisample, quality, lockable, surface, shared);
  });
}
HRESULT D3D9Api_CreateDepthStencilSurfaceAsync(uint32_t width, uint32_t height, D3DFORMAT format,
                                               uint32_t multisample, uint32_t quality, int discard,
                                               IDirect3DSurface9** surface, void* shared, int async) {
  return CallOrPost(async, [&] {
    return D3D9Api_CreateDepthStencilSurface(width, height, format, multisample, quality, discard, surface, shared);
  });
}
HRESULT D3D9Api_CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t pool,
                                            IDirect3DSurface9** surface, void* shared) {
  return g_api.device->CreateOffscreenPlainSurface(width, height, format, static_cast<D3DPOOL>(pool), surface, shared);
}
HRESULT D3D9Api_CreateOffscreenPlainSurfaceAsync(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t pool,
                                                 IDirect3DSurface9** surface, void* shared, int async) {
  return CallOrPost(async,
                    [&] { return D3D9Api_CreateOffscreenPlainSurface(width, height, format, pool, surface, shared); });
}
HRESULT D3D9Api_GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) {
  return g_api.device->GetBackBuffer(swap_chain, index, static_cast<D3DBACKBUFFER_TYPE>(type), surface);
}
HRESULT D3D9Api_GetDepthStencilSurface(IDirect3DSurface9** surface) {
  return g_api.device->GetDepthStencilSurface(surface);
}
HRESULT D3D9Api_GetDeviceCapsOfDevice(D3DCAPS9* caps) { return g_api.device->GetDeviceCaps(caps); }
HRESULT D3D9Api_GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* system_surface) {
  return g_api.device->GetRenderTargetData(render_target, system_surface);
}
HRESULT D3D9Api_SetDepthStencilSurface(IDirect3DSurface9* surface) {
  return g_api.device->SetDepthStencilSurface(surface);
}
HRESULT D3D9Api_SetDialogBoxMode(int enable) { return g_api.device->SetDialogBoxMode(enable); }
HRESULT D3D9Api_SetRenderState(uint32_t state, uint32_t value) { return g_api.device->SetRenderState(state, value); }
HRESULT D3D9Api_SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
  return g_api.device->SetRenderTarget(index, surface);
}
HRESULT D3D9Api_SetScissorRect(const RECT* rect) { return g_api.device->SetScissorRect(rect); }
HRESULT D3D9Api_SetViewport(const D3DVIEWPORT9* viewport) { return g_api.device->SetViewport(viewport); }
HRESULT D3D9Api_SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
  return g_api.device->SetTexture(stage, texture);
}
HRESULT D3D9Api_SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
  return g_api.device->SetTextureStageState(stage, state, value);
}
HRESULT D3D9Api_SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
  return g_api.device->SetSamplerState(sampler, state, value);
}
HRESULT D3D9Api_SetFVF(uint32_t fvf) { return g_api.device->SetFVF(fvf); }
HRESULT D3D9Api_CreateVertexShader(const void* code, uint32_t size, platform::d3d9::IDirect3DVertexShader9** shader) {
  return g_api.device->CreateVertexShader(code, size, shader);
}
HRESULT D3D9Api_CreatePixelShader(const void* code, uint32_t size, platform::d3d9::IDirect3DPixelShader9** shader) {
  return g_api.device->CreatePixelShader(code, size, shader);
}
HRESULT D3D9Api_CreateVertexShaderAsync(const void* code, uint32_t size, platform::d3d9::IDirect3DVertexShader9** shader,
                                        int async) {
  return CallOrPost(async, [&] { return D3D9Api_CreateVertexShader(code, size, shader); });
}
HRESULT D3D9Api_CreatePixelShaderAsync(const void* code, uint32_t size, platform::d3d9::IDirect3DPixelShader9** shader,
                                       int async) {
  return CallOrPost(async, [&] { return D3D9Api_CreatePixelShader(code, size, shader); });
}
HRESULT D3D9Api_SetVertexShader(platform::d3d9::IDirect3DVertexShader9* shader) {
  return g_api.device->SetVertexShader(shader);
}
HRESULT D3D9Api_SetPixelShader(platform::d3d9::IDirect3DPixelShader9* shader) {
  return g_api.device->SetPixelShader(shader);
}
HRESULT D3D9Api_SetVertexDeclaration(platform::d3d9::IDirect3DVertexDeclaration9* declaration) {
  return g_api.device->SetVertexDeclaration(declaration);
}
HRESULT D3D9Api_SetLight(uint32_t index, const platform::d3d9::D3DLIGHT9* light) {
  return g_api.device->SetLight(index, light);
}
HRESULT D3D9Api_LightEnable(uint32_t index, int enable) { return g_api.device->LightEnable(index, enable); }
HRESULT D3D9Api_SetMaterial(const platform::d3d9::D3DMATERIAL9* material) {
  return g_api.device->SetMaterial(material);
}
HRESULT D3D9Api_GetMaterial(platform::d3d9::D3DMATERIAL9* material) { return g_api.device->GetMaterial(material); }
HRESULT D3D9Api_SetTransform(uint32_t state, const platform::d3d9::D3DMATRIX* matrix) {
  return g_api.device->SetTransform(static_cast<platform::d3d9::D3DTRANSFORMSTATETYPE>(state), matrix);
}
HRESULT D3D9Api_SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) {
  // The count is in registers of four floats, not in single values: a count of 2 reads eight
  // floats. The integer version and the pixel shader versions of both count the same way.
  return g_api.device->SetVertexShaderConstantF(start, values, count);
}
HRESULT D3D9Api_SetVertexShaderConstantI(uint32_t start, const int* values, uint32_t count) {
  return g_api.device->SetVertexShaderConstantI(start, values, count);
}
HRESULT D3D9Api_SetVertexShaderConstantB(uint32_t start, const int* values, uint32_t count) {
  // Boolean registers hold one value each, so here the count equals the number of ints read.
  return g_api.device->SetVertexShaderConstantB(start, values, count);
}
HRESULT D3D9Api_SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) {
  return g_api.device->SetPixelShaderConstantF(start, values, count);
}
HRESULT D3D9Api_SetPixelShaderConstantI(uint32_t start, const int* values, uint32_t count) {
  return g_api.device->SetPixelShaderConstantI(start, values, count);
}
HRESULT D3D9Api_SetPixelShaderConstantB(uint32_t start, const int* values, uint32_t count) {
  return g_api.device->SetPixelShaderConstantB(start, values, count);
}
HRESULT D3D9Api_DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices, uint32_t stride) {
  // Draws from the caller's memory. Direct3D unbinds stream 0 afterwards, so
  // D3D9Api_SetStreamSource has to be called again before the next draw from a vertex buffer.
  return g_api.device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), primitive_count, vertices, stride);
}
HRESULT D3D9Api_StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                            const RECT* destination_rect, uint32_t filter) {
  return g_api.device->StretchRect(source, source_rect, destination, destination_rect,
                                   static_cast<D3DTEXTUREFILTERTYPE>(filter));
}
HRESULT D3D9Api_UpdateSurfaceAsync(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                                   const POINT* point, int async) {
  // Has no direct counterpart here, so the lambda calls the device itself and reads the global
  // pointer on the thread that runs it.
  return CallOrPost(async, [&] { return g_api.device->UpdateSurface(source, source_rect, destination, point); });
}

HRESULT D3D9Api_SurfaceLockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                uint32_t flags) {
  return surface->LockRect(locked, rect, flags);
}
HRESULT D3D9Api_SurfaceUnlockRect(IDirect3DSurface9* surface) { return surface->UnlockRect(); }
HRESULT D3D9Api_SurfaceLockRectAsync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                     uint32_t flags, int async) {
  return CallOrPost(async, [&] { return D3D9Api_SurfaceLockRect(surface, locked, rect, flags); });
}
HRESULT D3D9Api_SurfaceUnlockRectAsync(IDirect3DSurface9* surface, int async) {
  return CallOrPost(async, [&] { return D3D9Api_SurfaceUnlockRect(surface); });
}
HRESULT D3D9Api_GetSurfaceLevel(IDirect3DTexture9* texture, uint32_t level, IDirect3DSurface9** surface) {
  // The surface comes back with its own reference, which the caller must release apart from the
  // texture. The cube map version below behaves alike.
  return texture->GetSurfaceLevel(level, surface);
}
HRESULT D3D9Api_GetSurfaceLevelAsync(IDirect3DTexture9* texture, uint32_t level, IDirect3DSurface9** surface,
                                     int async) {
  return CallOrPost(async, [&] { return D3D9Api_GetSurfaceLevel(texture, level, surface); });
}
HRESULT D3D9Api_GetCubeMapSurfaceAsync(IDirect3DCubeTexture9* texture, uint32_t face, uint32_t level,
                                       IDirect3DSurface9** surface, int async) {
  return CallOrPost(async, [&] {
    return texture->GetCubeMapSurface(static_cast<platform::d3d9::D3DCUBEMAP_FACES>(face), level, surface);
  });
}
HRESULT D3D9Api_TextureLockRectAsync(IDirect3DTexture9* texture, uint32_t level, D3DLOCKED_RECT* locked,
                                     const RECT* rect, uint32_t flags, int async) {
  return CallOrPost(async, [&] { return texture->LockRect(level, locked, rect, flags); });
}
HRESULT D3D9Api_TextureUnlockRectAsync(IDirect3DTexture9* texture, uint32_t level, int async) {
  return CallOrPost(async, [&] { return texture->UnlockRect(level); });
}
HRESULT D3D9Api_CubeTextureLockRectAsync(IDirect3DCubeTexture9* texture, uint32_t face, uint32_t level,
                                         D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags, int async) {
  return CallOrPost(async, [&] {
    return texture->LockRect(static_cast<platform::d3d9::D3DCUBEMAP_FACES>(face), level, locked, rect, flags);
  });
}
HRESULT D3D9Api_CubeTextureUnlockRectAsync(IDirect3DCubeTexture9* texture, uint32_t face, uint32_t level, int async) {
  return CallOrPost(async,
                    [&] { return texture->UnlockRect(static_cast<platform::d3d9::D3DCUBEMAP_FACES>(face), level); });
}
uint32_t D3D9Api_ReleaseAsync(IUnknown9* object, int async) {
  // The remaining reference count passes through CallOrPost's int and is cast back without loss.
  // At 0 the object is gone and the pointer must not be used again.
  return static_cast<uint32_t>(CallOrPost(async, [&] { return static_cast<int>(object->Release()); }));
}
// Releases on the calling thread, with no choice of a hand-over.
uint32_t D3DApi_Release9(IUnknown9* object) { return object->Release(); }

// ---- the vertical-blank object ----

// ---- Vertex and index buffers ----

HRESULT D3D9Api_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                   platform::d3d9::IDirect3DVertexBuffer9** buffer) {
  return g_api.device->CreateVertexBuffer(length, usage, fvf, static_cast<D3DPOOL>(pool), buffer);
}
HRESULT D3D9Api_CreateVertexBufferAsync(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                        platform::d3d9::IDirect3DVertexBuffer9** buffer, int async) {
  return CallOrPost(async, [&] { return D3D9Api_CreateVertexBuffer(length, usage, fvf, pool, buffer); });
}
HRESULT D3D9Api_CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                  platform::d3d9::IDirect3DIndexBuffer9** buffer) {
  return g_api.device->CreateIndexBuffer(length, usage, format, static_cast<D3DPOOL>(pool), buffer);
}
HRESULT D3D9Api_CreateIndexBufferAsync(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                       platform::d3d9::IDirect3DIndexBuffer9** buffer, int async) {
  return CallOrPost(async, [&] { return D3D9Api_CreateIndexBuffer(length, usage, format, pool, buffer); });
}
HRESULT D3D9Api_LockBuffer(platform::d3d9::IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t size, void** data,
                           uint32_t flags) {
  // Offset and size are in bytes, and a size of 0 locks the buffer to its end. The pointer written
  // to data is valid only until the matching unlock.
  return buffer->Lock(offset, size, data, flags);
}
HRESULT D3D9Api_LockBuffer(platform::d3d9::IDirect3DIndexBuffer9* buffer, uint32_t offset, uint32_t size, void** data,
                           uint32_t flags) {
  return buffer->Lock(offset, size, data, flags);
}
HRESULT D3D9Api_UnlockBuffer(platform::d3d9::IDirect3DVertexBuffer9* buffer) { return buffer->Unlock(); }
HRESULT D3D9Api_UnlockBuffer(platform::d3d9::IDirect3DIndexBuffer9* buffer) { return buffer->Unlock(); }
HRESULT D3D9Api_LockBufferAsync(platform::d3d9::IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t size,
                                void** data, uint32_t flags, int async) {
  return CallOrPost(async, [&] { return D3D9Api_LockBuffer(buffer, offset, size, data, flags); });
}
HRESULT D3D9Api_LockBufferAsync(platform::d3d9::IDirect3DIndexBuffer9* buffer, uint32_t offset, uint32_t size,
                                void** data, uint32_t flags, int async) {
  return CallOrPost(async, [&] { return D3D9Api_LockBuffer(buffer, offset, size, data, flags); });
}
HRESULT D3D9Api_UnlockBufferAsync(platform::d3d9::IDirect3DVertexBuffer9* buffer, int async) {
  return CallOrPost(async, [&] { return D3D9Api_UnlockBuffer(buffer); });
}
HRESULT D3D9Api_UnlockBufferAsync(platform::d3d9::IDirect3DIndexBuffer9* buffer, int async) {
  return CallOrPost(async, [&] { return D3D9Api_UnlockBuffer(buffer); });
}
HRESULT D3D9Api_CreateVertexDeclaration(const platform::d3d9::D3DVERTEXELEMENT9* elements,
                                        platform::d3d9::IDirect3DVertexDeclaration9** declaration) {
  return g_api.device->CreateVertexDeclaration(elements, declaration);
}
HRESULT D3D9Api_SetStreamSource(uint32_t stream, platform::d3d9::IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                uint32_t stride) {
  return g_api.device->SetStreamSource(stream, buffer, offset, stride);
}
HRESULT D3D9Api_SetIndices(platform::d3d9::IDirect3DIndexBuffer9* buffer) { return g_api.device->SetIndices(buffer); }
HRESULT D3D9Api_DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t min_index, uint32_t vertex_count,
                                     uint32_t start_index, uint32_t primitive_count) {
  return g_api.device->DrawIndexedPrimitive(static_cast<platform::d3d9::D3DPRIMITIVETYPE>(type), base_vertex,
                                            min_index, vertex_count, start_index, primitive_count);
}

HRESULT D3D9Api_DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index, uint32_t vertex_count,
                                       uint32_t primitive_count, const void* indices, uint32_t index_format,
                                       const void* vertices, uint32_t stride) {
  // Both indices and vertices come from the caller's memory. Direct3D unbinds stream 0 and the
  // index buffer afterwards, so buffered drawing has to set both again.
  return g_api.device->DrawIndexedPrimitiveUP(static_cast<platform::d3d9::D3DPRIMITIVETYPE>(type), min_index,
                                              vertex_count, primitive_count, indices, index_format, vertices, stride);
}

// Fails on each call, after logging the attempt, so callers have to manage without a DirectDraw
// object.
int DDraw7Api_Create() {
  LogAddUtf16Text(u"DirectDraw オブジェクトの取得を行います....  ");
  // No stand-in answers the class: creation fails as on a system without it.
  LogAddUtf16TextWithCode(0x1020001, u"オブジェクトの取得に失敗しました\n");
  return -1;
}

// Creation never yields an object, so there is nothing to free and the result is a plain 0.
int DDraw7Api_Release() { return 0; }

void DDraw7Api_MeasureVSyncTiming() {
  // Without the object there is nothing to measure; the period stays unmeasured.
}

void DDraw7Api_WaitVSync() {
  // Without the object there is no blank to wait for.
}

// Gives how much of a frame may pass before waiting for the blank, in the unit of its arguments.
// All ones marks an unmeasured period and gives 4 ms; otherwise the result is the period less a
// margin of 3 ms. With 1000 units per millisecond, a period of 16667 gives 13667.
uint64_t VerticalBlankWaitThreshold(uint64_t period, uint64_t one_millisecond) {
  if (period == ~uint64_t{0}) return 4 * one_millisecond;
  const uint64_t margin = 3 * one_millisecond;
  // Compared before subtracting because the values are unsigned: a period of 2500 against a margin
  // of 3000 gives 0 and does not wrap to a huge number.
  return period > margin ? period - margin : 0;
}

// Looks for ten intervals in a row that each differ from the one before by less than the
// tolerance, and returns their average. With tolerance 500 and intervals 30000, 16600, 16700,
// 16600, 16700 and so on, the first two reset the run, the next ten are summed, and the result is
// 16650.
uint64_t MeasureVerticalBlankPeriod(const uint64_t* intervals, int count, uint64_t tolerance) {
  uint64_t previous = 0, sum = 0;
  int consistent = 0;
  // Looks at 60 intervals at most, however many are passed in.
  for (int i = 0; i < count && i < 60; ++i) {
    const uint64_t d = intervals[i];
    // Subtracts the smaller from the larger, since an unsigned difference below zero would wrap.
    // Because previous starts at 0, the first interval normally fails the test and only serves as
    // the reference for the second.
    const uint64_t difference = previous > d ? previous - d : d - previous;
    if (difference < tolerance) {
      sum += d;
      ++consistent;
    } else {
      // One jump discards the whole run, sum included, so the average never mixes steady intervals
      // from before and after it. The interval that caused the reset is not counted either.
      consistent = 0;
      sum = 0;
    }
    // Updated after a jump too, so an isolated long interval breaks the run twice: when it arrives
    // and when the next normal one is compared with it.
    previous = d;
    if (consistent == 10) return sum / static_cast<uint64_t>(consistent);
  }
  // No steady run was found, or too few intervals were given. VerticalBlankWaitThreshold
  // recognises this value and uses its fixed 4 ms.
  return ~uint64_t{0};
}

}  // namespace ZiDiv
