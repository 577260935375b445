// The blit kernels against the per-pixel reference model, on random small images over every
// combination of format, kind of source, pattern graph, brightness, transparency and blend
// mode, with random parameters, positions, draw areas and rectangles. The whole destination
// buffer is compared, padding included, so a write outside the clip fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/soft/blit_simd.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/reference_model.h"

namespace blit_differential_test {

using blit_test_support::Image;
using reference_model::BlendPixel;
using reference_model::DrawState;
using reference_model::SourcePixel;
using ZiDiv::IntRect;

// One cell of the test matrix; Scene fills in the rest at random. Format 0 is handled as 16-bit
// pixels and format 1 as 32-bit, and the flag for white concerns only the low 24 bits of the
// brightness word.
struct Combo {
  int format;
  int kind;  // 0 palette, 1 direct, 2 direct with alpha
  bool pattern;
  bool white;
  bool trans;
  int mode;
};

// The random parameter, brightness and key state go in along with the combination, since the
// combination alone does not tell which scene failed.
std::string Describe(const Combo& c, int param, uint32_t brightness, bool use_key) {
  return "format " + std::to_string(c.format) + " kind " + std::to_string(c.kind) +
         " pattern " + std::to_string(c.pattern) + " white " + std::to_string(c.white) +
         " trans " + std::to_string(c.trans) + " use_key " + std::to_string(use_key) +
         " mode " + std::to_string(c.mode) + " param " + std::to_string(param) +
         " brightness " + std::to_string(brightness);
}

// One random case. Build has to run first, because the model methods read the images, clip area
// and blend state it sets up. The model methods work on a copy of the destination as it stands, so
// they have to be called before the blit under test changes it.
class Scene {
 public:
  // The generator is held by reference, so successive scenes continue one random sequence and do
  // not repeat each other.
  Scene(std::mt19937& rng, const Combo& c) : rng_(rng), c_(c) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint32_t Any() { return static_cast<uint32_t>(rng_()); }

