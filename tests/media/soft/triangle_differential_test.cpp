// The triangle kernel against the plain models: coverage from the closed form of the edges,
// texels from the texture plane per pixel, values from the blend model. Random small images
// over every format, kind of source, blend mode, parameter, pattern graph, brightness,
// alpha, transparent flag and colour key, with corners inside and across the draw area; the
// whole destination buffer is compared, padding included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/reference_model.h"
#include "tests/media/soft/triangle_reference.h"

namespace triangle_differential_test {

using blit_test_support::Image;
using reference_model::BlendPixel;
using reference_model::DrawState;
using reference_model::SourcePixel;
using ZiDiv::IntRect;
using ZiDiv::TriangleVertex;

// format, kind (-1 flat, 0 palette, 1 direct, 2 direct with alpha), mode drawn, pattern,
// white, transparent
using Variant = std::tuple<int, int, int, bool, bool, bool>;

// One random case for the kernel. Build makes the images and sets both the kernel's global state
// and st_, the model's copy of it; Model works out the expected bytes and Draw runs the kernel on
// dst_. Model has to run before Draw, because it starts from the bytes dst_ holds when it is
// called. Area, blend mode, brightness and threshold table belong to the kernel, not to the scene,
// so a second Build replaces them for an earlier scene too.
class Scene {
 public:
  // The generator is held by reference, so successive scenes continue one sequence and differ from
  // each other; it must outlive the scene.
  explicit Scene(std::mt19937& rng) : rng_(rng) {}

  // Both ends are included, and lo must not exceed hi.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint32_t Any() { return static_cast<uint32_t>(rng_()); }

