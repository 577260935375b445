// The filter and blend kernels against plain references written from their formulas (64-bit
// integers, floats only where the formulas use them, no tables), on random images and
// arguments, plain and premultiplied, to the byte; and the documented examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/image/image_filter.h"
#include "tests/media/image/image_test_util.h"

namespace {

using namespace ZiDiv;

// Channels are stored blue first, so Px{0, 202, 202, 255} is yellow. They are ints rather than
// bytes so that a reference result outside 0 to 255 shows up as a difference instead of wrapping.
struct Px {
  int b, g, r, a;
};

// A packed image, row after row with no padding, unlike the library's images with their pitch.
// at() does not check its arguments: callers clamp or stay inside w and h.
struct Img {
  int w = 0, h = 0;
  std::vector<Px> p;
  Px& at(int x, int y) { return p[static_cast<size_t>(y) * w + x]; }
  const Px& at(int x, int y) const { return p[static_cast<size_t>(y) * w + x]; }
};

// ---- plain arithmetic ----

// The filters' single-precision exp and pow are the C run time's double functions rounded back
// to single precision; the float functions of the C library differ from them in the last place
// for some arguments.
float ExpThroughDouble(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float PowThroughDouble(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

// Rounds towards minus infinity for a positive b, as an arithmetic right shift does, where C++
// division would cut towards zero: FloorDiv(-3, 2) = -((3 + 1) / 2) = -2, not -1. The signed steps
// of the formulas depend on this.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Rounds towards plus infinity by flooring the negated value: CeilDiv(1, 128) = -FloorDiv(-1, 128)
// = 1, while CeilDiv(-1, 128) = 0.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// Takes the alpha back out of a premultiplied channel. Alpha 0 gives 0 instead of a division by
// zero. The cap is needed because random images hold channels larger than their alpha: 200 at
// alpha 100 would be 510 and becomes 255.
int Unmul(int v, int alpha) {
  return alpha == 0 ? 0 : static_cast<int>(std::min<int64_t>(255, int64_t{255} * v / alpha));
}
// Truncates, so going through Unmul and back can lose one: 50 at alpha 100 reads as 127, and 127 x
// 100 / 255 = 49. Filters that copy a pixel must therefore copy it as stored.
int Mul(int v, int alpha) { return static_cast<int>(int64_t{v} * alpha / 255); }
// Brightness in 4,096ths. The weights add up to 4,094, not 4,096, so white gives 255 x 4,094 =
// 1,043,970, which is 254 after dividing by 4,096.
int64_t Luma(int64_t r, int64_t g, int64_t b) { return 1224 * r + 2404 * g + 466 * b; }
// Cuts towards zero (-0.9 becomes 0). The value has to fit an int, so the references clamp their
// arguments or draw them from small ranges first.
int TruncF(float v) { return static_cast<int>(v); }

// ---- images ----

struct Base {
  // Copies a reference image into a library image that this object owns until its destructor. Rows
  // are found through the pitch, which may be larger than width x 4.
  explicit Base(const Img& img) {
    CreateBaseImageARGB8(img.w, img.h, &image);
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        uint8_t* q = static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * 4;
        const Px& v = img.at(x, y);
        q[0] = static_cast<uint8_t>(v.b);
        q[1] = static_cast<uint8_t>(v.g);
        q[2] = static_cast<uint8_t>(v.r);
        q[3] = static_cast<uint8_t>(v.a);
      }
  }
  // A destination with known contents: every byte, row padding included, is 0x5A. Pixels a filter
  // leaves alone can then be predicted, which the bright clip without fill needs, and whole
  // buffers can be compared byte by byte.
  Base(int w, int h) {
    CreateBaseImageARGB8(w, h, &image);
    std::memset(image.pixels, 0x5A, static_cast<size_t>(image.pitch) * h);
  }
  ~Base() { ReleaseBaseImage(&image); }
  Img ToImg() const {
    Img out{image.width, image.height, {}};
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const uint8_t* q = static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4;
        out.p.push_back(Px{q[0], q[1], q[2], q[3]});
      }
    return out;
  }
  BASEIMAGE image{};
};

// A new fixture is built for each test, so the generator starts from the same seed whichever tests
// ran before. Adding or reordering a draw changes all later images and arguments of that test.
class ImageFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_image_module_.Start();
    // Weights and gamma tables are kept between calls and rebuilt only when the arguments move far
    // enough. Without this reset a table left by an earlier test could be served here.
    ResetImageFilterCachesForTest();
  }
  image_test_util::BaseImageModuleScope base_image_module_;
  // Every channel has one chance in ten of being 0 and one in ten of being 255 on top of the even
  // spread, so alpha 0, full alpha and saturated colours turn up even in small images. Channels
  // are independent, so colours larger than their alpha occur too.
  Img Random(int w, int h) {
    Img img{w, h, {}};
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
    auto value = [&] {
      const int k = pick(rng);
      return k == 0 ? 0 : k == 1 ? 255 : byte(rng);
    };
    for (int i = 0; i < w * h; ++i) img.p.push_back(Px{value(), value(), value(), value()});
    return img;
  }
  int Size() { return std::uniform_int_distribution<int>(1, 24)(rng); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  std::mt19937 rng{20261212};
};

// The assertions leave this function at the first differing pixel, but not the calling test, which
// goes on with its next trial. Values are printed as red, green, blue, alpha, the reverse colour
// order of Px.
void ExpectSame(const Img& got, const Img& want, const std::string& what) {
  ASSERT_EQ(got.w, want.w) << what;
  ASSERT_EQ(got.h, want.h) << what;
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x) {
      const Px& a = got.at(x, y);
      const Px& b = want.at(x, y);
      ASSERT_TRUE(a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a)
          << what << " at " << x << "," << y << ": got " << a.r << "," << a.g << "," << a.b << ","
          << a.a << " want " << b.r << "," << b.g << "," << b.b << "," << b.a;
    }
}

// Runs a per-pixel reference over an image.
template <typename F>
Img MapPixels(const Img& src, F f) {
  Img out = src;
  for (Px& v : out.p) v = f(v);
  return out;
}

// The colour of a pixel as the kernels see it with the premultiplied switch.
void Read(const Px& v, bool pma, int64_t* r, int64_t* g, int64_t* b) {
  *r = pma ? Unmul(v.r, v.a) : v.r;
  *g = pma ? Unmul(v.g, v.a) : v.g;
  *b = pma ? Unmul(v.b, v.a) : v.b;
}
// The counterpart of Read: arguments come as red, green, blue and are stored blue first. With the
// premultiplied switch the colour is multiplied by the alpha given here, so a pixel with alpha 0
// ends with colour 0.
Px Write(int64_t r, int64_t g, int64_t b, int a, bool pma) {
  if (pma) return Px{Mul(static_cast<int>(b), a), Mul(static_cast<int>(g), a), Mul(static_cast<int>(r), a), a};
  return Px{static_cast<int>(b), static_cast<int>(g), static_cast<int>(r), a};
}

// ---- Gauss ----