  // Draws the whole case and gives the same settings to the blitter's global state and to the
  // model's own state. Each Pick or Any advances the shared generator, so adding, removing or
  // moving one changes the scenes that follow for a given seed.
  void Build() {
    const int sw = Pick(1, 19), sh = Pick(1, 5);
    src_.Create(sw, sh, c_.format, c_.kind == 0, c_.kind == 2);
    for (int y = 0; y < sh; ++y) {
      for (int x = 0; x < sw; ++x) {
        uint32_t v = Any();
        if (c_.kind == 2) {
          // Alpha 0 and 255 take their own paths: make them common.
          const int which = Pick(0, 3);
          // The alpha byte follows the colour: byte 2 after a 16-bit pixel, byte 3 in a 32-bit
          // one.
          const int alpha_byte = c_.format == 0 ? 2 : 3;
          // Two of the four choices force alpha to 0 or 255 and the other two take the top random
          // byte. So about a quarter of the pixels are fully transparent and a quarter fully
          // opaque, plus the few that get there by chance.
          const uint32_t alpha = which == 0 ? 0 : which == 1 ? 255 : (v >> 24) & 0xFF;
          // Clears the old alpha byte before putting in the new one. For format 0 the shift is 16,
          // so alpha 255 replaces the bits under 0x00FF0000 and leaves the two colour bytes as
          // they were.
          v = (v & ~(0xFFu << (8 * alpha_byte))) | alpha << (8 * alpha_byte);
        } else if (c_.kind == 0) {
          v = static_cast<uint32_t>(Pick(0, 5));  // few indices, so keys match often
        }
        src_.Set(x, y, v);
      }
    }
    if (c_.kind == 0) {
      // All 256 entries are filled although the pixels use only indices 0 to 5.
      for (int i = 0; i < 256; ++i) src_.SetPalette(i, Any());
    }
    // The key: often a pixel of the source, sometimes anything (a palette key above 255
    // never matches).
    src_.base()->color_key = Pick(0, 2) != 0 ? src_.Get(Pick(0, sw - 1), Pick(0, sh - 1))
                                             : Any() % (c_.kind == 0 ? 300u : 0xFFFFFFFFu);
    // The key is on in about four scenes out of five. This is separate from the transparency
    // argument of the draw call: the model skips key pixels only when both are on.
    use_key_ = Pick(0, 4) != 0;
    src_.base()->use_color_key = use_key_ ? 1 : 0;

    dst_.Create(Pick(1, 24), Pick(1, 10), c_.format);
    for (int y = 0; y < dst_.base()->height; ++y) {
      // Runs to the pitch and not the width, so row padding holds random bytes as well and a stray
      // write there is unlikely to leave the same value behind.
      for (int x = 0; x < dst_.base()->pitch; ++x) dst_.base()->pixels[y * dst_.base()->pitch + x] = static_cast<uint8_t>(Any());
    }
    if (c_.pattern) {
      // The pattern is as large as the source or up to two pixels larger each way. It must not be
      // smaller, as ModelPixel reads it at source coordinates. The extra size makes its pitch able
      // to differ from the source's.
      pattern_.Create(sw + Pick(0, 2), sh + Pick(0, 2), 2);
      for (int y = 0; y < pattern_.img.height; ++y) {
        for (int x = 0; x < pattern_.img.width; ++x) pattern_.Set(x, y, Any() & 0xFF);
      }
      // The first argument is forced to 0 in about a quarter of the cases. Without a pattern the
      // table keeps whatever an earlier scene built.
      ZiDiv::BuildPatternThresholdTable(Pick(0, 3) == 0 ? 0 : Pick(0, 255), Pick(0, 255));
    }

    static const int kParams[] = {0, 1, 2, 127, 128, 254, 255};
    // About seven scenes in ten take a parameter from the list of limits and midpoints, where
    // rounding and special cases change over; the others take any value from 0 to 255.
    param_ = Pick(0, 9) < 7 ? kParams[Pick(0, 6)] : Pick(0, 255);
    if (c_.white) {
      // Both words have all of the low 24 bits set and differ only in the fourth byte, so white
      // has to be recognised with and without it.
      brightness_ = Pick(0, 1) != 0 ? 0xFFFFFFu : 0xFFFFFFFFu;
    } else {
      static const uint32_t kBright[] = {0, 0x808080, 0xFFFFFE, 0xFF00FF};
      brightness_ = Pick(0, 1) != 0 ? kBright[Pick(0, 3)] : (Any() & 0xFFFFFF);
      // The random choice can come out as white by chance. Moving it one step down keeps a scene
      // that is meant to be dimmed from becoming a white one.
      if (brightness_ == 0xFFFFFF) brightness_ = 0xFFFFFE;
    }
    const int dw = dst_.img.width, dh = dst_.img.height;
    // Right and bottom are picked from left and top upwards, so the area is never inverted but may
    // be empty, for example when left comes out equal to the destination width.
    area_ = {Pick(0, dw), Pick(0, dh), 0, 0};
    area_.right = Pick(area_.left, dw);
    area_.bottom = Pick(area_.top, dh);
    // At least a quarter of the scenes draw with the whole destination open, so that clipping does
    // not hide most of the pixels.
    if (Pick(0, 3) == 0) area_ = {0, 0, dw, dh};

    ZiDiv::SetMemImgDrawArea(&area_);
    ZiDiv::SetMemImgBlendMode(c_.mode, param_);
    ZiDiv::SetMemImgDrawBrightness(brightness_);
    st_.mode = c_.mode;
    st_.param = param_;
    st_.brightness = brightness_;
    // The model gets its own copy of the table, so this has to come after the table is built
    // above.
    std::copy(std::begin(ZiDiv::PatternThresholdTable), std::end(ZiDiv::PatternThresholdTable),
              st_.threshold);
  }

  // The destination the model expects after drawing source pixel (sx, sy) onto (x, y).
  void ModelPixel(std::vector<uint8_t>& out, int x, int y, int sx, int sy) {
    SourcePixel s{};
    s.format = c_.format;
    s.palette = c_.kind == 0;
    s.alpha = c_.kind == 2;
    // Points into the source image itself, so the image must stay unchanged while the model draws.
    s.bytes = src_.At(sx, sy);
    s.entries = static_cast<const uint8_t*>(src_.base()->palette);
    s.key = src_.base()->color_key;
    // Mirrors the rule for the real call: the argument asks for transparency and the image must
    // also have its key switched on.
    s.transparent = c_.trans && use_key_;
    s.has_pattern = c_.pattern;
    s.pattern = c_.pattern ? pattern_.At(sx, sy)[0] : 0;
    const int bytes = c_.format == 0 ? 2 : 4;
    uint8_t* p = out.data() + y * dst_.base()->pitch + x * bytes;
    // A 16-bit pixel fills only two of the four bytes, so the rest must start as zero. The write
    // back below stores the same number of bytes and leaves the neighbouring pixel alone.
    uint32_t d = 0;
    std::memcpy(&d, p, bytes);
    const uint32_t r = BlendPixel(st_, s, d);
    std::memcpy(p, &r, bytes);
  }

  // Intersects the rectangle with the draw area and the destination, with right and bottom
  // exclusive. When nothing overlaps, left can end up past right; the callers' loops then simply
  // do not run.
  IntRect Clip(IntRect r) {
    r.left = std::max({r.left, area_.left, 0});
    r.top = std::max({r.top, area_.top, 0});
    r.right = std::min({r.right, area_.right, dst_.img.width});
    r.bottom = std::min({r.bottom, area_.bottom, dst_.img.height});
    return r;
  }

