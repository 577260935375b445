// Bringing the back end up and taking it down again, and the half-pixel test.
#include "media/core/log.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_masks.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "media/model/model_layer.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_start_detail {

// Releases what a start made, in the order of the stop.
void ReleaseStartObjects() {
  D3D9BackendState& b = GetD3D9BackendState();
  Graphics_D3D9_ReleaseShaders();
  D3D9ReleaseAndClear(b.depth_surface);
  D3D9ReleaseAndClear(b.sub_surface);
  D3D9ReleaseAndClear(b.sub_texture);
  b.bound_target = nullptr;
  D3D9ReleaseAndClear(b.back_buffer);
  D3D9ReleaseAndClear(b.max_brightness_volume);
  // A read-back lock still held ends with the device (its pooled surface goes with the pool).
  if (b.lock_copy != nullptr) D3D9Api_SurfaceUnlockRect(b.lock_copy);
  b.lock_copy = nullptr;
  b.lock_copy_entry = -1;
  b.lock_direct = nullptr;
}

// Whether a pixel read back is lit: its colour is not 0 (black), whatever the background.
bool Lit(int pixel) { return (static_cast<uint32_t>(pixel) & 0xFFFFFFu) != 0; }

// Draws the test circle, reads its two end pixels and covers it again with the background.
void CircleTest(bool* left, bool* right) {
  DrawCircleShape(16, 16, 10, PackScreenColor(255, 255, 255), 1, 1);
  *left = Lit(GetDrawScreenPixel(5, 16));
  *right = Lit(GetDrawScreenPixel(26, 16));
  const int32_t* bg = GetDrawSettings().background;
  DrawBoxShape(5, 5, 28, 28, PackScreenColor(bg[0], bg[1], bg[2]), 1);
}

}  // namespace d3d9_start_detail

using namespace d3d9_start_detail;

int Graphics_D3D9_StartDevice() {
  D3D9BackendState& b = GetD3D9BackendState();
  b.device_started = 0;
  b.span_start_offset = b.span_end_offset = -0.5f;
  do {
    if (D3D9Api_LoadLibrary() != 0) break;
    // The vertical-blank object is missing on this system; its waits then do nothing and the
    // present's swap interval paces the frames, so its absence does not stop the start.
    DDraw7Api_Create();
    if (D3D9Api_CreateDirect3D() != 0) break;
    if (Graphics_D3D9_CreateDeviceAndProbe() != 0) break;
    if (Graphics_D3D9_MakeDepthSurface() != 0) break;
    Graphics_D3D9_CreateShaders();
    if (b.shaders_usable != 0) {
      Graphics_D3D9_CreateVertexDeclarations();
      Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
      if (GetWindowModeFlag() != 1 && GetFullScreenFitModeInUse() != 0) Graphics_D3D9_SetupSubBackBuffer();
    }
    b.device_started = 1;
    Graphics_D3D9_OfferMovieSurfaces(1);
    return 0;
  } while (false);
  ReleaseStartObjects();
  D3D9Api_ReleaseDevice();
  b.scene_open = 0;
  D3D9Api_ReleaseDirect3D();
  D3D9Api_UnloadLibrary();
  DDraw7Api_Release();
  return -1;
}

int Graphics_D3D9_TryStartDevice() {
  if (GetGraphicsSystemState().d3d9_ex_disabled != 0) GetD3D9ApiState().ex_disabled = 1;
  if (Graphics_D3D9_StartDevice() != 0) return -1;
  // The constants start empty with only the back end's own set in force; a device made again
  // after a loss keeps them (the restore sends them to it).
  D3D9ShaderConstantSet& constants = GetD3D9ShaderConstants();
  Graphics_D3D9_InitShaderConstants(&constants);
  Graphics_D3D9_ShaderConstants_SetActiveMask(&constants, 1);
  return 0;
}

float ChooseSpanStartOffset(bool left_lit_first, bool right_lit_first, bool left_lit_second, bool right_lit_second) {
  if (!left_lit_first && right_lit_first) return -0.5f;
  if (!left_lit_second && right_lit_second) return -0.1f;
  return 0.0f;
}

int Graphics_D3D9_AfterStartDevice() {
  D3D9BackendState& b = GetD3D9BackendState();
  Graphics_D3D9_RestoreStateCache();
  b.span_start_offset = b.span_end_offset = -0.5f;
  bool l1 = false, r1 = false, l2 = false, r2 = false;
  CircleTest(&l1, &r1);
  if (!l1 && r1) return 0;
  b.span_start_offset = -0.1f;
  CircleTest(&l2, &r2);
  b.span_start_offset = ChooseSpanStartOffset(l1, r1, l2, r2);
  return 0;
}

int Graphics_D3D9_SetUseD3D9Ex(int use) {
  if (IsMediaLibraryInitialised() != 0) return -1;
  SetUseHardwareBeforeInit(1);
  SetAllowDirect3D11(0);
  GetD3D9ApiState().ex_disabled = use == 0 ? 1 : 0;
  return 0;
}

int Graphics_D3D9_ReleaseAll() {
  ReleaseMaskBuffers();
  Graphics_D3D9_ReleaseAllImageTextures();
  Graphics_D3D9_ReleaseHandleObjects();
  return Graphics_D3D9_StopDevice();
}

int Graphics_D3D9_StopDevice() {
  D3D9BackendState& b = GetD3D9BackendState();
  MV1_ReleaseVertexBuffers();
  // A display mode the front end changed goes back to the desktop's: the mark is cleared (this
  // system never switches the display's mode, so the desktop's is in force already).
  GetScreenModeState().display_changed = 0;
  // The mask textures are the device's too (made again by the restore).
  Graphics_D3D9_ReleaseMaskTextures();
  // Pooled transfer objects belong to the device that made them.
  Graphics_D3D9_ReleaseTransferPools();
  Graphics_D3D9_OfferMovieSurfaces(0);
  ReleaseStartObjects();
  D3D9Api_ReleaseDevice();
  b.scene_open = 0;
  b.device_started = 0;
  // Nothing batched or bound outlives the device.
  D3D9DrawState& draw = GetD3D9DrawState();
  draw.count = 0;
  draw.draw_texture = nullptr;
  draw.blend_texture = nullptr;
  draw.prepared_flags = 0;
  D3D9Api_ReleaseDirect3D();
  DDraw7Api_Release();
  D3D9Api_UnloadLibrary();
  // The display table is read again by the next start.
  ReleaseDisplayInfo();
  return 0;
}

int Graphics_D3D9_Shutdown() {
  Graphics_D3D9_StopDevice();
  Graphics_D3D9_ReleaseShaderPacks();
  return 0;
}

}  // namespace ZiDiv
