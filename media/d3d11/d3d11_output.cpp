// Output windows: the swap chain of each window the back end presents into.
#include "media/d3d11/d3d11_device.h"

#include "media/core/log.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/window/main_window.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_output_detail {

// Keeps a table of output windows, each record holding a swap chain, its back buffer with two
// views, and the DXGI output it lies on. A new window takes a free record, gets its swap chain and
// then the views on buffer 0, and counts as used only when both steps succeed. Rebuilding and
// resizing take the back buffer out of its render-target slot, drop the record's references to it,
// and bind the new buffer to the same slot. Besides each record's own fullscreen mark, the table
// holds one shared flag, which the fullscreen switch of record 0 compares with the request.
D3D11OutputWindows g_outputs{};

bool ValidIndex(int index) { return index >= 0 && index < kD3D11OutputWindowLimit; }

// Nulling the pointers lets this run twice on one record, as happens when CreateSwapChain cleans
// up after its own failure and CreateOutputWindow then does so again.
void ReleaseOutputs(D3D11OutputWindow& r) {
  if (r.output1 != nullptr) D3DApi_Release(r.output1);
  if (r.output != nullptr) D3DApi_Release(r.output);
  r.output1 = nullptr;
  r.output = nullptr;
}

// Frees the views before the swap chain that owns their buffer. The window, the main-target mark
// and the used mark stay, so a rebuild can create a new chain from the same record.
void ReleaseAll(int index) {
  D3D11OutputWindow& r = g_outputs.records[index];
  Graphics_D3D11_ReleaseSwapChainViews(index);
  ReleaseOutputs(r);
  if (r.swap_chain != nullptr) D3DApi_Release(r.swap_chain);
  r.swap_chain = nullptr;
}

// Unbinds the record's back buffer from the render-target slot that holds it; the slot, or -1.
int UnbindBackBuffer(const D3D11OutputWindow& r) {
  // Without this test a null back buffer would match the first empty slot, whose texture is null
  // too, and that slot would be taken for the one to bind again.
  if (r.back_buffer == nullptr) return -1;
  D3D11StateCache& cache = GetD3D11StateCache();
  for (int slot = 0; slot < 8; ++slot) {
    if (cache.targets[slot].texture == r.back_buffer) {
      Graphics_D3D11_SetRenderTargetSlot(nullptr, nullptr, slot);
      return slot;
    }
  }
  return -1;
}

// Compares the handle in the description read back from the swap chain, so a used record whose
// chain is gone is not found by its window, only by its index.
int FindByWindow(uintptr_t window) {
  for (int i = 0; i < kD3D11OutputWindowLimit; ++i) {
    const D3D11OutputWindow& r = g_outputs.records[i];
    if (r.used != 0 && r.swap_chain != nullptr && r.swap_chain_desc.output_window == window) return i;
  }
  return -1;
}

}  // namespace d3d11_output_detail

using namespace d3d11_output_detail;

D3D11OutputWindows& GetD3D11OutputWindows() { return g_outputs; }

// Asking again for a window that already has a swap chain returns its index and ignores
// main_target. A new window gets a free record, and -1 means that the table is full or that
// creation failed.
int Graphics_D3D11_CreateOutputWindow(uintptr_t window, int main_target) {
  const int existing = FindByWindow(window);
  if (existing >= 0) return existing;
  if (g_outputs.count >= kD3D11OutputWindowLimit) return -1;
  // The last free record among the used ones, else the lowest free one.
  int chosen = -1, seen = 0, first_free = -1;
  // The scan stops once every used record has been seen. With 0, 1 and 3 used it passes the gap at
  // 2 and chooses it; with only 0 and 1 used it ends without a gap, and the lowest free record, 2,
  // is taken below. In an empty table it does not run at all, so the first window gets record 0,
  // which the fullscreen switch works on.
  for (int i = 0; i < kD3D11OutputWindowLimit && seen < g_outputs.count; ++i) {
    if (g_outputs.records[i].used != 0) {
      ++seen;
    } else {
      chosen = i;
    }
  }
  for (int i = 0; i < kD3D11OutputWindowLimit && first_free < 0; ++i)
    if (g_outputs.records[i].used == 0) first_free = i;
  if (chosen < 0) chosen = first_free;
  D3D11OutputWindow& r = g_outputs.records[chosen];
  r = D3D11OutputWindow{};
  r.window = window;
  r.main_target = main_target;
  // The order matters: the views are made on buffer 0 of the chain that the first call stores in
  // the record.
  if (Graphics_D3D11_CreateSwapChain(chosen) != 0 || Graphics_D3D11_SetupSwapChainViews(chosen) != 0) {
    ReleaseAll(chosen);
    r = D3D11OutputWindow{};
    return -1;
  }
  // The used mark and the count change together, and only after success; the scan above relies on
  // the count matching the marks.
  r.used = 1;
  ++g_outputs.count;
  return chosen;
}