  // Works out the expected buffer for an unscaled draw at (x, y). Clipping moves the start within
  // the source too: with x = -5 the first visible column is 0, which takes source column 0 - (-5)
  // = 5.
  std::vector<uint8_t> ModelPoint(int x, int y) {
    std::vector<uint8_t> out = dst_.Bytes();
    const IntRect r = Clip({x, y, x + src_.img.width, y + src_.img.height});
    for (int py = r.top; py < r.bottom; ++py) {
      for (int px = r.left; px < r.right; ++px) ModelPixel(out, px, py, px - x, py - y);
    }
    return out;
  }

  // Corners may come in either order. A reversed pair means mirroring on that axis, so the
  // rectangle is put in order first and the direction kept in mx and my.
  std::vector<uint8_t> ModelScaled(const IntRect& corners) {
    const bool mx = corners.left > corners.right, my = corners.top > corners.bottom;
    const int left = std::min(corners.left, corners.right);
    const int right = std::max(corners.left, corners.right);
    const int top = std::min(corners.top, corners.bottom);
    const int bottom = std::max(corners.top, corners.bottom);
    const int sw = src_.img.width, sh = src_.img.height;
    // A rectangle of the source's own size with no mirroring is expected to give exactly the point
    // blit's result. A mirrored one of that size still goes through the scaled path.
    if (right - left == sw && bottom - top == sh && !mx && !my) return ModelPoint(left, top);
    std::vector<uint8_t> out = dst_.Bytes();
    // A rectangle without width or height draws nothing and leaves the destination as it was.
    if (right == left || bottom == top) return out;
    const IntRect r = Clip({left, top, right, bottom});
    for (int py = r.top; py < r.bottom; ++py) {
      // The index counts from the unclipped top, so clipping hides rows without shifting the
      // sampling. With top = -4, destination row 0 is step 4 of the rectangle, not step 0.
      const auto sy = static_cast<int>(reference_model::ScaledSourceIndex(py - top, bottom - top, sh, my));
      for (int px = r.left; px < r.right; ++px) {
        const auto sx = static_cast<int>(reference_model::ScaledSourceIndex(px - left, right - left, sw, mx));
        ModelPixel(out, px, py, sx, sy);
      }
    }
    return out;
  }

  Image src_, dst_, pattern_;
  // Owned by the test, and must outlive the scene.
  std::mt19937& rng_;
  Combo c_;
  DrawState st_{};
  bool use_key_ = true;
  int param_ = 0;
  uint32_t brightness_ = 0;
  IntRect area_{};
};

// Gives 2 x 3 x 2 x 2 x 2 x 9 = 432 combinations, in a fixed order. Together with the fixed seeds
// in the tests, this makes each scene depend on its place in the list.
std::vector<Combo> AllCombos() {
  std::vector<Combo> all;
  for (int format : {0, 1}) {
    for (int kind : {0, 1, 2}) {
      for (bool pattern : {false, true}) {
        for (bool white : {false, true}) {
          for (bool trans : {false, true}) {
            // A mode is covered by the random tests only if it is listed here.
            for (int mode : {0, 1, 2, 3, 4, 5, 10, 11, 12}) {
              all.push_back({format, kind, pattern, white, trans, mode});
            }
          }
        }
      }
    }
  }
  return all;
}

// Builds the blitter's tables once, before the first test of the suite, since each test here draws
// through code that may rely on them.
class BlitDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ZiDiv::BuildMemImgTables();
    // One image held for the whole suite keeps the allocator from handing its heap back to
    // the system, and mapping it again, between the thousands of small scenes.
    keeper_ = new Image(1, 1, 1);
  }
  static void TearDownTestSuite() {
    delete keeper_;
    keeper_ = nullptr;
  }
  static Image* keeper_;
};
Image* BlitDifferential::keeper_ = nullptr;

TEST_F(BlitDifferential, PointBlitMatchesTheModelInEveryCombination) {
  std::mt19937 rng(1301);
  int failures = 0;
  for (const Combo& c : AllCombos()) {
    // The failure count lives outside both loops, so after five mismatches the remaining
    // combinations are passed over and the log stays readable.
    for (int trial = 0; trial < 40 && failures < 5; ++trial) {
      Scene s(rng, c);
      s.Build();
      // The ranges reach past the destination on each side. A source 5 wide at x = -12 ends at -7
      // and is wholly outside, while one 19 wide at the same place shows its last 7 columns.
      const int x = s.Pick(-12, 20), y = s.Pick(-6, 10);
      // Must be computed before the draw, which changes the same destination the model starts
      // from.
      const std::vector<uint8_t> want = s.ModelPoint(x, y);
      ZiDiv::MemImgDraw(s.dst_.get(), s.src_.get(), x, y, c.trans ? 1 : 0,
                        c.pattern ? s.pattern_.get() : nullptr);
      if (s.dst_.Bytes() != want) {
        ++failures;
        ADD_FAILURE() << Describe(c, s.param_, s.brightness_, s.use_key_) << " trial " << trial;
      }
    }
  }
}