Img RefGaussPass(const Img& src, int size, float strength, bool vertical) {
  // A kernel of a given size has half as many weights. Weight 0 belongs to the pixel itself, and
  // weight j to two neighbours on each side, at distances 2j - 1 and 2j. Size 8 has 4 weights and
  // reaches 6 pixels each way.
  const int n = size / 2;
  // The floor keeps strength 0 from dividing zero by zero at j = 0, which would turn all weights
  // into NaN after the normalising.
  const float c = std::max(1e-10f, strength);
  std::vector<float> w(n);
  for (int j = 0; j < n; ++j) w[j] = ExpThroughDouble(static_cast<float>(j * j) * -0.5f / c);
  float side = 0;
  for (int j = 1; j < n; ++j) side += w[j];
  // Each weight beyond the first acts on both sides, so it counts twice in the total that brings
  // the sum to 1.
  const float total = w[0] + 2.0f * side;
  std::vector<int64_t> W(n);
  // Truncating to 65,536ths makes the sum fall slightly short of 1. For size 8 and strength 1 it
  // is 26,152 + 2 x (15,862 + 3,539 + 290) = 65,534, which is why flat areas can darken by one per
  // pass.
  for (int j = 0; j < n; ++j) W[j] = static_cast<int64_t>(w[j] / total * 65536.0f);
  Img out = src;
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      // Positions outside the image repeat the edge pixel. Only the coordinate along the pass can
      // leave the image, so only that one is clamped.
      auto P = [&](int k, int ch) {
        const Px& v = vertical ? src.at(x, Clamp(k, 0, src.h - 1)) : src.at(Clamp(k, 0, src.w - 1), y);
        return int64_t{ch == 0 ? v.b : ch == 1 ? v.g : ch == 2 ? v.r : v.a};
      };
      const int pos = vertical ? y : x;
      int out_c[4];
      for (int ch = 0; ch < 4; ++ch) {
        int64_t side_sum = 0;
        for (int j = 1; j < n; ++j)
          side_sum += W[j] * (P(pos - 2 * j + 1, ch) + P(pos - 2 * j, ch) + P(pos + 2 * j - 1, ch) +
                              P(pos + 2 * j, ch));
        // The side sum holds two pixels per weight and side, so halving it averages each pair. The
        // halving cuts its own bit before the centre is added; folding both shifts into one could
        // change the last digit.
        out_c[ch] = static_cast<int>((W[0] * P(pos, ch) + (side_sum >> 1)) >> 16);
      }
      out.at(x, y) = Px{out_c[0], out_c[1], out_c[2], out_c[3]};
    }
  return out;
}

TEST_F(ImageFilterTest, GaussMatchesTheReference) {
  for (int trial = 0; trial < 60; ++trial) {
    const int w = Int(1, 70), h = Int(1, 40);
    const Img src = Random(w, h);
    const int width = Int(-5, 40);
    // The ranges lead to all three kernel sizes. At strength 0.0001 the first side weight is
    // exp(-5,000), which is 0 in single precision, so the centre keeps everything and the filter
    // must return the source unchanged.
    const float strength = trial % 7 == 0 ? 0.0001f : Real(0.0f, 30.0f);
    const float* weights = nullptr;
    const int size = GetGaussFilterWeights(width, strength, &weights);
    // Widths are rounded up to 8, 16 or 32: zero and negative ones count as 8, and anything above
    // 16 as 32, even 40.
    ASSERT_EQ(size, width <= 8 ? 8 : width <= 16 ? 16 : 32);
    Base s(src), work(w, h), d(w, h);
    GaussFilterImage(&s.image, &work.image, &d.image, size, weights);
    // The horizontal pass comes first, then the vertical one over its truncated result. Both
    // passes cut to whole bytes, so swapping them could change pixels by one.
    const Img want = RefGaussPass(RefGaussPass(src, size, strength, false), size, strength, true);
    ExpectSame(d.ToImg(), want, "gauss " + std::to_string(size) + " " + std::to_string(strength));
  }
}

// Strengths and gammas at which the C library's float exp and pow land one place away from the
// double functions rounded to single precision, far enough to change a truncated fixed-point
// weight or a gamma table entry; each row says which.
TEST_F(ImageFilterTest, GaussWeightsAndGammaTableTakeExpAndPowThroughDouble) {
  struct GaussRow {
    int width;
    float strength;
    int j;          // the weight that the float exp would truncate to another value
    int fixed;      // that weight x 65,536, truncated
  };
  // Hexadecimal literals give the exact float, since a shortened decimal could name its neighbour
  // and miss the effect. A negative last field means that no single weight is singled out in that
  // row.
  const GaussRow gauss[] = {
      {7, 0x1.6c38f6p+9f, 0, 9388},   // strength 728.445, kernel 8
      {13, 0x1.84deb8p+7f, 3, 4474},  // strength 194.435, kernel 16
      {33, 5.0f, 0, -1},              // kernel 32, every weight as the formula gives it
  };
  for (const GaussRow& row : gauss) {
    SCOPED_TRACE(::testing::Message() << "width " << row.width << " strength " << row.strength);
    ResetImageFilterCachesForTest();
    const float* w = nullptr;
    const int size = GetGaussFilterWeights(row.width, row.strength, &w);
    const int n = size / 2;
    std::vector<float> want(n);
    for (int j = 0; j < n; ++j) want[j] = ExpThroughDouble(static_cast<float>(j * j) * -0.5f / row.strength);
    float side = 0.0f;
    for (int j = 1; j < n; ++j) side += want[j];
    const float total = want[0] + 2.0f * side;
    // Compared for exact equality: the expected value goes through the same single-precision
    // operations in the same order. Summing the sides in another order could already change the
    // last bit.
    for (int j = 0; j < n; ++j) EXPECT_EQ(w[j], want[j] / total) << j;
    if (row.fixed >= 0) EXPECT_EQ(static_cast<int>(w[row.j] * 65536.0f), row.fixed);
  }

  struct GammaRow {
    float gamma;
    int index;  // an entry that the float pow would make one less or more
    int value;
  };
  // Each row puts an entry next to a whole number, where the last bit decides the truncation. In
  // the last one, (113 / 255) to the power 1 / 2.536 times 255 is within rounding of 185, and the
  // expected entry is 184.
  const GammaRow gammas[] = {{0x1.15dc4cp+2f, 137, 220},   // 4.34157085
                             {0x1.742744p+1f, 227, 244},   // 2.90744829
                             {0x1.9432dap-1f, 208, 196},   // 0.789450467
                             {0x1.44a122p+1f, 113, 184}};  // 2.53616738
  for (const GammaRow& row : gammas) {
    SCOPED_TRACE(::testing::Message() << "gamma " << row.gamma);
    const int* table = GetLevelGammaTable(row.gamma);
    for (int i = 0; i < 256; ++i) {
      const float v = PowThroughDouble(static_cast<float>(i) / 255.0f, 1.0f / row.gamma) * 255.0f;
      EXPECT_EQ(table[i], v > 255.0f ? 255 : static_cast<int>(v)) << i;
    }
    EXPECT_EQ(table[row.index], row.value);
  }
}

