#include "media/soft/mem_img_draw.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/soft/blit_pixel.h"
#include "media/soft/blit_simd.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw_shared.h"

namespace ZiDiv::mem_img_draw_detail {

using blit_pixel::Context;

// The blend mode the loops run, after the parameter tests of modes 1, 2 and 3; -1 draws
// nothing. Mode 1 at full strength is the plain copy.
int EffectiveMode(int mode, int param, bool palette) {
  switch (mode) {
    case 1:
      if (param == 255) return 0;
      return param == 0 ? -1 : 1;
    case 2: return param == 0 ? -1 : 2;
    case 3: return param == 0 && !palette ? -1 : 3;
    default: return mode;
  }
}


// Copies one row of a plain opaque copy; short rows (tiles) in 16-byte moves the compiler
// keeps inline, longer ones through memcpy.
inline void CopyRow(uint8_t* d, const uint8_t* s, size_t bytes) {
  if (bytes > 256) {
    std::memcpy(d, s, bytes);
    return;
  }
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) std::memcpy(d + i, s + i, 16);
  if (i + 8 <= bytes) {
    std::memcpy(d + i, s + i, 8);
    i += 8;
  }
  if (i + 4 <= bytes) {
    std::memcpy(d + i, s + i, 4);
    i += 4;
  }
  if (i + 2 <= bytes) {
    std::memcpy(d + i, s + i, 2);
    i += 2;
  }
  if (i < bytes) d[i] = s[i];
}

int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

struct PointWork {
  uint8_t* dst;
  ptrdiff_t dst_pitch;
  const uint8_t* src;
  ptrdiff_t src_pitch;
  const uint8_t* pat;
  ptrdiff_t pat_pitch;
  int width;
  int height;
  Context ctx;
};

template <class C>
struct PointKernel {
  static void Run(const PointWork& w);
  // The pixels from..count of a row, one at a time (no pattern graph: the vector blocks have
  // none).
  static void Tail(uint8_t* dr, const uint8_t* sr, int from, int count, const Context& c);
};

template <class C>
void PointKernel<C>::Tail(uint8_t* dr, const uint8_t* sr, int from, int count, const Context& c) {
  const Context ctx = c;
  for (int x = from; x < count; ++x) {
    blit_pixel::DrawSample<C>(dr + x * C::kDstBytes, 1, sr + x * C::kSrcBytes, nullptr, ctx);
  }
}

template <class C>
void PointKernel<C>::Run(const PointWork& work) {
  // The fields are read one by one, each as it was written: a copy of the whole record
  // would read fresh stores in wider pieces than they were made, which waits for every
  // pending store (the pixels of the previous draw) to reach the cache.
  uint8_t* dr = work.dst;
  const uint8_t* sr = work.src;
  const ptrdiff_t dst_pitch = work.dst_pitch, src_pitch = work.src_pitch;
  const int width = work.width, height = work.height;
  constexpr int kRow = blit_simd::RowKindOf<C>();
  if constexpr (kRow != blit_simd::kRowNone) {
    // The vector rows, the whole rectangle in one call.
    static const blit_simd::BlockFn block = blit_simd::PickBlock(kRow);
    if (block != nullptr) {
      block(dr, dst_pitch, sr, src_pitch, width, height, work.ctx, &Tail);
      return;
    }
  }
  // The plain opaque copy is a row copy.
  if constexpr (C::kMode == 0 && !C::kPalette && !C::kAlpha && !C::kPattern && C::kWhite &&
                !C::kTrans) {
    const size_t bytes = static_cast<size_t>(width) * C::kDstBytes;
    for (int y = 0; y < height; ++y) {
      CopyRow(dr, sr, bytes);
      dr += dst_pitch;
      sr += src_pitch;
    }
    return;
  }
  // A local copy: the pixel stores cannot touch it, so its fields stay in registers.
  const PointWork w = work;
  const uint8_t* pr = w.pat;
  for (int y = 0; y < w.height; ++y) {
    uint8_t* dp = dr;
    const uint8_t* sp = sr;
    const uint8_t* pp = pr;
    for (int x = 0; x < w.width; ++x) {
      blit_pixel::DrawSample<C>(dp, 1, sp, pp, w.ctx);
      dp += C::kDstBytes;
      sp += C::kSrcBytes;
      if constexpr (C::kPattern) ++pp;
    }
    dr += w.dst_pitch;
    sr += w.src_pitch;
    if constexpr (C::kPattern) pr += w.pat_pitch;
  }
}