TEST_F(BlitDifferential, ScaledBlitMatchesTheModelInEveryCombination) {
  std::mt19937 rng(1310);
  int failures = 0;
  for (const Combo& c : AllCombos()) {
    for (int trial = 0; trial < 40 && failures < 5; ++trial) {
      Scene s(rng, c);
      s.Build();
      // The four corners are picked independently, so mirrored, empty, enlarged, reduced and fully
      // clipped rectangles all can occur.
      IntRect corners{s.Pick(-10, 30), s.Pick(-10, 12), s.Pick(-10, 30), s.Pick(-10, 12)};
      if (trial == 0) {  // the source's own size, mirrored or not
        // The sign picks the direction: for a source 7 wide and left = 3, right becomes 10 or,
        // mirrored, -4. With both signs positive the model takes its point path.
        corners.right = corners.left + s.src_.img.width * (s.Pick(0, 1) ? 1 : -1);
        corners.bottom = corners.top + s.src_.img.height * (s.Pick(0, 1) ? 1 : -1);
      }
      const std::vector<uint8_t> want = s.ModelScaled(corners);
      ZiDiv::MemImgDrawScaled(s.dst_.get(), s.src_.get(), &corners, c.trans ? 1 : 0,
                              c.pattern ? s.pattern_.get() : nullptr);
      if (s.dst_.Bytes() != want) {
        ++failures;
        ADD_FAILURE() << Describe(c, s.param_, s.brightness_, s.use_key_) << " trial " << trial
                      << " corners " << corners.left << "," << corners.top << ","
                      << corners.right << "," << corners.bottom;
      }
    }
  }
}

// The scaled blit's sampling grid for large rectangles: one row of a numbered source drawn
// into random rectangles, clipped at random, against floor(j * 65536 / step).
TEST_F(BlitDifferential, ScaledColumnMappingFollowsTheGrid) {
  std::mt19937 rng(1311);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const IntRect saved = ZiDiv::MemImgDrawArea;
  // Mode 0 at white brightness, with no key and no pattern, should store source pixels unchanged.
  // Each destination pixel then names the source column it was taken from.
  ZiDiv::SetMemImgBlendMode(0, 0);
  ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
  for (int trial = 0; trial < 300; ++trial) {
    const int sw = pick(1, 300);
    Image src(sw, 1, 1);
    for (int x = 0; x < sw; ++x) src.Set(x, 0, static_cast<uint32_t>(x));
    Image dst(2200, 1, 1);  // wider than the mapped rows, now and then
    // All ones marks a pixel that was not drawn. Source values go no higher than 299, so the two
    // cannot be confused.
    dst.Fill(0xFFFFFFFF);
    // Each fourth trial uses a rectangle more than 2048 pixels wide; the others stay at 600 or
    // below.
    const int w = trial % 4 == 0 ? pick(2049, 2150) : pick(1, 600);
    const int left = pick(-300, 400);
    const bool mirrored = pick(0, 1) != 0;
    // The left limit is at most 300 and the right at least 300, so the area can be empty but never
    // inverted.
    const IntRect area{pick(0, 300), 0, pick(300, 2200), 1};
    ZiDiv::SetMemImgDrawArea(&area);
    // Mirroring is asked for by swapping left and right: left 10 and width 4 give corners 14 and
    // 10, and cover the same columns 10 to 13.
    const IntRect corners = mirrored ? IntRect{left + w, 0, left, 1} : IntRect{left, 0, left + w, 1};
    ZiDiv::MemImgDrawScaled(dst.get(), src.get(), &corners, 0, nullptr);
    for (int x = 0; x < 2200; ++x) {
      uint32_t want = 0xFFFFFFFF;
      if (x >= area.left && x < area.right && x >= left && x < left + w) {
        // Counts from the rectangle's left and not from the clip edge, so a kernel that restarts
        // its sampling at the first visible column fails.
        want = static_cast<uint32_t>(reference_model::ScaledSourceIndex(x - left, w, sw, mirrored));
      }
      ASSERT_EQ(dst.Get(x, 0), want) << "trial " << trial << " x " << x << " source width " << sw
                                     << " rect " << left << "+" << w << " mirrored " << mirrored;
    }
  }
  ZiDiv::SetMemImgDrawArea(&saved);
}

}  // namespace blit_differential_test

