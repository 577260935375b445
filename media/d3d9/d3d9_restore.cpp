// Device loss and restore: the back end never resets a device; it stops and starts again and
// hands the front end's state to the new device.
#include "media/core/log.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/model/model_layer.h"
#include "media/soft/mem_img.h"
#include "media/window/media_modules.h"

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

int Graphics_D3D9_RestoreGraphicsSystem(int change_mode, int width, int height, int color_bits, int refresh) {
  GraphicsSystemState& g = GetGraphicsSystemState();
  Graphics_Platform_ReleaseDeviceObjects();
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
  if (Graphics_D3D9_StartDevice() != 0) {
    // The device stays away (it may still be lost); the next check tries again. The failure is
    // reported rather than passed over.
    LogAddUtf16Text(u"Direct3DDevice9 の作成に失敗しました\n");
    return -1;
  }
  // Every graph gets its textures on the new device before the restore refills them.
  Graphics_D3D9_RecreateAllImageTextures();
  Graphics_D3D9_RecreateHandleObjects();
  RecreateMaskScreen();
  const DrawSettings& s = GetDrawSettings();
  const IntRect area = s.requested_area;
  SetRenderTargetSlot(0, s.render_targets[0].handle, s.render_targets[0].surface, 0);
  Graphics_D3D9_SetScreenRenderTarget();
  Graphics_D3D9_ApplyDrawTargetDepth();
  Graphics_D3D9_RestoreDeviceStates();
  DeleteGraphsMarkedForDeviceLoss();
  RunGraphicsRestore();
  MV1_RebuildVertexBuffers(0);
  if (change_mode == 0 && area.right > area.left && area.bottom > area.top) {
    SetDrawAreaRect(area.left, area.top, area.right, area.bottom);
  } else {
    SetDrawAreaRect(0, 0, g.screen_width, g.screen_height);
  }
  for (int slot = 1; slot < g.render_target_count && slot < kRenderTargetSlotLimit; ++slot)
    SetRenderTargetSlot(slot, s.render_targets[slot].handle, s.render_targets[slot].surface, 0);
  return 0;
}

int Graphics_D3D9_RestoreDeviceStates() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  D3D9Api_SetRenderState(D3DRS_DITHERENABLE, 0);
  const IntRect& area = GetDrawSettings().draw_area;
  Graphics_D3D9_ApplyDrawArea(&area);
  return 0;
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