struct ScaledWork {
  uint8_t* dst;          // first destination pixel of the clipped rectangle
  ptrdiff_t dst_pitch;
  const uint8_t* src;    // the source pixel of the first clipped pixel
  ptrdiff_t src_step;    // plus or minus the source pixel size
  ptrdiff_t src_row_step;
  const uint8_t* pat;
  ptrdiff_t pat_step;
  ptrdiff_t pat_row_step;
  int width;             // clipped
  int height;
  int64_t col_step;      // destination pixels per source pixel, in units of one pixel
  int64_t row_step;
  int64_t col_start;     // how much of the first source column is still to be drawn
  int64_t row_start;
  int col_shift;         // one destination pixel is 1 << shift units across, and down
  int row_shift;
  Context ctx;
};

template <class C>
struct ScaledKernel {
  static void Run(const ScaledWork& w);
};

// A plain copy whose result is the source pixel alone (mode 0, white brightness, no
// pattern graph, no alpha, no transparency), as the present's scaled copy of the screen.
template <class C>
constexpr bool kPureCopy =
    C::kMode == 0 && !C::kPattern && C::kWhite && !C::kAlpha && !C::kTrans;

// How many steps a counter that has run down to `counter` takes to rise above zero again:
// the source pixels (or rows) passed over at once, however many there are, so a large source
// drawn small costs no more than its destination pixels.
inline int64_t StepsPastZero(int64_t counter, int64_t step) {
  return counter > 0 ? 0 : -counter / step + 1;
}

// Rows up to this wide take the mapped paths (their column tables live on the stack).
constexpr int kMaxMappedColumns = 2048;

// The source offset of every destination column of a row, from the row's first sampled
// pixel, made by the same counter walk as the general loop.
void MapColumns(const ScaledWork& w, int32_t* map) {
  int64_t counter = w.col_start;
  int32_t offset = 0;
  for (int j = 0;;) {
    while (counter > 0 && j < w.width) {
      map[j++] = offset;
      counter -= int64_t{1} << w.col_shift;
    }
    if (j == w.width) break;
    const int64_t k = StepsPastZero(counter, w.col_step);
    counter += k * w.col_step;
    offset += static_cast<int32_t>(k * w.src_step);
  }
}

// Walks the rows of a mapped path: draw(row pointer, source row, same source row as the
// row above) for each destination row.
template <class F>
void ForEachMappedRow(const ScaledWork& w, F&& draw) {
  uint8_t* dr = w.dst;
  const uint8_t* sr = w.src;
  int64_t row_counter = w.row_start;
  bool same_row = false;
  for (int rows = w.height;;) {
    draw(dr, sr, same_row);
    if (--rows == 0) break;
    dr += w.dst_pitch;
    row_counter -= int64_t{1} << w.row_shift;
    same_row = row_counter > 0;
    const int64_t k = StepsPastZero(row_counter, w.row_step);
    row_counter += k * w.row_step;
    sr += k * w.src_row_step;
  }
}

// One row of the pure copy: the source colour at each mapped offset.
template <class C>
inline void CopyMappedRow(uint8_t* __restrict dp, const int32_t* __restrict offsets,
                          const uint8_t* row, int count, const Context& c) {
  const Context ctx = c;
  for (int j = 0; j < count; ++j, dp += C::kDstBytes) {
    blit_pixel::StoreDst<C::kFormat>(dp, blit_pixel::Source<C>::Colour(row + offsets[j], ctx));
  }
}

