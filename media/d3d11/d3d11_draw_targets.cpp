// Where drawing goes on the device: the screen (the sub back buffer or the back buffer), a
// drawable graph's texture, or the mask screen while a mask is in use; the depth target that
// goes with it; the render-target slots of user shaders; the clear of the bound targets; and
// the transform constant of 2D and 3D drawing.
#include <algorithm>
#include <cstdint>

#include "media/core/handle.h"
#include "media/core/win_api_table.h"
#include "media/core/vector_math.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_shadow_maps.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_present.h"
#include "media/window/main_window.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_draw_targets_detail {

bool IsGraphValue(int value) { return value > 0 && HandleTypeOf(value) == HandleType::Graph; }

// The objects of a graph's first texture piece, when its image is on the device.
const D3D11TextureObjects* FirstPiece(const GraphHandleData* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->piece_count < 1) return nullptr;
  return static_cast<const D3D11TextureObjects*>(graph->image->pieces[0].objects);
}

// The screen's texture and view: the sub back buffer's when it exists (its multisample
// texture when there is one), else the main window's back buffer's.
ID3D11Texture2D* ScreenTarget(ID3D11RenderTargetView** view) {
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  if (screen.sub_rtv != nullptr) {
    *view = screen.sub_rtv;
    return screen.sub_multisample_texture != nullptr ? screen.sub_multisample_texture : screen.sub_texture;
  }
  const D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
  *view = window.back_buffer_rtv;
  return window.back_buffer;
}

// Lets go of the draw texture and of every texture bound to the pixel shader, so that a
// texture about to become a render target is not read at the same time.
void UnbindTextures(bool all_slots) {
  FlushPendingDrawing();
  Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
  GetD3D11DrawPreparation().reprepare = 1;
  if (all_slots) Graphics_D3D11_StateCache_SetPSShaderResources(0, kD3D11ResourceSlots, nullptr);
}

}  // namespace d3d11_draw_targets_detail

using namespace d3d11_draw_targets_detail;

int Graphics_D3D11_SetDrawTargets(int target, int, int, GraphHandleData* graph, GraphHandleData*, void* shadow_map) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  UnbindTextures(true);
  const DrawSettings& s = GetDrawSettings();
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  const D3D11MaskObjects& mask = GetD3D11MaskObjects();
  auto* piece = const_cast<D3D11TextureObjects*>(graph != nullptr && IsGraphValue(target) ? FirstPiece(graph)
                                                                                          : nullptr);
  ID3D11RenderTargetView* graph_view = D3D11PieceTargetView(piece, s.target_surface, s.target_mip);
  // The multisampled graph drawing leaves is resolved into its texture here.
  D3D11NoteSlotPiece(0, graph_view != nullptr ? piece : nullptr, s.target_mip);
  if (IsMaskScreenActive() != 0 && mask.screen_target_view != nullptr) {
    texture = mask.screen_texture;
    view = mask.screen_target_view;
  } else if (D3D11ShadowMapTarget(shadow_map, &texture, &view)) {
  } else if (graph_view != nullptr) {
    texture = D3D11PieceTargetTexture(piece, s.target_mip);
    view = graph_view;
  } else {
    texture = ScreenTarget(&view);
  }
  Graphics_D3D11_SetRenderTargetSlot(texture, view, 0);
  return Graphics_D3D11_SetDepthTarget();
}

int Graphics_D3D11_SetDepthTarget() {
  if (D3D11BindShadowMapDepth()) return 0;
  // A graph target draws with its own depth buffer at the level drawn; the screen, and a graph
  // without a depth buffer, with the screen's. A depth buffer is bound only where it matches
  // the bound target in size and sampling (the mask screen may be larger than the graph it
  // stands for); otherwise drawing goes on without one.
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  const D3D11RenderTargetSlot& bound = GetD3D11StateCache().targets[0];
  const DrawSettings& s = GetDrawSettings();
  auto fits = [&](ID3D11Texture2D* depth) {
    if (depth == nullptr) return false;
    if (bound.texture == nullptr) return true;
    D3D11_TEXTURE2D_DESC d{};
    D3D11Api_Texture2DGetDesc(depth, &d);
    return d.width == bound.desc.width && d.height == bound.desc.height &&
           std::max<UINT>(1, d.sample_desc.count) == std::max<UINT>(1, bound.desc.sample_desc.count);
  };
  GraphHandleData* target = IsGraphValue(s.draw_target) ? GetGraphData(s.draw_target) : nullptr;
  const D3D11TextureObjects* piece = target != nullptr ? FirstPiece(target) : nullptr;
  // A depth graph of its own (the draw settings' depth target) serves a screen target of its
  // size, or a graph target it covers.
  GraphHandleData* depth = IsGraphValue(s.depth_target) ? GetGraphData(s.depth_target) : nullptr;
  const D3D11TextureObjects* depth_piece = depth != nullptr ? FirstPiece(depth) : nullptr;
  ID3D11DepthStencilView* depth_view = D3D11PieceDepthView(depth_piece, s.target_mip);
  if (depth_view != nullptr) {
    const bool serves = target == nullptr
                            ? depth->width == s.target_width && depth->height == s.target_height
                            : depth->width >= target->width && depth->height >= target->height;
    if (serves) {
      Graphics_D3D11_StateCache_SetDepthStencilTarget(depth_piece->depth_texture, depth_view);
      return 0;
    }
  }
  ID3D11DepthStencilView* own = D3D11PieceDepthView(piece, s.target_mip);
  if (own != nullptr && fits(piece->depth_texture)) {
    Graphics_D3D11_StateCache_SetDepthStencilTarget(piece->depth_texture, own);
    return 0;
  }
  const bool same = screen.depth_view != nullptr && fits(screen.depth_texture);
  Graphics_D3D11_StateCache_SetDepthStencilTarget(same ? screen.depth_texture : nullptr,
                                                  same ? screen.depth_view : nullptr);
  return 0;
}

