// The screen-sized resources (depth buffer, sub back buffer, brightness volume) and the order
// in which everything the back end made is released and made again.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/movie/movie.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_texture_formats.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/device_objects.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_resources_detail {

// Owns the depth buffer, the sub back buffer with its optional multisampled twin, and the
// brightness volume, all held in one shared record, and runs the teardown of the whole back end.
// Drawing goes to the sub back buffer, bound to target slot 0, until the present copies it out.
// Teardown goes from graph textures and models through states, buffers and shaders to the screen
// resources and output windows, and only then to the device and its libraries. Making the device's
// objects again is a separate step, which covers graphs and handle objects but not the screen
// resources.
D3D11ScreenResources g_screen{};


// The view goes before the texture it was made on.
void ReleaseDepthBuffer() {
  ReleaseWith(g_screen.depth_view, D3D11Api_ReleaseDepthStencilView);
  ReleaseWith(g_screen.depth_texture, D3D11Api_ReleaseTexture2D);
}

void ReleaseVolume() {
  ReleaseWith(g_screen.brightness_srv, D3D11Api_ReleaseShaderResourceView);
  ReleaseWith(g_screen.brightness_texture, D3D11Api_ReleaseTexture3D);
}

}  // namespace d3d11_resources_detail

using namespace d3d11_resources_detail;

D3D11ScreenResources& GetD3D11ScreenResources() { return g_screen; }

