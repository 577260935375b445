#pragma once
// The front end's three shadow-map slots, which the device's shaders read (each slot's
// matrix, depth bias and gradation range, and per light whether its shading takes the slot's
// map), and drawing into a shadow map: the draw target becomes the map until the drawing ends,
// which puts the draw target, area and camera back as they were.
#include <cstdint>

#include "media/graphics/draw_settings.h"

namespace ZiDiv {

inline constexpr int kShadowMapSlotCount = 3;

struct ShadowMapSlots {
  int32_t handles[kShadowMapSlotCount];  // 0 or negative: empty
  int32_t count;                         // slots that hold a map
  int32_t draw_mode;                     // 1 while drawing goes into a shadow map
  int32_t mask_use;                      // the mask-screen use switch kept over that drawing
  DrawSettingsSnapshot saved;            // the settings put back when it ends
};
const ShadowMapSlots& GetShadowMapSlots();

// Puts a shadow map into slot 0, 1 or 2 (-1 or 0 empties it) and hands the slots to the
// device. -1 for a bad slot or a handle that names no shadow map.
int SetShadowMapSlot(int slot, int shadow_map);
// A shadow map that goes leaves every slot that held it; drawing into it ends first.
void ForgetShadowMapInSlots(int shadow_map);
// Hands the slots' matrices and parameters to the device's shader constants; nothing in
// software mode.
int RefreshShadowMapConstants();

// Drawing into a shadow map: the settings are kept, the map becomes the draw target (its own
// depth buffer with it) and the draw mode is on; the caller sets the light's camera. -1 without
// a device, for a bad handle, or while a shadow-map drawing is already open.
int BeginShadowMapDraw(int shadow_map);
// Ends it: draw target, draw area and camera as before, the draw mode off. -1 when none is open.
int EndShadowMapDraw();

// For graphics end and tests: the slots empty and no drawing open.
void ResetShadowMapSlots();

}  // namespace ZiDiv