  void Build(int format, int kind, int mode, bool pattern, bool white, bool trans) {
    format_ = format;
    kind_ = kind;
    // A pattern needs a source to be indexed by, so flat scenes drop the request.
    pattern_on_ = pattern && kind >= 0;
    trans_ = trans;
    if (kind >= 0) {
      const int sw = Pick(1, 12), sh = Pick(1, 12);
      src_.Create(sw, sh, format, kind == 0, kind == 2);
      for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
          uint32_t v = Any();
          if (kind == 2) {
            // A quarter of the texels get alpha 0, a quarter 255 and the rest a random value, so
            // both extremes turn up even in small images.
            const int which = Pick(0, 3);
            const int shift = format == 0 ? 16 : 24;
            const uint32_t alpha = which == 0 ? 0 : which == 1 ? 255 : (v >> 24) & 0xFF;
            v = (v & ~(0xFFu << shift)) | alpha << shift;
          } else if (kind == 0) {
            // Just six indices are used, so that a colour key taken from one texel is likely to
            // match others too.
            v = static_cast<uint32_t>(Pick(0, 5));
          }
          src_.Set(x, y, v);
        }
      }
      if (kind == 0) {
        for (int i = 0; i < 256; ++i) src_.SetPalette(i, Any());
      }
      // Two times in three the key is the value of an existing texel; a purely random 32-bit key
      // would almost never match. For palette sources the random key may reach 299, past the last
      // of the 256 indices.
      src_.base()->color_key = Pick(0, 2) != 0 ? src_.Get(Pick(0, sw - 1), Pick(0, sh - 1))
                                               : Any() % (kind == 0 ? 300u : 0xFFFFFFFFu);
      use_key_ = Pick(0, 4) != 0;
      src_.base()->use_color_key = use_key_ ? 1 : 0;
      if (pattern_on_) {
        // The pattern is never smaller than the source, since Model reads it at the source texel's
        // coordinates; the extra 0 to 2 texels let the two sizes differ.
        pattern_img_.Create(sw + Pick(0, 2), sh + Pick(0, 2), 2);
        for (int y = 0; y < pattern_img_.img.height; ++y) {
          for (int x = 0; x < pattern_img_.img.width; ++x) pattern_img_.Set(x, y, Any() & 0xFF);
        }
        ZiDiv::BuildPatternThresholdTable(Pick(0, 3) == 0 ? 0 : Pick(0, 255), Pick(0, 255));
      }
    }
    dst_.Create(Pick(1, 24), Pick(1, 16), format);
    for (int y = 0; y < dst_.base()->height; ++y) {
      // The loop runs to the pitch, not the width, so the padding holds random bytes too and a
      // stray write there shows in the comparison.
      for (int x = 0; x < dst_.base()->pitch; ++x) {
        dst_.base()->pixels[y * dst_.base()->pitch + x] = static_cast<uint8_t>(Any());
      }
    }
    static const int kParams[] = {0, 1, 2, 127, 128, 254, 255};
    param_ = Pick(0, 9) < 7 ? kParams[Pick(0, 6)] : Pick(0, 255);
    if (white) {
      // White is tried with the top byte clear and set; ScaledColour reads just the low 24 bits,
      // so both must draw alike.
      brightness_ = Pick(0, 1) != 0 ? 0xFFFFFFu : 0xFFFFFFFFu;
    } else {
      static const uint32_t kBright[] = {0, 0xFEFFFF, 0x808080, 0xFF00FF};
      brightness_ = Pick(0, 1) != 0 ? kBright[Pick(0, 3)] : (Any() & 0xFFFFFF);
      // A random brightness may come out white by chance; it is moved off by one because the test
      // counts this scene as not white.
      if (brightness_ == 0xFFFFFF) brightness_ = 0xFFFFFE;
    }
    const int dw = dst_.img.width, dh = dst_.img.height;
    // The area may be empty, when right equals left or bottom equals top, and may reach two pixels
    // past the image, so clipping to the image is exercised as well.
    area_ = {Pick(0, dw), Pick(0, dh), 0, 0};
    area_.right = Pick(area_.left, dw + 2);
    area_.bottom = Pick(area_.top, dh + 2);
    if (Pick(0, 2) == 0) area_ = {0, 0, dw, dh};
    for (auto& c : corners_) {
      c.x = Pick(-6, dw + 6);
      c.y = Pick(-6, dh + 6);
      if (kind >= 0) {
        c.u = Pick(-3, src_.img.width + 3);
        c.v = Pick(-3, src_.img.height + 3);
      } else {
        // Without a source u and v must have no effect, so they are filled with random bits.
        c.u = static_cast<int32_t>(Any());
        c.v = static_cast<int32_t>(Any());
      }
    }
    if (kind >= 0 && Pick(0, 5) == 0) {
      // Texel coordinates far apart: steps of many texels per pixel, planes that wrap.
      for (auto& c : corners_) {
        c.u = Pick(-4095, 4095);
        c.v = Pick(-4095, 4095);
      }
    } else if (kind >= 0 && Pick(0, 2) == 0) {
      // An upright mapping, u from x alone and v from y alone, enlarged, shrunk or mirrored.
      static const int kScales[] = {1, 2, 3, -1, -2};
      const int su = kScales[Pick(0, 4)], sv = kScales[Pick(0, 4)];
      const int ou = Pick(-4, 4), ov = Pick(-4, 4);
      const bool shrink_u = Pick(0, 1) != 0, shrink_v = Pick(0, 1) != 0;
      for (auto& c : corners_) {
        // With shrink_u set, x follows from u: at su 2 and ou 1, u 3 gives x 7, and one texel
        // spans two pixels. Otherwise u follows from x, and one pixel steps over two texels.
        if (shrink_u) c.x = c.u * su + ou;
        else c.u = c.x * su + ou;
        if (shrink_v) c.y = c.v * sv + ov;
        else c.v = c.y * sv + ov;
      }
    }
    if (Pick(0, 39) == 0) {
      // A corner far past the image (a picture zoomed up on four points), its texel where it
      // was: the rows outside the image are passed over, the ones inside drawn as the edges
      // give them.
      auto& far = corners_[static_cast<size_t>(Pick(0, 2))];
      far.x = Pick(0, 1) != 0 ? Pick(-20000, -1000) : Pick(1000, 20000);
      far.y = Pick(0, 1) != 0 ? Pick(-20000, -1000) : Pick(1000, 20000);
    }
    colour_ = Any();
    // Half of the 16-bit scenes keep random bits above the colour, which the kernel has to ignore
    // as ScaledColour does.
    if (format == 0 && Pick(0, 1) == 0) colour_ &= 0xFFFF;
    ZiDiv::SetMemImgDrawArea(&area_);
    ZiDiv::SetMemImgBlendMode(mode, param_);
    ZiDiv::SetMemImgDrawBrightness(brightness_);
    st_.mode = mode;
    st_.param = param_;
    st_.brightness = brightness_;
    st_.triangle = true;
    // The table is copied in every scene, as it may still be the one built for an earlier scene
    // with a pattern.
    std::copy(std::begin(ZiDiv::PatternThresholdTable), std::end(ZiDiv::PatternThresholdTable),
              st_.threshold);
  }

  // The flat colour after the brightness, channel by channel in its own width.
  uint32_t ScaledColour() const {
    const uint32_t b = brightness_;
    // The division rounds down: a 5-bit channel of 31 at brightness 128 gives 3968 / 255 = 15. At
    // 255 the channel is unchanged.
    auto sc = [](uint32_t v, uint32_t by) { return v * by / 255; };
    if (format_ == 0) {
      const uint32_t c = colour_ & 0xFFFF;
      return sc(c >> 11, (b >> 16) & 255) << 11 | sc((c >> 5) & 63, (b >> 8) & 255) << 5 |
             sc(c & 31, b & 255);
    }
    return (colour_ & 0xFF000000u) | sc((colour_ >> 16) & 255, (b >> 16) & 255) << 16 |
           sc((colour_ >> 8) & 255, (b >> 8) & 255) << 8 | sc(colour_ & 255, b & 255);
  }

  // The expected destination bytes, and whether any pixel was visited.
  std::vector<uint8_t> Model(bool* visited) {
    std::vector<uint8_t> out = dst_.Bytes();
    *visited = false;
    const int mode = st_.mode;
    // At parameter 0 these modes leave the destination alone, and visited stays false.
    if ((mode == 1 || mode == 2 || mode == 3) && param_ == 0) return out;
    const IntRect a{std::max(area_.left, 0), std::max(area_.top, 0),
                    std::min(area_.right, dst_.img.width), std::min(area_.bottom, dst_.img.height)};
    const auto rows = triangle_reference::Rows(corners_, a.top, a.bottom);
    const auto plane = triangle_reference::MakePlane(corners_, a);
    const int bytes = format_ == 0 ? 2 : 4;
    uint32_t flat = 0;
    DrawState flat_state = st_;
    if (kind_ < 0) {
      flat = ScaledColour();
      // The flat colour already carries the brightness, so the blend model is given white to keep
      // it from being applied twice.
      flat_state.brightness = 0xFFFFFF;
    }
    for (const auto& r : rows) {
      if (r.y < a.top || r.y >= a.bottom) continue;
      // x1 is the last pixel of the row while a.right is one past the end. A pixel counts as
      // visited before its texel is looked up, even if that texel then falls outside the source.
      for (int64_t x = std::max<int64_t>(r.x0, a.left); x <= r.x1 && x < a.right; ++x) {
        *visited = true;
        SourcePixel s{};
        s.format = format_;
        uint8_t flat_bytes[4];
        if (kind_ < 0) {
          std::memcpy(flat_bytes, &flat, 4);
          s.bytes = flat_bytes;
        } else {
          // Texel coordinates have 18 fraction bits: 917504 is 3.5 and reads texel 3. They are
          // unsigned, so a negative one wraps to a huge value and the single upper test rejects it
          // too.
          const uint32_t u = plane.U(x, r.y), v = plane.V(x, r.y);
          if (u >= static_cast<uint32_t>(src_.img.width) << 18 ||
              v >= static_cast<uint32_t>(src_.img.height) << 18) {
            continue;
          }
          const int sx = static_cast<int>(u >> 18), sy = static_cast<int>(v >> 18);
          s.palette = kind_ == 0;
          s.alpha = kind_ == 2;
          s.bytes = src_.At(sx, sy);
          s.entries = static_cast<const uint8_t*>(src_.base()->palette);
          s.key = src_.base()->color_key;
          s.transparent = trans_ && use_key_;
          s.has_pattern = pattern_on_;
          s.pattern = pattern_on_ ? pattern_img_.At(sx, sy)[0] : 0;
        }
        uint8_t* p = out.data() + r.y * dst_.base()->pitch + x * bytes;
        // Cleared first, because a 16-bit pixel fills just two of the four bytes.
        uint32_t d = 0;
        std::memcpy(&d, p, static_cast<size_t>(bytes));
        const uint32_t res = BlendPixel(kind_ < 0 ? flat_state : st_, s, d);
        std::memcpy(p, &res, static_cast<size_t>(bytes));
      }
    }
    return out;
  }

  void Draw() {
    // The colour is passed unscaled, since applying the brightness is part of what the kernel is
    // tested for.
    ZiDiv::MemImgDrawTriangle(dst_.get(), kind_ >= 0 ? src_.get() : nullptr, corners_,
                              trans_ ? 1 : 0, pattern_on_ ? pattern_img_.get() : nullptr,
                              colour_);
  }

  // Gives the settings and corners of a failing scene, not its pixels; those come back by running
  // the test again from its fixed seed.
  std::string Describe() const {
    std::string s = "format " + std::to_string(format_) + " kind " + std::to_string(kind_) +
                    " mode " + std::to_string(st_.mode) + " param " + std::to_string(param_) +
                    " brightness " + std::to_string(brightness_) + " pattern " +
                    std::to_string(pattern_on_) + " trans " + std::to_string(trans_) +
                    " use_key " + std::to_string(use_key_) + " corners";
    for (const auto& c : corners_) {
      s += " (" + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.u) +
           "," + std::to_string(c.v) + ")";
    }
    s += " area " + std::to_string(area_.left) + "," + std::to_string(area_.top) + "," +
         std::to_string(area_.right) + "," + std::to_string(area_.bottom);
    return s;
  }

  Image src_, dst_, pattern_img_;
  std::mt19937& rng_;
  int format_ = 0, kind_ = -1, param_ = 0;
  bool pattern_on_ = false, trans_ = false, use_key_ = true;
  uint32_t brightness_ = 0, colour_ = 0;
  IntRect area_{};
  TriangleVertex corners_[3]{};
  DrawState st_{};
};

