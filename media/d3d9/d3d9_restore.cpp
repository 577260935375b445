// Device loss and restore: the back end never resets a device; it stops and starts again and
// hands the front end's state to the new device.
#include <cstring>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/shadow_maps.h"
#include "media/model/model_layer.h"
#include "media/soft/mem_img.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"

namespace ZiDiv {

using namespace platform::d3d9;

int Graphics_D3D9_CheckDeviceLost() {
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  D3D9BackendState& b = GetD3D9BackendState();
  FlushPendingDrawing();
  if (b.scene_open != 0) D3D9Api_EndScene();
  b.scene_open = 0;
  if (D3D9Api_TestCooperativeLevel() == 0) return 0;
  return RestoreGraphicsDevice();
}

int Graphics_D3D9_RecreateDeviceObjects() {
  // The pools' entries (none after a stop, which lets the pools go whole), then every graph,
  // shadow map, buffer and user shader from what the media layer keeps of it.
  Graphics_D3D9_RecreatePoolObjects();
  Graphics_D3D9_RecreateAllImageTextures();
  Graphics_D3D9_RecreateHandleObjects();
  return 0;
}

int Graphics_D3D9_RestoreGraphicsSystem(int change_mode, int width, int height, int color_bits, int refresh) {
  GraphicsSystemState& g = GetGraphicsSystemState();
  // While the library ends nothing is released or made: a new size is only noted.
  const bool ending = GetWindowSystemState().closing_stage != 0;
  if (!ending) Graphics_Platform_ReleaseDeviceObjects();
  if (ending) {
    if (change_mode == 1) {
      SetScreenSizeValues(width, height);
      g.screen_refresh = refresh;
      g.screen_color_bits = color_bits;
    }
    return 0;
  }
  if (change_mode == 1) {
    SetScreenSizeValues(width, height);
    g.screen_refresh = refresh;
    g.screen_color_bits = color_bits;
    SetMemImgScreenFormat(color_bits == 32 ? kMemImgFormatXrgb8888 : kMemImgFormatRgb565);
  } else {
    InputModule& input = GetInputModule();
    if (input.terminate_input_system != nullptr) input.terminate_input_system();
    if (input.initialize_input_system != nullptr) input.initialize_input_system();
  }
  ScreenModeState& m = GetScreenModeState();
  m.fit_in_force = m.requested_fit;
  // The new device takes the vertex-colour switches in force before the loss (its creation
  // marks them as not sent).
  D3D9StateCache& cache = GetD3D9StateCache();
  const int vertex_diffuse = cache.use_vertex_diffuse, vertex_specular = cache.use_vertex_specular;
  if (Graphics_D3D9_StartDevice() != 0) {
    // The device stays away (it may still be lost); the next check tries again. The start has
    // logged the step that failed; the caller is told through the result.
    return -1;
  }
  cache.use_vertex_diffuse = vertex_diffuse;
  cache.use_vertex_specular = vertex_specular;
  Graphics_D3D9_RecreateDeviceObjects();
  RecreateMaskScreen();
  // Binding the draw target again sets the draw area and the camera for 2D drawing: the area
  // asked for and the camera in force before the loss are kept to be put back.
  const MatrixD view = GetViewMatrixD(), projection = GetProjectionMatrixD(), viewport = GetViewportMatrixD();
  const DrawSettings& s = GetDrawSettings();
  const IntRect area = s.requested_area;
  SetRenderTargetSlot(0, s.render_targets[0].handle, s.render_targets[0].surface, 0);
  // A shadow map drawn into (which the slot's setter does not take) is bound as well.
  Graphics_D3D9_SetScreenRenderTarget();
  Graphics_D3D9_ApplyDrawTargetDepth();
  Graphics_D3D9_RestoreDeviceStates();
  DeleteGraphsMarkedForDeviceLoss();
  RunGraphicsRestore();
  Graphics_D3D9_RestoreStateCache();
  MV1_RebuildVertexBuffers(0);
  // The new device holds none of the lights: the front end hands its whole table over again.
  ResendAllLightsToDevice();
  if (change_mode == 0) {
    SetDrawAreaRect(area.left, area.top, area.right, area.bottom);
    const MatrixD world = GetWorldMatrixD();
    SetWorldMatrixD(&world);
    SetViewMatrixD(&view);
    SetProjectionMatrixDirect(&projection);
    SetViewportMatrixD(&viewport);
  }
  for (int slot = 1; slot < g.render_target_count && slot < kRenderTargetSlotLimit; ++slot)
    SetRenderTargetSlot(slot, s.render_targets[slot].handle, s.render_targets[slot].surface, 0);
  // The shadow-map registers share pixel registers with the fourth light's, which the states
  // sent above wrote: they are written last, as the front end's hand-over of its lights leaves
  // them, so that the shaders read after the loss what they read before it.
  if (GetShadowMapSlots().count != 0) RefreshShadowMapConstants();
  return 0;
}

int Graphics_D3D9_RestoreDeviceStates() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  D3D9StateCache& c = GetD3D9StateCache();
  D3D9DrawState& draw = GetD3D9DrawState();
  D3D9Api_SetRenderState(D3DRS_DITHERENABLE, 0);
  c.reapply = 1;
  c.prepare_needed = 1;
  draw.draw_texture = nullptr;
  draw.count = 0;
  // The blend situation kept (blend mode, custom values, switches) is applied anew.
  D3D9MarkBlendDirty();
  Graphics_D3D9_StateCache_SetCullMode(c.cull_mode);
  if (c.draw_mode >= 0 && c.draw_mode <= 2) Graphics_D3D9_StateCache_SetDrawMode(c.draw_mode);
  Graphics_D3D9_StateCache_SetShadeMode(c.shade_mode);
  if (c.anisotropy_all >= 1) Graphics_D3D9_StateCache_SetMaxAnisotropy(c.anisotropy_all, -1);
  Graphics_D3D9_StateCache_SetCullMode(c.cull_mode);
  // Every sampler's addressing and anisotropy (a new device's samplers wrap, at anisotropy 1):
  // the mirror holds what the device holds, the samplers past the stages' included.
  for (int i = 0; i < kD3D9Samplers; ++i) {
    Graphics_D3D9_StateCache_SetTextureAddressModeUVW(c.address_u[i], c.address_v[i], c.address_w[i], i);
    D3D9Api_SetSamplerState(static_cast<uint32_t>(i), D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(c.anisotropy[i]));
  }
  for (int i = 0; i < 8; ++i) {
    const D3DMATRIX matrix = c.texture_matrix[i];
    Graphics_D3D9_StateCache_SetTextureTransform(c.texture_transform[i], matrix, i);
  }
  Graphics_D3D9_StateCache_SetFogEnable(c.fog_enable);
  Graphics_D3D9_StateCache_SetFogVertexMode(c.fog_vertex_mode);
  Graphics_D3D9_StateCache_SetFogColor(c.fog_color);
  Graphics_D3D9_StateCache_SetFogStartEnd(c.fog_start, c.fog_end);
  Graphics_D3D9_StateCache_SetFogDensity(c.fog_density);
  // Depth and fill straight to the device, as the mirror holds them.
  const DWORD direct[][2] = {{D3DRS_ZENABLE, c.z_enable == 1 ? 1u : 0u},
                             {D3DRS_ZWRITEENABLE, static_cast<DWORD>(c.z_write)},
                             {D3DRS_ZFUNC, static_cast<DWORD>(c.z_func)},
                             {D3DRS_DEPTHBIAS, static_cast<DWORD>(c.depth_bias)},
                             {D3DRS_FILLMODE, static_cast<DWORD>(c.fill_mode)}};
  for (const auto& d : direct) {
    D3D9Api_SetRenderState(d[0], d[1]);
    c.prepare_needed = 1;
  }
  // The front end hands its matrices over again.
  ResendTransformsToDevice();
  const D3DMATERIAL9 material = c.material;
  int source[4];
  std::memcpy(source, c.material_source, sizeof source);
  Graphics_D3D9_StateCache_SetMaterial(material, source);
  D3D9Api_SetRenderState(D3DRS_SPECULARENABLE, static_cast<DWORD>(c.specular));
  Graphics_D3D9_StateCache_SetUseVertexDiffuse(c.use_vertex_diffuse);
  Graphics_D3D9_StateCache_SetUseVertexSpecular(c.use_vertex_specular);
  Graphics_D3D9_StateCache_SetAmbient(D3D9PackedAmbient(c.ambient));
  Graphics_D3D9_RefreshShaderSelection();
  D3D9Api_SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(c.lighting));
  for (int i = 0; i < kD3D9Lights; ++i) {
    if (c.lights[i].type == 0) continue;
    const D3DLIGHT9 light = c.lights[i];
    Graphics_D3D9_StateCache_SetLight(i, light);
    Graphics_D3D9_StateCache_SetLightEnable(i, c.light_enable[i]);
  }
  const IntRect& area = GetDrawSettings().draw_area;
  Graphics_D3D9_StateCache_SetViewport({static_cast<DWORD>(area.left), static_cast<DWORD>(area.top),
                                        static_cast<DWORD>(area.right - area.left),
                                        static_cast<DWORD>(area.bottom - area.top), 0.0f, 1.0f});
  Graphics_D3D9_StateCache_SetScissorRect({area.left, area.top, area.right, area.bottom});
  Graphics_D3D9_StateCache_ResetTexCoordIndices();
  Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 1, 0);
  Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 1, 1);
  Graphics_D3D9_RestoreStateCache();
  c.reapply = 0;
  return 0;
}

uint32_t D3D9PackedAmbient(const float ambient[4]) {
  const auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFFu; };
  return byte(ambient[3]) << 24 | byte(ambient[0]) << 16 | byte(ambient[1]) << 8 | byte(ambient[2]);
}

int Graphics_D3D9_ReapplyDeviceState() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  // The whole mirror again, then the draw settings' blend and draw state, every value sent.
  Graphics_D3D9_RestoreStateCache();
  D3D9StateCache& cache = GetD3D9StateCache();
  cache.reapply = 1;
  D3D9MarkBlendDirty();
  Graphics_D3D9_PrepareDraw(0);
  cache.reapply = 0;
  return 0;
}

}  // namespace ZiDiv