// The pure copy: each row gathers its source pixels through the column table, and a row
// that shows the same source row as the one above is a copy of it.
template <class C>
void ScaledCopy(const ScaledWork& w) {
  int32_t map[kMaxMappedColumns];
  MapColumns(w, map);
  const size_t row_bytes = static_cast<size_t>(w.width) * C::kDstBytes;
  ForEachMappedRow(w, [&](uint8_t* dr, const uint8_t* sr, bool same_row) {
    if (same_row) {
      std::memcpy(dr, dr - w.dst_pitch, row_bytes);
      return;
    }
    CopyMappedRow<C>(dr, map, sr, w.width, w.ctx);
  });
}

// The 32-bit source pixels of one row at the mapped offsets.
inline void GatherRow(uint32_t* __restrict out, const int32_t* __restrict offsets,
                      const uint8_t* row, int count) {
  for (int j = 0; j < count; ++j) std::memcpy(out + j, row + offsets[j], 4);
}

// The configurations with a vector row: each row gathers its sampled source pixels into a
// buffer and draws it as the point blit draws a row. The result of a pixel depends on its
// source pixel alone, so the gathered row gives every pixel the result of the general loop.
template <class C>
void ScaledRows(const ScaledWork& w, blit_simd::RowFn row) {
  int32_t map[kMaxMappedColumns];
  uint32_t gathered[kMaxMappedColumns];
  MapColumns(w, map);
  ForEachMappedRow(w, [&](uint8_t* dr, const uint8_t* sr, bool same_row) {
    if (!same_row) GatherRow(gathered, map, sr, w.width);
    const auto* gp = reinterpret_cast<const uint8_t*>(gathered);
    int x = row(dr, gp, w.width, w.ctx);
    for (; x < w.width; ++x) {
      blit_pixel::DrawSample<C>(dr + 4 * x, 1, gp + 4 * x, nullptr, w.ctx);
    }
  });
}

template <class C>
void ScaledKernel<C>::Run(const ScaledWork& work) {
  const ScaledWork w = work;  // kept in registers, as in the point kernel
  if constexpr (kPureCopy<C>) {
    if (w.width <= kMaxMappedColumns) {
      ScaledCopy<C>(w);
      return;
    }
  } else if constexpr (blit_simd::RowKindOf<C>() != blit_simd::kRowNone) {
    static const blit_simd::RowFn row = blit_simd::PickRow(blit_simd::RowKindOf<C>());
    if (row != nullptr && w.width <= kMaxMappedColumns) {
      ScaledRows<C>(w, row);
      return;
    }
  }
  uint8_t* dr = w.dst;
  const uint8_t* sr = w.src;
  const uint8_t* pr = w.pat;
  int64_t row_counter = w.row_start;
  for (int rows = w.height;;) {
    uint8_t* dp = dr;
    const uint8_t* sp = sr;
    const uint8_t* pp = pr;
    int64_t counter = w.col_start;
    int left = w.width;
    for (;;) {
      // The destination pixels that show this source pixel: while the counter stays above
      // zero, capped by what is left of the row.
      const int64_t repeat = (counter + (int64_t{1} << w.col_shift) - 1) >> w.col_shift;
      const int n = repeat < left ? static_cast<int>(repeat) : left;
      blit_pixel::DrawSample<C>(dp, n, sp, pp, w.ctx);
      dp += static_cast<ptrdiff_t>(n) * C::kDstBytes;
      left -= n;
      if (left == 0) break;
      counter -= int64_t{n} << w.col_shift;
      const int64_t k = StepsPastZero(counter, w.col_step);
      counter += k * w.col_step;
      sp += k * w.src_step;
      if constexpr (C::kPattern) pp += k * w.pat_step;
    }
    if (--rows == 0) break;
    dr += w.dst_pitch;
    row_counter -= int64_t{1} << w.row_shift;
    const int64_t k = StepsPastZero(row_counter, w.row_step);
    row_counter += k * w.row_step;
    sr += k * w.src_row_step;
    if constexpr (C::kPattern) pr += k * w.pat_row_step;
  }
}

// The configuration most draws take: a 32-bit direct source without alpha drawn as it stands
// (blend mode 0, or mode 1 at full strength), white brightness, no pattern graph, with the
// colour key (tiles and character sheets) or without it.
using KeyedCopy = blit_pixel::Config<1, 0, false, false, false, true, true>;
using OpaqueCopy = blit_pixel::Config<1, 0, false, false, false, true, false>;

