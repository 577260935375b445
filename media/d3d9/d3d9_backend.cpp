#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_model.h"

#include <cstdlib>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_masks.h"
#include "media/d3d9/d3d9_filter.h"
#include "media/d3d9/d3d9_forwarding.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/d3d9/d3d9_transforms.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_shadow_maps.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/window/main_window.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace d3d9_backend_detail {

int IsDeviceCreated() { return D3D9Api_IsDeviceCreated(); }

// No shader model while no device runs programmable shaders.
int SupportedShaderVersion() {
  const D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0 || b.shaders_usable == 0) return 0;
  if (b.vs30 != 0 && b.ps30 != 0) return 300;
  return 200;
}

// What is batched reaches the device before the screen is read, cleared or shown.
int LockDrawTarget(const IntRect* rect, BASEIMAGE* out) {
  FlushPendingDrawing();
  return Graphics_D3D9_LockDrawTarget(rect, out);
}

int LockBackScreen(const IntRect* rect, BASEIMAGE* out) {
  FlushPendingDrawing();
  return Graphics_D3D9_LockBackScreen(rect, out);
}

int ClearDrawScreen(const IntRect* rect) {
  FlushPendingDrawing();
  return Graphics_D3D9_ClearDrawScreen(rect);
}

// Presents the frame. Test play may lose the device once, after the n-th frame shown
// (OSTEL_LOSE_DEVICE_AFTER_FRAMES), as a switch away from the game does: the window is deactivated
// and activated again, and the activation finds the device lost and restores it.
int PresentFrame() {
  FlushPendingDrawing();
  const int result = Graphics_D3D9_PresentFrame();
  LoseDeviceWhenAsked(&platform::d3d9::LoseD3D9DevicesForTest);
  return result;
}

// A swap chain's full-screen state is the newer device's alone: this device draws into its
// window, which covers the display in full screen, and its full screen is left by releasing the
// device objects. Asked for the state, it answers that it has none to set (-1).
int SetFullscreenState(int) { return -1; }

// The device state the first start sets up: the mirror's first values sent and re-applied,
// then the screen as render target 0 (-1 without a device).
int SetupDeviceState() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  const GraphicsSystemState& g = GetGraphicsSystemState();
  D3D9SetInitialDeviceState(g.screen_width, g.screen_height);
  return Graphics_D3D9_SetScreenRenderTarget();
}

// What is batched reaches the device before a pixel is read back.
int GetPixel(int x, int y) {
  FlushPendingDrawing();
  return Graphics_D3D9_GetPixel(x, y);
}

// Pooled transfer textures, then surfaces, left idle for two seconds go back. -1 off the main
// thread, where the pools are not to be touched.
int ReleaseIdleWorkTextures() {
  const int textures = Graphics_D3D9_TrimTexturePool();
  const int surfaces = Graphics_D3D9_TrimSurfacePool();
  return textures == 0 && surfaces == 0 ? 0 : -1;
}