TEST_F(ImageFilterTest, GaussWeightsAndTheirCache) {
  const float* w = nullptr;
  ASSERT_EQ(GetGaussFilterWeights(8, 1.0f, &w), 8);
  // Before normalising, the weights at strength 1 are 1, 0.6065, 0.1353 and 0.0111. The total is 1
  // + 2 x 0.753 = 2.506, so the first is 65,536 / 2.506 = 26,152 and the second 0.6065 of that,
  // 15,862.
  const int expected[4] = {26152, 15862, 3539, 290};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(static_cast<int>(w[j] * 65536.0f), expected[j]) << j;
  // The counter is read after the table for size 8 and strength 1 exists, so the checks below
  // count just the rebuilds that follow. Their order matters, since each call is compared with the
  // table left by the one before.
  const int builds = GetGaussWeightBuildCount();
  GetGaussFilterWeights(8, 1.0001f, &w);
  EXPECT_EQ(GetGaussWeightBuildCount(), builds) << "0.0001 keeps the table";
  GetGaussFilterWeights(8, 1.0003f, &w);
  EXPECT_EQ(GetGaussWeightBuildCount(), builds + 1) << "0.0003 rebuilds it";
  GetGaussFilterWeights(9, 1.0003f, &w);
  EXPECT_EQ(GetGaussWeightBuildCount(), builds + 2) << "a new kernel size rebuilds it";
  // A single pixel: every sample is itself, so each of the two directions multiplies it by
  // the sum of the truncated weights (a little under 1) and may lose one.
  for (int v : {0, 1, 128, 254, 255}) {
    Img one{1, 1, {Px{v, v, v, v}}};
    Base s(one), work(1, 1), d(1, 1);
    GetGaussFilterWeights(32, 5.0f, &w);
    GaussFilterImage(&s.image, &work.image, &d.image, 32, w);
    int64_t total = static_cast<int64_t>(w[0] * 65536.0f);
    for (int j = 1; j < 16; ++j) total += 2 * static_cast<int64_t>(w[j] * 65536.0f);
    // Repeats the filter's arithmetic for a flat image, one shift per pass. The sixteen truncated
    // weights miss at most 31 of 65,536 in total, less than one step even at 255, so each pass
    // loses at most one and the result stays within two.
    const int64_t once = v * total >> 16, twice = once * total >> 16;
    const Px out = d.ToImg().at(0, 0);
    EXPECT_EQ(out.b, twice) << v;
    EXPECT_GE(out.b, v - 2) << v;
  }
}

// ---- HSB, invert, level ----

Px RefHsb(const Px& px, int type, float hue, float sat, float bright, bool pma) {
  float f = hue / 360.0f;
  // Type 0 turns the pixel's own hue by up to half a turn either way; type 1 replaces it with the
  // given hue, from 0 to a full turn.
  f = type == 0 ? std::clamp(f, -0.5f, 0.5f) : std::clamp(f, 0.0f, 1.0f);
  const float s = std::clamp(sat / 100.0f, -1.0f, 1.0f);
  const float b = bright / 100.0f;
  // A full turn is 1,536 steps, 256 for each sixth of the colour circle, so 180 degrees becomes
  // 768.
  int64_t h = TruncF(f * 6.0f * 256.0f);
  const int64_t l = Clamp(TruncF(b * 256.0f), -256, 256);
  // The saturation factor in 256ths: -100 gives 0 (grey), 0 gives 256 (unchanged) and +100 gives 5
  // x 256 + 256 = 1,536, six times the saturation.
  const int64_t m = TruncF((s > 0 ? s * 5.0f : s) * 256.0f) + 256;
  // A full turn equals none. Left at 1,536 it would pick row 6 of the six-row colour table below.
  // Type 0 needs no such step because its sum is wrapped later.
  if (type == 1 && h == 1536) h = 0;
  int64_t c[3];
  Read(px, pma, &c[0], &c[1], &c[2]);
  // Brightness is applied before hue and saturation are measured. Down to -256 it scales towards
  // black, up to 256 it moves towards white: 100 at 128 becomes 100 + (155 x 128 >> 8) = 177.
  for (int64_t& v : c) v = l <= 0 ? FloorDiv(v * (l + 256), 256) : v + FloorDiv((255 - v) * l, 256);
  const int64_t R = c[0], G = c[1], B = c[2];
  const int64_t mx = std::max({R, G, B}), mn = std::min({R, G, B}), sum = mx + mn;
  // Saturation in 256ths, measured against the room left at this lightness. Grey is handled first
  // because its hue and saturation have no meaning, and because black would divide by zero.
  const int64_t S = mx == mn ? 0 : (mx - mn) * 256 / (sum < 258 ? sum : 512 - mx - mn);
  int64_t H;
  if (type == 1) {
    H = h;
  } else {
    int64_t hue_px = 0;
    if (mx != mn) {
      const int64_t d = mx - mn;
      const int64_t rq = (mx - R) * 256 / d, gq = (mx - G) * 256 / d, bq = (mx - B) * 256 / d;
      // The largest channel picks the third of the circle: red around 0, green around 512, blue
      // around 1,024, with ties going to red, then green. Reds that lean to blue come out negative
      // and are wrapped by a full turn.
      hue_px = R == mx ? bq - gq : G == mx ? rq - bq + 512 : gq - rq + 1024;
      if (hue_px < 0) hue_px += 1536;
    }
    H = hue_px + h;
    // The pixel's hue is within 0 to 1,535 and the turn within -768 to 768, so one correction in
    // either direction is enough to get a valid table row.
    if (H < 0) H += 1536;
    if (H >= 1536) H -= 1536;
  }
  const int64_t k = H / 256, q = H % 256;
  int64_t X[3];
  // The pure colour for each sixth of the circle, with one channel at 255, one at 0 and one
  // sliding with q. Neighbouring rows meet at the sector borders.
  const int64_t table[6][3] = {{255, q, 0}, {255 - q, 255, 0}, {0, 255, q},
                               {0, 255 - q, 255}, {q, 0, 255}, {255, 0, 255 - q}};
  for (int i = 0; i < 3; ++i) X[i] = table[k][i];
  // How far the pure colour is pulled to the middle grey 128: 0 for full saturation, 256 for none.
  // The cap stops a boosted saturation from pushing the channels away from grey.
  const int64_t t = 256 - std::min<int64_t>(256, FloorDiv(m * S, 256));
  for (int64_t& v : X) v = v + FloorDiv((128 - v) * t, 256);
  // Finally the lightness: the upper half mixes towards white, the lower half scales towards
  // black. White has sum 510 and saturation 0, so it goes from 128 to 128 + (127 x 127 x 2 >> 8) =
  // 254, not 255.
  if (sum > 257) {
    const int64_t u = sum / 2 - 128;
    for (int64_t& v : X) v = v + FloorDiv((255 - v) * u * 2, 256);
  } else {
    for (int64_t& v : X) v = FloorDiv(sum / 2 * v, 128);
  }
  return Write(X[0], X[1], X[2], px.a, pma);
}