namespace blit_differential_test {

// The vector rows of the point blit against the model on long rows, for every kind and
// parameter: the SSE2 rows always, the AVX2 rows where the processor has them.
TEST_F(BlitDifferential, VectorRowsMatchTheModel) {
  using namespace ZiDiv::blit_simd;
  std::mt19937 rng(1399);
  // 67 is not a multiple of 4 or 8, so a row routine working in such groups has pixels left over
  // at the end.
  constexpr int kCount = 67;
  for (int kind = 0; kind < kRowKindCount; ++kind) {
    // The kind packs mode * 8 + alpha * 4 + trans * 2 + white. Kind 13, for example, is mode 1
    // with alpha, without transparency, at white brightness.
    const int mode = kind / 8;
    const bool alpha = (kind & 4) != 0, trans = (kind & 2) != 0, white = (kind & 1) != 0;
    std::vector<RowFn> rows;
    // A null pointer means there is no such row for this kind, and it is left out. The block test
    // below is stricter and demands at least one routine for each kind.
    if (RowFn sse2 = PickRow(kind, false)) rows.push_back(sse2);
    if (RowFn avx2 = GetAvx2Row(kind)) rows.push_back(avx2);
    for (RowFn row : rows) {
      for (int param = 1; param < 256; ++param) {
        if (mode == 1 && param == 255) continue;  // mode 1 at 255 is the plain copy
        std::vector<uint32_t> src(kCount), dst(kCount);
        for (int i = 0; i < kCount; ++i) {
          // Opaque, transparent and partly transparent pixels are interleaved, so one vector group
          // holds a mixture: pixels 0, 3 and 6 are opaque, 5 is transparent, and 1, 2, 4 and 7 are
          // random.
          const uint32_t a = i % 3 == 0 ? 255 : i % 5 == 0 ? 0 : rng() >> 24;
          src[i] = (static_cast<uint32_t>(rng()) & 0xFFFFFF) | a << 24;
          dst[i] = static_cast<uint32_t>(rng());
        }
        // Taking the key from the row makes sure that at least one pixel matches it, with the
        // alpha byte included in the value.
        const uint32_t key = src[7];
        // When not white, every fourth parameter gets black. Otherwise the mask clears the lowest
        // bit, so the value can never turn out to be 0xFFFFFF.
        const uint32_t brightness = white ? 0xFFFFFF : (param % 4 == 0 ? 0 : rng() & 0xFFFFFE);
        ZiDiv::blit_pixel::Context ctx{};
        ctx.key = key;
        ctx.param = static_cast<uint32_t>(param);
        ctx.brightness = brightness;
        DrawState st{};
        st.mode = mode;
        // For mode 0 the model is held at 255 while the row is still given every parameter, so the
        // row passes only if its result does not depend on the parameter.
        st.param = mode == 0 ? 255 : param;
        st.brightness = brightness;
        std::vector<uint32_t> want = dst;
        for (int i = 0; i < kCount; ++i) {
          SourcePixel s{};
          s.format = 1;
          s.alpha = alpha;
          s.bytes = reinterpret_cast<const uint8_t*>(&src[i]);
          s.key = key;
          s.transparent = trans;
          want[i] = BlendPixel(st, s, dst[i]);
        }
        const int done = row(reinterpret_cast<uint8_t*>(dst.data()),
                             reinterpret_cast<const uint8_t*>(src.data()), kCount, ctx);
        // The row returns how many pixels it drew and may leave fewer than eight to its caller, so
        // at least 60 of the 67 must be done. Only those are compared.
        ASSERT_GT(done, kCount - 8);
        for (int i = 0; i < done; ++i) {
          ASSERT_EQ(dst[i], want[i]) << "kind " << kind << " param " << param << " pixel " << i
                                     << " brightness " << brightness;
        }
      }
    }
  }
}

}  // namespace blit_differential_test

