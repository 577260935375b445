#pragma once
// The Direct3D 11 back end's device: start-up with its adapter choice and capabilities, the
// output windows and their swap chains, the present, the screen-sized resources, the formats,
// the default device state, the copy of texture rectangles, and the release of everything in
// order.
#include <cstdint>

#include "media/d3d11/d3d11_api.h"
#include "media/graphics/max_brightness.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct ColorFormat;

// ---- Adapters and start-up ----
inline constexpr int kDxgiAdapterLimit = 16;
inline constexpr int kDxgiOutputLimit = 32;

struct DxgiAdapterInfo {
  d3d::DXGI_ADAPTER_DESC desc;
  int32_t output_count;
  d3d::DXGI_OUTPUT_DESC outputs[kDxgiOutputLimit];
};

struct D3D11AdapterList {
  DxgiAdapterInfo adapters[kDxgiAdapterLimit];
  int count;
  int filled;
  int in_use;  // keeps its value across re-creations
};
D3D11AdapterList& GetD3D11AdapterList();

// The adapter that shows the window: one of the adapter in use's outputs containing it, else
// the lowest adapter with such an output, else the adapter whose last attached output covers
// the largest part of it (the first on a tie), else the adapter in use.
int ChooseD3D11Adapter(const D3D11AdapterList& list, const d3d::RECT& window);

int Graphics_D3D11_TryStartDevice();
int Graphics_D3D11_SetupDevice();
int Graphics_D3D11_AfterStartDevice();
int Graphics_D3D11_CreateDeviceObjects();
int Graphics_D3D11_EnumAdapters();
int Graphics_D3D11_CreateCommonVertexBuffer();
d3d::ID3D11Buffer* Graphics_D3D11_CommonVertexBuffer();
// Releases it (unbinding it first) and marks the device as no longer ready.
int Graphics_D3D11_ReleaseCommonVertexBuffer();
// 1 from a completed start-up until the device objects are released.
int Graphics_D3D11_IsDeviceReady();

// ---- Output windows ----
inline constexpr int kD3D11OutputWindowLimit = 256;

struct D3D11OutputWindow {
  int32_t used;
  uintptr_t window;
  int32_t main_target;
  int32_t fullscreen;
  d3d::IDXGISwapChain* swap_chain;
  d3d::DXGI_SWAP_CHAIN_DESC swap_chain_desc;
  d3d::IDXGIOutput* output;
  d3d::IDXGIOutput1* output1;
  d3d::ID3D11Texture2D* back_buffer;
  d3d::D3D11_TEXTURE2D_DESC back_buffer_desc;
  d3d::ID3D11ShaderResourceView* back_buffer_srv;
  d3d::ID3D11RenderTargetView* back_buffer_rtv;
};

struct D3D11OutputWindows {
  D3D11OutputWindow records[kD3D11OutputWindowLimit];
  int count;
  int current;
  int swap_chain_fullscreen;
};
D3D11OutputWindows& GetD3D11OutputWindows();

int Graphics_D3D11_CreateOutputWindow(uintptr_t window, int main_target);
int Graphics_D3D11_CreateSwapChain(int index);
int Graphics_D3D11_SetupSwapChainViews(int index);
int Graphics_D3D11_ReleaseSwapChainViews(int index);
int Graphics_D3D11_RebuildSwapChain(int index);
int Graphics_D3D11_ResizeSwapChainBuffers(int index, int width, int height);
int Graphics_D3D11_RemoveOutputWindow(uintptr_t window, int index);
int Graphics_D3D11_SetFullscreenState(int fullscreen);

// ---- Present ----
int Graphics_D3D11_PresentFrame();

// ---- Screen-sized resources and lifetime ----
struct D3D11ScreenResources {
  d3d::ID3D11Texture2D* depth_texture;
  d3d::ID3D11DepthStencilView* depth_view;
  int depth_width, depth_height, depth_bits;
  int sub_width, sub_height;
  d3d::ID3D11Texture2D* sub_texture;
  d3d::ID3D11Texture2D* sub_multisample_texture;
  d3d::ID3D11RenderTargetView* sub_rtv;
  d3d::ID3D11ShaderResourceView* sub_srv;
  d3d::ID3D11Texture3D* brightness_texture;
  d3d::ID3D11ShaderResourceView* brightness_srv;
};
D3D11ScreenResources& GetD3D11ScreenResources();

int Graphics_D3D11_MakeDepthStencilBuffer();
int Graphics_D3D11_SetupSubBackBuffer();
int Graphics_D3D11_ReleaseSubBackBuffer();
int Graphics_D3D11_CreateMaxBrightnessVolumeTexture();
int Graphics_D3D11_ReleaseDeviceObjects();
int Graphics_D3D11_Shutdown();
int Graphics_D3D11_RecreateAllResources();
// Releases the textures of every graph image (made again by the re-creation above).
int Graphics_D3D11_ReleaseAllImageTextures();