TEST_F(ImageFilterTest, HsbInvertAndLevelMatchTheReference) {
  for (int trial = 0; trial < 300; ++trial) {
    // The premultiplied switch alternates while the filter changes every third trial, so each of
    // the three filters runs 50 times in both modes.
    const bool pma = trial % 2 == 1;
    const Img src = Random(Size(), Size());
    Base s(src), d(src.w, src.h);
    const int kind = trial % 3;
    if (kind == 0) {
      const int type = Int(0, 1);
      // The ranges reach past the limits on both sides, so the clamping of all three arguments is
      // tested along with the arithmetic.
      const float hue = Real(-400, 400), sat = Real(-120, 120), bright = Real(-130, 130);
      HsbFilterImage(&s.image, &d.image, type, hue, sat, bright, pma);
      ExpectSame(d.ToImg(), MapPixels(src, [&](const Px& v) {
                   return RefHsb(v, type, hue, sat, bright, pma);
                 }),
                 "hsb " + std::to_string(trial));
    } else if (kind == 1) {
      InvertFilterImage(&s.image, &d.image, pma);
      ExpectSame(d.ToImg(), MapPixels(src, [&](const Px& v) {
                   int64_t r, g, b;
                   Read(v, pma, &r, &g, &b);
                   return Write(255 - r, 255 - g, 255 - b, v.a, pma);
                 }),
                 "invert");
    } else {
      const float lo = static_cast<float>(Int(-20, 275)), hi = static_cast<float>(Int(-20, 275));
      // Gamma 0 would divide by zero in the exponent. These trials check that it acts like the
      // floor of 0.001.
      const float gamma = trial % 10 == 2 ? 0.0f : Real(0.0f, 4.0f);
      const float alo = static_cast<float>(Int(-20, 275)), ahi = static_cast<float>(Int(-20, 275));
      LevelFilterImage(&s.image, &d.image, lo, hi, gamma, alo, ahi, pma);
      const float min01 = std::clamp(lo / 255.0f, 0.0f, 1.0f), max01 = std::clamp(hi / 255.0f, 0.0f, 1.0f);
      const float amin01 = std::clamp(alo / 255.0f, 0.0f, 1.0f), amax01 = std::clamp(ahi / 255.0f, 0.0f, 1.0f);
      const float g = std::max(0.001f, gamma);
      auto gamma_entry = [&](int64_t i) -> int64_t {
        const float v = PowThroughDouble(static_cast<float>(i) / 255.0f, 1.0f / g) * 255.0f;
        return v > 255.0f ? 255 : TruncF(v);
      };
      // When the minimum lies above the maximum, the low end falls to the maximum and the range
      // becomes 0. The limits are not swapped: 200 and 50 act as an empty range at 50. The output
      // limits follow the same rule.
      const int64_t low = TruncF(std::min(min01, max01) * 255.0f);
      const int64_t range = TruncF(max01 * 255.0f) - low;
      const int64_t out_low = TruncF(std::min(amin01, amax01) * 255.0f);
      const int64_t out_range = TruncF(amax01 * 255.0f) - out_low;
      auto level = [&](int64_t c) {
        int64_t v;
        // An empty range cannot be divided by, so it splits the channel into two levels: up to the
        // low end takes the first gamma entry, above it the last.
        if (range == 0) {
          v = gamma_entry(c <= low ? 0 : 255);
        } else {
          const int64_t i = (c - low) * 256 / range;
          v = gamma_entry(i < 0 ? 0 : i > 255 ? 255 : i);
        }
        // The gamma entry runs to 255 but is divided by 256, so even the neutral setting loses a
        // little: 255 x 255 >> 8 = 254 and 128 x 255 >> 8 = 127.
        return FloorDiv(v * out_range + out_low * 256, 256);
      };
      ExpectSame(d.ToImg(), MapPixels(src, [&](const Px& v) {
                   int64_t r, gg, b;
                   Read(v, pma, &r, &gg, &b);
                   return Write(level(r), level(gg), level(b), v.a, pma);
                 }),
                 "level " + std::to_string(lo) + " " + std::to_string(hi));
    }
  }
}

// ---- the other filters ----

int ColorByte(float v) { return static_cast<int>(Clamp(TruncF(v * 255.0f), 0, 255)); }
// Colour arguments are floats in the order red, green, blue, alpha, held to 0 to 255 after
// scaling. In premultiplied mode the colour is multiplied by its own alpha, not by that of the
// pixel it replaces.
Px ColorPx(const float c[4], bool pma) {
  const int a = ColorByte(c[3]);
  return Write(ColorByte(c[0]), ColorByte(c[1]), ColorByte(c[2]), a, pma);
}

