#include "media/graphics/device_draw_scope.h"

#include <algorithm>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/image/color_pack.h"

namespace ZiDiv {

namespace device_draw_scope_detail {

// Replaces the rectangle by its inversion: mode 3's equation src·(1 - dst) with a white source
// at white brightness and full parameter. Returns the caller's parameter.
int InvertRect(const IntRect* rect) {
  int mode = 0, param = 0, red = 0, green = 0, blue = 0;
  GetBlendModeAndParam(&mode, &param);
  GetBrightnessRGB(&red, &green, &blue);
  const bool white = red == 255 && green == 255 && blue == 255;
  if (!white) SetBrightnessRGB(255, 255, 255);
  SetBlendModeAndParam(3, 255);
  Graphics_Platform_DrawFilledBox(rect->left, rect->top, rect->right, rect->bottom, PackScreenColor(255, 255, 255));
  if (!white) SetBrightnessRGB(red, green, blue);
  return param;
}

}  // namespace device_draw_scope_detail

int InvertRectBeforeSubtractDraw(const IntRect* rect) {
  int mode = 0, param = 0;
  GetBlendModeAndParam(&mode, &param);
  device_draw_scope_detail::InvertRect(rect);
  SetBlendModeAndParam(5, param);
  return 0;
}

int InvertRectAfterSubtractDraw(const IntRect* rect) {
  int mode = 0, param = 0;
  GetBlendModeAndParam(&mode, &param);
  device_draw_scope_detail::InvertRect(rect);
  SetBlendModeAndParam(3, param);
  return 0;
}

DeviceDrawScope::DeviceDrawScope(const IntRect& affected, bool clamp)
    : rect_(affected), mask_(IsMaskScreenActive() != 0), subtract_(false) {
  const IntRect& area = GetDrawSettings().draw_area;
  // A rectangle not wholly inside the area has each edge clamped into it (one wholly outside
  // collapses onto the area's edge).
  if (clamp && (rect_.left < area.left || rect_.top < area.top || rect_.right > area.right ||
                rect_.bottom > area.bottom)) {
    rect_.left = std::clamp(rect_.left, area.left, area.right);
    rect_.right = std::clamp(rect_.right, area.left, area.right);
    rect_.top = std::clamp(rect_.top, area.top, area.bottom);
    rect_.bottom = std::clamp(rect_.bottom, area.top, area.bottom);
  }
  Enter2DDrawTransform();
  if (mask_) BeginMaskedDraw(&rect_);
  subtract_ = GetDrawSettings().blend_mode == 3 && GetGraphicsSystemState().native_subtract == 0;
  if (subtract_) InvertRectBeforeSubtractDraw(&rect_);
}

DeviceDrawScope::~DeviceDrawScope() {
  if (subtract_) InvertRectAfterSubtractDraw(&rect_);
  if (mask_) EndMaskedDraw(&rect_);
}

}  // namespace ZiDiv
