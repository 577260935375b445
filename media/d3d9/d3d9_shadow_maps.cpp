// The front end's three shadow-map slots to the shaders' registers on the older device: each
// slot's map with the settings its handle record keeps (bias, gradation, the light's matrix),
// and the lights' switches in the order the device numbers the enabled lights.
#include "media/d3d9/d3d9_shadow_maps.h"

#include "media/d3d9/d3d9_handle_objects.h"
#include "media/graphics/camera.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shadow_maps.h"

namespace ZiDiv {

int Graphics_D3D9_RefreshShadowMapVSConstants() {
  const ShadowMapSlots& s = GetShadowMapSlots();
  return Graphics_D3D9_UpdateShadowMapVSConstants(s.handles);
}

int Graphics_D3D9_RefreshShadowMapPSConstants() {
  const ShadowMapSlots& s = GetShadowMapSlots();
  const int lights = GetDeviceLightCount();
  int light_slots[3] = {};
  for (int j = 0; j < 3 && j < lights; ++j)
    for (int i = 0; i < kShadowMapSlotCount; ++i)
      if (GetDeviceLightShadowMapSwitch(j, i) > 0) light_slots[j] |= 1 << i;
  return Graphics_D3D9_UpdateShadowMapPSConstants(s.handles, light_slots, lights);
}

}  // namespace ZiDiv