TEST_F(ImageFilterTest, OtherFiltersMatchTheReference) {
  for (int trial = 0; trial < 400; ++trial) {
    const bool pma = trial % 2 == 1;
    const Img src = Random(Size(), Size());
    Base s(src), d(src.w, src.h);
    // Taken before the filter runs, because the bright clip without fill must leave matching
    // pixels as they were in the destination.
    const Img dest_before = d.ToImg();
    // Trials go in pairs that share a kind and differ in the premultiplied switch, so each of the
    // eight kinds is drawn 25 times in both modes.
    const int kind = (trial / 2) % 8;
    Img want;
    std::string what = "kind " + std::to_string(kind) + " trial " + std::to_string(trial);
    switch (kind) {
      case 0: {  // mono
        const float cb = Real(-200, 200), cr = Real(-200, 200);
        MonoFilterImage(&s.image, &d.image, cb, cr);
        const float b2 = std::clamp(cb / 200.0f, -0.5f, 0.5f), r2 = std::clamp(cr / 200.0f, -0.5f, 0.5f);
        // The colour offsets are in the same 4,096ths as Luma, so they can be added before the
        // single truncation. With both inputs 0 the result is a plain grey of Luma / 4,096.
        const int64_t ro = TruncF(r2 * 1.402f * 255.0f * 4096.0f);
        const int64_t go = TruncF((-b2 * 0.34414f - r2 * 0.71414f) * 255.0f * 4096.0f);
        const int64_t bo = TruncF(b2 * 1.772f * 255.0f * 4096.0f);
        auto ch = [](int64_t v) { return v < 0 ? 0 : v > 0xFFFFF ? 255 : v / 4096; };
        want = MapPixels(src, [&](const Px& v) {
          const int64_t y = Luma(v.r, v.g, v.b);
          return Px{static_cast<int>(ch(y + bo)), static_cast<int>(ch(y + go)),
                    static_cast<int>(ch(y + ro)), v.a};
        });
        break;
      }
      case 1: {  // bright clip
        const int cmp = Int(0, 3) < 2 ? 2 : 5;
        const float threshold = Real(-20, 280);
        const int fill = Int(0, 1);
        const float color[4] = {Real(0, 1.1f), Real(0, 1), Real(-0.1f, 1), Real(0, 1)};
        ASSERT_EQ(BrightClipFilterImage(&s.image, &d.image, cmp, threshold, fill, color, pma), 0);
        const int64_t T = TruncF(std::clamp(threshold / 255.0f, 0.0f, 1.0f) * 255.0f * 4096.0f);
        const Px fill_px = ColorPx(color, pma);
        want = src;
        for (size_t i = 0; i < src.p.size(); ++i) {
          int64_t r, g, b;
          Read(src.p[i], pma, &r, &g, &b);
          // Both comparisons are strict, so a pixel exactly at the threshold matches neither and
          // is copied.
          const bool match = cmp == 2 ? Luma(r, g, b) < T : Luma(r, g, b) > T;
          // Pixels that do not match are copied as stored. Taking the alpha out and putting it
          // back could lose one per channel.
          want.p[i] = !match ? src.p[i] : fill ? fill_px : dest_before.p[i];
        }
        break;
      }
      case 2: {  // bright scale
        const int minimum = Int(-10, 270), maximum = Int(-10, 270);
        BrightScaleFilterImage(&s.image, &d.image, minimum, maximum, pma);
        // These limits leave at least one step between the two ends. The maximum may still be the
        // smaller one: the division below then turns negative and the scale runs backwards.
        const int64_t lo = Clamp(minimum, 0, 254);
        int64_t hi = Clamp(maximum, 1, 255);
        if (lo == hi) hi = lo + 1;
        want = MapPixels(src, [&](const Px& v) {
          int64_t c[3];
          Read(v, pma, &c[0], &c[1], &c[2]);
          const int64_t mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
          const int64_t L = (mx + mn) / 2;
          int64_t X[3], S;
          if (mx == mn) {
            S = 0;
            X[0] = 255, X[1] = 0, X[2] = 0;
          } else {
            S = (mx - mn) * 256 / (L > 128 ? 512 - mn - mx : mx + mn);
            // The first largest channel, in the order red, green, blue, is set to 255. The others
            // start from 256, so one that ties with it reaches 256 and relies on the cap at the
            // end of the loop.
            const int top = c[0] == mx ? 0 : c[1] == mx ? 1 : 2;
            for (int i = 0; i < 3; ++i)
              X[i] = i == top ? 255 : (mx - mn) * 256 / (mx - mn) - (mx - c[i]) * 256 / (mx - mn);
          }
          const int64_t t = 256 - S;
          for (int64_t& x : X) x = x + FloorDiv((128 - x) * t, 256);
          // Stretches the lightness so that the minimum maps to 0 and the maximum to about 255.
          // With ends 200 and 100 and lightness 150: 1,044,480 / -100 = -10,444, times -50 is
          // 522,200, and divided by 4,096 that is 127.
          int64_t Lp = FloorDiv((L - lo) * (1044480 / (hi - lo)), 4096);
          for (int64_t& x : X) {
            if (Lp < 0) x = 0;
            else if (Lp <= 128) x = FloorDiv(2 * Lp * x, 256);
            else x = x + FloorDiv((255 - x) * (std::min<int64_t>(Lp, 255) - 128) * 2, 256);
            x = std::min<int64_t>(x, 255);
          }
          return Write(X[0], X[1], X[2], v.a, pma);
        });
        break;
      }
      case 3: {  // two colour
        const float threshold = Real(-10, 300);
        const float c1[4] = {Real(0, 1), Real(0, 1), Real(0, 1), Real(0, 1)};
        const float c2[4] = {Real(0, 1), Real(0, 1), Real(0, 1), Real(0, 1)};
        TwoColorFilterImage(&s.image, &d.image, threshold, c1, c2, pma);
        // The threshold is not clamped here. Above 255 every pixel gets the first colour, and
        // below 0 every pixel gets the second.
        const int64_t T = TruncF(threshold * 4096.0f);
        want = MapPixels(src, [&](const Px& v) {
          int64_t r, g, b;
          Read(v, pma, &r, &g, &b);
          return Luma(r, g, b) < T ? ColorPx(c1, pma) : ColorPx(c2, pma);
        });
        break;
      }
      case 4: {  // gradient map
        // Gradients may have several rows, but the lookup reads just the first. Widths from 1 to
        // 300 cover both repeated and skipped entries.
        const Img grad = Random(Int(1, 300), Int(1, 3));
        const int reverse = Int(0, 1);
        Base gi(grad);
        GradientMapFilterImage(&s.image, &d.image, &gi.image, reverse, pma);
        want = MapPixels(src, [&](const Px& v) {
          int64_t r, g, b;
          Read(v, pma, &r, &g, &b);
          int64_t i = Luma(r, g, b) / 4096;
          if (reverse) i = 255 - i;
          // Spreads the 256 brightness steps over the gradient's width: step 254 in a gradient 300
          // wide reads column 254 x 300 / 256 = 297. The entry's alpha replaces that of the source
          // pixel.
          const Px e = grad.at(static_cast<int>(i * grad.w / 256), 0);
          return pma ? Px{Mul(e.b, e.a), Mul(e.g, e.a), Mul(e.r, e.a), e.a} : e;
        });
        break;
      }
      case 5: {  // replacement
        // The target is taken from the source, so at least one pixel has to be replaced. It is
        // passed with its alpha taken out, the form in which pixels are compared.
        const Px pick = src.p[Int(0, static_cast<int>(src.p.size()) - 1)];
        int64_t r, g, b;
        Read(pick, pma, &r, &g, &b);
        const uint32_t target = (uint32_t(pick.a) << 24) | uint32_t(r << 16) | uint32_t(g << 8) | uint32_t(b);
        // The helper draws non-negative ints, which leave the top bit clear. Doubling and adding
        // one reaches the whole 32-bit range, so alphas of 128 and above occur; the blue value is
        // odd as a result.
        const uint32_t fresh = static_cast<uint32_t>(Int(0, INT32_MAX)) * 2u + 1u;
        ReplacementFilterImage(&s.image, &d.image, target, fresh, pma);
        const int fa = fresh >> 24;
        const Px fresh_px = Write((fresh >> 16) & 255, (fresh >> 8) & 255, fresh & 255, fa, pma);
        want = MapPixels(src, [&](const Px& v) {
          int64_t vr, vg, vb;
          Read(v, pma, &vr, &vg, &vb);
          // In premultiplied mode all pixels with alpha 0 read as black, so a fully transparent
          // target matches each of them whatever colour they store.
          return vr == r && vg == g && vb == b && v.a == pick.a ? fresh_px : v;
        });
        break;
      }
      case 6: {  // premultiply or interpolate
        // Here the switch selects one of two opposite filters rather than a mode of one filter.
        if (pma) {
          InterpolateAlphaImage(&s.image, &d.image);
          want = MapPixels(src, [](const Px& v) {
            auto f = [&](int c) { return v.a == 0 ? 0 : std::min(255, c * 255 / v.a); };
            return Px{f(v.b), f(v.g), f(v.r), v.a};
          });
        } else {
          PremultiplyAlphaImage(&s.image, &d.image);
          want = MapPixels(src, [](const Px& v) {
            // This filter divides by 256, unlike Mul with its 255, so a full channel at full alpha
            // becomes 65,025 / 256 = 254.
            return Px{v.b * v.a / 256, v.g * v.a / 256, v.r * v.a / 256, v.a};
          });
        }
        break;
      }
      case 7: {  // down-scale
        const int factor = 2 << Int(0, 2);
        const int ow = src.w / factor, oh = src.h / factor;
        // An image smaller than one block has no output pixel, so the trial is dropped. Columns
        // and rows left over at the right and bottom edges do not enter any average.
        if (ow < 1 || oh < 1) continue;
        Base o(ow, oh);
        DownScaleFilterImage(&s.image, &o.image, factor);
        want = Img{ow, oh, {}};
        for (int j = 0; j < oh; ++j)
          for (int i = 0; i < ow; ++i) {
            int64_t sum[4] = {0, 0, 0, 0};
            for (int y = 0; y < factor; ++y)
              for (int x = 0; x < factor; ++x) {
                const Px& v = src.at(i * factor + x, j * factor + y);
                sum[0] += v.b, sum[1] += v.g, sum[2] += v.r, sum[3] += v.a;
              }
            const int64_t n = int64_t{factor} * factor;
            want.p.push_back(Px{int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n)});
          }
        ExpectSame(o.ToImg(), want, what);
        // The result is in the smaller image o, so the shared comparison with d at the end of the
        // loop must be skipped.
        continue;
      }
    }
    ExpectSame(d.ToImg(), want, what);
  }
}