// ---- Formats ----
struct D3D11DepthFormat {
  d3d::DXGI_FORMAT texture, view, depth_view;
};
struct D3D11Formats {
  d3d::DXGI_FORMAT screen;
  D3D11DepthFormat depth[3];  // 16, 24, 32 bits
  int32_t texture[51];        // by texture format index; 0: not available
  // The mask screen's colour buffer (the screen's format, drawn into) and its one-channel mask
  // texture; 0 when the device offers none usable.
  d3d::DXGI_FORMAT mask_color;
  d3d::DXGI_FORMAT mask_alpha;
};
D3D11Formats& GetD3D11Formats();
// Probes the device's formats and logs each choice.
int Graphics_D3D11_ProbeFormats();
const ColorFormat* Graphics_D3D11_GetFormatColorData(int dxgi_format);
// The name of a format as the log writes it ("DXGI_FORMAT_R8G8B8A8_UNORM").
const char16_t* D3D11FormatName(int dxgi_format);

// ---- Device state ----
int Graphics_D3D11_SetupDeviceState();
int Graphics_D3D11_RestoreStateCache();
int Graphics_D3D11_RestoreDeviceStates();

// ---- Copies of texture rectangles ----
struct D3D11CopyRect {
  int left, top, right, bottom;
};
int Graphics_D3D11_StretchRect_Setup();
int Graphics_D3D11_StretchRect_Release();
// Copies the source rectangle (null: the whole texture) into the destination rectangle (null:
// the whole target) by one textured quad, then puts the state the cache believes back. The
// quad's triangles face the viewer when the destination rectangle runs left to right and top
// to bottom; one facing away is not drawn. Every level of the textures may be sampled.
// The further arguments, each null or 0 for none:
//   vertex_shader   replaces the copy's own (which for a custom quad is the one of eight
//                   coordinates);
//   pixel_shader    replaces the plain copy;
//   second          texture input 1, sampled as the first, its rectangle (null: the whole
//                   texture) spread over the destination rectangle;
//   custom          four vertices of kD3D11CopyQuadFloats floats (top-left, top-right,
//                   bottom-left, bottom-right): x, y in destination pixels, three floats not
//                   read, then eight texture-coordinate pairs; both rectangles are then not read;
//   third, third_view  texture input 2 (when `third` is set), sampled by point with wrapping
//                   when `wrap` is set, else as the first.
inline constexpr int kD3D11CopyQuadFloats = 21;
void Graphics_D3D11_StretchRect(d3d::ID3D11Texture2D* source, d3d::ID3D11ShaderResourceView* source_view,
                                const D3D11CopyRect* source_rect, d3d::ID3D11Texture2D* destination,
                                d3d::ID3D11RenderTargetView* destination_view, const D3D11CopyRect* destination_rect,
                                int bilinear, int alpha_blend, d3d::ID3D11VertexShader* vertex_shader = nullptr,
                                d3d::ID3D11PixelShader* pixel_shader = nullptr, d3d::ID3D11Texture2D* second = nullptr,
                                d3d::ID3D11ShaderResourceView* second_view = nullptr,
                                const D3D11CopyRect* second_rect = nullptr, const float* custom = nullptr,
                                int third = 0, d3d::ID3D11ShaderResourceView* third_view = nullptr, uint8_t wrap = 0);
// The present's stretch of the screen into the window's back buffer: smoothed with `bilinear`,
// else by nearest sampling in whole numbers (destination pixel p takes source texel
// floor((p + 1/2) * source size / destination size)), the rule of every path's window picture.
void Graphics_D3D11_StretchRectForWindow(d3d::ID3D11Texture2D* source, d3d::ID3D11ShaderResourceView* source_view,
                                         const D3D11CopyRect* source_rect, d3d::ID3D11Texture2D* destination,
                                         d3d::ID3D11RenderTargetView* destination_view,
                                         const D3D11CopyRect* destination_rect, int bilinear);
// The copy's own shaders and input layout (made with the base shaders at start-up).
int Graphics_D3D11_CreateCopyShaders();
int Graphics_D3D11_ReleaseCopyShaders();

// ---- Draw screen ----
int Graphics_D3D11_ClearDrawScreen();
// The rebuild of the graphics system on this back end (the front end's rebuild hands over).
int Graphics_D3D11_RebuildGraphSystem(int change_size, int width, int height, int color_bits, int refresh);
// A function the rebuild calls first, while the old device still stands (before anything of it
// is released); null sets none. Returns the one it replaces.
using D3D11BeforeRebuildHook = void (*)();
D3D11BeforeRebuildHook Graphics_D3D11_SetBeforeRebuildHook(D3D11BeforeRebuildHook hook);
// In full screen with a fit mode in force, sets the sub back buffer up (the argument is not
// used); 0.
int Graphics_D3D11_EnsureSubBackBuffer(int create);
// Sets the viewport and the 2D draw-area matrix from the draw settings' draw area; -1 without
// a device or for an empty area.
int Graphics_D3D11_ApplyDrawArea(const IntRect* area);

}  // namespace ZiDiv
