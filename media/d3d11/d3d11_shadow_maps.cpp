// The shadow-map constants of the shaders and shadow maps as draw targets.
#include "media/d3d11/d3d11_shadow_maps.h"

#include <cstring>

#include "media/core/handle.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shadow_maps.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_shadow_maps_detail {

// Bytes of one slot in each buffer.
constexpr int kParamsStride = 32;
constexpr int kMatrixStride = 64;

// The record of the shadow map in a slot, or null for an empty slot or a dead handle.
ShadowMapHandleData* SlotMap(int slot) {
  const int handle = GetShadowMapSlots().handles[slot];
  return handle > 0 ? GetShadowMapData(handle) : nullptr;
}

// Checks the handle's type as well, so that a handle of another kind, such as a draw target that
// is no shadow map, gives null.
ShadowMapHandleData* LiveShadowMap(int handle) {
  return handle > 0 && HandleTypeOf(handle) == HandleType::ShadowMap ? GetShadowMapData(handle) : nullptr;
}

}  // namespace d3d11_shadow_maps_detail

using namespace d3d11_shadow_maps_detail;

int Graphics_D3D11_UpdateShadowMapParams() {
  D3D11ConstantBuffer* buffer = GetD3D11ConstantBuffers().pixel_shadow;
  if (D3D11Api_IsDeviceCreated() == 0 || buffer == nullptr) return -1;
  // Capped at three because `values` has room for three light switches after the bias and the
  // range.
  const int lights = GetDeviceLightCount() < 3 ? GetDeviceLightCount() : 3;
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    // These defaults stay for an empty slot and for lights not in use: with one light, only
    // values[2] is replaced.
    float values[5] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    if (const ShadowMapHandleData* map = SlotMap(slot)) {
      values[0] = map->depth_bias;
      values[1] = map->gradation_range;
      for (int light = 0; light < lights; ++light)
        values[2 + light] = GetDeviceLightShadowMapSwitch(light, slot) == 1 ? 1.0f : 0.0f;
    }
    // Writes 20 bytes of each 32-byte slot, so slot 1 starts at byte 32 and slot 2 at byte 64.
    // Empty slots are written too, which replaces the values of a map that has been taken out.
    D3D11WriteConstants(buffer, slot * kParamsStride, values, sizeof values);
  }
  return 0;
}

int Graphics_D3D11_UpdateShadowMapMatrices() {
  D3D11ConstantBuffer* buffer = GetD3D11ConstantBuffers().vertex_extra;
  if (D3D11Api_IsDeviceCreated() == 0 || buffer == nullptr) return -1;
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    if (const ShadowMapHandleData* map = SlotMap(slot)) {
      D3D11WriteConstantMatrix(buffer, slot * kMatrixStride, map->view_projection, 4);
    } else {
      // Any of these rows multiplied with a point whose w is 1 gives -1, wherever the point lies.
      const float none[16] = {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};
      D3D11WriteConstants(buffer, slot * kMatrixStride, none, sizeof none);
    }
  }
  return 0;
}

// `shadow_map` must point to a ShadowMapHandleData, as the cast can't check it. On false, neither
// output is written.
bool D3D11ShadowMapTarget(void* shadow_map, ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
  const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(static_cast<ShadowMapHandleData*>(shadow_map));
  if (o == nullptr || o->target_view == nullptr) return false;
  *texture = o->texture;
  *view = o->target_view;
  return true;
}

ID3D11RenderTargetView* D3D11ShadowMapTargetView(int handle) {
  const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(LiveShadowMap(handle));
  return o != nullptr ? o->target_view : nullptr;
}

// On false the depth target is left as it was, so the caller still has to choose one.
bool D3D11BindShadowMapDepth() {
  const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(LiveShadowMap(GetDrawTargetScreen()));
  if (o == nullptr) return false;
  Graphics_D3D11_StateCache_SetDepthStencilTarget(o->depth_texture, o->depth_view);
  return true;
}

}  // namespace ZiDiv