TEST_F(ImageFilterTest, YuvMatchesTheReferenceInEveryChromaLayout) {
  for (int trial = 0; trial < 120; ++trial) {
    const bool right = trial % 2 == 1;
    // In the layout with alpha, the right half of the picture carries it, so the width must be
    // even.
    const int W = Int(1, 40) * (right ? 2 : 1), H = Int(1, 30);
    const int dw[3] = {1, 2, 4};
    const int cw = std::max(1, W / dw[Int(0, 2)]), ch = std::max(1, H / dw[Int(0, 2)]);
    const Img src = Random(W, H), chroma = Random(cw, ch);
    const int ow = right ? W / 2 : W, oh = H;
    Base s(src), c(chroma), d(ow, oh);
    YuvToRgbFilterImage(&s.image, &c.image, &d.image, W, H, right);
    // Works out how many pixels share a chroma sample, testing full size first, then half. The
    // order settles tiny images: at width 1 all divisors give one column, which counts as full
    // size.
    const int bw = cw == W ? 1 : cw == W / 2 ? 2 : 4, bh = ch == H ? 1 : ch == H / 2 ? 2 : 4;
    auto ch8 = [](int64_t v) { return static_cast<int>(v < 0 ? 0 : v >= 8355841 ? 255 : v / 32768); };
    auto sample = [&](int i, int j) {
      // Odd sizes need the limits: 5 columns at half resolution have 2 samples, and column 4 would
      // ask for sample 4 / 2 = 2, so it reuses sample 1.
      return chroma.at(std::min(i / bw, cw - 1), std::min(j / bh, ch - 1));
    };
    Img want{ow, oh, {}};
    for (int j = 0; j < oh; ++j)
      for (int i = 0; i < ow; ++i) {
        const Px uv = sample(i, j);
        // Brightness comes from the blue channel of the source, the two colour differences from
        // blue and green of the chroma image, centred on 128. All is in 32,768ths: 58,064 / 32,768
        // is 1.772, the blue factor of the mono filter.
        const int64_t Y = int64_t{src.at(i, j).b} * 32768, U = uv.b - 128, V = uv.g - 128;
        int a = 255;
        if (right) {
          const Px uv2 = sample(i + W / 2, j);
          // Alpha is decoded with the red formula from the matching pixel of the right half,
          // including that pixel's own chroma sample.
          a = ch8(int64_t{src.at(i + W / 2, j).b} * 32768 + (uv2.g - 128) * 45940);
        }
        want.p.push_back(Px{ch8(Y + U * 58064), ch8(Y - U * 11272 - V * 23396), ch8(Y + V * 45940), a});
      }
    ExpectSame(d.ToImg(), want, "yuv " + std::to_string(W) + "x" + std::to_string(H) + " chroma " +
                                    std::to_string(cw) + "x" + std::to_string(ch));
  }
}

// ---- blend ----

int64_t RefKind(int kind, int64_t s, int64_t b) {
  // One channel of source s and blend b, before any mixing by ratio or alpha. Kinds without a
  // formula per channel, such as the channel mix, return -1.
  switch (kind) {
    case 0: return b;
    case 2: return FloorDiv(s * b, 256);
    case 3: return s >= b ? s - b : 0;
    case 4: return std::min<int64_t>(255, s + b);
    case 5: return 255 - FloorDiv((255 - s) * (255 - b), 256);
    case 6:
      // Kinds 6 and 12 share both formulas and differ in which input picks the branch. For s = 200
      // and b = 100, kind 6 gives 600 - 255 - 157 = 188, while kind 12 takes the product: 20,000 /
      // 128 = 156.
      return s < 128 ? std::min<int64_t>(255, FloorDiv(s * b, 128))
                     : std::min<int64_t>(255, 2 * (s + b) - 255 - CeilDiv(s * b, 128));
    case 7: return b == 255 ? 255 : std::min<int64_t>(255, s * 256 / (255 - b));
    // A blend value of 255 would divide by zero, so it is answered directly. The next kind avoids
    // the same with its b + 1.
    case 8: return std::max<int64_t>(0, 255 - FloorDiv(256 * (255 - s), b + 1));
    case 9: return std::min(s, b);
    case 10: return std::max(s, b);
    case 11: {
      // The exponent falls from 2 at b = 0 to 0.5 at b = 255 and crosses 1 near the middle, so
      // dark blend values darken the source and light ones brighten it.
      const float e = b >= 128 ? 0.5f / (static_cast<float>(b) / 255.0f) : 2.0f * (1.0f - static_cast<float>(b) / 255.0f);
      return Clamp(TruncF(255.0f * PowThroughDouble(static_cast<float>(s) / 255.0f, e)), 0, 255);
    }
    case 12:
      return b < 128 ? std::min<int64_t>(255, FloorDiv(s * b, 128))
                     : std::min<int64_t>(255, 2 * (s + b) - 255 - CeilDiv(s * b, 128));
    case 13: return std::min<int64_t>(255, s + b - CeilDiv(s * b, 128));
  }
  return -1;
}

Px RefBlend(const Px& S, const Px& B, int kind, float ratio) {
  // Kinds 17 to 33 repeat kinds 0 to 16 for premultiplied images.
  const bool pma = kind >= 17;
  const int base = pma ? kind - 17 : kind;
  const int64_t w = TruncF(ratio * 256.0f);
  // The mixing weight in 65,536ths. Ratio 1 at blend alpha 255 gives 256 x 255 = 65,280, so the
  // result can stop one short of the blend colour.
  const int64_t k = w * B.a;
  const int sc[3] = {S.b, S.g, S.r}, bc[3] = {B.b, B.g, B.r};
  int out[3];
  int alpha = S.a;
  if (base <= 13) {
    for (int c = 0; c < 3; ++c) {
      const int64_t s = pma ? Unmul(sc[c], S.a) : sc[c], b = pma ? Unmul(bc[c], B.a) : bc[c];
      const int64_t r = RefKind(base, s, b);
      // Rounding the step up favours darker results: from 0 towards 200 it gives 199, while from
      // 200 towards 0 it gets all the way to 0.
      const int64_t o = s - CeilDiv(k * (s - r), 65536);
      out[c] = pma ? Mul(static_cast<int>(o), S.a) : static_cast<int>(o);
    }
    return Px{out[0], out[1], out[2], alpha};
  }
  int64_t s[3], b[3];
  for (int c = 0; c < 3; ++c) {
    s[c] = pma ? Unmul(sc[c], S.a) : sc[c];
    b[c] = pma ? Unmul(bc[c], B.a) : bc[c];
  }
  const int64_t f = FloorDiv(k, 256), g = S.a;
  if (base == 14) {
    // Combined coverage of the blend laid over the source, in 256ths. Zero means both are
    // invisible; returning early avoids dividing by it.
    const int64_t F = 256 * f + (256 - f) * g;
    if (F == 0) return Px{0, 0, 0, 0};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<int>((s[c] * g * (256 - f) + b[c] * f * 256) / F);
    alpha = static_cast<int>(F / 256);
  } else if (base == 15) {
    const int64_t A = f + FloorDiv(g * (256 - f), 256);
    if (A == 0) return Px{0, 0, 0, 0};
    // Unlike kind 14, the source is not weakened by the blend's coverage, so the sum can pass 255
    // and needs the cap: two opaque greys of 200 give 400.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<int>(std::min<int64_t>(255, (b[c] * f + s[c] * g) / A));
    alpha = static_cast<int>(A);
  } else {
    const int64_t a = S.a, cb = B.a;
    // This kind changes just the alpha, moving it towards the product of both alphas. At ratio 1
    // two full alphas give 254, since 255 x 255 >> 8 is 254 and the step is rounded up.
    alpha = static_cast<int>(a - CeilDiv(w * 255 * (a - FloorDiv(a * cb, 256)), 65536));
    for (int c = 0; c < 3; ++c) out[c] = static_cast<int>(s[c]);
  }
  // Multiplies by the new alpha, not by the source's, because kinds 14 to 16 change it.
  if (pma)
    for (int& v : out) v = Mul(v, alpha);
  return Px{out[0], out[1], out[2], alpha};
}

