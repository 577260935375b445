#include "media/d3d11/d3d11_backend.h"

#include <cstdlib>
#include <cstring>

#include "media/core/handle.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_draw_more.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_forwarding.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_shapes.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/d3d11/d3d11_transforms.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "platform/d3d11/d3d11_runtime.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_backend_detail {

int IsDeviceCreated() { return D3D11Api_IsDeviceCreated(); }

int ClearDrawScreen(const IntRect*) { return Graphics_D3D11_ClearDrawScreen(); }

int SupportedShaderVersion() {
  const int level = GetD3D11ApiState().feature_level;
  if (level == D3D_FEATURE_LEVEL_9_1 || level == D3D_FEATURE_LEVEL_9_2 || level == D3D_FEATURE_LEVEL_9_3) return 200;
  if (level == D3D_FEATURE_LEVEL_10_0 || level == D3D_FEATURE_LEVEL_10_1) return 400;
  if (level == D3D_FEATURE_LEVEL_11_0 || level == D3D_FEATURE_LEVEL_11_1) return 500;
  return 0;
}

int ReapplyDeviceState() { return Graphics_D3D11_RestoreStateCache(); }

int FlushVertices(int async) { return Graphics_D3D11_FlushVertexBatch(-1, async); }

// What this device has no part in: its samplers take their anisotropy from the draw settings at
// each draw preparation, and its uploads go straight into the textures without pooled
// system-memory copies. Each of these entries therefore does nothing.
int SetMaxAnisotropyAll(int) { return 0; }
int ReleaseTransferPools() { return 0; }

// The window's activation asks whether the device was lost. A device that works is left as it
// is; one that reports itself removed (its adapter went away or was reset) can draw nothing
// again, so the graphics system is rebuilt on a new one, with every graph filled again.
int CheckDeviceLost() {
  if (D3D11Api_IsDeviceCreated() == 0 || D3D11Api_IsDeviceRemoved() == 0) return 0;
  return RestoreGraphicsDevice();
}

// Presents the frame. Test play may lose the device once, after the n-th frame shown
// (OSTEL_LOSE_DEVICE_AFTER_FRAMES), as when its adapter is reset while the player switches away:
// the window is deactivated and activated again, and the activation finds the device removed and
// rebuilds it.
int PresentFrame() {
  const int result = Graphics_D3D11_PresentFrame();
  LoseDeviceWhenAsked(&platform::d3d11::LoseD3D11DevicesForTest);
  return result;
}

D3D11BeforeRebuildHook g_before_rebuild = nullptr;
// Nor in the depth target's choice (any graph may be the depth target here: 0) or in the
// dialog-box mode, which is the older device's alone (0, nothing to set).
int CheckDrawTargetImage(int, GraphHandleData*) { return 0; }
int SetDialogBoxMode(int) { return 0; }
// Nor in a base-shader choice kept apart from the draw preparation (each preparation chooses its
// shaders), in a movie's decode surface (no decoder hands this device one) or in pooled work
// textures to let go when idle (see above): 0, nothing done.
int RefreshShaderIndex() { return 0; }
int CopyMovieFrameToImage(int, int) { return 0; }
int ReleaseIdleWorkTextures() { return 0; }

// The shader constants and the shader choice are sent again at the next draw: every common
// constant buffer is marked for upload and the draw preparation is asked for again.
int InvalidateShaderState() {
  const D3D11CommonConstantBuffers& buffers = GetD3D11ConstantBuffers();
  for (D3D11ConstantBuffer* record : {buffers.common, buffers.transform, buffers.vertex_extra, buffers.model,
                                      buffers.pixel, buffers.pixel_shadow, buffers.filter})
    if (record != nullptr) record->dirty = 1;
  GetD3D11StateCache().changed = 1;
  GetD3D11DrawPreparation().reprepare = 1;
  return 0;
}