namespace blit_differential_test {

// What the block test's tail does: it draws by the model and notes where it was called.
struct TailRecord {
  DrawState state{};
  uint32_t key = 0;
  bool alpha = false;
  bool trans = false;
  // The arguments of one tail call, kept so the test can check them against the row they should
  // belong to.
  struct Call {
    uint8_t* dst;
    const uint8_t* src;
    int from;
    int count;
  };
  std::vector<Call> calls;
};
// The block routines take the tail as a plain function pointer, which cannot carry the test's
// local values. The test resets and fills this global before each block call.
TailRecord g_tail;

// Draws pixels from up to count of one row. Both pointers are to the start of the row, not to the
// first leftover pixel: with from 16 and count 19 it handles bytes 64 to 75.
void ModelTail(uint8_t* dst, const uint8_t* src, int from, int count,
               const ZiDiv::blit_pixel::Context&) {
  g_tail.calls.push_back({dst, src, from, count});
  for (int i = from; i < count; ++i) {
    SourcePixel s{};
    s.format = 1;
    s.alpha = g_tail.alpha;
    s.bytes = src + 4 * i;
    s.key = g_tail.key;
    s.transparent = g_tail.trans;
    uint32_t d;
    std::memcpy(&d, dst + 4 * i, 4);
    d = BlendPixel(g_tail.state, s, d);
    std::memcpy(dst + 4 * i, &d, 4);
  }
}

// The vector blocks over rectangles with row pitches wider than the rows: every pixel as the
// model draws it, nothing written past a row, and the tail called once for each row that has
// pixels past the vector part, with that row's pointers, in row order.
TEST_F(BlitDifferential, VectorBlocksMatchTheModelRowAfterRow) {
  using namespace ZiDiv::blit_simd;
  struct Size {
    int width, height;
  };
  // Widths 1 and 3 are narrower than any group of four, so the tail has to draw the whole row.
  // Widths 4, 8, 12 and 16 can be done with no tail, and height 0 must draw nothing and call
  // nothing.
  const Size sizes[] = {{8, 8}, {16, 16}, {1, 3}, {3, 1}, {4, 4}, {12, 5}, {19, 4}, {33, 2}, {7, 0}};
  std::mt19937 rng(1427);
  for (int kind = 0; kind < kRowKindCount; ++kind) {
    const int mode = kind / 8;
    const bool alpha = (kind & 4) != 0, trans = (kind & 2) != 0, white = (kind & 1) != 0;
    std::vector<BlockFn> blocks;
    if (BlockFn sse2 = PickBlock(kind, false)) blocks.push_back(sse2);
    if (BlockFn avx2 = GetAvx2Block(kind)) blocks.push_back(avx2);
    ASSERT_FALSE(blocks.empty()) << "kind " << kind;
    for (BlockFn block : blocks) {
      for (const Size& size : sizes) {
        // Mode 1 stops at 254 because at 255 it is the plain copy; the other modes go up to 255.
        const int param = mode == 1 ? 1 + static_cast<int>(rng() % 254) : 1 + static_cast<int>(rng() % 255);
        // Counted in pixels, and different for the two images, so a block that steps by the width
        // or mixes up the pitches lands on the wrong pixels.
        const int dst_pitch = size.width + 5, src_pitch = size.width + 3;
        // At least one row is allocated even for height 0, so that picking the key from the middle
        // of the source has an element to read.
        std::vector<uint32_t> src(static_cast<size_t>(src_pitch * std::max(size.height, 1)));
        std::vector<uint32_t> dst(static_cast<size_t>(dst_pitch * std::max(size.height, 1)));
        for (size_t i = 0; i < src.size(); ++i) {
          const uint32_t a = i % 3 == 0 ? 255 : i % 5 == 0 ? 0 : rng() >> 24;
          src[i] = (static_cast<uint32_t>(rng()) & 0xFFFFFF) | a << 24;
        }
        for (uint32_t& d : dst) d = static_cast<uint32_t>(rng());
        const uint32_t key = src[src.size() / 2];
        const uint32_t brightness = white ? 0xFFFFFF : rng() & 0xFFFFFE;
        ZiDiv::blit_pixel::Context ctx{};
        ctx.key = key;
        ctx.param = static_cast<uint32_t>(param);
        ctx.brightness = brightness;
        // Clears the calls noted for the previous block, which would otherwise be counted with
        // this one's.
        g_tail = TailRecord{};
        g_tail.state.mode = mode;
        g_tail.state.param = mode == 0 ? 255 : param;
        g_tail.state.brightness = brightness;
        g_tail.key = key;
        g_tail.alpha = alpha;
        g_tail.trans = trans;
        // Starts as the full destination, gaps between rows included. The loops below change only
        // pixels inside the rows, so the later comparison also catches a write into a gap.
        std::vector<uint32_t> want = dst;
        for (int y = 0; y < size.height; ++y) {
          for (int x = 0; x < size.width; ++x) {
            SourcePixel s{};
            s.format = 1;
            s.alpha = alpha;
            s.bytes = reinterpret_cast<const uint8_t*>(&src[static_cast<size_t>(y * src_pitch + x)]);
            s.key = key;
            s.transparent = trans;
            uint32_t& d = want[static_cast<size_t>(y * dst_pitch + x)];
            d = BlendPixel(g_tail.state, s, d);
          }
        }
        auto* const d0 = reinterpret_cast<uint8_t*>(dst.data());
        const auto* const s0 = reinterpret_cast<const uint8_t*>(src.data());
        // The block takes its pitches in bytes, hence the factor of 4, and returns the number of
        // pixels per row that the vector part drew.
        const int done = block(d0, 4 * dst_pitch, s0, 4 * src_pitch, size.width, size.height, ctx,
                               &ModelTail);
        const std::string where = "kind " + std::to_string(kind) + " size " +
                                  std::to_string(size.width) + " x " + std::to_string(size.height);
        EXPECT_EQ(dst, want) << where;
        // The vector part has to be a multiple of four, no wider than the row, with fewer than
        // eight pixels left. For width 19 that allows 12 or 16.
        EXPECT_EQ(done % 4, 0) << where;
        EXPECT_LE(done, size.width) << where;
        EXPECT_GT(done, size.width - 8) << where;
        // One call per row if anything is left over, none if the vector part covers the full
        // width. Width 19 by 4 rows gives four calls.
        const size_t tail_rows = done < size.width ? static_cast<size_t>(size.height) : 0;
        // Has to stop the test on a mismatch, because the loop below indexes the recorded calls by
        // row.
        ASSERT_EQ(g_tail.calls.size(), tail_rows) << where;
        for (size_t y = 0; y < tail_rows; ++y) {
          const TailRecord::Call& call = g_tail.calls[y];
          EXPECT_EQ(call.dst, d0 + 4 * dst_pitch * static_cast<ptrdiff_t>(y)) << where;
          EXPECT_EQ(call.src, s0 + 4 * src_pitch * static_cast<ptrdiff_t>(y)) << where;
          EXPECT_EQ(call.from, done) << where;
          EXPECT_EQ(call.count, size.width) << where;
        }
      }
    }
  }
}

}  // namespace blit_differential_test

