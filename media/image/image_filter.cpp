/*
 * Filters 32-bit images pixel by pixel on the processor: blur, colour and level changes,
 * thresholds, alpha conversion, shrinking and YUV decoding. Most filters turn their float settings
 * into integer constants or tables once, then run a small function over the pixels of dest. With
 * pma set, colours are divided by alpha on reading and multiplied again on writing, so the
 * arithmetic between works on plain colours. The blur needs its weights fetched first, then goes
 * through a work image, rows before columns. Blur weights and the gamma table sit in two global
 * caches, so a returned pointer shows new values after a call with another setting.
 */
#include "media/image/image_filter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "media/core/memory_arith.h"

namespace ZiDiv {

namespace image_filter_detail {

// The last set of blur weights and the settings it was built for. The starting size of 0 matches
// no kernel, so the first request builds. 16 weights are half of the largest kernel.
struct GaussCache {
  float strength = -10000000.0f;
  int size = 0;
  float weights[16] = {};
  int builds = 0;
};
// Shared by all callers and rebuilt in place; the pointers GetGaussFilterWeights hands out lead
// into it.
GaussCache g_gauss;

// The last gamma table. The starting gamma lies far from the values LevelFilterImage passes, which
// are at least 0.001, so its first request builds the table.
struct GammaCache {
  float gamma = -10000000.0f;
  int table[256] = {};
  int builds = 0;
};
GammaCache g_gamma;

// The offset is computed in ptrdiff_t so that a large image does not overflow int.
inline const uint8_t* Row(const BASEIMAGE* image, int y) {
  return static_cast<const uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
}
inline uint8_t* Row(BASEIMAGE* image, int y) {
  return static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
}

inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// 0..1; NaN gives 0.
inline float Clamp01(float v) { return v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f; }

// A colour component of 0..1 as a byte: x 255, truncated, held to 0..255.
inline int ColorByte(float v) { return ClampInt(SaturateFloatToInt(v * 255.0f), 0, 255); }

// The colour of a four-float colour as bytes b, g, r, a; with pma its colour is multiplied by
// its own alpha.
inline void ColorBytes(const float color[4], int pma, uint8_t out[4]) {
  const auto& t = GetBaseImageTables();
  // Alpha is converted first because the colours are multiplied by its byte value.
  const int a = ColorByte(color[3]);
  int r = ColorByte(color[0]), g = ColorByte(color[1]), b = ColorByte(color[2]);
  if (pma) {
    r = t.multiply[r][a];
    g = t.multiply[g][a];
    b = t.multiply[b][a];
  }
  out[0] = static_cast<uint8_t>(b);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(r);
  out[3] = static_cast<uint8_t>(a);
}

// Reads a pixel's colour (divided by its alpha with pma).
inline void ReadColor(const uint8_t* p, int pma, int* r, int* g, int* b) {
  if (pma) {
    const auto& t = GetBaseImageTables();
    *b = t.divide[p[0]][p[3]];
    *g = t.divide[p[1]][p[3]];
    *r = t.divide[p[2]][p[3]];
  } else {
    *b = p[0];
    *g = p[1];
    *r = p[2];
  }
}

// Stores a computed colour (multiplied by `alpha` with pma) and the alpha.
inline void WriteColor(uint8_t* o, int pma, int r, int g, int b, int alpha) {
  // With pma the colours are table indexes, so callers must have brought r, g, b and alpha into
  // 0..255 beforehand.
  if (pma) {
    const auto& t = GetBaseImageTables();
    o[0] = t.multiply[b][alpha];
    o[1] = t.multiply[g][alpha];
    o[2] = t.multiply[r][alpha];
  } else {
    o[0] = static_cast<uint8_t>(b);
    o[1] = static_cast<uint8_t>(g);
    o[2] = static_cast<uint8_t>(r);
  }
  o[3] = static_cast<uint8_t>(alpha);
}

// One line of the blur: out[i] from taps[reach + d][i], the line moved by d. The side sums
// go through acc so that each loop reads and writes plain arrays the compiler can vectorise.
// The blur's time is in these loops: GCC vectorises them only with its dynamic cost model.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#endif
void GaussLine(const uint8_t* const* taps, int reach, const int* weights, int n, int count,
               int32_t* __restrict acc, uint8_t* __restrict out) {
  for (int i = 0; i < count; ++i) acc[i] = 0;
  // Weight j covers the taps at distances 2j - 1 and 2j on both sides. With n 4 and reach 6, j 1
  // uses taps 5, 4, 7 and 8, and j 3 uses taps 1, 0, 11 and 12. At the image's edges several taps
  // may be the same row, which is allowed because they are just read.
  for (int j = 1; j < n; ++j) {
    const uint8_t* __restrict a = taps[reach - (2 * j - 1)];
    const uint8_t* __restrict b = taps[reach - 2 * j];
    const uint8_t* __restrict c = taps[reach + 2 * j - 1];
    const uint8_t* __restrict d = taps[reach + 2 * j];
    const int32_t w = weights[j];
    for (int i = 0; i < count; ++i) acc[i] += w * (a[i] + b[i] + c[i] + d[i]);
  }
  // A weight stands for the average of its two taps on a side, so the side sum is halved before
  // the centre is added. The final shift by 16 removes the scale of the fixed-point weights.
  const uint8_t* __restrict center = taps[reach];
  const int32_t w0 = weights[0];
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>((w0 * center[i] + (acc[i] >> 1)) >> 16);
}

// Loops over every pixel of dest with the same position in source.
template <typename F>
inline void ForEachPixel(const BASEIMAGE* source, BASEIMAGE* dest, F f) {
  // The loop follows the size of dest, so source must be at least as large, with 4 bytes per pixel
  // in both.
  for (int y = 0; y < dest->height; ++y) {
    const uint8_t* s = Row(source, y);
    uint8_t* o = Row(dest, y);
    for (int x = 0; x < dest->width; ++x, s += 4, o += 4) f(s, o);
  }
}

}  // namespace image_filter_detail

using namespace image_filter_detail;

int SaturateFloatToInt(double value) {
  // NaN must be caught before the range tests, which it would fail, and the cast of NaN or an
  // out-of-range value is undefined. Values in range are cut towards zero, so -1.5 gives -1.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

// ---- Gauss ----

int GetGaussFilterWeights(int pixel_width, float strength, const float** weights) {
  // Narrow images get a smaller kernel. Half the size is the number of weights, so the caller gets
  // 4, 8 or 16 valid entries.
  const int size = pixel_width <= 8 ? 8 : pixel_width <= 16 ? 16 : 32;
  const int n = size / 2;
  // The comparison is negated so that a NaN strength counts as different and rebuilds.
  if (!(std::fabs(static_cast<double>(strength) - g_gauss.strength) <= 0.0002) ||
      size != g_gauss.size) {
    g_gauss.strength = strength;
    g_gauss.size = size;
    // The lower bound avoids dividing by zero and also catches NaN. At that bound the side weights
    // vanish and the blur leaves the image almost as it was.
    const float c = strength > 1e-10f ? strength : 1e-10f;
    float* w = g_gauss.weights;
    for (int j = 0; j < n; ++j) w[j] = ExpFloat(static_cast<float>(j * j) * -0.5f / c);
    float side = 0.0f;
    for (int j = 1; j < n; ++j) side += w[j];
    // Side weights count twice, once for each direction, so that the whole kernel adds up to 1.
    // Strength 1 with 4 weights gives 1, 0.607, 0.135 and 0.011, a total of 2.506, and a centre of
    // 0.399.
    const float total = w[0] + 2.0f * side;
    for (int j = 0; j < n; ++j) w[j] /= total;
    ++g_gauss.builds;
  }
  *weights = g_gauss.weights;
  return size;
}

int GetGaussWeightBuildCount() { return g_gauss.builds; }

void GaussFilterImage(const BASEIMAGE* source, BASEIMAGE* work, BASEIMAGE* dest, int kernel_size,
                      const float* weights) {
  const int n = kernel_size / 2;
  // The farthest tap, at distance 2 * (n - 1). The largest kernel of 32 reaches 30 pixels each way
  // and uses 61 taps.
  const int reach = kernel_size - 2;
  int fixed[16];
  // Weights in units of 1/65536. They are cut, not rounded, so their sum can fall slightly below
  // one and a flat area may lose one level.
  for (int j = 0; j < n; ++j) fixed[j] = static_cast<int>(weights[j] * 65536.0f);
  const int w = dest->width, h = dest->height;
  // Without pixels there is no last pixel to repeat, and the clamp of the row number would have no
  // valid row.
  if (w < 1 || h < 1) return;
  const int count = w * 4;
  std::vector<int32_t> acc(count);
  std::vector<uint8_t> padded(static_cast<size_t>(w + 2 * reach) * 4);
  const uint8_t* taps[63];
  // Rows: each row with its end pixels repeated past both ends.
  for (int d = 0; d <= 2 * reach; ++d) taps[d] = padded.data() + d * 4;
  // The taps point at fixed places in the padded buffer, tap d starting d pixels in, so each row
  // just refills the buffer. The row is copied before its result is written, which lets source and
  // work be the same image.
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Row(source, y);
    for (int k = 0; k < reach; ++k) {
      std::memcpy(&padded[k * 4], s, 4);
      std::memcpy(&padded[(reach + w + k) * 4], s + (w - 1) * 4, 4);
    }
    std::memcpy(&padded[reach * 4], s, count);
    GaussLine(taps, reach, fixed, n, count, acc.data(), Row(work, y));
  }
  // Columns: the rows above and below, held to the first and last.
  for (int y = 0; y < h; ++y) {
    // This pass needs the finished rows of work, including ones above y, so dest must not be the
    // same image as work. Near the top and bottom several taps point at the first or last row.
    for (int d = 0; d <= 2 * reach; ++d) taps[d] = Row(work, ClampInt(y + d - reach, 0, h - 1));
    GaussLine(taps, reach, fixed, n, count, acc.data(), Row(dest, y));
  }
}

// ---- colour filters ----

void HsbFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int type, float hue, float saturation,
                    float bright, int pma) {
  float f = hue / 360.0f;
  // Type 0 shifts each pixel's hue by up to half a turn either way; other types limit the hue to
  // one whole turn from 0.
  if (type == 0) {
    f = f < -0.5f ? -0.5f : f > 0.5f ? 0.5f : f;
  } else {
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
  }
  // NaN passes through the limits above, as its comparisons are false, so it is replaced here.
  if (!(f == f)) f = 0.0f;
  float s = saturation / 100.0f;
  s = s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
  if (!(s == s)) s = 0.0f;
  const float b = bright / 100.0f;
  // A full turn is 1536 steps, 256 for each sixth of the circle, so 60 degrees is 256.
  int h = SaturateFloatToInt(f * 6.0f * 256.0f);
  // Bright is held to the argument range of -255..255.
  const int l = ClampInt(SaturateFloatToInt(b * 256.0f), -256, 256);
  // The saturation factor in 1/256: -100 gives 0 (grey), 0 gives 256 (unchanged) and 100 gives
  // 1536, six times the saturation.
  const int m = SaturateFloatToInt((s > 0.0f ? s * 5.0f : s) * 256.0f) + 256;
  // 360 degrees is the same hue as 0. Left at 1536 it would fall into the default sector with q 0
  // and give magenta instead of red.
  if (type == 1 && h == 1536) h = 0;
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int c[3];  // red, green, blue
    ReadColor(p, pma, &c[0], &c[1], &c[2]);
    // Zero or negative brightness scales towards black, positive moves towards white; the ends
    // -256 and 256 reach 0 and 255 exactly.
    for (int i = 0; i < 3; ++i)
      c[i] = l <= 0 ? (c[i] * (l + 256)) >> 8 : c[i] + (((255 - c[i]) * l) >> 8);
    const int R = c[0], G = c[1], B = c[2];
    const int mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const int mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
    const int sum = mx + mn;
    // Saturation 0..256, relative to the largest spread possible at this lightness. Equal channels
    // are tested first because black would divide by zero.
    const int sat = mx == mn ? 0 : ((mx - mn) * 256) / (sum < 258 ? sum : 512 - mx - mn);
    int H;
    if (type == 1) {
      H = h;
    } else {
      int pixel_hue = 0;
      if (mx != mn) {
        const int d = mx - mn;
        const int rq = ((mx - R) * 256) / d, gq = ((mx - G) * 256) / d, bq = ((mx - B) * 256) / d;
        // Each largest channel has its own base: red 0, green 512, blue 1024. Yellow (255, 255, 0)
        // counts as red with bq 256 and gq 0, so its hue is 256. Hues just below red come out
        // negative and wrap.
        pixel_hue = R == mx ? bq - gq : G == mx ? rq - bq + 512 : gq - rq + 1024;
        if (pixel_hue < 0) pixel_hue += 1536;
      }
      // The shift is never more than one turn, so a single wrap brings the sum back into 0..1535.
      H = pixel_hue + h;
      if (H < 0) H += 1536;
      else if (H >= 1536) H -= 1536;
    }
    const int k = H >> 8, q = H & 255;
    int X[3];
    // Builds the fully saturated colour of the hue: in each sixth one channel is 255, one is 0 and
    // the third ramps with q. Hue 256 gives k 1 and q 0, yellow again.
    switch (k) {
      case 0: X[0] = 255; X[1] = q; X[2] = 0; break;
      case 1: X[0] = 255 - q; X[1] = 255; X[2] = 0; break;
      case 2: X[0] = 0; X[1] = 255; X[2] = q; break;
      case 3: X[0] = 0; X[1] = 255 - q; X[2] = 255; break;
      case 4: X[0] = q; X[1] = 0; X[2] = 255; break;
      default: X[0] = 255; X[1] = 0; X[2] = 255 - q; break;
    }
    // The saturation after scaling is capped at 256, and t is how far the colour moves towards
    // middle grey; t 256 makes every channel 128.
    const int ms = (m * sat) >> 8;
    const int t = 256 - (ms < 256 ? ms : 256);
    for (int i = 0; i < 3; ++i) X[i] += ((128 - X[i]) * t) >> 8;
    // Applies the lightness, half the sum: above 128 towards white, otherwise scaled down towards
    // black. A grey of 100 arrives as 128 and leaves as (100 * 128) >> 7 = 100.
    if (sum > 257) {
      const int u = (sum >> 1) - 128;
      for (int i = 0; i < 3; ++i) X[i] += ((255 - X[i]) * u * 2) >> 8;
    } else {
      const int L = sum >> 1;
      for (int i = 0; i < 3; ++i) X[i] = (L * X[i]) >> 7;
    }
    WriteColor(o, pma, X[0], X[1], X[2], p[3]);
  });
}

void InvertFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int pma) {
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int r, g, b;
    // With pma the plain colour is inverted, so that the result multiplied by alpha never exceeds
    // what that alpha allows.
    ReadColor(p, pma, &r, &g, &b);
    WriteColor(o, pma, 255 - r, 255 - g, 255 - b, p[3]);
  });
}

const int* GetLevelGammaTable(float gamma) {
  // The negated test makes a NaN gamma rebuild as well. Gamma must not be zero, because its
  // reciprocal is the exponent; gamma 2 maps 64 to 127.
  if (!(std::fabs(static_cast<double>(gamma) - g_gamma.gamma) <= 0.0001)) {
    const float exponent = 1.0f / gamma;
    for (int i = 0; i < 256; ++i) {
      const float v = PowFloat(static_cast<float>(i) / 255.0f, exponent) * 255.0f;
      g_gamma.table[i] = v > 255.0f ? 255 : SaturateFloatToInt(v);
    }
    g_gamma.gamma = gamma;
    ++g_gamma.builds;
  }
  return g_gamma.table;
}

int GetLevelGammaBuildCount() { return g_gamma.builds; }

void LevelFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, float minimum, float maximum,
                      float gamma, float after_minimum, float after_maximum, int pma) {
  const float min01 = Clamp01(minimum / 255.0f), max01 = Clamp01(maximum / 255.0f);
  const float after_min01 = Clamp01(after_minimum / 255.0f);
  const float after_max01 = Clamp01(after_maximum / 255.0f);
  // Written so that NaN, too, ends at 0.001.
  if (!(gamma >= 0.001f)) gamma = 0.001f;
  // Taking the smaller end keeps the range from going negative. A maximum below the minimum puts
  // both ends at the maximum, so the range is 0 and the levels split there.
  const float low = min01 < max01 ? min01 : max01;
  const float after_low = after_min01 < after_max01 ? after_min01 : after_max01;
  const int* table = GetLevelGammaTable(gamma);
  const int lo = static_cast<int>(low * 255.0f);
  const int range = static_cast<int>(max01 * 255.0f) - lo;
  const int out_lo = static_cast<int>(after_low * 255.0f);
  const int out_range = static_cast<int>(after_max01 * 255.0f) - out_lo;
  auto level = [&](int c) {
    int v;
    if (range == 0) {
      // An empty input range splits at the minimum instead of dividing.
      v = c <= lo ? table[0] : table[255];
    } else {
      // With lo 50 and range 100 an input of 100 gives entry 128; inputs outside the range take
      // the first or last entry.
      const int i = ((c - lo) * 256) / range;
      v = i < 0 ? table[0] : i > 255 ? table[255] : table[i];
    }
    // Maps the table value onto the output range: 128 with out_lo 64 and out_range 128 gives
    // (16384 + 16384) >> 8 = 128.
    return (v * out_range + out_lo * 256) >> 8;
  };
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int r, g, b;
    ReadColor(p, pma, &r, &g, &b);
    WriteColor(o, pma, level(r), level(g), level(b), p[3]);
  });
}

void MonoFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, float cb, float cr) {
  // Settings of -100..100 become chroma of -0.5..0.5, and values beyond are held there.
  cb /= 200.0f;
  cr /= 200.0f;
  cb = cb < -0.5f ? -0.5f : cb > 0.5f ? 0.5f : cb;
  cr = cr < -0.5f ? -0.5f : cr > 0.5f ? 0.5f : cr;
  if (!(cb == cb)) cb = 0.0f;
  if (!(cr == cr)) cr = 0.0f;
  // The chroma is the same for the whole image, so its share of each channel is computed once, in
  // 1/4096 to match the luma. A cr of 0.5 adds about 178.8 levels to red.
  const int red = SaturateFloatToInt(cr * 1.402f * 255.0f * 4096.0f);
  const int green = SaturateFloatToInt((-cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
  const int blue = SaturateFloatToInt(cb * 1.772f * 255.0f * 4096.0f);
  auto channel = [](int v) { return v < 0 ? 0 : v > 0xFFFFF ? 255 : v >> 12; };
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    // The stored colours are used as they are, without dividing by alpha.
    const int y = Luma4096(p[2], p[1], p[0]);
    o[0] = static_cast<uint8_t>(channel(y + blue));
    o[1] = static_cast<uint8_t>(channel(y + green));
    o[2] = static_cast<uint8_t>(channel(y + red));
    o[3] = p[3];
  });
}

void DownScaleFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int factor) {
  // The shift divides by the number of pixels in a block: 4, 16 or 64. Any other factor is treated
  // as 8, and source must hold factor times the width and height of dest.
  const int shift = factor == 2 ? 2 : factor == 4 ? 4 : 6;
  if (factor != 2 && factor != 4) factor = 8;
  for (int j = 0; j < dest->height; ++j) {
    uint8_t* o = Row(dest, j);
    for (int i = 0; i < dest->width; ++i, o += 4) {
      int sum[4] = {0, 0, 0, 0};
      for (int y = 0; y < factor; ++y) {
        const uint8_t* s = Row(source, j * factor + y) + static_cast<ptrdiff_t>(i) * factor * 4;
        for (int x = 0; x < factor; ++x, s += 4)
          for (int c = 0; c < 4; ++c) sum[c] += s[c];
      }
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] >> shift);
    }
  }
}

int BrightClipFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int comparison,
                          float threshold, int fill, const float fill_color[4], int pma) {
  // 2 selects pixels darker than the threshold and 5 brighter ones; anything else fails before
  // dest is touched. A pixel exactly at the threshold matches neither.
  if (comparison != 2 && comparison != 5) return -1;
  const float t = Clamp01(threshold / 255.0f);
  const int T = static_cast<int>(t * 255.0f * 4096.0f);
  uint8_t fill_bytes[4] = {0, 0, 0, 0};
  if (fill) ColorBytes(fill_color, pma, fill_bytes);
  const bool less = comparison == 2;
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int r, g, b;
    ReadColor(p, pma, &r, &g, &b);
    const int y = Luma4096(r, g, b);
    const bool match = less ? y < T : y > T;
    // A matching pixel without fill is not written, so dest keeps what it held there and the
    // caller must have prepared it.
    if (!match) {
      std::memcpy(o, p, 4);
    } else if (fill) {
      std::memcpy(o, fill_bytes, 4);
    }
  });
  return 0;
}

void BrightScaleFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int minimum, int maximum,
                            int pma) {
  const int lo = ClampInt(minimum, 0, 254);
  int hi = ClampInt(maximum, 1, 255);
  // Keeps the division below from meeting zero; equal ends are at most 254, so hi stays within
  // 255.
  if (lo == hi) hi = lo + 1;
  // 255 * 4096 over the input range. With lo 50 and hi 150 it is 10444, and a lightness of 100
  // becomes (50 * 10444) >> 12 = 127. A minimum above the maximum makes it negative and reverses
  // the ramp.
  const int scale = 1044480 / (hi - lo);
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int c[3];
    ReadColor(p, pma, &c[0], &c[1], &c[2]);
    int top = 0;
    if (c[1] > c[top]) top = 1;
    if (c[2] > c[top]) top = 2;
    const int mx = c[top];
    // Ranks the channels as top, low and mid, three different indexes even when values tie, so
    // each entry of X is set exactly once.
    const int other1 = top == 0 ? 1 : 0, other2 = top == 2 ? 1 : 2;
    const int low = c[other1] <= c[other2] ? other1 : other2;
    const int mid = low == other1 ? other2 : other1;
    const int mn = c[low];
    const int L = (mx + mn) >> 1;
    int X[3];
    int sat;
    if (mx == mn) {
      sat = 0;
      // A grey has no hue; this red is a placeholder that the saturation of 0 turns into 128 in
      // all channels.
      X[0] = 255;
      X[1] = 0;
      X[2] = 0;
    } else {
      const int d = mx - mn;
      sat = (d * 256) / (L > 128 ? 512 - mn - mx : mx + mn);
      X[top] = 255;
      X[low] = 0;
      // The middle channel's place between smallest and largest on a scale of 0..256.
      X[mid] = (d * 256) / d - ((mx - c[mid]) * 256) / d;
    }
    const int t = 256 - sat;
    for (int i = 0; i < 3; ++i) X[i] += ((128 - X[i]) * t) >> 8;
    // Lightness at the minimum becomes 0 and at the maximum about 255; below the minimum the pixel
    // turns black.
    int Lp = ((L - lo) * scale) >> 12;
    if (Lp < 0) {
      X[0] = X[1] = X[2] = 0;
    } else if (Lp <= 128) {
      for (int i = 0; i < 3; ++i) X[i] = (2 * Lp * X[i]) >> 8;
    } else {
      if (Lp > 255) Lp = 255;
      const int u = Lp - 128;
      for (int i = 0; i < 3; ++i) X[i] += ((255 - X[i]) * u * 2) >> 8;
    }
    // A middle channel equal to the largest makes 256; it is held to a byte.
    for (int i = 0; i < 3; ++i) X[i] = X[i] > 255 ? 255 : X[i];
    WriteColor(o, pma, X[0], X[1], X[2], p[3]);
  });
}

void TwoColorFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, float threshold,
                         const float color1[4], const float color2[4], int pma) {
  // The threshold is in levels of 0..255, scaled to the luma's 1/4096.
  const int T = SaturateFloatToInt(threshold * 4096.0f);
  uint8_t c1[4], c2[4];
  ColorBytes(color1, pma, c1);
  ColorBytes(color2, pma, c2);
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int r, g, b;
    ReadColor(p, pma, &r, &g, &b);
    // Pixels at or above the threshold take the second colour. The chosen colour's alpha replaces
    // the pixel's own.
    std::memcpy(o, Luma4096(r, g, b) < T ? c1 : c2, 4);
  });
}

void GradientMapFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, const BASEIMAGE* gradient,
                            int reverse, int pma) {
  const auto& tables = GetBaseImageTables();
  uint8_t table[256][4];
  const uint8_t* first = Row(gradient, 0);
  for (int i = 0; i < 256; ++i) {
    // Spreads the first row over 256 entries: at width 100, entry 128 reads pixel 50. The index
    // stays below the width, which must be at least 1.
    const uint8_t* g = first + static_cast<ptrdiff_t>((i * gradient->width) >> 8) * 4;
    uint8_t* e = table[reverse ? 255 - i : i];
    std::memcpy(e, g, 4);
    if (pma)
      for (int c = 0; c < 3; ++c) e[c] = tables.multiply[e[c]][e[3]];
  }
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int r, g, b;
    ReadColor(p, pma, &r, &g, &b);
    // The shift turns the luma into a level of 0..255. The pixel's alpha is replaced by the
    // gradient's.
    std::memcpy(o, table[Luma4096(r, g, b) >> 12], 4);
  });
}

void ReplacementFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, uint32_t target,
                            uint32_t replacement, int pma) {
  // Both colours are packed with blue in the lowest byte and alpha in the highest.
  const int tb = target & 0xFF, tg = (target >> 8) & 0xFF, tr = (target >> 16) & 0xFF;
  const int ta = target >> 24;
  uint8_t fresh[4] = {static_cast<uint8_t>(replacement), static_cast<uint8_t>(replacement >> 8),
                      static_cast<uint8_t>(replacement >> 16),
                      static_cast<uint8_t>(replacement >> 24)};
  if (pma) {
    const auto& t = GetBaseImageTables();
    for (int c = 0; c < 3; ++c) fresh[c] = t.multiply[fresh[c]][fresh[3]];
  }
  ForEachPixel(source, dest, [&](const uint8_t* p, uint8_t* o) {
    int r, g, b;
    ReadColor(p, pma, &r, &g, &b);
    // All four values must match exactly. With pma the target is compared with the divided colour,
    // so it is given as a plain colour.
    std::memcpy(o, (b == tb && g == tg && r == tr && p[3] == ta) ? fresh : p, 4);
  });
}

void PremultiplyAlphaImage(const BASEIMAGE* source, BASEIMAGE* dest) {
  ForEachPixel(source, dest, [](const uint8_t* p, uint8_t* o) {
    const int a = p[3];
    // Dividing by 256 means that even an opaque 255 becomes 254.
    for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((p[c] * a) >> 8);
    o[3] = p[3];
  });
}

void InterpolateAlphaImage(const BASEIMAGE* source, BASEIMAGE* dest) {
  ForEachPixel(source, dest, [](const uint8_t* p, uint8_t* o) {
    const int a = p[3];
    for (int c = 0; c < 3; ++c) {
      // Alpha 0 would divide by zero and gives black. A colour above its alpha, such as 200 at
      // alpha 100, gives 510 and is held to 255.
      const int v = a == 0 ? 0 : (p[c] * 255) / a;
      o[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    o[3] = p[3];
  });
}

void YuvToRgbFilterImage(const BASEIMAGE* source, const BASEIMAGE* chroma, BASEIMAGE* dest,
                         int full_width, int full_height, int alpha_from_right) {
  const int cw = chroma->width, ch = chroma->height;
  // How many pixels share one chroma sample across: 1, 2 or 4. A width that fits none of these is
  // read one to one.
  const int bw = cw == full_width ? 1 : cw == full_width / 2 ? 2 : cw == full_width / 4 ? 4 : 1;
  const int bh = ch == full_height ? 1 : ch == full_height / 2 ? 2 : ch == full_height / 4 ? 4 : 1;
  const int half = full_width / 2;
  auto channel = [](int v) { return v < 0 ? 0 : v >= 8355841 ? 255 : v >> 15; };
  auto sample = [&](int i, int j) {
    // Odd sizes can lead past the last chroma sample, so the last one is repeated.
    const int cx = i / bw < cw - 1 ? i / bw : cw - 1;
    const int cy = j / bh < ch - 1 ? j / bh : ch - 1;
    return Row(chroma, cy) + static_cast<ptrdiff_t>(cx) * 4;
  };
  for (int j = 0; j < dest->height; ++j) {
    const uint8_t* s = Row(source, j);
    uint8_t* o = Row(dest, j);
    for (int i = 0; i < dest->width; ++i, o += 4) {
      const uint8_t* c = sample(i, j);
      // Luma is scaled by 32768, as are the colour factors, and chroma is centred on 128. Luma 128
      // with v 50 gives red (4194304 + 2297000) >> 15 = 198.
      const int y = s[i * 4] * 32768, u = c[0] - 128, v = c[1] - 128;
      o[0] = static_cast<uint8_t>(channel(y + u * 58064));
      o[1] = static_cast<uint8_t>(channel(y - u * 11272 - v * 23396));
      o[2] = static_cast<uint8_t>(channel(y + v * 45940));
      if (alpha_from_right) {
        // The right half of the picture carries the alpha, decoded by the formula for red. Source
        // must therefore be full_width wide, and dest no wider than half of it.
        const uint8_t* c2 = sample(i + half, j);
        o[3] = static_cast<uint8_t>(channel(s[(i + half) * 4] * 32768 + (c2[1] - 128) * 45940));
      } else {
        o[3] = 255;
      }
    }
  }
}

void ResetImageFilterCachesForTest() {
  // Restores the starting settings and build counts, so the next request builds again and counts
  // from 1. Tables fetched earlier read as zeros until then.
  g_gauss = GaussCache{};
  g_gamma = GammaCache{};
}

}  // namespace ZiDiv