const GraphicsBackend kBackend = [] {
  GraphicsBackend table{};
  table.try_start_device = Graphics_D3D11_TryStartDevice;
  table.after_start_device = Graphics_D3D11_AfterStartDevice;
  table.setup_device_state = Graphics_D3D11_SetupDeviceState;
  table.shutdown = Graphics_D3D11_Shutdown;
  table.is_device_created = IsDeviceCreated;
  table.clear_draw_screen = ClearDrawScreen;
  table.present_frame = PresentFrame;
  table.supported_shader_version = SupportedShaderVersion;
  table.release_device_objects = Graphics_D3D11_ReleaseDeviceObjects;
  table.reapply_device_state = ReapplyDeviceState;
  table.flush_vertices = FlushVertices;
  table.set_max_anisotropy_all = SetMaxAnisotropyAll;
  table.release_transfer_pools = ReleaseTransferPools;
  table.check_device_lost = CheckDeviceLost;
  table.set_fullscreen_state = Graphics_D3D11_SetFullscreenState;
  table.apply_draw_color = Graphics_D3D11_UpdateDrawColor;
  table.rebuild_graph_system = Graphics_D3D11_RebuildGraphSystem;
  table.ensure_sub_back_buffer = Graphics_D3D11_EnsureSubBackBuffer;
  table.apply_draw_area = Graphics_D3D11_ApplyDrawArea;
  table.texture_object_size = static_cast<int>(sizeof(D3D11TextureObjects));
  table.create_orig_image_textures = Graphics_D3D11_CreateOrigImageTextures;
  table.release_orig_image_textures = Graphics_D3D11_ReleaseOrigImageTextures;
  table.select_texture_format = Graphics_D3D11_SelectTextureFormat;
  table.blt_image_to_texture = Graphics_D3D11_BltImageToTexture;
  table.fill_image = Graphics_D3D11_FillImage;
  table.lock_draw_target = Graphics_D3D11_LockDrawTarget;
  table.unlock_draw_target = Graphics_D3D11_UnlockDrawTarget;
  table.lock_graph = Graphics_D3D11_LockGraph;
  table.lock_graph_surface = Graphics_D3D11_LockGraphSurface;
  table.lock_back_screen = Graphics_D3D11_LockBackScreen;
  table.blt_image_to_image = Graphics_D3D11_BltImageToImage;
  table.draw_image = Graphics_D3D11_DrawImage;
  table.draw_image_stretched = Graphics_D3D11_DrawImageStretched;
  table.draw_image_rotated = Graphics_D3D11_DrawImageRotated;
  table.draw_image_quad = Graphics_D3D11_DrawImageQuad;
  table.draw_image_rotated_fast = Graphics_D3D11_DrawImageRotatedFast;
  table.draw_image_quad_batch = Graphics_D3D11_DrawImageQuadBatch;
  table.draw_filled_box = Graphics_D3D11_DrawFilledBox;
  table.draw_box_outline = Graphics_D3D11_DrawBoxOutline;
  table.draw_line_segment = Graphics_D3D11_DrawLineSegment;
  table.draw_triangle = Graphics_D3D11_DrawTrianglePrimitive;
  table.draw_circle = Graphics_D3D11_DrawCircle;
  table.draw_oval = Graphics_D3D11_DrawOval;
  table.draw_quad_shape = Graphics_D3D11_DrawQuadShape;
  table.draw_thick_circle = Graphics_D3D11_DrawThickCircle;
  table.draw_thick_oval = Graphics_D3D11_DrawThickOval;
  table.draw_vertex_list_2d = Graphics_D3D11_DrawVertexList2D;
  table.set_blend_image_settings = Graphics_D3D11_SetBlendImageSettingsFor;
  InstallD3D11GraphFilterEntries(&table);
  InstallD3D11ForwardedStateEntries(&table);
  table.set_vertex_buffer_handle_data = Graphics_D3D11_SetBufferHandleData;
  table.set_index_buffer_handle_data = Graphics_D3D11_SetBufferHandleData;
  table.check_draw_target_image = CheckDrawTargetImage;
  table.set_dialog_box_mode = SetDialogBoxMode;
  table.get_pixel = Graphics_D3D11_GetPixel;
  table.refresh_shader_index = RefreshShaderIndex;
  table.invalidate_shader_state = InvalidateShaderState;
  table.copy_movie_frame_to_image = CopyMovieFrameToImage;
  table.release_idle_work_textures = ReleaseIdleWorkTextures;
  table.set_draw_targets = Graphics_D3D11_SetDrawTargets;
  table.set_shader_render_target = Graphics_D3D11_SetShaderRenderTarget;
  table.apply_draw_target_depth = Graphics_D3D11_ApplyDrawTargetDepth;
  table.update_draw_target_flag = Graphics_D3D11_UpdateDrawTargetFlag;
  table.after_set_draw_target = Graphics_D3D11_AfterSetDrawTarget;
  table.apply_projection_matrix = Graphics_D3D11_ApplyProjectionMatrix;
  table.create_mask_textures = Graphics_D3D11_CreateMaskTextures;
  table.carry_over_mask_textures = Graphics_D3D11_CarryOverMaskTextures;
  table.keep_old_mask_textures = Graphics_D3D11_KeepOldMaskTextures;
  table.release_mask_textures = Graphics_D3D11_ReleaseMaskTextures;
  table.begin_masked_draw = Graphics_D3D11_BeginMaskedDraw;
  table.end_masked_draw = Graphics_D3D11_EndMaskedDraw;
  table.fill_mask_texture = Graphics_D3D11_FillMaskTexture;
  table.enable_mask_target = Graphics_D3D11_EnableMaskTarget;
  table.update_mask_texture = Graphics_D3D11_UpdateMaskTexture;
  InstallD3D11LightEntries(&table);
  InstallD3D11TransformEntries(&table);
  return table;
}();

}  // namespace d3d11_backend_detail