inline bool IsStraightCopy(const MemImgBase* sb, const MEMIMG* pattern) {
  return sb->format == 1 && sb->use_palette == 0 && sb->use_alpha == 0 && pattern == nullptr &&
         IsWhiteBrightness(MemImgDrawBrightness) &&
         (MemImgBlendMode == 0 || (MemImgBlendMode == 1 && BlendParam() == 255));
}

// Draws a clipped rectangle of that configuration straight to its row routine, without the
// table dispatch: the per-draw cost of a small tile is the front end's, not the pixels'.
// The results are those of PointKernel<KeyedCopy> and PointKernel<OpaqueCopy>, which run
// the same row routines.
inline void DrawStraightCopy(const PointWork& w, bool trans) {
  if (trans) {
    static const blit_simd::BlockFn keyed =
        blit_simd::PickBlock(blit_simd::RowKindOf<KeyedCopy>());
    if (keyed == nullptr) {
      PointKernel<KeyedCopy>::Run(w);
      return;
    }
    keyed(w.dst, w.dst_pitch, w.src, w.src_pitch, w.width, w.height, w.ctx,
          &PointKernel<KeyedCopy>::Tail);
    return;
  }
  PointKernel<OpaqueCopy>::Run(w);
}

}  // namespace ZiDiv::mem_img_draw_detail

