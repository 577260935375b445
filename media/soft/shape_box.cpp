// The filled box of the flat-colour shapes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "media/soft/flat_stage.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"

namespace ZiDiv::shape_box {

// Fills a rectangle by putting its edges in order, clipping it to the stage's area and passing the
// first pixel's address and the size to a kernel that stores or blends row by row.
struct Box {
  uint8_t* first;
  ptrdiff_t pitch;
  int32_t width;
  int32_t height;
};

template <class O>
struct Kernel {
  static void Run(const Box& b, const flat_stage::Stage& s) {
    // Decided at compile time, so a mode 0 kernel has no row loop.
    if constexpr (O::kMode == 0) {
      flat_stage::StoreRect(b.first, b.pitch, b.width, b.height, s);
      return;
    }
    const O op{&s};
    uint8_t* row = b.first;
    for (int32_t y = 0; y < b.height; ++y, row += b.pitch) op.Span(row, b.width);
  }
};

}  // namespace ZiDiv::shape_box

namespace ZiDiv {

void MemImgFillBox(MEMIMG* dst, const IntRect* rect, uint32_t colour) {
  if (!IsMemImgValid(dst)) return;
  // Stricter than the line, circle and ellipse, which turn away only palette destinations.
  if (dst->base->use_palette != 0 || dst->base->use_alpha != 0) return;
  flat_stage::Stage s{};
  if (!flat_stage::Prepare(dst, colour, &s)) return;
  IntRect r = rect != nullptr ? *rect : IntRect{0, 0, dst->width, dst->height};
  // Reversed edges still fill: left 10, right 4 becomes columns 4 to 9, as right is exclusive.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  ClipRectToRect(&r, &s.area);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const int size = MemImgPixelSize(dst);
  // Widened before multiplying so that large offsets don't overflow 32 bits.
  const shape_box::Box b{s.pixels + static_cast<ptrdiff_t>(r.top) * s.pitch +
                             static_cast<ptrdiff_t>(r.left) * size,
                         s.pitch, r.right - r.left, r.bottom - r.top};
  flat_stage::RunFlat<shape_box::Kernel>(b, s);
}

}  // namespace ZiDiv
