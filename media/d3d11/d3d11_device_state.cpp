// The default device state written after start-up, the full re-apply of the cache, and the
// replay of the drawing state after a device re-creation.
#include <cfloat>
#include <cstring>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_forwarding.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_device_state_detail {

int CullArgument(D3D11_CULL_MODE mode) { return mode == D3D11_CULL_FRONT ? 2 : mode == D3D11_CULL_BACK ? 1 : 0; }

}  // namespace d3d11_device_state_detail

using namespace d3d11_device_state_detail;

int Graphics_D3D11_SetupDeviceState() {
  // Filter shaders of an earlier device are made again.
  ResetGraphFilterShaderCache();
  D3D11StateCache& c = GetD3D11StateCache();
  c.force = 1;
  c.rasterizer = D3D11_RASTERIZER_DESC{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 1, 0};
  c.rasterizer_dirty = 1;
  const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                       D3D11_COMPARISON_ALWAYS};
  c.depth_stencil = D3D11_DEPTH_STENCIL_DESC{0, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL, 0, 255, 255,
                                             keep, keep};
  c.depth_stencil_dirty = 1;
  for (int i = 0; i < kD3D11SamplerCount; ++i) {
    c.sampler[i] = D3D11_SAMPLER_DESC{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                                      D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f, 16,
                                      D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, -FLT_MAX, FLT_MAX};
    c.sampler_dirty[i] = 1;
  }
  c.some_sampler_dirty = 1;
  DrawSettings& settings = const_cast<DrawSettings&>(GetDrawSettings());
  for (int i = 0; i < kSamplerCount; ++i) {
    if (settings.address_u[i] == 0) settings.address_u[i] = D3D11_TEXTURE_ADDRESS_CLAMP;
    if (settings.address_v[i] == 0) settings.address_v[i] = D3D11_TEXTURE_ADDRESS_CLAMP;
    if (settings.address_w[i] == 0) settings.address_w[i] = D3D11_TEXTURE_ADDRESS_CLAMP;
  }
  Graphics_D3D11_StateCache_SetDrawMode(0);
  Graphics_D3D11_StateCache_SetMaxAnisotropy(16, -1);
  Graphics_D3D11_StateCache_SetTextureTransform(0, nullptr);
  Graphics_D3D11_StateCache_SetLighting(1);
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(1);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(1);
  Graphics_D3D11_StateCache_SetSpecularEnable(1);
  const float material[17] = {0.8f, 0.8f, 0.8f, 1.0f, 0, 0, 0, 0, 0.8f, 0.8f, 0.8f, 0, 0, 0, 0, 0, 20.0f};
  std::memcpy(c.material, material, sizeof c.material);
  Graphics_D3D11_StateCache_SetFogEnable(0);
  c.fog_mode = 0;
  Graphics_D3D11_StateCache_SetFogColor(0);
  Graphics_D3D11_StateCache_SetFogStartEnd(0.0f, 1.0f);
  c.fog_density = 1.0f;
  Graphics_D3D11_WriteFogConstants();
  for (float& a : c.ambient) a = 0;
  const GraphicsSystemState& g = GetGraphicsSystemState();
  Graphics_D3D11_SetViewportRect(0, 0, g.screen_width, g.screen_height);
  // The pixel switches: texture colour, texture alpha, pixel mode, keep destination alpha.
  Graphics_D3D11_SetTextureColorSwitch(0);
  Graphics_D3D11_SetTextureAlphaSwitch(0);
  Graphics_D3D11_SetPixelModeSwitch(0);
  Graphics_D3D11_SetKeepDestAlpha(0);
  const D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
  Graphics_D3D11_SetRenderTargetSlot(window.back_buffer, window.back_buffer_rtv, 0);
  const int no_values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  Graphics_D3D11_StateCache_SetBlendMode(0, no_values);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // No alpha test asked for, no blend texture, the cross-fade kind, no draw texture, neither alpha
  // switch.
  Graphics_D3D11_SetAlphaTestSettings(-1, 0);
  Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
  Graphics_D3D11_SetBlendImageSettings(0, no_values);
  Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
  D3D11BlendSettings& blend = GetD3D11BlendSettings();
  blend.alpha_test_use = 0;
  blend.alpha_channel_use = 0;
  c.force = 0;
  Graphics_D3D11_RestoreStateCache();
  // The batch: textured 2D vertices, none collected, its buffer mapped for writing.
  D3D11VertexBatch& batch = GetD3D11VertexBatch();
  batch.texture_mode = 1;
  Graphics_D3D11_FlushVertexBatch(0, 0);
  return 0;
}