namespace blit_differential_test {

// The straight 32-bit copy (a direct source without alpha, blend mode 0 or mode 1 at 255,
// white brightness, no pattern graph) has its own short way to the row routine. Every
// geometry below, under every key state, against the model: the configurations that take
// the short way and their neighbours that must not (a neighbour drawn as a copy fails).
TEST_F(BlitDifferential, StraightCopiesAndTheirNeighboursMatchTheModel) {
  struct Config {
    const char* name;
    int format;
    int mode, param;
    uint32_t brightness;
    bool alpha, palette, pattern;
  };
  // The neighbours each depart from the straight copy in one respect, such as one step of strength
  // or of brightness, so a test for the short way that is too loose shows up as a mismatch.
  const Config configs[] = {
      {"copy", 1, 0, 0, 0xFFFFFF, false, false, false},
      {"copy, brightness word with a fourth byte", 1, 0, 77, 0xFFFFFFFF, false, false, false},
      {"mode 1 at full strength", 1, 1, 255, 0xFFFFFF, false, false, false},
      {"mode 1 at 254", 1, 1, 254, 0xFFFFFF, false, false, false},
      {"mode 2 at 255", 1, 2, 255, 0xFFFFFF, false, false, false},
      {"mode 4", 1, 4, 255, 0xFFFFFF, false, false, false},
      {"dimmed copy", 1, 0, 255, 0xFFFFFE, false, false, false},
      {"alpha source", 1, 0, 255, 0xFFFFFF, true, false, false},
      {"palette source", 1, 0, 255, 0xFFFFFF, false, true, false},
      {"pattern graph", 1, 0, 255, 0xFFFFFF, false, false, true},
      {"16-bit copy", 0, 0, 255, 0xFFFFFF, false, false, false},
  };
  struct Geometry {
    const char* name;
    int width, height, x, y;
    IntRect area;  // right 0: the whole destination
  };
  constexpr int kDstW = 41, kDstH = 23;
  const Geometry geometries[] = {
      {"inside, 8 wide", 8, 8, 5, 3, {}},
      {"inside, 1 wide", 1, 4, 40, 0, {}},
      {"inside, 3 wide", 3, 2, 9, 9, {}},
      {"inside, 4 wide", 4, 5, 0, 0, {}},
      {"inside, 7 wide", 7, 3, 11, 2, {}},
      {"inside, 9 wide", 9, 6, 2, 17, {}},
      {"inside, 17 wide", 17, 4, 13, 5, {}},
      {"inside, 33 wide", 33, 7, 1, 8, {}},
      {"left edge", 16, 6, -5, 4, {}},
      {"right edge", 16, 6, 30, 4, {}},
      {"top edge", 9, 8, 10, -3, {}},
      {"bottom edge", 9, 8, 10, 19, {}},
      {"all four edges", 45, 27, -2, -2, {}},
      {"draw area cuts every side", 24, 16, 3, 2, {6, 5, 20, 13}},
      {"draw area past the destination", 12, 6, 35, 20, {-10, -10, 90, 90}},
      {"left of everything", 8, 8, -8, 4, {}},
      {"below everything", 8, 8, 4, 23, {}},
      {"empty draw area", 8, 8, 4, 4, {7, 7, 7, 12}},
  };
  struct KeyState {
    const char* name;
    bool key_in_source, use_key, trans;
  };
  // The blit may skip key pixels only when both use_key and trans are set. The last two states put
  // the key in the source with one of them off, so those pixels must be drawn.
  const KeyState keys[] = {{"key present", true, true, true},
                           {"key absent", false, true, true},
                           {"key switched off", true, false, true},
                           {"not transparent", true, true, false}};
  std::mt19937 rng(1433);
  for (const Config& c : configs) {
    ZiDiv::BuildPatternThresholdTable(90, 60);
    for (const Geometry& g : geometries) {
      for (const KeyState& k : keys) {
        const std::string where =
            std::string(c.name) + ", " + g.name + ", " + k.name;
        Image src(g.width, g.height, c.format, c.palette ? 1 : 0, c.alpha ? 1 : 0);
        Image pattern;
        if (c.pattern) {
          pattern.Create(g.width, g.height, 2);
          for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) pattern.Set(x, y, rng() & 0xFF);
          }
        }
        // Keeps generated values and the changed keys below within what a pixel of the format can
        // hold.
        const uint32_t mask = c.format == 0 ? 0xFFFFu : 0xFFFFFFFFu;
        // A quarter of the pixels are the key (pixel 0) when it is present.
        for (int y = 0; y < g.height; ++y) {
          for (int x = 0; x < g.width; ++x) {
            uint32_t v = static_cast<uint32_t>(rng()) & mask;
            if (c.palette) v &= 3;
            src.Set(x, y, v);
          }
        }
        if (c.palette) {
          for (int i = 0; i < 256; ++i) src.SetPalette(i, static_cast<uint32_t>(rng()));
        }
        // Read before any pixel is changed below, so both branches work from the same key.
        const uint32_t key = src.Get(0, 0);
        if (k.key_in_source) {
          for (int y = 0; y < g.height; ++y) {
            // Starts one column later on odd rows: columns 0, 4, 8 and then 1, 5, 9. Key pixels so
            // fall at different places within a vector group.
            for (int x = (y & 1); x < g.width; x += 4) src.Set(x, y, key);
          }
        } else {
          for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
              // Each accidental match moves to the next value. The mask makes it wrap, so a 16-bit
              // key of 0xFFFF becomes 0, which still differs from the key.
              if (src.Get(x, y) == key) src.Set(x, y, (key + 1) & mask);
            }
          }
          src.Set(0, 0, (key + 2) & mask);
        }
        src.base()->color_key = key;
        src.base()->use_color_key = k.use_key ? 1 : 0;
        Image dst(kDstW, kDstH, c.format);
        for (int y = 0; y < kDstH; ++y) {
          for (int x = 0; x < dst.base()->pitch; ++x) dst.base()->pixels[y * dst.base()->pitch + x] = static_cast<uint8_t>(rng());
        }
        // A right edge of 0 in the table stands for the whole destination, so an area that really
        // ends at 0 cannot be listed there.
        const IntRect area = g.area.right == 0 ? IntRect{0, 0, kDstW, kDstH} : g.area;
        ZiDiv::SetMemImgDrawArea(&area);
        ZiDiv::SetMemImgBlendMode(c.mode, c.param);
        ZiDiv::SetMemImgDrawBrightness(c.brightness);