TEST_F(ImageFilterTest, EveryBlendKindMatchesTheReference) {
  for (int trial = 0; trial < 340; ++trial) {
    const int kind = trial % 34;
    const int w = Size(), h = Size();
    const Img src = Random(w, h), blend = Random(w, h);
    Base s(src), b(blend), d(w, h);
    // 34 kinds and a cycle of 5 share no factor, so in its ten trials each kind meets ratio 1
    // twice and ratio 0 twice.
    const float ratio = trial % 5 == 0 ? 1.0f : trial % 5 == 1 ? 0.0f : static_cast<float>(Int(0, 255) / 255.0);
    if (kind == 1 || kind == 18) {
      // The entries choose the source of red, green, blue and alpha in turn: 0 to 3 are the first
      // image's channels and 4 to 7 the second's. Numbers outside that range must give 0.
      const int sel[4] = {Int(-2, 10), Int(0, 7), Int(0, 7), Int(0, 9)};
      ChannelMixImages(&s.image, &b.image, &d.image, sel);
      Img want = src;
      for (size_t i = 0; i < src.p.size(); ++i) {
        const Px& S = src.p[i];
        const Px& B = blend.p[i];
        const int from[8] = {S.r, S.g, S.b, S.a, B.r, B.g, B.b, B.a};
        int o[4];
        for (int c = 0; c < 4; ++c) o[c] = sel[c] >= 0 && sel[c] <= 7 ? from[sel[c]] : 0;
        want.p[i] = Px{o[2], o[1], o[0], o[3]};
      }
      ExpectSame(d.ToImg(), want, "channel mix");
      continue;
    }
    GraphBlendImages(&s.image, &b.image, &d.image, kind, ratio);
    Img want = src;
    for (size_t i = 0; i < src.p.size(); ++i) want.p[i] = RefBlend(src.p[i], blend.p[i], kind, ratio);
    ExpectSame(d.ToImg(), want, "blend kind " + std::to_string(kind) + " ratio " + std::to_string(ratio));
  }
}

// Reals that are not numbers or not finite act like the nearest sensible value.
TEST_F(ImageFilterTest, NonFiniteArgumentsActLikeTheirNearestValues) {
  const float nan = std::nanf(""), inf = INFINITY;
  const Img src = Random(9, 7);
  Base s(src), a(9, 7), b(9, 7);
  auto same = [&](const char* what) {
    // Compares whole rows with their padding. That works because both destinations were filled
    // with the same byte before the filters ran.
    EXPECT_EQ(std::memcmp(a.image.pixels, b.image.pixels, static_cast<size_t>(a.image.pitch) * 7), 0)
        << what;
  };
  HsbFilterImage(&s.image, &a.image, 0, nan, nan, nan, 0);
  HsbFilterImage(&s.image, &b.image, 0, 0, 0, 0, 0);
  same("hsb nan");
  HsbFilterImage(&s.image, &a.image, 0, inf, inf, inf, 1);
  // Infinity must act like the upper limit of each argument: half a turn of hue, and 100 for
  // saturation and brightness.
  HsbFilterImage(&s.image, &b.image, 0, 180, 100, 255 * 100.0f / 255.0f, 1);
  same("hsb inf");
  LevelFilterImage(&s.image, &a.image, nan, inf, 0.0f, -inf, nan, 0);
  // NaN stands for 0 here, infinity for the upper end, and gamma 0 for its floor of 0.001.
  LevelFilterImage(&s.image, &b.image, 0, 255, 0.001f, 0, 0, 0);
  same("level");
  MonoFilterImage(&s.image, &a.image, nan, inf);
  MonoFilterImage(&s.image, &b.image, 0, 100);
  same("mono");
  const float bad[4] = {nan, inf, -inf, nan};
  const float zero[4] = {0, 1, 0, 0};
  TwoColorFilterImage(&s.image, &a.image, inf, bad, bad, 0);
  TwoColorFilterImage(&s.image, &b.image, 1e9f, zero, zero, 0);
  same("two colour");
  GraphBlendImages(&s.image, &s.image, &a.image, 11, nan);
  GraphBlendImages(&s.image, &s.image, &b.image, 11, 0.0f);
  same("blend");
  const float* w = nullptr;
  const int size = GetGaussFilterWeights(8, nan, &w);
  for (int j = 0; j < size / 2; ++j) EXPECT_TRUE(std::isfinite(w[j])) << j;
  EXPECT_EQ(SaturateFloatToInt(nan), 0);
  EXPECT_EQ(SaturateFloatToInt(1e300), INT32_MAX);
  EXPECT_EQ(SaturateFloatToInt(-1e300), INT32_MIN);
  // Values are cut towards zero, not rounded down, which would give -3.
  EXPECT_EQ(SaturateFloatToInt(-2.9), -2);
}

// ---- documented examples ----

Px Run1(void (*f)(const BASEIMAGE*, BASEIMAGE*), Px v) {
  Base s(Img{1, 1, {v}}), d(1, 1);
  f(&s.image, &d.image);
  return d.ToImg().at(0, 0);
}