int Graphics_D3D11_RestoreStateCache() {
  if (D3D11Api_IsDeviceCreated() == 0) return 0;
  D3D11StateCache& c = GetD3D11StateCache();
  c.force = 1;
  Graphics_D3D11_StateCache_SetFogEnable(c.fog_enable);
  Graphics_D3D11_StateCache_SetViewport(c.viewport);
  const D3D11BlendSettings& blend = GetD3D11BlendSettings();
  Graphics_D3D11_SetDrawTexture(blend.draw_texture, blend.draw_view);
  Graphics_D3D11_StateCache_SetBaseState();
  if (c.draw_mode >= 0) Graphics_D3D11_StateCache_SetDrawMode(c.draw_mode);
  Graphics_D3D11_ApplyBlendSettings();
  Graphics_D3D11_StateCache_SetZEnable(c.depth_stencil.depth_enable);
  Graphics_D3D11_StateCache_SetZWriteEnable(c.depth_stencil.depth_write_mask);
  Graphics_D3D11_StateCache_SetZFunc(c.depth_stencil.depth_func);
  Graphics_D3D11_StateCache_SetDepthBias(c.rasterizer.depth_bias);
  Graphics_D3D11_StateCache_SetFillMode(c.rasterizer.fill_mode);
  Graphics_D3D11_StateCache_SetCullMode(CullArgument(c.rasterizer.cull_mode));
  float material[17];
  int32_t extension[4];
  std::memcpy(material, c.material, sizeof material);
  std::memcpy(extension, c.material_extension, sizeof extension);
  Graphics_D3D11_StateCache_SetMaterial(material, extension);
  Graphics_D3D11_StateCache_SetSpecularEnable(c.specular);
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(c.use_vertex_diffuse);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(c.use_vertex_specular);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(c.topology);
  Graphics_D3D11_StateCache_SetInputLayout(c.input_layout);
  Graphics_D3D11_StateCache_SetVertexShader(c.vertex_shader, c.vertex_shader_owner);
  Graphics_D3D11_StateCache_SetIndexBuffer(c.index_buffer, c.index_format);
  Graphics_D3D11_StateCache_SetGeometryShader(c.geometry_shader);
  Graphics_D3D11_StateCache_SetPixelShader(c.pixel_shader, c.pixel_shader_owner);
  Graphics_D3D11_StateCache_SetVertexBuffer(c.vertex_buffer, c.vertex_stride);
  Graphics_D3D11_StateCache_ApplyRenderTargets();
  D3D11Api_RSSetViewports(1, &c.viewport);
  // Every constant buffer goes out whole, and the groups marked by the forced setters above,
  // while the force holds.
  Graphics_D3D11_MarkCommonConstantBuffersDirty();
  Graphics_D3D11_ApplyStateChanges();
  c.force = 0;
  return 0;
}

int Graphics_D3D11_RestoreDeviceStates() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  D3D11StateCache& c = GetD3D11StateCache();
  const DrawSettings& settings = GetDrawSettings();
  D3D11BlendSettings& blend = GetD3D11BlendSettings();
  // The draw texture was the old device's: forgotten, the blend set up again at the next draw.
  if (blend.draw_texture != nullptr) blend.dirty = 1;
  blend.draw_texture = nullptr;
  blend.draw_view = nullptr;
  blend.alpha_test_use = 0;
  blend.alpha_channel_use = 0;
  c.force = 1;
  c.changed = 1;
  // The draw blend mode with its values (alpha switches 0) and the pixel switches.
  Graphics_D3D11_StateCache_SetDrawBlendMode(blend.blend_mode, blend.blend_param, blend.blend_values, 0, 0);
  Graphics_D3D11_SetTextureColorSwitch(blend.texture_color);
  Graphics_D3D11_SetTextureAlphaSwitch(blend.texture_alpha);
  Graphics_D3D11_SetPixelModeSwitch(blend.pixel_mode);
  Graphics_D3D11_SetKeepDestAlpha(blend.keep_dest_alpha);
  Graphics_D3D11_StateCache_SetBlendMode(c.blend_number, c.blend_values);
  Graphics_D3D11_StateCache_SetMaxAnisotropy(c.all_anisotropy > 0 ? c.all_anisotropy : 16, -1);
  for (int i = 0; i < kD3D11SamplerCount; ++i)
    Graphics_D3D11_StateCache_SetTextureAddressModeUVW(settings.address_u[i], settings.address_v[i],
                                                       settings.address_w[i], i);
  Graphics_D3D11_StateCache_SetTextureTransform(c.texture_transform, c.texture_matrix);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(c.topology);
  Graphics_D3D11_StateCache_SetFogEnable(c.fog_enable);
  Graphics_D3D11_SetFogMode(c.fog_mode);
  Graphics_D3D11_StateCache_SetFogColor(c.fog_color);
  Graphics_D3D11_StateCache_SetFogStartEnd(c.fog_start, c.fog_end);
  Graphics_D3D11_WriteFogConstants();
  // The front end's world, view, projection and viewport matrices go to the new device through
  // its own setters.
  ResendTransformsToDevice();
  Graphics_D3D11_StateCache_SetLighting(c.lighting);
  // The factor colour (a cross-fade's ratio, a soft border's scale) lives in the pixel
  // constants, which are new: without it a blend graph's draws would read zeros.
  float factor[4];
  std::memcpy(factor, c.factor_color, sizeof factor);
  Graphics_D3D11_StateCache_SetFactorColor(factor);
  // So do the alpha test's reference and mode (a hard border wipe's threshold).
  Graphics_D3D11_StateCache_SetAlphaTestRef(c.alpha_test_ref);
  Graphics_D3D11_StateCache_SetAlphaTestMode(c.alpha_test_mode);
  for (int i = 0; i < 6; ++i) {
    int32_t type = 0;
    std::memcpy(&type, c.lights[i].bytes, sizeof type);
    if (type == 0) continue;
    const D3D11LightDesc light = c.lights[i];
    Graphics_D3D11_StateCache_SetLightState(i, light);
    Graphics_D3D11_StateCache_SetLightEnable(i, c.light_enable[i]);
  }
  // The lights went with the old device's objects: the front end hands its whole table over
  // again at the next draw.
  ResendAllLightsToDevice();
  c.force = 0;
  return Graphics_D3D11_RestoreStateCache();
}

}  // namespace ZiDiv
