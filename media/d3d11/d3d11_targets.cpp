// The draw area on the device: the viewport and the matrix that takes 2D positions (pixels of
// the draw target) back to clip space.
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/draw_settings.h"

namespace ZiDiv {

using namespace platform::d3d11;

int Graphics_D3D11_ApplyDrawArea(const IntRect*) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const DrawSettings& s = GetDrawSettings();
  const IntRect& a = s.draw_area;
  if (a.right <= a.left || a.bottom <= a.top) return -1;
  Graphics_D3D11_SetViewportRect(a.left, a.top, a.right, a.bottom);
  Graphics_D3D11_ApplyProjectionMatrix();
  Graphics_D3D11_StateCache_SetDrawAreaMatrix(s.viewport_2d_f.m);
  return 0;
}

}  // namespace ZiDiv