// Creates the chain from the window and main-target mark already in the record, and overwrites the
// record's pointers, so older objects must have been released before. A failure leaves the record
// without chain or outputs.
int Graphics_D3D11_CreateSwapChain(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& r = g_outputs.records[index];
  GraphicsSystemState& g = GetGraphicsSystemState();
  const ScreenModeState& m = GetScreenModeState();
  const int refresh = g.screen_refresh != 0 ? g.screen_refresh : 60;
  uint32_t width, height;
  int windowed = 1;
  r.fullscreen = 0;
  // Only a main target can start in fullscreen, and then the chosen display mode gives the buffer
  // size. A windowed main target uses the screen size instead, and other windows their client
  // area.
  if (r.main_target != 0 && GetWindowModeFlag() == 0 && GetFullScreenFitModeInUse() != 0) {
    SelectFullScreenDisplayMode();
    width = static_cast<uint32_t>(m.chosen.width);
    height = static_cast<uint32_t>(m.chosen.height);
    windowed = 0;
    r.fullscreen = 1;
    g_outputs.swap_chain_fullscreen = 1;
    LogFormatUtf16(u"[フルスクリーンモード %dx%d]", static_cast<int>(width), static_cast<int>(height));
  } else if (r.main_target != 0) {
    width = static_cast<uint32_t>(g.screen_width);
    height = static_cast<uint32_t>(g.screen_height);
    g_outputs.swap_chain_fullscreen = 0;
    const WindowRectangle& w = GetWindowSystemState().window_rect;
    LogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", static_cast<int>(width),
                   static_cast<int>(height), w.left, w.top, w.right, w.bottom);
  } else {
    // The buffers take the client area's size; the log names the whole window's rectangle.
    platform::ScreenRect client{}, frame{};
    platform::GetWindowClientRect(r.window, &client);
    platform::GetWindowFrameRect(r.window, &frame);
    width = static_cast<uint32_t>(client.right - client.left);
    height = static_cast<uint32_t>(client.bottom - client.top);
    g_outputs.swap_chain_fullscreen = 0;
    LogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", static_cast<int>(width),
                   static_cast<int>(height), frame.left, frame.top, frame.right, frame.bottom);
  }
  uint32_t count = 1, quality = 0;
  if (g.screen_multisample_count > 1) {
    count = static_cast<uint32_t>(g.screen_multisample_count);
    quality = static_cast<uint32_t>(g.screen_multisample_quality);
    // The check may change both values through the pointers. The result is written back to the
    // shared state, from which the depth buffer and the sub back buffer take their sample
    // settings; a count of 1 or less ends up as 1 with quality 0.
    D3D11Api_CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
  }
  g.screen_multisample_count = static_cast<int>(count);
  g.screen_multisample_quality = static_cast<int>(quality);
  IDXGISwapChain* chain = nullptr;
  HRESULT result;
  if (GetD3D11ApiState().factory2 != nullptr) {
    LogAddUtf16Text(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc{width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 0, {count, quality},
                               DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT, 2, DXGI_SCALING_STRETCH,
                               DXGI_SWAP_EFFECT_DISCARD, DXGI_ALPHA_MODE_UNSPECIFIED,
                               DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH};
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{{static_cast<uint32_t>(refresh), 1}, 0, 0, windowed};
    result = D3D11Api_CreateSwapChainForHwnd(r.window, &desc, &fullscreen, nullptr, &chain);
  } else {
    LogAddUtf16Text(u"IDXGISwapChain を作成します.... ");
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.buffer_desc = {width, height, {static_cast<uint32_t>(refresh), 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    desc.sample_desc = {count, quality};
    desc.buffer_usage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.buffer_count = 2;
    desc.output_window = r.window;
    desc.windowed = windowed;
    desc.swap_effect = DXGI_SWAP_EFFECT_DISCARD;
    desc.flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    result = D3D11Api_CreateSwapChain(&desc, &chain);
  }
  // Success is judged by the returned pointer, not by the result code, which is only logged.
  if (chain == nullptr) {
    LogFormatUtf16(u"失敗 エラーコード：0x%08x", static_cast<uint32_t>(result));
    ReleaseAll(index);
    return -1;
  }
  r.swap_chain = chain;
  // DXGI then neither watches the window's messages nor answers Alt+Enter, so it does not switch
  // between window and fullscreen on its own.
  D3D11Api_MakeWindowAssociation(r.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  LogAddUtf16Text(u"成功\n");
  LogFormatUtf16(GetD3D11ApiState().factory2 != nullptr ? u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                                                        : u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                 static_cast<uint32_t>(result));
  D3DApi_GetDesc(chain, &r.swap_chain_desc);
  LogAddUtf16Text(u"IDXGIOutput を取得します.... ");
  result = D3D11Api_SwapChainGetContainingOutput(chain, &r.output);
  // The output is required: the fullscreen switch passes it as the target and the present can wait
  // for its vertical blank. Without one the finished chain is released again.
  if (result != S_OK || r.output == nullptr) {
    r.output = nullptr;
    LogFormatUtf16(u"失敗 エラーコード：0x%08x", static_cast<uint32_t>(result));
    ReleaseAll(index);
    return -1;
  }
  void* output1 = nullptr;
  // The newer interface is optional; output1 stays null where the query fails, and creation still
  // succeeds.
  if (r.output->QueryInterface(InterfaceId::kDxgiOutput1, &output1) == S_OK)
    r.output1 = static_cast<IDXGIOutput1*>(output1);
  LogAddUtf16Text(u"成功\n");
  return 0;
}

// Overwrites the three pointers without releasing them, so the callers free the old views first.
// Whatever was made before a failing step stays in the record until the next release.
int Graphics_D3D11_SetupSwapChainViews(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& r = g_outputs.records[index];
  if (D3D11Api_SwapChainGetBuffer(r.swap_chain, 0, &r.back_buffer) != S_OK) {
    r.back_buffer = nullptr;
    LogAddUtf16Text(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  D3D11Api_Texture2DGetDesc(r.back_buffer, &r.back_buffer_desc);
  if (D3D11Api_CreateShaderResourceView(r.back_buffer, nullptr, &r.back_buffer_srv) != S_OK) {
    r.back_buffer_srv = nullptr;
    LogAddUtf16Text(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  if (D3D11Api_CreateRenderTargetView(r.back_buffer, nullptr, &r.back_buffer_rtv) != S_OK) {
    r.back_buffer_rtv = nullptr;
    LogAddUtf16Text(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_ReleaseSwapChainViews(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& r = g_outputs.records[index];
  if (r.back_buffer_srv != nullptr) D3D11Api_ReleaseShaderResourceView(r.back_buffer_srv);
  if (r.back_buffer_rtv != nullptr) D3D11Api_ReleaseRenderTargetView(r.back_buffer_rtv);
  if (r.back_buffer != nullptr) D3D11Api_ReleaseTexture2D(r.back_buffer);
  r.back_buffer_srv = nullptr;
  r.back_buffer_rtv = nullptr;
  r.back_buffer = nullptr;
  return 0;
}

// Makes the chain anew in the same record, leaving its index, its used mark and the window count
// as they were.
int Graphics_D3D11_RebuildSwapChain(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& r = g_outputs.records[index];
  const int slot = UnbindBackBuffer(r);
  // DXGI does not allow a swap chain to be released while it is fullscreen, so it goes back to
  // windowed first.
  if (r.fullscreen != 0 && r.swap_chain != nullptr) D3D11Api_SwapChainSetFullscreenState(r.swap_chain, 0, nullptr);
  ReleaseAll(index);
  if (Graphics_D3D11_CreateSwapChain(index) != 0) {
    ReleaseAll(index);
    return -1;
  }
  if (Graphics_D3D11_SetupSwapChainViews(index) != 0) return -1;
  if (slot >= 0) Graphics_D3D11_SetRenderTargetSlot(r.back_buffer, r.back_buffer_rtv, slot);
  return 0;
}

int Graphics_D3D11_ResizeSwapChainBuffers(int index, int width, int height) {
  // A size below 1 has no area: as 0, it is refused (a negative one would reach the swap chain
  // as a size of some four billion pixels).
  if (width <= 0 || height <= 0 || !ValidIndex(index)) return -1;
  D3D11OutputWindow& r = g_outputs.records[index];
  if (r.swap_chain == nullptr) return -1;
  const int slot = UnbindBackBuffer(r);
  // ResizeBuffers fails while references to the old buffers remain, so the slot, the views and the
  // texture must be let go before it. If the resize then fails, the record keeps its chain but has
  // no back buffer, and the present skips its copy.
  Graphics_D3D11_ReleaseSwapChainViews(index);
  if (D3D11Api_SwapChainResizeBuffers(r.swap_chain, 2, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      DXGI_FORMAT_R8G8B8A8_UNORM, 0) != S_OK) {
    LogAddUtf16Text(u"バックバッファのサイズ変更に失敗しました\n");
    return -1;
  }
  D3DApi_GetDesc(r.swap_chain, &r.swap_chain_desc);
  if (Graphics_D3D11_SetupSwapChainViews(index) != 0) return -1;
  if (slot >= 0) Graphics_D3D11_SetRenderTargetSlot(r.back_buffer, r.back_buffer_rtv, slot);
  return 0;
}

// A non-zero window decides alone and index is ignored; index counts only when window is 0. An
// unused record is refused, since removing it would lower the count once too often.
int Graphics_D3D11_RemoveOutputWindow(uintptr_t window, int index) {
  if (window != 0) {
    index = FindByWindow(window);
    if (index < 0) return -1;
  } else if (!ValidIndex(index) || g_outputs.records[index].used == 0) {
    return -1;
  }
  ReleaseAll(index);
  g_outputs.records[index] = D3D11OutputWindow{};
  --g_outputs.count;
  return 0;
}

int Graphics_D3D11_SetFullscreenState(int fullscreen) {
  D3D11OutputWindow& r = g_outputs.records[0];
  if (r.swap_chain == nullptr || g_outputs.swap_chain_fullscreen == fullscreen) return 0;
  // DXGI takes a target output only when entering fullscreen; on leaving it must be null.
  D3D11Api_SwapChainSetFullscreenState(r.swap_chain, fullscreen, fullscreen != 0 ? r.output : nullptr);
  g_outputs.swap_chain_fullscreen = fullscreen;
  return 0;
}

}  // namespace ZiDiv