using namespace d3d11_backend_detail;

const GraphicsBackend* GetDirect3D11Backend() { return &kBackend; }

int InstallDirect3D11BackendWhenAsked() {
  const char* asked = std::getenv("OSTEL_GRAPHICS");
  if (asked == nullptr || std::strcmp(asked, "d3d11") != 0) return 0;
  platform::SetGlCapableWindows(1);
  SetGraphicsBackend(kGraphicsApiDirect3D11, &kBackend);
  return 1;
}

int ChooseDirect3D11Backend() {
  const char* asked = std::getenv("OSTEL_GRAPHICS");
  if (asked != nullptr && std::strcmp(asked, "software") == 0) return 0;
  platform::SetGlCapableWindows(1);
  SetGraphicsBackend(kGraphicsApiDirect3D11, &kBackend);
  return asked != nullptr && std::strcmp(asked, "d3d11") == 0 ? 2 : 1;
}

void ResetDirect3D11ForTest() {
  GetD3D11AdapterList() = D3D11AdapterList{};
  GetD3D11StateCache() = D3D11StateCache{};
  GetD3D11Formats() = D3D11Formats{};
  ResetD3D11DrawForTest();
}

int Graphics_D3D11_EnsureSubBackBuffer(int) {
  if (GetWindowModeFlag() == 0 && GetFullScreenFitModeInUse() != 0) Graphics_D3D11_SetupSubBackBuffer();
  return 0;
}

D3D11BeforeRebuildHook Graphics_D3D11_SetBeforeRebuildHook(D3D11BeforeRebuildHook hook) {
  const D3D11BeforeRebuildHook previous = g_before_rebuild;
  g_before_rebuild = hook;
  return previous;
}

int Graphics_D3D11_RebuildGraphSystem(int change_size, int width, int height, int color_bits, int refresh) {
  if (g_before_rebuild != nullptr) g_before_rebuild();
  // While the library ends nothing is released or made, the input devices included.
  const bool ending = GetWindowSystemState().closing_stage != 0;
  if (!ending) Graphics_Platform_ReleaseDeviceObjects();
  GraphicsSystemState& g = GetGraphicsSystemState();
  if (change_size == 1) {
    SetScreenSizeValues(width, height);
    g.screen_color_bits = color_bits;
    g.screen_refresh = refresh;
  } else if (!ending) {
    // The input devices are opened again with the new device.
    InputModule& input = GetInputModule();
    if (input.terminate_input_system != nullptr) input.terminate_input_system();
    if (input.initialize_input_system != nullptr) input.initialize_input_system();
  }
  if (ending) return 0;
  ScreenModeState& m = GetScreenModeState();
  m.fit_in_force = m.requested_fit;
  if (Graphics_D3D11_SetupDevice() != 0) return -1;
  Graphics_D3D11_RecreateAllResources();
  MV1_RebuildVertexBuffers(0);
  D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
  if (GetWindowModeFlag() == 0 || m.mode_changing != 0) {
    Graphics_D3D11_RebuildSwapChain(0);
  } else {
    Graphics_D3D11_ResizeSwapChainBuffers(0, g.screen_width, g.screen_height);
  }
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  if (screen.sub_rtv != nullptr) {
    Graphics_D3D11_SetRenderTargetSlot(screen.sub_multisample_texture != nullptr ? screen.sub_multisample_texture
                                                                                 : screen.sub_texture,
                                       screen.sub_rtv, 0);
  } else {
    Graphics_D3D11_SetRenderTargetSlot(window.back_buffer, window.back_buffer_rtv, 0);
  }
  Graphics_D3D11_RestoreDeviceStates();
  // The mask screen is made once the screen is bound again: with mask use on, drawing then goes
  // on into its new texture.
  RecreateMaskScreen();
  SetDrawAreaRect(0, 0, g.screen_width, g.screen_height);
  // Graphs marked for deletion on device loss are dropped rather than filled again.
  DeleteGraphsMarkedForDeviceLoss();
  RunGraphicsRestore();
  return 0;
}

}  // namespace ZiDiv
