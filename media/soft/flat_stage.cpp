#include "media/soft/flat_stage.h"

#include <climits>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw_shared.h"

namespace ZiDiv::flat_stage {

uint32_t BrightenColour(uint32_t colour, int format, uint32_t brightness) {
  if (format == 0) colour &= 0xFFFFu;
  if (IsWhiteBrightness(brightness)) return colour;
  const uint32_t br = (brightness >> 16) & 255u;
  const uint32_t bg = (brightness >> 8) & 255u;
  const uint32_t bb = brightness & 255u;
  if (format == 0) {
    return (((colour >> 11) * br) >> 8) << 11 | ((((colour >> 5) & 63u) * bg) >> 8) << 5 |
           (((colour & 31u) * bb) >> 8);
  }
  return (colour & 0xFF000000u) | ((((colour >> 16) & 255u) * br) >> 8) << 16 |
         ((((colour >> 8) & 255u) * bg) >> 8) << 8 | (((colour & 255u) * bb) >> 8);
}

bool Prepare(const MEMIMG* dst, uint32_t colour, Stage* s) {
  using namespace mem_img_draw_detail;
  if (!IsMemImgValid(dst)) return false;
  const MemImgBase* b = dst->base;
  if (b->format != 0 && b->format != 1) return false;
  const int mode_index =
      blit_pixel::ModeIndex(EffectiveMode(MemImgBlendMode, BlendParam(), false));
  if (mode_index < 0) return false;
  IntRect area{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  ClipToTarget(&area, dst);
  if (area.right == area.left || area.bottom == area.top) return false;
  s->format = b->format;
  s->mode_index = mode_index;
  s->colour = BrightenColour(colour, b->format, MemImgDrawBrightness);
  s->ctx = MakeContext(nullptr);
  s->area = area;
  s->pixels = dst->pixels;
  s->pitch = b->pitch;
  return true;
}

}  // namespace ZiDiv::flat_stage