TEST_F(ImageFilterTest, DocumentedExamples) {
  auto hsb = [](Px v, int type, float hue, float sat, float bright) {
    Base s(Img{1, 1, {v}}), d(1, 1);
    // Saturation and brightness are written in these examples on a scale of 255 and converted to
    // the percentages the filter takes.
    HsbFilterImage(&s.image, &d.image, type, hue, sat * 100.0f / 255.0f, bright * 100.0f / 255.0f, 0);
    return d.ToImg().at(0, 0);
  };
  // Red has saturation 256 and hue 0, and half a turn adds 768, the start of the cyan sector (0,
  // 255, 255). Its lightness of 127 then scales this to 127 x 255 >> 7 = 253.
  Px p = hsb(Px{0, 0, 255, 255}, 0, 180, 0, 0);
  EXPECT_TRUE(p.r == 0 && p.g == 253 && p.b == 253) << "red turned half a turn";
  p = hsb(Px{90, 90, 90, 77}, 1, 200, 255, 0);
  EXPECT_TRUE(p.r == p.g && p.g == p.b && p.a == 77) << "grey stays grey";
  for (float bright : {255.0f, 1000.0f}) {
    p = hsb(Px{3, 200, 17, 255}, 0, 0, 0, bright);
    EXPECT_TRUE(p.r == 254 && p.g == 254 && p.b == 254) << bright;
  }
  for (float bright : {-255.0f, -1000.0f}) {
    p = hsb(Px{3, 200, 17, 255}, 0, 0, 0, bright);
    EXPECT_TRUE(p.r == 0 && p.g == 0 && p.b == 0) << bright;
  }
  // Level identity maps 255 to 254 and 128 to 127; an empty range splits at the minimum.
  auto level = [](int c, float lo, float hi) {
    Base s(Img{1, 1, {Px{c, c, c, 255}}}), d(1, 1);
    LevelFilterImage(&s.image, &d.image, lo, hi, 1.0f, 0, 255, 0);
    return d.ToImg().at(0, 0).r;
  };
  EXPECT_EQ(level(255, 0, 255), 254);
  EXPECT_EQ(level(128, 0, 255), 127);
  EXPECT_EQ(level(100, 100, 100), 0);
  EXPECT_EQ(level(101, 100, 100), 254);
  EXPECT_EQ(level(0, 200, 50), 0);
  EXPECT_EQ(level(60, 200, 50), 254);
  // The level calls above left the table for gamma 1 in the cache. A change of 0.00005 must keep
  // it and one of 0.0003 must replace it.
  const int builds = GetLevelGammaBuildCount();
  GetLevelGammaTable(1.00005f);
  EXPECT_EQ(GetLevelGammaBuildCount(), builds);
  GetLevelGammaTable(1.0003f);
  EXPECT_EQ(GetLevelGammaBuildCount(), builds + 1);
  // Premultiplying 255 at alpha 255 gives 254, which interpolating keeps.
  p = Run1(PremultiplyAlphaImage, Px{255, 255, 255, 255});
  EXPECT_EQ(p.r, 254);
  EXPECT_EQ(Run1(InterpolateAlphaImage, p).r, 254);
  // Invert twice is the identity on the plain path.
  Base s(Img{2, 1, {Px{1, 2, 3, 4}, Px{250, 0, 128, 0}}}), d1(2, 1), d2(2, 1);
  InvertFilterImage(&s.image, &d1.image, 0);
  InvertFilterImage(&d1.image, &d2.image, 0);
  // Eight bytes are exactly the two pixels, so row padding is left out of the comparison.
  EXPECT_EQ(std::memcmp(s.image.pixels, d2.image.pixels, 8), 0);
  // Blend kinds.
  EXPECT_EQ(GraphBlendKindResult(5, 0, 0), 1) << "screen of two blacks";
  EXPECT_EQ(GraphBlendKindResult(7, 100, 255), 255) << "dodge";
  EXPECT_EQ(GraphBlendKindResult(8, 254, 0), 0) << "burn";
  auto blend = [](Px sp, Px bp, int kind, float ratio) {
    Base s(Img{1, 1, {sp}}), b(Img{1, 1, {bp}}), d(1, 1);
    GraphBlendImages(&s.image, &b.image, &d.image, kind, ratio);
    return d.ToImg().at(0, 0);
  };
  p = blend(Px{0, 0, 0, 255}, Px{0, 0, 0, 255}, 5, 1.0f);
  EXPECT_EQ(p.r, 0) << "ratio 1 misses the screen's 1 by one";
  p = blend(Px{0, 0, 0, 255}, Px{200, 200, 200, 255}, 0, 1.0f);
  // The step is CeilDiv(65,280 x -200, 65,536) = CeilDiv(-199.2) = -199, which takes 0 up to 199.
  EXPECT_EQ(p.r, 199) << "ratio 1 misses r by one upwards";
  p = blend(Px{200, 200, 200, 255}, Px{0, 0, 0, 255}, 0, 1.0f);
  EXPECT_EQ(p.r, 0) << "and reaches it downwards";
  // With source alpha 0 and ratio 0 the combined coverage is 0. All four kinds must then return an
  // empty pixel instead of dividing by it, though both colours are set.
  for (int kind : {14, 15, 31, 32}) {
    p = blend(Px{9, 9, 9, 0}, Px{7, 7, 7, 200}, kind, 0.0f);
    EXPECT_TRUE(p.r == 0 && p.g == 0 && p.b == 0 && p.a == 0) << kind;
  }
}

// Bright scale gives the middle channel of the pure colour 256 - ((largest - middle) x 256) /
// (largest - smallest): 256 when it equals the largest. Fully saturated (smallest 0, so the
// colour is not pulled to grey) at a new lightness of 128 (lightness 101 over the range 0 to 200:
// (101 x (1,044,480 / 200)) >> 12 = 128), each channel becomes (2 x 128 x X) >> 8 = X: the tied
// channel is held to 255 like the largest, never wrapped to 0 in its byte, whichever two tie.
TEST_F(ImageFilterTest, BrightScaleHoldsAMiddleChannelTiedWithTheLargestToAByte) {
  // Px is blue, green, red, alpha.
  Base s(Img{3, 1, {Px{0, 202, 202, 255}, Px{202, 0, 202, 200}, Px{202, 202, 0, 9}}}), d(3, 1);
  BrightScaleFilterImage(&s.image, &d.image, 0, 200, 0);
  const Img out = d.ToImg();
  // The alphas differ from pixel to pixel to show that each is passed through unchanged.
  const Px want[3] = {Px{0, 255, 255, 255}, Px{255, 0, 255, 200}, Px{255, 255, 0, 9}};
  for (int x = 0; x < 3; ++x) {
    const Px p = out.at(x, 0);
    EXPECT_TRUE(p.r == want[x].r && p.g == want[x].g && p.b == want[x].b && p.a == want[x].a)
        << x << ": " << p.r << " " << p.g << " " << p.b << " " << p.a;
  }
}

// The two-colour split is strict: a grey of 100 weighs 100 x 4,094 = 409,400 in Y4096, so a
// threshold of exactly 409,400 / 4,096 gives it colour 2 and one step of 1 / 4,096 above it
// gives colour 1.
TEST_F(ImageFilterTest, TwoColourGivesColourOneOnlyBelowTheThreshold) {
  const float c1[4] = {1, 0, 0, 1}, c2[4] = {0, 0, 1, 1};  // red, blue (as red, green, blue, alpha)
  const struct {
    // Dividing a whole number of this size by 4,096 is exact in single precision, so the
    // thresholds lie exactly on and one step to either side of the pixel's brightness.
    float threshold;
    Px want;
  } cases[] = {{409400.0f / 4096.0f, Px{255, 0, 0, 255}},    // blue: colour 2
               {409401.0f / 4096.0f, Px{0, 0, 255, 255}},    // red: colour 1
               {409399.0f / 4096.0f, Px{255, 0, 0, 255}}};
  for (const auto& c : cases) {
    Base s(Img{1, 1, {Px{100, 100, 100, 255}}}), d(1, 1);
    TwoColorFilterImage(&s.image, &d.image, c.threshold, c1, c2, 0);
    const Px p = d.ToImg().at(0, 0);
    EXPECT_TRUE(p.r == c.want.r && p.g == c.want.g && p.b == c.want.b && p.a == c.want.a) << c.threshold * 4096.0f;
  }
}

}  // namespace