// Runs 640 combinations of 60 scenes each, 38,400 in all, and records which variants really drew,
// so that a variant the random scenes never reach fails the test as well.
TEST(TriangleDifferential, EveryVariantMatchesTheModels) {
  ZiDiv::BuildMemImgTables();
  // Gives the threshold table a known content for the scenes that come before the first pattern.
  ZiDiv::BuildPatternThresholdTable(0, 0);
  std::mt19937 rng(20261212);
  std::set<Variant> ran;
  int failures = 0;
  for (int format : {0, 1}) {
    for (int kind : {-1, 0, 1, 2}) {
      for (bool pattern : {false, true}) {
        for (bool white : {false, true}) {
          for (bool trans : {false, true}) {
            // Modes 5, 12 and -1 are compared like the others but are not counted as drawing.
            for (int mode : {0, 1, 2, 3, 4, 5, 10, 11, 12, -1}) {
              for (int round = 0; round < 60; ++round) {
                Scene s(rng);
                s.Build(format, kind, mode, pattern, white, trans);
                bool visited = false;
                const auto expected = s.Model(&visited);
                s.Draw();
                if (s.dst_.Bytes() != expected) {
                  ADD_FAILURE() << s.Describe();
                  // The eleventh mismatch ends the test, which also skips the count of variants at
                  // the end.
                  if (++failures > 10) return;
                }
                const bool draws = mode == 0 || mode == 4 || mode == 10 || mode == 11 ||
                                   ((mode == 1 || mode == 2 || mode == 3) && s.param_ != 0);
                if (!visited || !draws) continue;
                // Mode 1 at parameter 255 is counted as mode 0.
                const int drawn = mode == 1 && s.param_ == 255 ? 0 : mode;
                if (kind < 0) {
                  // Pattern, white and transparent are stored as false, so flat scenes come to one
                  // entry per format and mode: 2 x 7 = 14.
                  ran.insert({format, -1, drawn, false, false, false});
                } else {
                  // What took effect is stored, not what was asked for: a transparent scene whose
                  // colour key is switched off counts as opaque.
                  ran.insert({format, kind == 0 ? 0 : 1 + (kind == 2), drawn, s.pattern_on_,
                              white, trans && s.use_key_});
                }
              }
            }
          }
        }
      }
    }
  }
  // 14 flat loops and 336 textured ones: per format and mode 8 for palette sources and 16
  // for direct ones.
  EXPECT_EQ(ran.size(), 350u);
}

}  // namespace triangle_differential_test
