// The scanned rotated blit against a plain model: the turned box from the single-precision
// recipe, every pixel's source position in closed form (start + row x row step + column x
// column step, modulo 2^32, in 64 bits), and each drawn pixel's value from reference_model's
// per-channel formulas. Random small images, angles, scales, centres, modes, parameters,
// brightness, patterns, alpha and flags; the whole destination buffer is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_rotated.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/reference_model.h"

namespace rotated_differential_test {

using blit_test_support::Image;
using ZiDiv::IntRect;

// The cast drops the fraction toward zero, so -2.7 gives -2 where a floor would give -3.
int64_t Trunc(float v) { return static_cast<int64_t>(v); }  // values stay in range here
// Whole pixels of a value with 18 fraction bits. The division rounds toward zero, unlike a right
// shift: -1 gives 0 rather than -1, which matters for boxes reaching left of or above the origin.
int64_t Pix(int64_t v) { return v / 262144; }

// The destination after the model draws `src` unmirrored.
std::vector<uint8_t> Model(Image& dst, Image& src, Image* pattern, int cx, int cy, float angle,
                           float sx, float sy, bool trans, const IntRect& area,
                           const reference_model::DrawState& st) {
  // The model works on a copy, so dst stays as the blit will find it. Bytes the picture does not
  // reach keep their old values, which makes a stray write by the blit show up.
  std::vector<uint8_t> out = dst.Bytes();
  const int W = src.img.width, H = src.img.height;
  // Source positions need the inverse turn, hence the negated angle. Sine and cosine are computed
  // in double and narrowed to float before scaling; another order could change the last bits.
  const float sn_f = static_cast<float>(std::sin(static_cast<double>(-angle)));
  const float cn_f = static_cast<float>(std::cos(static_cast<double>(-angle)));
  const int64_t Sn = Trunc(sn_f * 262144.0f), Cn = Trunc(cn_f * 262144.0f);
  // The corners use the angle itself, cut to whole 1/262144ths and then held as floats again for
  // the products below.
  const float S = static_cast<float>(Trunc(static_cast<float>(std::sin(static_cast<double>(angle))) * 262144.0f));
  const float C = static_cast<float>(Trunc(static_cast<float>(std::cos(static_cast<double>(angle))) * 262144.0f));
  const float hw = static_cast<float>(W) * sx * 0.5f, hh = static_cast<float>(H) * sy * 0.5f;
  // Corner offsets from the centre. Opposite corners differ only in sign, so two pairs give all
  // four. Unturned at scale 1, a source 4 wide has hw 2 and A 524288, which is two pixels.
  const int64_t A = Trunc(C * hw - S * hh), B = Trunc(C * hh + S * hw);
  const int64_t A2 = Trunc(C * hw + S * hh), B2 = Trunc(C * hh - S * hw);
  const int64_t X = int64_t{cx} * 262144, Y = int64_t{cy} * 262144;
  const int64_t xs[4] = {X - A, X - A2, X + A, X + A2}, ys[4] = {Y - B, Y + B2, Y + B, Y - B2};
  // The margins widen the box: with cx 10 and that same source, columns 8 and 12 become 6 and 16.
  // The extra pixels fail the source test below, but the box still matters because the start
  // position and the row step are rounded from its edges.
  int64_t left = Pix(*std::min_element(xs, xs + 4)) - 2, right = Pix(*std::max_element(xs, xs + 4)) + 4;
  int64_t top = Pix(*std::min_element(ys, ys + 4)) - 2, bottom = Pix(*std::max_element(ys, ys + 4)) + 4;
  left = std::max<int64_t>({left, area.left, 0});
  top = std::max<int64_t>({top, area.top, 0});
  right = std::min<int64_t>({right, area.right, dst.img.width});
  bottom = std::min<int64_t>({bottom, area.bottom, dst.img.height});
  // An empty box leaves the image as it was and keeps the divisions by rows below from dividing by
  // zero.
  if (right <= left || bottom <= top) return out;
  // The source step for one destination column. Unturned at scale 2, du is 131072, half a texel,
  // so each texel spans two columns.
  const int64_t du = Trunc(C / sx), dv = Trunc(static_cast<float>(Sn) / sy);
  const int64_t dx = left - cx, dy = top - cy, dyb = bottom - cy;
  // Integer halves: a source 5 wide turns about the start of texel 2, not about 2.5.
  const int64_t uc = int64_t{W / 2} * 262144, vc = int64_t{H / 2} * 262144;
  const int64_t u_top = Trunc(static_cast<float>(dx * Cn - dy * Sn) / sx) + uc;
  const int64_t v_top = Trunc(static_cast<float>(dy * Cn + dx * Sn) / sy) + vc;
  // The position at the left edge of the row just below the box. The row step is the difference
  // from the top divided by the row count and cut toward zero, so its rounding depends on the
  // clipped height.
  const int64_t u_end = Trunc(static_cast<float>(dx * Cn - dyb * Sn) / sx) + uc;
  const int64_t v_end = Trunc(static_cast<float>(dyb * Cn + dx * Sn) / sy) + vc;
  const int64_t rows = bottom - top;
  const int64_t ru = (u_end - u_top) / rows, rv = (v_end - v_top) / rows;
  const int size = dst.size();
  const int pitch = dst.base()->pitch;
  for (int64_t j = 0; j < rows; ++j) {
    for (int64_t i = 0; i < right - left; ++i) {
      // Wrapping to 32 bits lets one unsigned comparison reject both sides: -1 becomes 4294967295,
      // far above the 3145728 of a source 12 wide.
      const auto u = static_cast<uint32_t>(u_top + j * ru + i * du);
      const auto v = static_cast<uint32_t>(v_top + j * rv + i * dv);
      if (u >= static_cast<uint32_t>(W) * 262144u || v >= static_cast<uint32_t>(H) * 262144u) continue;
      const int tu = static_cast<int>(u >> 18), tv = static_cast<int>(v >> 18);
      reference_model::SourcePixel s{};
      s.format = src.base()->format;
      s.palette = src.base()->use_palette != 0;
      s.alpha = !s.palette && src.base()->use_alpha != 0;
      s.bytes = src.At(tu, tv);
      s.entries = static_cast<const uint8_t*>(src.base()->palette);
      s.key = src.base()->color_key;
      // Keying needs both the caller's flag and the image's own switch.
      s.transparent = trans && src.base()->use_color_key != 0;
      s.has_pattern = pattern != nullptr;
      // The pattern is read at the source texel, so it turns and stretches with the picture.
      if (pattern != nullptr) s.pattern = *pattern->At(tu, tv);
      uint8_t* dp = out.data() + (top + j) * pitch + (left + i) * size;
      // Starting from zero keeps the upper half clear when a 16-bit pixel fills only two bytes.
      // The write below stores the same number of bytes, so the neighbouring pixel is untouched.
      uint32_t d = 0;
      std::memcpy(&d, dp, static_cast<size_t>(size));
      const uint32_t r = reference_model::BlendPixel(st, s, d);
      std::memcpy(dp, &r, static_cast<size_t>(size));
    }
  }
  return out;
}

// The fixed seed makes a reported round repeatable. Adding or removing an rng() call changes the
// scenes that follow it.
TEST(RotatedDifferential, MatchesTheModel) {
  std::mt19937 rng(2204);
  const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};
  const float angles[] = {0.0f, 1.5707964f, -1.5707964f, 3.1415927f};
  int changed = 0;
  for (int round = 0; round < 6000; ++round) {
    blit_test_support::ResetKernelState();
    const int format = static_cast<int>(rng() % 2);
    const int kind = static_cast<int>(rng() % 3);  // palette, direct, alpha
    const int w = 1 + static_cast<int>(rng() % 12), h = 1 + static_cast<int>(rng() % 12);
    // Half of the keys are 0 to 3, so that they often meet the small values planted below; a
    // random 32-bit key would hardly ever match.
    const uint32_t key = rng() % 2 ? static_cast<uint32_t>(rng() % 4) : static_cast<uint32_t>(rng());
    Image src(w, h, format, kind == 0, kind == 2, key);
    src.base()->use_color_key = static_cast<int32_t>(rng() % 2);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t v = static_cast<uint32_t>(rng());
        // About a quarter of the pixels are special: palette indices 0 to 3, or 32-bit values
        // whose top byte is 255 or 0, the two ends of alpha.
        if (rng() % 4 == 0) v = kind == 0 ? v % 4 : (rng() % 2 ? 0xFF000000u | (v & 0xFF) : v & 0x00FFFFFFu);
        std::memcpy(src.At(x, y), &v, static_cast<size_t>(src.size()));
      }
    }
    if (kind == 0) {
      for (int i = 0; i < 256; ++i) src.SetPalette(i, static_cast<uint32_t>(rng()));
    }
    // At least as large as the source both ways, because the model reads it at source coordinates.
    Image pattern(w + static_cast<int>(rng() % 3), h + static_cast<int>(rng() % 3), 2);
    const bool with_pattern = rng() % 3 == 0;
    for (int y = 0; y < pattern.img.height; ++y) {
      for (int x = 0; x < pattern.img.width; ++x) *pattern.At(x, y) = static_cast<uint8_t>(rng());
    }
    ZiDiv::BuildPatternThresholdTable(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
    Image dst(40, 36, format);
    for (int y = 0; y < 36; ++y) {
      for (int x = 0; x < 40; ++x) dst.Set(x, y, static_cast<uint32_t>(rng()));
    }
    reference_model::DrawState st{};
    st.mode = modes[rng() % std::size(modes)];
    // A third of the rounds take 0 or 255, where some modes draw nothing or copy outright.
    st.param = rng() % 3 == 0 ? (rng() % 2 ? 0 : 255) : static_cast<int>(rng() % 256);
    const uint32_t brights[] = {0xFFFFFF, 0xFFFFFFFF, 0xFEFFFF, 0x808080, static_cast<uint32_t>(rng())};
    st.brightness = brights[rng() % std::size(brights)];
    // Copied after the table is built, so that both sides weigh the pattern alike.
    std::memcpy(st.threshold, ZiDiv::PatternThresholdTable, 256);
    st.rotated = true;
    ZiDiv::SetMemImgBlendMode(st.mode, st.param);
    ZiDiv::SetMemImgDrawBrightness(st.brightness);
    // Written after the setter, so the global holds exactly the value the model gets.
    ZiDiv::MemImgDrawBrightness = st.brightness;
    // A random area may start at -3 or end at 49, outside the 40 x 36 image, so clipping to the
    // area and to the image both come into play.
    const IntRect area = rng() % 2 ? IntRect{0, 0, 40, 36}
                                   : IntRect{static_cast<int>(rng() % 10) - 3, static_cast<int>(rng() % 10) - 3,
                                             30 + static_cast<int>(rng() % 20), 26 + static_cast<int>(rng() % 20)};
    ZiDiv::SetMemImgDrawArea(&area);
    // Half of the angles are quarter-turn multiples, where the sine or cosine is close to zero;
    // the rest run from -10 to 9.999 radians, past a full turn.
    const float angle = rng() % 2 ? angles[rng() % 4]
                                  : static_cast<float>(static_cast<int>(rng() % 20000) - 10000) / 1000.0f;
    const float scales[] = {1.0f, 2.0f, 0.5f, -1.0f, 1.7f, 0.3f};
    const float sx = rng() % 2 ? scales[rng() % 6] : static_cast<float>(rng() % 4000 + 100) / 1000.0f;
    const float sy = rng() % 2 ? sx : scales[rng() % 6];
    const int cx = static_cast<int>(rng() % 60) - 10, cy = static_cast<int>(rng() % 56) - 10;
    const bool trans = rng() % 2 == 0;
    // The model must run before the blit, since it reads the destination's old pixels.
    const std::vector<uint8_t> want =
        Model(dst, src, with_pattern ? &pattern : nullptr, cx, cy, angle, sx, sy, trans, area, st);
    const std::vector<uint8_t> before = dst.Bytes();
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), cx, cy, angle, sx, sy, trans ? 1 : 0, 0, 0,
                             with_pattern ? pattern.get() : nullptr);
    // Two sides that both draw nothing would also agree, so the rounds that altered the image are
    // counted.
    if (dst.Bytes() != before) ++changed;
    ASSERT_TRUE(dst.Bytes() == want)
        << "round " << round << " format " << format << " kind " << kind << " mode " << st.mode
        << " param " << st.param << " brightness " << std::hex << st.brightness << std::dec
        << " angle " << angle << " scale " << sx << "," << sy << " centre " << cx << "," << cy
        << " source " << w << "x" << h << " pattern " << with_pattern << " trans " << trans;
  }
  // Many scenes draw something (modes without loops, gated parameters, pictures off the
  // image or thinner than a pixel do not).
  EXPECT_GT(changed, 1500);
}

}  // namespace rotated_differential_test