        DrawState st{};
        st.mode = c.mode;
        st.param = c.param;
        st.brightness = c.brightness;
        std::copy(std::begin(ZiDiv::PatternThresholdTable), std::end(ZiDiv::PatternThresholdTable),
                  st.threshold);
        std::vector<uint8_t> want = dst.Bytes();
        const int bytes = c.format == 0 ? 2 : 4;
        // The same clipping as Scene::Clip, written out for this table. In the case where the area
        // cuts every side, x = 3 and width 24 against columns 6 to 20 leave destination columns 6
        // to 19, taken from source columns 3 to 16.
        const int left = std::max({g.x, area.left, 0}), top = std::max({g.y, area.top, 0});
        const int right = std::min({g.x + g.width, area.right, kDstW});
        const int bottom = std::min({g.y + g.height, area.bottom, kDstH});
        for (int y = top; y < bottom; ++y) {
          for (int x = left; x < right; ++x) {
            SourcePixel s{};
            s.format = c.format;
            s.palette = c.palette;
            s.alpha = c.alpha;
            s.bytes = src.At(x - g.x, y - g.y);
            s.entries = static_cast<const uint8_t*>(src.base()->palette);
            s.key = key;
            // The key counts for the model only when the call asks for transparency and the image
            // has its key switched on.
            s.transparent = k.trans && k.use_key;
            s.has_pattern = c.pattern;
            s.pattern = c.pattern ? pattern.At(x - g.x, y - g.y)[0] : 0;
            uint8_t* p = want.data() + y * dst.base()->pitch + x * bytes;
            uint32_t d = 0;
            std::memcpy(&d, p, static_cast<size_t>(bytes));
            const uint32_t r = BlendPixel(st, s, d);
            std::memcpy(p, &r, static_cast<size_t>(bytes));
          }
        }
        ZiDiv::MemImgDraw(dst.get(), src.get(), g.x, g.y, k.trans ? 1 : 0,
                          c.pattern ? pattern.get() : nullptr);
        // Does not stop the test, so one run reports each combination of configuration, geometry
        // and key state that differs.
        EXPECT_EQ(dst.Bytes(), want) << where;
      }
    }
  }
  blit_test_support::ResetKernelState();
}

}  // namespace blit_differential_test
