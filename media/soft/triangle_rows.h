#pragma once
// The row loop of the triangle kernel and its textured and flat spans, written once over
// the configurations of blit_pixel and instantiated in the table sources. Internal to
// media/soft.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "media/soft/blit_pixel.h"
#include "media/soft/blit_simd.h"
#include "media/soft/triangle_work.h"

namespace ZiDiv::triangle {

// Walks the rows of the triangle: each side steps its current edge by its slope, a side
// whose edge runs out moves to its second edge (the left side also restarts the row count
// at the middle corner's row), and the triangle ends when a side on its last edge runs out.
// span(row pointer, first column, pixels, row) runs for every row inside the draw area
// whose clipped span is not empty.
//
// Rows outside the draw area draw nothing, so runs of them are stepped at once: an edge's x
// after k rows is its x plus k slopes, exactly as k single steps leave it. A run stops one row
// short of a side's last row, where the next edge takes over. A row at or past the area's
// bottom ends the walk: the left side's change of edge moves the row back only to the middle
// corner's row, and no row the walk begins before that change lies below the middle corner's.
template <class Span>
inline void WalkRows(const Work& w, Span&& span) {
  const IntRect a = w.area;
  int left_slot = w.left_slot;
  int right_slot = w.right_slot;
  Edge l = w.left[left_slot];
  Edge r = w.right[right_slot];
  int64_t y = IntPart(l.y);
  int64_t lx = l.x;
  int64_t rx = r.x;
  int64_t left_rows = l.rows;
  int64_t right_rows = r.rows;
  for (;;) {
    if (y < a.top || y >= a.bottom) {
      if (y >= a.bottom) return;
      int64_t k = std::min(left_rows, right_rows) - 1;
      if (y < a.top) k = std::min<int64_t>(k, a.top - y);
      if (k > 0) {
        lx += k * l.slope;
        rx += k * r.slope;
        y += k;
        left_rows -= k;
        right_rows -= k;
      }
    }
    int64_t x = IntPart(lx);
    int64_t count = IntPart(rx) - x;
    if (x < a.left) {
      count -= a.left - x;
      x = a.left;
    }
    count += 1;  // both ends of the span are drawn
    if (y >= a.top && y < a.bottom && x < a.right && count > 0) {
      uint8_t* row = w.dst + static_cast<ptrdiff_t>(y) * w.dst_pitch;
      const auto first = static_cast<int32_t>(x);
      const auto n = static_cast<int32_t>(std::min<int64_t>(count, a.right - x));
      if (w.shape == nullptr) {
        span(row, first, n, static_cast<int32_t>(y));
      } else {
        // The span without the columns the shape has drawn in this row.
        int32_t from = first;
        const int32_t end = first + n;
        for (const ColumnRun& run : w.shape->rows[static_cast<size_t>(y)]) {
          if (run.last < from) continue;
          if (run.first >= end) break;
          if (run.first > from) span(row, from, run.first - from, static_cast<int32_t>(y));
          from = run.last + 1;
        }
        if (from < end) span(row, from, end - from, static_cast<int32_t>(y));
      }
    }
    rx += r.slope;
    lx += l.slope;
    ++y;
    --left_rows;
    --right_rows;
    if (left_rows == 0) {
      if (left_slot == 1) return;
      left_slot = 1;
      l = w.left[1];
      lx = l.x;
      y = IntPart(l.y);
      left_rows = l.rows;
    }
    if (right_rows == 0) {
      if (right_slot == 1) return;
      right_slot = 1;
      r = w.right[1];
      rx = r.x;
      right_rows = r.rows;
    }
  }
}

// Narrows [*lo, *hi] to the steps i where 0 <= p + i * d < limit (no wrapping: the caller
// has checked that p + i * d stays within 32 bits over the span).
inline void KeepInside(int64_t p, int64_t d, int64_t limit, int64_t* lo, int64_t* hi) {
  int64_t first = 0, last = *hi;
  if (d == 0) {
    if (p < 0 || p >= limit) last = -1;
  } else if (d > 0) {
    if (p < 0) first = (-p + d - 1) / d;
    last = p >= limit ? -1 : (limit - 1 - p) / d;
  } else {
    const int64_t e = -d;
    if (p > limit - 1) first = (p - (limit - 1) + e - 1) / e;
    last = p < 0 ? -1 : p / e;
  }
  *lo = std::max(*lo, first);
  *hi = std::min(*hi, last);
}

// floor(n / d) for d > 0.
inline __int128 FloorDiv(__int128 n, __int128 d) {
  __int128 q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}

// The columns from x on where a far triangle's texel (one coordinate) stays the one of column x:
// with value (n + k * step) / den at column x + k, the least k > 0 where its floor changes, or
// `limit` when it does not before.
inline int64_t SameTexelFor(__int128 n, __int128 step, __int128 den, int64_t limit) {
  if (step == 0) return limit;
  const __int128 t = FloorDiv(n, den);
  __int128 k;
  if (step > 0) {
    k = FloorDiv((t + 1) * den - n + step - 1, step);  // ceil(((t + 1) * den - n) / step)
  } else {
    k = FloorDiv(n - t * den, -step) + 1;
  }
  return k < limit ? static_cast<int64_t>(k) : limit;
}

// A far triangle's span of n pixels from column x in row y, cut into runs of one texel:
// run(first column, pixels, texel column, texel row) for each run whose texel lies inside the
// source.
template <class Run>
inline void ExactTexelRuns(const Work& w, int32_t x, int32_t n, int32_t y, Run&& run) {
  __int128 nu = w.u_at + __int128{x - w.x_ref} * w.u_x + __int128{y - w.y_ref} * w.u_y;
  __int128 nv = w.v_at + __int128{x - w.x_ref} * w.v_x + __int128{y - w.y_ref} * w.v_y;
  const __int128 width = w.src_width >> 18, height = w.src_height >> 18;
  int64_t i = 0;
  while (i < n) {
    const int64_t k = std::min(SameTexelFor(nu, w.u_x, w.den, n - i),
                               SameTexelFor(nv, w.v_x, w.den, n - i));
    const __int128 tu = FloorDiv(nu, w.den), tv = FloorDiv(nv, w.den);
    if (tu >= 0 && tu < width && tv >= 0 && tv < height) {
      run(static_cast<int32_t>(x + i), static_cast<int32_t>(k), static_cast<uint32_t>(tu),
          static_cast<uint32_t>(tv));
    }
    nu += __int128{k} * w.u_x;
    nv += __int128{k} * w.v_x;
    i += k;
  }
}

// One textured pixel. As blit_pixel::DrawSample, except that the multiply with alpha under
// the transparent flag draws a texel of alpha 0 too (it blackens the pixel).
template <class C>
inline void TexelPixel(uint8_t* dp, const uint8_t* sp, const uint8_t* pp,
                       const blit_pixel::Context& c) {
  if constexpr (C::kMode == 4 && C::kAlpha && C::kTrans) {
    using S = blit_pixel::Source<C>;
    blit_pixel::Sample s{};
    if constexpr (C::kPattern) s.weight = PatternThresholdTable[*pp];
    s.alpha = S::AlphaOf(sp);
    s.colour = S::Colour(sp, c);
    if (s.alpha == 255) blit_pixel::Apply<C, false>(dp, s, c);
    else blit_pixel::Apply<C, true>(dp, s, c);
  } else {
    blit_pixel::DrawSample<C>(dp, 1, sp, pp, c);
  }
}

// Pixels i = 0..n-1 of `out` take the texel of column (u + i * du) >> 18 of one source row,
// four at a time.
template <int Bytes, class T>
inline void GatherRow(T* out, const uint8_t* row, int n, uint32_t u, uint32_t du) {
  auto texel = [row](uint32_t at) {
    T v;
    std::memcpy(&v, row + (at >> 18) * Bytes, Bytes);
    return v;
  };
  int i = 0;
  for (; i + 4 <= n; i += 4, u += 4 * du) {
    const T a = texel(u), b = texel(u + du), c = texel(u + 2 * du), d = texel(u + 3 * du);
    const T quad[4] = {a, b, c, d};
    std::memcpy(out + i, quad, sizeof quad);
  }
  for (; i < n; ++i, u += du) {
    const T a = texel(u);
    std::memcpy(out + i, &a, sizeof a);
  }
}

template <class C>
constexpr bool kPlainCopy = C::kMode == 0 && !C::kPalette && !C::kAlpha && !C::kPattern &&
                            C::kWhite && !C::kTrans;

// Pixels whose texels all lie inside the source: u and v at the first, steps du and dv.
template <class C>
inline void InsideRun(const Work& w, uint8_t* dp, int n, uint32_t u, uint32_t v, uint32_t du,
                      uint32_t dv) {
  constexpr int SB = C::kSrcBytes;
  constexpr int DB = C::kDstBytes;
  const blit_pixel::Context& c = w.ctx;
  if constexpr (blit_simd::RowKindOf<C>() != blit_simd::kRowNone) {
    // 32-bit direct sources without pattern in modes 0 to 3: gather the texels and draw
    // them with the blit's vector rows.
    static const blit_simd::RowFn row = blit_simd::PickRow(blit_simd::RowKindOf<C>());
    if (row != nullptr) {
      if (dv == 0 && du == 262144) {
        // One texel per pixel along a source row: draw straight from the source.
        const uint8_t* sp = w.src + (v >> 18) * w.src_pitch + (u >> 18) * SB;
        int i = row(dp, sp, n, c);
        for (; i < n; ++i) TexelPixel<C>(dp + i * DB, sp + i * SB, nullptr, c);
        return;
      }
      constexpr int kChunk = 256;
      uint32_t texels[kChunk];
      while (n > 0) {
        const int k = std::min(n, kChunk);
        if (dv == 0) {
          GatherRow<4>(texels, w.src + (v >> 18) * w.src_pitch, k, u, du);
          u += k * du;
        } else {
          for (int i = 0; i < k; ++i, u += du, v += dv) {
            std::memcpy(texels + i, w.src + (v >> 18) * w.src_pitch + (u >> 18) * SB, 4);
          }
        }
        const auto* tp = reinterpret_cast<const uint8_t*>(texels);
        int i = row(dp, tp, k, c);
        for (; i < k; ++i) TexelPixel<C>(dp + i * DB, tp + i * 4, nullptr, c);
        dp += k * DB;
        n -= k;
      }
      return;
    }
  }
  if (dv == 0) {
    const uint8_t* srow = w.src + (v >> 18) * w.src_pitch;
    const uint8_t* prow = C::kPattern ? w.pat + (v >> 18) * w.pat_pitch : nullptr;
    if constexpr (kPlainCopy<C> && SB == DB) {
      if (du == 262144) {
        std::memcpy(dp, srow + (u >> 18) * SB, size_t(n) * DB);
      } else if constexpr (DB == 4) {
        GatherRow<4>(reinterpret_cast<uint32_t*>(dp), srow, n, u, du);
      } else {
        GatherRow<2>(reinterpret_cast<uint16_t*>(dp), srow, n, u, du);
      }
      return;
    }
    for (int i = 0; i < n; ++i, u += du, dp += DB) {
      const uint32_t tx = u >> 18;
      TexelPixel<C>(dp, srow + tx * SB, C::kPattern ? prow + tx : nullptr, c);
    }
    return;
  }
  for (int i = 0; i < n; ++i, u += du, v += dv, dp += DB) {
    const uint32_t tx = u >> 18, ty = v >> 18;
    TexelPixel<C>(dp, w.src + ty * w.src_pitch + tx * SB,
                  C::kPattern ? w.pat + ty * w.pat_pitch + tx : nullptr, c);
  }
}

// One textured span of n pixels from dp, with u and v at its first pixel. Each pixel is
// drawn only when u and v, as unsigned numbers, lie below the source's width and height
// times 2^18. Where u and v stay within 32 bits over the span those pixels form one run,
// found up front; otherwise each pixel is tested.
template <class C>
inline void TexturedSpan(const Work& w, uint8_t* dp, int n, uint32_t u, uint32_t v) {
  const auto du = static_cast<int32_t>(w.du_dx);
  const auto dv = static_cast<int32_t>(w.dv_dx);
  const int64_t u0 = static_cast<int32_t>(u), v0 = static_cast<int32_t>(v);
  const int64_t u1 = u0 + int64_t{du} * (n - 1), v1 = v0 + int64_t{dv} * (n - 1);
  if (u1 >= INT32_MIN && u1 <= INT32_MAX && v1 >= INT32_MIN && v1 <= INT32_MAX) {
    if (u0 >= 0 && u1 >= 0 && u0 < w.src_width && u1 < w.src_width && v0 >= 0 && v1 >= 0 &&
        v0 < w.src_height && v1 < w.src_height) {
      // Both ends inside: so is every pixel between them.
      InsideRun<C>(w, dp, n, u, v, w.du_dx, w.dv_dx);
      return;
    }
    int64_t lo = 0, hi = n - 1;
    KeepInside(u0, du, w.src_width, &lo, &hi);
    KeepInside(v0, dv, w.src_height, &lo, &hi);
    if (lo > hi) return;
    InsideRun<C>(w, dp + lo * C::kDstBytes, static_cast<int>(hi - lo + 1),
                 static_cast<uint32_t>(u0 + lo * du), static_cast<uint32_t>(v0 + lo * dv),
                 w.du_dx, w.dv_dx);
    return;
  }
  for (int i = 0; i < n; ++i, u += w.du_dx, v += w.dv_dx, dp += C::kDstBytes) {
    if (u >= w.src_width || v >= w.src_height) continue;
    const uint32_t tx = u >> 18, ty = v >> 18;
    TexelPixel<C>(dp, w.src + ty * w.src_pitch + tx * C::kSrcBytes,
                  C::kPattern ? w.pat + ty * w.pat_pitch + tx : nullptr, w.ctx);
  }
}

// The pixels of the span of n pixels from column x at row y that a textured span draws: those
// whose texels lie inside the source, found as TexturedSpan finds them (u and v evaluated from
// the plane as every row loop evaluates them). run(first, last) is called for each run of such
// columns, both ends drawn.
template <class Run>
inline void TexelRuns(const Work& w, int32_t x, int32_t n, int32_t y, Run&& run) {
  if (w.den != 0) {
    ExactTexelRuns(w, x, n, y, [&run](int32_t first, int32_t count, uint32_t, uint32_t) {
      run(first, first + count - 1);
    });
    return;
  }
  const uint32_t dx = static_cast<uint32_t>(x - w.x_ref);
  const uint32_t dy = static_cast<uint32_t>(y - w.y_ref);
  uint32_t u = dx * w.du_dx + dy * w.du_dy + w.u_ref;
  uint32_t v = dx * w.dv_dx + dy * w.dv_dy + w.v_ref;
  const auto du = static_cast<int32_t>(w.du_dx);
  const auto dv = static_cast<int32_t>(w.dv_dx);
  const int64_t u0 = static_cast<int32_t>(u), v0 = static_cast<int32_t>(v);
  const int64_t u1 = u0 + int64_t{du} * (n - 1), v1 = v0 + int64_t{dv} * (n - 1);
  if (u1 >= INT32_MIN && u1 <= INT32_MAX && v1 >= INT32_MIN && v1 <= INT32_MAX) {
    int64_t lo = 0, hi = n - 1;
    KeepInside(u0, du, w.src_width, &lo, &hi);
    KeepInside(v0, dv, w.src_height, &lo, &hi);
    if (lo <= hi) run(static_cast<int32_t>(x + lo), static_cast<int32_t>(x + hi));
    return;
  }
  int32_t open = -1;
  for (int32_t i = 0; i < n; ++i, u += w.du_dx, v += w.dv_dx) {
    const bool inside = u < w.src_width && v < w.src_height;
    if (inside && open < 0) open = i;
    if (!inside && open >= 0) {
      run(x + open, x + i - 1);
      open = -1;
    }
  }
  if (open >= 0) run(x + open, x + n - 1);
}

// Walks the rows of an upright mapping (u depends on the column alone, v on the row alone).
// A row whose texels all lie inside the source goes to inside(row, x, n, y, u, ty), with u
// at its first pixel and ty its source row; any other row is drawn pixel by pixel, after
// outside() is told.
template <class C, class Inside, class Outside>
void WalkUprightRows(const Work& w, Inside&& inside, Outside&& outside) {
  const auto du = static_cast<int32_t>(w.du_dx);
  WalkRows(w, [&](uint8_t* row, int32_t x, int32_t n, int32_t y) {
    const uint32_t u = static_cast<uint32_t>(x - w.x_ref) * w.du_dx + w.u_ref;
    const uint32_t v = static_cast<uint32_t>(y - w.y_ref) * w.dv_dy + w.v_ref;
    const int64_t u0 = static_cast<int32_t>(u), v0 = static_cast<int32_t>(v);
    const int64_t u1 = u0 + int64_t{du} * (n - 1);
    if (u0 < 0 || u1 < 0 || u0 >= w.src_width || u1 >= w.src_width || v0 < 0 ||
        v0 >= w.src_height) {
      outside();
      TexturedSpan<C>(w, row + static_cast<ptrdiff_t>(x) * C::kDstBytes, n, u, v);
      return;
    }
    inside(row, x, n, y, static_cast<int32_t>(u0), static_cast<int32_t>(v0 >> 18));
  });
}

// The plain store of an upright mapping: a row that shows the same source row as the row
// drawn just above copies the columns the two spans share from it, and samples only the
// rest.
template <class C>
void UprightCopy(const Work& w) {
  constexpr int DB = C::kDstBytes;
  const auto du = static_cast<int32_t>(w.du_dx);
  int32_t last_y = INT32_MIN, last_x0 = 0, last_x1 = 0, last_ty = -1;
  auto sample = [&](uint8_t* row, int32_t from, int32_t to, int32_t x, int32_t u, int32_t ty) {
    InsideRun<C>(w, row + static_cast<ptrdiff_t>(from) * DB, to - from,
                 static_cast<uint32_t>(u + int64_t{du} * (from - x)),
                 static_cast<uint32_t>(ty) << 18, w.du_dx, 0);
  };
  WalkUprightRows<C>(
      w,
      [&](uint8_t* row, int32_t x, int32_t n, int32_t y, int32_t u, int32_t ty) {
        const int32_t x1 = x + n;
        const int32_t s0 = std::max(x, last_x0), s1 = std::min(x1, last_x1);
        if (y == last_y + 1 && ty == last_ty && s0 < s1) {
          if (x < s0) sample(row, x, s0, x, u, ty);
          std::memcpy(row + static_cast<ptrdiff_t>(s0) * DB,
                      row - w.dst_pitch + static_cast<ptrdiff_t>(s0) * DB,
                      static_cast<size_t>(s1 - s0) * DB);
          if (s1 < x1) sample(row, s1, x1, x, u, ty);
        } else {
          sample(row, x, x1, x, u, ty);
        }
        last_y = y;
        last_x0 = x;
        last_x1 = x1;
        last_ty = ty;
      },
      [&] { last_y = INT32_MIN; });
}

// The vector rows of an upright mapping: the texels of one source row, sampled by column,
// are the same for every destination row that shows that source row, so they are gathered
// once into a strip indexed by column and drawn from there while the source row lasts.
template <class C>
void UprightRows(const Work& w, blit_simd::RowFn draw_row) {
  constexpr int kStrip = 4096;
  uint32_t strip[kStrip];
  const int32_t left = w.area.left;
  int32_t have0 = 0, have1 = 0, have_ty = -1;  // strip columns held, and their source row
  const auto du = static_cast<int32_t>(w.du_dx);
  WalkUprightRows<C>(
      w,
      [&](uint8_t* row, int32_t x, int32_t n, int32_t, int32_t u, int32_t ty) {
        const int32_t x1 = x + n;
        const uint8_t* srow = w.src + static_cast<ptrdiff_t>(ty) * w.src_pitch;
        auto gather = [&](int32_t from, int32_t to) {
          GatherRow<4>(strip + (from - left), srow, to - from,
                       static_cast<uint32_t>(u + int64_t{du} * (from - x)), w.du_dx);
        };
        if (ty != have_ty || x1 < have0 || x > have1) {
          gather(x, x1);
          have0 = x;
          have1 = x1;
          have_ty = ty;
        } else {
          if (x < have0) {
            gather(x, have0);
            have0 = x;
          }
          if (x1 > have1) {
            gather(have1, x1);
            have1 = x1;
          }
        }
        uint8_t* dp = row + static_cast<ptrdiff_t>(x) * C::kDstBytes;
        const auto* tp = reinterpret_cast<const uint8_t*>(strip + (x - left));
        int i = draw_row(dp, tp, n, w.ctx);
        for (; i < n; ++i) TexelPixel<C>(dp + i * C::kDstBytes, tp + i * 4, nullptr, w.ctx);
      },
      [] {});
}

template <class C>
struct TexturedLoop {
  static void Run(const Work& work) {
    const Work w = work;
    if (w.den != 0) {
      // A far triangle: each run of one texel drawn as a span of that texel.
      Work one = w;
      one.du_dx = one.dv_dx = 0;
      WalkRows(w, [&](uint8_t* row, int32_t x, int32_t n, int32_t y) {
        ExactTexelRuns(w, x, n, y, [&](int32_t first, int32_t count, uint32_t tu, uint32_t tv) {
          TexturedSpan<C>(one, row + static_cast<ptrdiff_t>(first) * C::kDstBytes, count,
                          tu << 18, tv << 18);
        });
      });
      return;
    }
    if constexpr (kPlainCopy<C>) {
      if (w.du_dy == 0 && w.dv_dx == 0) {
        UprightCopy<C>(w);
        return;
      }
    } else if constexpr (blit_simd::RowKindOf<C>() != blit_simd::kRowNone) {
      static const blit_simd::RowFn row = blit_simd::PickRow(blit_simd::RowKindOf<C>());
      // One texel per pixel draws straight from the source instead.
      if (row != nullptr && w.du_dy == 0 && w.dv_dx == 0 && w.du_dx != 262144 &&
          w.area.right - w.area.left <= 4096) {
        UprightRows<C>(w, row);
        return;
      }
    }
    WalkRows(w, [&w](uint8_t* row, int32_t x, int32_t n, int32_t y) {
      const uint32_t dx = static_cast<uint32_t>(x - w.x_ref);
      const uint32_t dy = static_cast<uint32_t>(y - w.y_ref);
      const uint32_t u = dx * w.du_dx + dy * w.du_dy + w.u_ref;
      const uint32_t v = dx * w.dv_dx + dy * w.dv_dy + w.v_ref;
      TexturedSpan<C>(w, row + static_cast<ptrdiff_t>(x) * C::kDstBytes, n, u, v);
    });
  }
};

// The textured row loops of one format, from its first table position on.
template <size_t Base, size_t... I>
constexpr std::array<RowLoop, sizeof...(I)> MakeTexturedTable(std::index_sequence<I...>) {
  return {&TexturedLoop<blit_pixel::ConfigAt<(Base + I)>>::Run...};
}

}  // namespace ZiDiv::triangle
