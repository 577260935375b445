// The back end's targets of the front end's state setters: each hands one value to the state
// cache (or the pixel constants), flushing the vertex batch first when anything changes.
#include "media/d3d11/d3d11_forwarding.h"

#include "media/d3d11/d3d11_handle_objects.h"
#include "media/d3d11/d3d11_shadow_maps.h"

#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

namespace d3d11_forwarding_detail {

// A cached switch changed only when it differs (or the cache forces every setter): the batch
// drawn first, the value stored, the draw preparation asked for again.
int SetCachedSwitch(int D3D11StateCache::*field, int value) {
  if (D3D11Api_IsDeviceCreated() == 0) return 0;
  D3D11StateCache& cache = GetD3D11StateCache();
  if (cache.*field == value && cache.force == 0) return 0;
  FlushPendingDrawing();
  cache.*field = value;
  cache.changed = 1;
  GetD3D11DrawPreparation().reprepare = 1;
  return 0;
}

}  // namespace d3d11_forwarding_detail

using namespace d3d11_forwarding_detail;

int Graphics_D3D11_SetAdditiveColor(int red, int green, int blue) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  FlushPendingDrawing();
  const float color[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f};
  D3D11WriteConstants(GetD3D11ConstantBuffers().pixel, kPixelAddColor, color, sizeof color);
  return 0;
}

int Graphics_D3D11_SetDrawFilterMode(int mode) { return Graphics_D3D11_StateCache_SetDrawMode(mode); }

int Graphics_D3D11_SetFogColor(uint32_t color) { return Graphics_D3D11_StateCache_SetFogColor(color); }

int Graphics_D3D11_SetFogEnable(int on) { return SetCachedSwitch(&D3D11StateCache::fog_enable, on); }

int Graphics_D3D11_SetFogMode(int mode) { return SetCachedSwitch(&D3D11StateCache::fog_mode, mode); }

int Graphics_D3D11_SetFogStartEnd(float start, float end) { return Graphics_D3D11_StateCache_SetFogStartEnd(start, end); }

int Graphics_D3D11_SetTextureAddressModeUV(int mode_u, int mode_v, int sampler) {
  Graphics_D3D11_StateCache_SetTextureAddressU(mode_u, sampler);
  return Graphics_D3D11_StateCache_SetTextureAddressV(mode_v, sampler);
}

void InstallD3D11ForwardedStateEntries(GraphicsBackend* table) {
  table->set_additive_color = Graphics_D3D11_SetAdditiveColor;
  table->set_draw_filter_mode = Graphics_D3D11_SetDrawFilterMode;
  table->set_texture_address_mode_uv = Graphics_D3D11_SetTextureAddressModeUV;
  table->set_fog_enable = Graphics_D3D11_SetFogEnable;
  table->set_fog_mode = Graphics_D3D11_SetFogMode;
  table->set_fog_color = Graphics_D3D11_SetFogColor;
  table->set_fog_start_end = Graphics_D3D11_SetFogStartEnd;
  table->release_buffer_handle_object = Graphics_D3D11_ReleaseBufferHandleObject;
  table->release_shader_constant_buffer_handle = Graphics_D3D11_ReleaseShaderConstantBufferHandle;
  table->release_shadow_map_textures = Graphics_D3D11_ReleaseShadowMapTextures;
  table->update_shadow_map_vs_constants = Graphics_D3D11_UpdateShadowMapParams;
  table->update_shadow_map_ps_constants = Graphics_D3D11_UpdateShadowMapMatrices;
}

}  // namespace ZiDiv