const GraphicsBackend kBackend = [] {
  GraphicsBackend table{};
  table.try_start_device = Graphics_D3D9_TryStartDevice;
  table.after_start_device = Graphics_D3D9_AfterStartDevice;
  table.setup_device_state = SetupDeviceState;
  table.shutdown = Graphics_D3D9_Shutdown;
  table.is_device_created = IsDeviceCreated;
  table.clear_draw_screen = ClearDrawScreen;
  table.present_frame = PresentFrame;
  table.lock_draw_target = LockDrawTarget;
  table.unlock_draw_target = Graphics_D3D9_UnlockDrawTarget;
  table.supported_shader_version = SupportedShaderVersion;
  table.ensure_sub_back_buffer = Graphics_D3D9_EnsureSubBackBuffer;
  table.apply_draw_area = Graphics_D3D9_ApplyDrawArea;
  table.apply_draw_target_depth = Graphics_D3D9_ApplyDrawTargetDepth;
  table.release_device_objects = Graphics_D3D9_ReleaseAll;
  table.reapply_device_state = Graphics_D3D9_ReapplyDeviceState;
  table.rebuild_graph_system = Graphics_D3D9_RestoreGraphicsSystem;
  table.check_device_lost = Graphics_D3D9_CheckDeviceLost;
  table.set_fullscreen_state = SetFullscreenState;
  table.texture_object_size = static_cast<int>(sizeof(D3D9TextureObjects));
  table.create_orig_image_textures = Graphics_D3D9_CreateImageTextures;
  table.release_orig_image_textures = Graphics_D3D9_ReleaseImageTextures;
  table.select_texture_format = Graphics_D3D9_SelectTextureFormat;
  table.blt_image_to_texture = Graphics_D3D9_BltImageToTexture;
  table.fill_image = Graphics_D3D9_FillImage;
  table.release_transfer_pools = Graphics_D3D9_ReleaseTransferPools;
  table.flush_vertices = Graphics_D3D9_FlushVertexBatch;
  table.create_user_shader = Graphics_D3D9_CreateUserShader;
  table.release_user_shader = Graphics_D3D9_ReleaseUserShader;
  table.release_buffer_handle_object = Graphics_D3D9_ReleaseBufferHandleObject;
  table.release_shadow_map_textures = Graphics_D3D9_ReleaseShadowMapTextures;
  table.update_shadow_map_vs_constants = Graphics_D3D9_RefreshShadowMapVSConstants;
  table.update_shadow_map_ps_constants = Graphics_D3D9_RefreshShadowMapPSConstants;
  table.graph_filter = GetD3D9GraphFilterBackend();
  table.apply_draw_color = Graphics_D3D9_ApplyDrawColor;
  table.set_draw_targets = Graphics_D3D9_SetDrawTargets;
  table.lock_graph = Graphics_D3D9_LockGraph;
  table.lock_graph_surface = Graphics_D3D9_LockGraphSurface;
  table.lock_back_screen = LockBackScreen;
  table.set_shader_render_target = Graphics_D3D9_SetShaderRenderTarget;
  table.blt_image_to_image = Graphics_D3D9_BltImageToImage;
  table.draw_image = Graphics_D3D9_DrawImage;
  table.draw_image_stretched = Graphics_D3D9_DrawImageStretched;
  table.draw_filled_box = Graphics_D3D9_DrawFilledBox;
  table.draw_box_outline = Graphics_D3D9_DrawBoxOutline;
  table.draw_image_rotated = Graphics_D3D9_DrawImageRotated;
  table.draw_image_rotated_fast = Graphics_D3D9_DrawImageRotatedFast;
  table.draw_image_quad = Graphics_D3D9_DrawImageQuad;
  table.draw_image_quad_batch = Graphics_D3D9_DrawImageQuadBatch;
  table.set_blend_image_settings = Graphics_D3D9_SetBlendImageSettingsFor;
  table.draw_line_segment = Graphics_D3D9_DrawLineSegment;
  table.draw_triangle = Graphics_D3D9_DrawTrianglePrimitive;
  table.draw_quad_shape = Graphics_D3D9_DrawQuadShape;
  table.draw_circle = Graphics_D3D9_FillOrOutlineCircle;
  table.draw_oval = Graphics_D3D9_DrawEllipse;
  table.draw_thick_circle = Graphics_D3D9_DrawThickCircle;
  table.draw_thick_oval = Graphics_D3D9_DrawThickEllipse;
  table.create_mask_textures = Graphics_D3D9_CreateMaskTextures;
  table.carry_over_mask_textures = Graphics_D3D9_CarryOverMaskTextures;
  table.keep_old_mask_textures = Graphics_D3D9_KeepOldMaskTextures;
  table.release_mask_textures = Graphics_D3D9_ReleaseMaskTextures;
  table.begin_masked_draw = Graphics_D3D9_BeginMaskedDraw;
  table.end_masked_draw = Graphics_D3D9_EndMaskedDraw;
  table.fill_mask_texture = Graphics_D3D9_FillMaskTexture;
  table.enable_mask_target = Graphics_D3D9_EnableMaskTarget;
  table.update_mask_texture = Graphics_D3D9_UpdateMaskTexture;
  table.draw_vertex_list_2d = Graphics_D3D9_DrawVertexList2D;
  table.set_vertex_buffer_handle_data = Graphics_D3D9_SetVertexBufferHandleData;
  table.set_index_buffer_handle_data = Graphics_D3D9_SetIndexBufferHandleData;
  table.check_draw_target_image = Graphics_D3D9_CheckDrawTargetImage;
  table.set_dialog_box_mode = Graphics_D3D9_SetDialogBoxMode;
  table.get_pixel = GetPixel;
  table.refresh_shader_index = Graphics_D3D9_RefreshShaderIndex;
  table.invalidate_shader_state = Graphics_D3D9_InvalidateShaderState;
  table.copy_movie_frame_to_image = Graphics_D3D9_CopyMovieFrameToImage;
  table.release_idle_work_textures = ReleaseIdleWorkTextures;
  InstallD3D9ForwardedStateEntries(&table);
  InstallD3D9LightEntries(&table);
  InstallD3D9FogEntries(&table);
  InstallD3D9TransformEntries(&table);
  return table;
}();

}  // namespace d3d9_backend_detail

using namespace d3d9_backend_detail;

const GraphicsBackend* GetDirect3D9Backend() { return &kBackend; }

void InstallDirect3D9Backend() {
  platform::SetGlCapableWindows(1);
  SetGraphicsBackend(kGraphicsApiDirect3D9, &kBackend);
  SetDirect3D9Selection(Graphics_D3D9_SetUseD3D9Ex);
}

void ResetDirect3D9ForTest() {
  GetD3D9ApiState() = D3D9ApiState{};
  D3D9BackendState& b = GetD3D9BackendState();
  b = D3D9BackendState{};
  b.span_start_offset = b.span_end_offset = -0.5f;
  b.vblank_period = ~uint64_t{0};
  // The stages' record as a new device starts it, whatever an earlier device left in it.
  D3D9BlendRecordCache_InitialValues();
  // No shader object outlives its device.
  GetD3D9BaseShaders() = D3D9BaseShaders{};
  // Pools hold objects of a device (released with it); a test starts with them empty.
  GetD3D9TransferPools() = D3D9TransferPools{};
  ResetD3D9DrawForTest();
  GetD3D9MaskObjects() = D3D9MaskObjects{};
}

}  // namespace ZiDiv