// Replaces the depth buffer with one of the screen's size, not the window's, since it is used
// together with targets of that size. After a failed view the texture stays in the record, and the
// next call releases it before making another.
int Graphics_D3D11_MakeDepthStencilBuffer() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  ReleaseDepthBuffer();
  LogAddUtf16Text(u"深度バッファを作成します.... ");
  const GraphicsSystemState& g = GetGraphicsSystemState();
  g_screen.depth_width = g.screen_width;
  g_screen.depth_height = g.screen_height;
  g_screen.depth_bits = 16;
  // Direct3D 11 needs the same sample count on colour and depth targets bound together, so the
  // depth buffer follows the shared multisample setting that swap chain creation has adjusted.
  const uint32_t count = g.screen_multisample_count > 1 ? static_cast<uint32_t>(g.screen_multisample_count) : 1;
  D3D11_TEXTURE2D_DESC desc{};
  desc.width = static_cast<uint32_t>(g.screen_width);
  desc.height = static_cast<uint32_t>(g.screen_height);
  desc.mip_levels = 1;
  desc.array_size = 1;
  desc.format = GetD3D11Formats().depth[0].texture != DXGI_FORMAT_UNKNOWN ? GetD3D11Formats().depth[0].texture
                                                                          : DXGI_FORMAT_D16_UNORM;
  desc.sample_desc = {count, count > 1 ? static_cast<uint32_t>(g.screen_multisample_quality) : 0};
  desc.usage = D3D11_USAGE_DEFAULT;
  desc.bind_flags = D3D11_BIND_DEPTH_STENCIL;
  if (D3D11Api_CreateTexture2D(&desc, nullptr, &g_screen.depth_texture) != S_OK) {
    g_screen.depth_texture = nullptr;
    LogAddUtf16Text(u"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  // The view is D16 whichever texture format was chosen above, so the first depth entry of the
  // format table must be one on which a D16 view can be made.
  view.format = DXGI_FORMAT_D16_UNORM;
  view.view_dimension = count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  if (D3D11Api_CreateDepthStencilView(g_screen.depth_texture, &view, &g_screen.depth_view) != S_OK) {
    g_screen.depth_view = nullptr;
    LogAddUtf16Text(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    return -1;
  }
  // RestoreCachedPipeline binds the depth view from the state cache after a pass, so the cache has
  // to learn of the new one.
  Graphics_D3D11_StateCache_SetDepthStencilTarget(g_screen.depth_texture, g_screen.depth_view);
  // 1.0 is the farthest depth, so with a nearer-wins test the first drawing at each pixel passes.
  D3D11Api_ClearDepthStencilView(g_screen.depth_view, D3D11_CLEAR_DEPTH, 1.0f, 0);
  LogAddUtf16Text(u"成功\n");
  return 0;
}

// Does its work once: a non-null sub_texture means that the buffer is ready, and the call returns
// 0. The present relies on this by calling it in nearly every frame.
int Graphics_D3D11_SetupSubBackBuffer() {
  if (g_screen.sub_texture != nullptr) return 0;
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  // What is still batched was meant for the target bound now, so it is drawn before slot 0
  // changes.
  FlushPendingDrawing();
  GraphicsSystemState& g = GetGraphicsSystemState();
  g_screen.sub_width = g.screen_width;
  g_screen.sub_height = g.screen_height;
  const DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // A failure keeps nothing half made: the next call tries the whole again, where a texture kept
  // without its views would count as a sub back buffer that nothing can be drawn through.
  auto fail = [](const char16_t* message) {
    LogFormatUtf16(message, static_cast<int>(DXGI_FORMAT_R8G8B8A8_UNORM), g_screen.sub_width, g_screen.sub_height);
    Graphics_D3D11_ReleaseSubBackBuffer();
    return -1;
  };
  D3D11_TEXTURE2D_DESC desc{};
  desc.width = static_cast<uint32_t>(g_screen.sub_width);
  desc.height = static_cast<uint32_t>(g_screen.sub_height);
  desc.mip_levels = 1;
  desc.array_size = 1;
  desc.format = format;
  desc.usage = D3D11_USAGE_DEFAULT;
  desc.bind_flags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  if (g.screen_multisample_count >= 2) {
    uint32_t count = static_cast<uint32_t>(g.screen_multisample_count);
    uint32_t quality = static_cast<uint32_t>(g.screen_multisample_quality);
    // The setting is checked again for this format, on local copies; the shared state keeps its
    // values.
    D3D11Api_CheckMultiSampleParam(format, &count, &quality, 0);
    D3D11_TEXTURE2D_DESC multisample = desc;
    multisample.sample_desc = {count, quality};
    if (D3D11Api_CreateTexture2D(&multisample, nullptr, &g_screen.sub_multisample_texture) != S_OK) {
      g_screen.sub_multisample_texture = nullptr;
      return fail(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
  }
  // The single-sampled texture is made with or without multisampling, because the shader view, and
  // through it the present, reads from this one.
  desc.sample_desc = {1, 0};
  if (D3D11Api_CreateTexture2D(&desc, nullptr, &g_screen.sub_texture) != S_OK) {
    g_screen.sub_texture = nullptr;
    return fail(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  // Drawing goes to the multisampled texture where there is one. The render-target view and slot 0
  // must both name this same texture, while the shader view stays on sub_texture.
  ID3D11Texture2D* target = g_screen.sub_multisample_texture != nullptr ? g_screen.sub_multisample_texture
                                                                       : g_screen.sub_texture;
  D3D11_RENDER_TARGET_VIEW_DESC rtv{format,
                                    g_screen.sub_multisample_texture != nullptr ? D3D11_RTV_DIMENSION_TEXTURE2DMS
                                                                                : D3D11_RTV_DIMENSION_TEXTURE2D,
                                    0, 0, 1};
  if (D3D11Api_CreateRenderTargetView(target, &rtv, &g_screen.sub_rtv) != S_OK) {
    g_screen.sub_rtv = nullptr;
    return fail(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC srv{format, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1, 0, 1};
  if (D3D11Api_CreateShaderResourceView(g_screen.sub_texture, &srv, &g_screen.sub_srv) != S_OK) {
    g_screen.sub_srv = nullptr;
    return fail(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  // What the back buffer shows goes on in the new target.
  D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
  if (window.back_buffer != nullptr) {
    // The same rectangle serves as source and destination, so nothing is scaled. A 640x480 screen
    // and an 800x600 back buffer give 640x480; a back buffer smaller than the screen limits the
    // copy instead.
    const int w = std::min(g_screen.sub_width, static_cast<int>(window.back_buffer_desc.width));
    const int h = std::min(g_screen.sub_height, static_cast<int>(window.back_buffer_desc.height));
    const D3D11CopyRect rect{0, 0, w, h};
    Graphics_D3D11_StretchRect(window.back_buffer, window.back_buffer_srv, &rect, target, g_screen.sub_rtv, &rect, 0,
                               0);
    const float clear[4] = {0, 0, 0, 0};
    // The picture now lives in the sub back buffer, so the old one is wiped from the back buffer.
    D3D11Api_ClearRenderTargetView(window.back_buffer_rtv, clear);
  }
  // From here on, drawing to slot 0 lands in the sub back buffer instead of the swap chain.
  Graphics_D3D11_SetRenderTargetSlot(target, g_screen.sub_rtv, 0);
  return 0;
}

// Views go before their textures. It also serves as the clean-up of a failed setup, when only some
// of the four objects exist.
int Graphics_D3D11_ReleaseSubBackBuffer() {
  ReleaseWith(g_screen.sub_srv, D3D11Api_ReleaseShaderResourceView);
  ReleaseWith(g_screen.sub_rtv, D3D11Api_ReleaseRenderTargetView);
  ReleaseWith(g_screen.sub_multisample_texture, D3D11Api_ReleaseTexture2D);
  ReleaseWith(g_screen.sub_texture, D3D11Api_ReleaseTexture2D);
  return 0;
}

// Fills a cube of 128 texels a side in system memory, then uploads it in one go. On failure
// neither texture nor view is kept.
int Graphics_D3D11_CreateMaxBrightnessVolumeTexture() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  // A volume made before goes first: its texture and view would otherwise be lost.
  ReleaseVolume();
  auto fail = [](const char16_t* message) {
    if (message != nullptr) LogAddUtf16Text(message);
    ReleaseVolume();
    return -1;
  };
  D3D11_TEXTURE3D_DESC desc{128, 128, 128, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  if (D3D11Api_CreateTexture3DAsync(&desc, nullptr, &g_screen.brightness_texture, 0) != S_OK) {
    g_screen.brightness_texture = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE3D, 0, 1, 0, 1};
  if (D3D11Api_CreateShaderResourceView(g_screen.brightness_texture, &view, &g_screen.brightness_srv) != S_OK) {
    g_screen.brightness_srv = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
  }
  // 128 texels of 4 bytes make a row of 512 bytes, 128 rows a slice of 65536, and 128 slices
  // 8388608 bytes. The pitches given to the fill and the upload must agree with these figures.
  auto* texels = static_cast<uint8_t*>(std::malloc(8388608));
  if (texels == nullptr)
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
  FillMaxBrightnessVolume(texels, 512, 65536);
  D3D11Api_UpdateSubresource(g_screen.brightness_texture, 0, nullptr, texels, 512, 65536);
  // UpdateSubresource has taken its copy of the data by the time it returns, so the memory can go
  // at once.
  std::free(texels);
  return 0;
}

int Graphics_D3D11_ReleaseAllImageTextures() {
  // Each graph's pending loads end first; its image lets go of its textures once, and a movie
  // that feeds the image learns that its surface is gone.
  std::set<GraphOrigImage*> done;
  ForEachHandleRecord<GraphHandleData>(HandleType::Graph, [&](GraphHandleData* graph) {
    WaitHandleAsyncLoad(graph->header.handle);
    // Several graphs can share one image. The insert fails for an image already seen, so its
    // textures are released and its movie told only once, though the wait above still runs for
    // each graph.
    if (graph->image == nullptr || !done.insert(graph->image).second) return;
    Graphics_Platform_ReleaseOrigImageTextures(graph->image);
    if (graph->image->movie > 0) MarkMovieSurfaceLost(graph->image->movie);
  });
  // The shadow maps' textures, the vertex and index buffers and the shaders of the handles.
  Graphics_D3D11_ReleaseHandleObjects();
  return 0;
}

// Takes down everything that depends on the device, then the device itself. The base shader code
// is left open, so that a new device can be set up without decoding it again.
int Graphics_D3D11_ReleaseDeviceObjects() {
  // The graphs' textures, the models' buffers and the copy and upload objects come first.
  Graphics_D3D11_ReleaseAllImageTextures();
  D3D11ForgetSlotPieces();
  Graphics_D3D11_ReleaseMaskTextures();
  MV1_ReleaseVertexBuffers();
  Graphics_D3D11_StretchRect_Release();
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  Graphics_D3D11_StateCache_ReleaseSamplerStates();
  Graphics_D3D11_StateCache_ReleaseRasterizerStates();
  Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
  Graphics_D3D11_StateCache_ReleaseBlendStates();
  // The general-purpose vertex and index buffers and the vertex batch's buffer, unbound first
  // where bound; then the layouts, the shaders and the constant buffers.
  Graphics_D3D11_ReleaseGeneralVertexBuffer();
  Graphics_D3D11_ReleaseGeneralIndexBuffer();
  if (D3D11Api_IsDeviceCreated() != 0) Graphics_D3D11_ReleaseCommonVertexBuffer();
  // The batch's mapping went with its buffer.
  D3D11VertexBatch& batch = GetD3D11VertexBatch();
  batch.mapped = nullptr;
  batch.write = nullptr;
  // Vertices still waiting in the batch are dropped; a count left above zero would refer to a
  // buffer that is gone.
  batch.count = 0;
  Graphics_D3D11_ReleaseDrawObjects();
  Graphics_D3D11_ReleaseCopyShaders();
  D3D11OutputWindows& outputs = GetD3D11OutputWindows();
  // A fullscreen swap chain must not be released, so record 0 returns to windowed before the
  // windows are removed below.
  if (outputs.records[0].swap_chain != nullptr && outputs.swap_chain_fullscreen != 0) {
    D3D11Api_SwapChainSetFullscreenState(outputs.records[0].swap_chain, 0, nullptr);
    outputs.swap_chain_fullscreen = 0;
  }
  ReleaseDepthBuffer();
  Graphics_D3D11_ReleaseSubBackBuffer();
  ReleaseVolume();
  // Window 0 makes the removal go by index, so a record is freed even if its swap chain is already
  // gone.
  for (int i = 0; i < kD3D11OutputWindowLimit; ++i)
    if (outputs.records[i].used != 0) Graphics_D3D11_RemoveOutputWindow(0, i);
  // The device goes after the objects made from it, and the libraries after the device, because
  // releasing runs code inside them.
  D3D11Api_ReleaseDevice();
  D3D11Api_UnloadD3D11Library();
  D3D11Api_UnloadDxgiLibrary(1);
  D3D11Api_DumpObjectCounts();
  // The cache still names objects that no longer exist; left there, they could be bound again or
  // compared with those of the next device.
  Graphics_D3D11_StateCache_ForgetBoundObjects();
  return 0;
}

int Graphics_D3D11_Shutdown() {
  Graphics_D3D11_ReleaseDeviceObjects();
  // The decoded shader packs stay open across device re-creations and close with the back end.
  Graphics_D3D11_ReleaseBaseShaderCode();
  return 0;
}

// Needs a working device. The depth buffer, the sub back buffer and the brightness volume are not
// made here; each has its own function above.
int Graphics_D3D11_RecreateAllResources() {
  RecreateEveryGraphTexture();
  Graphics_D3D11_RecreateHandleObjects();
  return 0;
}

}  // namespace ZiDiv