namespace ZiDiv {

void MemImgDraw(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent,
                const MEMIMG* pattern) {
  using namespace mem_img_draw_detail;
  if (!CanDraw(dst, src, pattern)) return;
  const MemImgBase* sb = src->base;
  const MemImgBase* db = dst->base;
  const bool trans = transparent != 0 && sb->use_color_key != 0;

  IntRect r{x, y, Saturate(int64_t{x} + src->width), Saturate(int64_t{y} + src->height)};
  ClipToTarget(&r, dst);
  if (r.right == r.left || r.bottom == r.top) return;

  const ptrdiff_t sx = static_cast<ptrdiff_t>(r.left) - x;
  const ptrdiff_t sy = static_cast<ptrdiff_t>(r.top) - y;
  if (IsStraightCopy(sb, pattern)) {
    // Four-byte pixels on both sides; the copy reads the colour key alone of its context.
    blit_pixel::Context key_only{};
    key_only.key = sb->color_key;
    DrawStraightCopy(PointWork{dst->pixels + static_cast<ptrdiff_t>(r.left) * 4 +
                                   static_cast<ptrdiff_t>(r.top) * db->pitch,
                               db->pitch, src->pixels + sx * 4 + sy * sb->pitch, sb->pitch, nullptr,
                               0, r.right - r.left, r.bottom - r.top, key_only},
                     trans);
    return;
  }

  const bool palette = sb->use_palette != 0;
  const int mode_index =
      blit_pixel::ModeIndex(EffectiveMode(MemImgBlendMode, BlendParam(), palette));
  if (mode_index < 0) return;
  const int src_size = MemImgPixelSize(src);
  const int dst_size = MemImgPixelSize(dst);

  const ptrdiff_t pat_pitch = pattern != nullptr ? pattern->base->pitch : 0;
  // Built in place (the context too), field by field.
  const PointWork w{dst->pixels + static_cast<ptrdiff_t>(r.left) * dst_size +
                        static_cast<ptrdiff_t>(r.top) * db->pitch,
                    db->pitch,
                    src->pixels + sx * src_size + sy * sb->pitch,
                    sb->pitch,
                    pattern != nullptr ? pattern->pixels + sx + sy * pat_pitch : nullptr,
                    pat_pitch,
                    r.right - r.left,
                    r.bottom - r.top,
                    MakeContext(src)};

  blit_pixel::KernelTable<PointKernel, PointWork>()[static_cast<size_t>(
      blit_pixel::ConfigIndex(sb->format, mode_index, palette, !palette && sb->use_alpha != 0,
                              pattern != nullptr, IsWhiteBrightness(MemImgDrawBrightness),
                              trans))](w);
}

void MemImgDrawScaled(MEMIMG* dst, const MEMIMG* src, const IntRect* rect, int transparent,
                      const MEMIMG* pattern) {
  using namespace mem_img_draw_detail;
  if (!IsMemImgValid(src)) return;
  const MemImgBase* sb = src->base;
  const int trans = transparent != 0 && sb->use_color_key != 0 ? 1 : 0;

  const bool mirror_x = rect->left > rect->right;
  const bool mirror_y = rect->top > rect->bottom;
  const int32_t left = mirror_x ? rect->right : rect->left;
  const int32_t right = mirror_x ? rect->left : rect->right;
  const int32_t top = mirror_y ? rect->bottom : rect->top;
  const int32_t bottom = mirror_y ? rect->top : rect->bottom;
  const int64_t width = int64_t{right} - left;
  const int64_t height = int64_t{bottom} - top;
  if (width == 0 || height == 0) return;

  if (width == src->width && height == src->height && !mirror_x && !mirror_y) {
    MemImgDraw(dst, src, left, top, trans, pattern);
    return;
  }
  if (!CanDraw(dst, src, pattern)) return;
  if (src->width < 1 || src->height < 1) return;
  // The sampling grid counts a pixel as 65,536 units. That is fine enough for a source of up
  // to 65,536 pixels: every step is at least 1 and no sampled column or row passes the
  // source's last one. A larger source is stepped in units of 2^31 along that axis, which
  // keeps both promises for any size an image can have.
  const int col_shift = src->width <= 65536 ? 16 : 31;
  const int row_shift = src->height <= 65536 ? 16 : 31;
  const int64_t col_step = (width << col_shift) / src->width;
  const int64_t row_step = (height << row_shift) / src->height;

  IntRect r{left, top, right, bottom};
  ClipToTarget(&r, dst);
  if (r.right == r.left || r.bottom == r.top) return;

  const int64_t dx = int64_t{r.left} - left;
  const int64_t dy = int64_t{r.top} - top;
  const int64_t first_col = (dx << col_shift) / col_step;
  const int64_t first_row = (dy << row_shift) / row_step;

  const bool palette = sb->use_palette != 0;
  const int mode_index =
      blit_pixel::ModeIndex(EffectiveMode(MemImgBlendMode, BlendParam(), palette));
  if (mode_index < 0) return;
  const int src_size = MemImgPixelSize(src);
  const int64_t col = mirror_x ? src->width - 1 - first_col : first_col;
  const int64_t row = mirror_y ? src->height - 1 - first_row : first_row;

  ScaledWork w{};
  w.dst = dst->pixels + static_cast<ptrdiff_t>(r.left) * MemImgPixelSize(dst) +
          static_cast<ptrdiff_t>(r.top) * dst->base->pitch;
  w.dst_pitch = dst->base->pitch;
  w.src = src->pixels + col * src_size + row * sb->pitch;
  w.src_step = mirror_x ? -src_size : src_size;
  w.src_row_step = mirror_y ? -sb->pitch : sb->pitch;
  if (pattern != nullptr) {
    const ptrdiff_t pitch = pattern->base->pitch;
    w.pat = pattern->pixels + col + row * pitch;
    w.pat_step = mirror_x ? -1 : 1;
    w.pat_row_step = mirror_y ? -pitch : pitch;
  }
  w.width = r.right - r.left;
  w.height = r.bottom - r.top;
  w.col_step = col_step;
  w.row_step = row_step;
  w.col_start = col_step - (dx << col_shift) % col_step;
  w.row_start = row_step - (dy << row_shift) % row_step;
  w.col_shift = col_shift;
  w.row_shift = row_shift;
  w.ctx = MakeContext(src);

  blit_pixel::KernelTable<ScaledKernel, ScaledWork>()[static_cast<size_t>(
      blit_pixel::ConfigIndex(sb->format, mode_index, palette, !palette && sb->use_alpha != 0,
                              pattern != nullptr, IsWhiteBrightness(MemImgDrawBrightness),
                              trans))](w);
}

}  // namespace ZiDiv
