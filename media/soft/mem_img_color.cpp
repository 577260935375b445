/*
 * Builds the colour-format records that images point at and hands out pointers into them. The
 * first lookup runs the builder once, using channel masks for formats 0 and 1 and one full-width
 * mask for formats 2 and 3. Later lookups index the same static storage, so callers share a record
 * and must not free it.
 */
#include <cstring>

#include "media/image/base_image.h"
#include "media/soft/mem_img.h"

namespace ZiDiv::mem_img_color_detail {

struct MaskSet {
  int color_bits;
  uint32_t red, green, blue, alpha;
};

void FillChannel(ColorFormat* f, int bytes) {
  std::memset(f, 0, sizeof(*f));
  const uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFu;
  const auto width = static_cast<uint8_t>(bytes * 8);
  f->bytes_per_pixel = static_cast<uint8_t>(bytes);
  f->color_bits = width;
  f->red_width = f->green_width = f->blue_width = f->alpha_width = width;
  f->red_mask = f->green_mask = f->blue_mask = f->alpha_mask = mask;
}

struct Records {
  ColorFormat rgb[2][2][2];  // [format][alpha][palette]
  ColorFormat channel8;
  ColorFormat channel16;
};

const Records& GetRecords() {
  static const Records* records = [] {
    static Records r;
    for (int format = 0; format < 2; ++format) {
      for (int alpha = 0; alpha < 2; ++alpha) {
        for (int palette = 0; palette < 2; ++palette) {
          MaskSet m{};
          if (format == 0) {
            // The alpha byte sits just above the 16-bit colour word, so its mask is 0xFF0000 and
            // the pixel grows to 32 bits.
            m = {16, 0xF800, 0x07E0, 0x001F, alpha ? 0xFF0000u : 0u};
            if (alpha) m.color_bits = 32;
          } else {
            m = {32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0u};
          }
          // This comes last so that a palette overrides either size; the masks still describe the
          // direct colours.
          if (palette) m.color_bits = 8;
          InitColorFormatFromMasks(&r.rgb[format][alpha][palette], m.color_bits, m.red, m.green,
                                   m.blue, m.alpha, 0, 0, 0);
        }
      }
    }
    FillChannel(&r.channel8, 1);
    FillChannel(&r.channel16, 2);
    return &r;
  }();
  return *records;
}

}  // namespace ZiDiv::mem_img_color_detail

namespace ZiDiv {

const ColorFormat* GetMemImgColorData(MemImgPixelFormat format, int alpha, int palette) {
  const auto& r = mem_img_color_detail::GetRecords();
  switch (format) {
    case 0:
    case 1: return &r.rgb[format][alpha ? 1 : 0][palette ? 1 : 0];
    case 2: return &r.channel8;
    case 3: return &r.channel16;
    default: return nullptr;
  }
}

}  // namespace ZiDiv