int Graphics_D3D11_ApplyDrawTargetDepth() { return Graphics_D3D11_SetDepthTarget(); }

int Graphics_D3D11_SetShaderRenderTarget(int slot, int graph, int surface, int mip) {
  if (D3D11Api_IsDeviceCreated() == 0 || GetD3D11BaseShaders().shaders_usable == 0) return -1;
  if (slot < 0 || slot > 7) return -1;
  UnbindTextures(false);
  GraphHandleData* g = IsGraphValue(graph) ? GetGraphData(graph) : nullptr;
  if (g != nullptr) {
    auto* piece = const_cast<D3D11TextureObjects*>(FirstPiece(g));
    ID3D11RenderTargetView* view = D3D11PieceTargetView(piece, surface, mip);
    if (g->image->format.drawable == 0 || view == nullptr) return -1;
    D3D11NoteSlotPiece(slot, piece, mip);
    // While a mask is in use, the draw target's drawing goes into the mask screen, which a masked
    // draw fills from this face and level and copies back onto it.
    const D3D11MaskObjects& mask = GetD3D11MaskObjects();
    if (slot == 0 && IsMaskScreenActive() != 0 && mask.screen_target_view != nullptr)
      Graphics_D3D11_SetRenderTargetSlot(mask.screen_texture, mask.screen_target_view, 0);
    else
      Graphics_D3D11_SetRenderTargetSlot(D3D11PieceTargetTexture(piece, mip), view, slot);
    if (slot == 0) ReapplyDrawTarget();
    return 0;
  }
  // Anything but a graph empties the slot, in the draw settings too.
  ClearRenderTargetSlot(slot);
  D3D11NoteSlotPiece(slot, nullptr, 0);
  Graphics_D3D11_SetRenderTargetSlot(nullptr, nullptr, slot);
  return 0;
}

int Graphics_D3D11_UpdateDrawTargetFlag() {
  const int flag = IsDrawTargetAlphaDeviceGraph();
  D3D11BlendSettings& blend = GetD3D11BlendSettings();
  if (blend.draw_target_flag != flag) {
    FlushPendingDrawing();
    blend.draw_target_flag = flag;
    blend.texture_changed = 1;
    blend.dirty = 1;
    GetD3D11DrawPreparation().reprepare = 1;
  }
  return 0;
}

// A new target: the system library table is loaded (asking for DPI awareness where the system
// offers it) before the front screen's present timer is started.
int Graphics_D3D11_AfterSetDrawTarget(int target) {
  EnsureWinApiTable();
  return StartFrontScreenPresentTimer(target);
}

int Graphics_D3D11_ApplyProjectionMatrix() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const DrawSettings& s = GetDrawSettings();
  MatrixF matrix{};
  if (s.transform_2d != 0) {
    // The 2D projection is the identity: what is left is the draw area's viewport.
    matrix = s.viewport_2d_f;
  } else {
    // The vertex shader applies the world and view rows itself; the constant carries the
    // projection and the viewport of the camera.
    MatrixD combined{};
    MultiplyMatrixD(&combined, &GetProjectionMatrixD(), &GetViewportMatrixD());
    MatrixDoubleToFloat(&matrix, &combined);
  }
  Graphics_D3D11_StateCache_SetProjectionMatrix(matrix.m);
  return 0;
}

int Graphics_D3D11_ClearDrawScreen() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const DrawSettings& s = GetDrawSettings();
  const float color[4] = {s.background[0] / 255.0f, s.background[1] / 255.0f, s.background[2] / 255.0f,
                          s.background[3] / 255.0f};
  const int count = GetGraphicsSystemState().render_target_count;
  const D3D11StateCache& cache = GetD3D11StateCache();
  for (int slot = 0; slot < count && slot < kRenderTargetSlotLimit; ++slot) {
    const int handle = s.render_targets[slot].handle;
    if (handle == 0) continue;
    GraphHandleData* g = IsGraphValue(handle) ? GetGraphData(handle) : nullptr;
    if (slot != 0 && g == nullptr) continue;
    FlushPendingDrawing();
    ID3D11RenderTargetView* view = D3D11ShadowMapTargetView(handle);
    if (view != nullptr) {
    } else if (g != nullptr) {
      view = D3D11PieceTargetView(FirstPiece(g), s.render_targets[slot].surface, s.render_targets[slot].mip);
    } else if (handle == -6) {
      view = cache.targets[slot].view;
    } else {
      ScreenTarget(&view);
    }
    if (view != nullptr) D3D11Api_ClearRenderTargetView(view, color);
  }
  if (cache.depth_view != nullptr) D3D11Api_ClearDepthStencilView(cache.depth_view, D3D11_CLEAR_DEPTH, 1.0f, 0);
  return 0;
}

}  // namespace ZiDiv
