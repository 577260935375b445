// The shadow-map slots and the drawing into a shadow map.
#include "media/graphics/shadow_maps.h"

#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"

namespace ZiDiv {

namespace shadow_maps_detail {

ShadowMapSlots g_slots{};

void CountSlots() {
  int count = 0;
  for (const int32_t handle : g_slots.handles)
    if (handle > 0) ++count;
  g_slots.count = count;
}

}  // namespace shadow_maps_detail

using shadow_maps_detail::g_slots;

const ShadowMapSlots& GetShadowMapSlots() { return g_slots; }

int SetShadowMapSlot(int slot, int shadow_map) {
  if (slot < 0 || slot >= kShadowMapSlotCount) return -1;
  if (shadow_map > 0 && GetShadowMapData(shadow_map) == nullptr) return -1;
  const int32_t value = shadow_map > 0 ? shadow_map : 0;
  if (g_slots.handles[slot] == value) return 0;
  FlushPendingDrawing();
  g_slots.handles[slot] = value;
  shadow_maps_detail::CountSlots();
  MarkDrawSettingsChanged();
  return RefreshShadowMapConstants();
}

void ForgetShadowMapInSlots(int shadow_map) {
  // Drawing that still goes into the map ends first, so that nothing is left drawing into
  // released textures.
  if (g_slots.draw_mode != 0 && shadow_map > 0 && GetDrawTargetScreen() == shadow_map) EndShadowMapDraw();
  bool changed = false;
  for (int32_t& handle : g_slots.handles)
    if (handle > 0 && handle == shadow_map) {
      handle = 0;
      changed = true;
    }
  if (!changed) return;
  shadow_maps_detail::CountSlots();
  MarkDrawSettingsChanged();
  RefreshShadowMapConstants();
}

int RefreshShadowMapConstants() {
  const int matrices = Graphics_Platform_UpdateShadowMapVSConstants();
  const int parameters = Graphics_Platform_UpdateShadowMapPSConstants();
  return matrices < 0 || parameters < 0 ? -1 : 0;
}

int BeginShadowMapDraw(int shadow_map) {
  if (g_slots.draw_mode != 0 || GetShadowMapData(shadow_map) == nullptr) return -1;
  DrawSettingsSnapshot saved{};
  SaveDrawSettings(&saved);
  // A mask screen would take the drawing in place of the map: off until the drawing ends.
  const int mask_use = IsMaskScreenEnabled();
  EnableMaskScreen(0);
  if (SetDrawTargetShadowMap(shadow_map) != 0) {
    EnableMaskScreen(mask_use);
    return -1;
  }
  g_slots.saved = saved;
  g_slots.mask_use = mask_use;
  g_slots.draw_mode = 1;
  MarkDrawSettingsChanged();
  return 0;
}

int EndShadowMapDraw() {
  if (g_slots.draw_mode == 0) return -1;
  FlushPendingDrawing();
  g_slots.draw_mode = 0;
  RestoreDrawSettings(&g_slots.saved);
  EnableMaskScreen(g_slots.mask_use);
  MarkDrawSettingsChanged();
  return 0;
}

void ResetShadowMapSlots() { g_slots = ShadowMapSlots{}; }

}  // namespace ZiDiv
