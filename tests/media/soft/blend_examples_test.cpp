// Worked examples of the draw-state tables and of every blend mode on single pixels,
// including the rounding quirks that games rely on (255 over 0 gives 254, the packed add
// and subtract, the finer green of mode 11).
#include <gtest/gtest.h>

#include <cstdint>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"
#include "tests/media/soft/blit_test_support.h"

namespace blend_examples_test {

using namespace ZiDiv;
using blit_test_support::Image;

constexpr int kPalette = 0, kDirect = 1, kAlpha = 2;
constexpr int kNoPattern = -1;
constexpr uint32_t kWhite = 0xFFFFFF;
// Default key that matches no source pixel or palette index in the cases, so a row with trans 1
// and no key of its own is not skipped by colour.
constexpr uint32_t kNoKey = 0xDEADBEEF;

struct PixelCase {
  const char* what;
  // 0 is 16-bit 5-6-5 and 1 is 32-bit; source and destination share the format.
  int format;
  int kind;
  int mode;
  int param;
  uint32_t brightness;
  int threshold;  // pattern weight, or kNoPattern
  // For palette and direct sources a nonzero value turns on the key test; for alpha sources it
  // decides whether alpha 255 counts as full weight or costs a rounding step.
  int trans;
  uint32_t src;   // the pixel as stored (4 bytes for 16-bit alpha sources), or the palette entry
  uint32_t dst;
  uint32_t want;
  uint32_t key = kNoKey;
};

class BlendExamples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildMemImgTables(); }

  // Draws one source pixel onto one destination pixel through the point blit and, at twice
  // the size, through the scaled blit; both must give `want`.
  static void Check(const PixelCase& c) {
    SCOPED_TRACE(c.what);
    for (int scaled = 0; scaled < 2; ++scaled) {
      Image src(1, 1, c.format, c.kind == kPalette, c.kind == kAlpha, c.key);
      if (c.kind == kPalette) {
        src.Set(0, 0, 1);
        src.SetPalette(1, c.src);
      } else {
        src.Set(0, 0, c.src);
      }
      Image pattern(1, 1, 2);
      // The pattern pixel is only an index. Writing entry 7 of the shared table gives that pixel
      // the row's exact weight, without going through BuildPatternThresholdTable.
      pattern.Set(0, 0, 7);
      if (c.threshold != kNoPattern) PatternThresholdTable[7] = static_cast<uint8_t>(c.threshold);
      Image dst(2, 2, c.format);
      dst.Fill(c.dst);
      const IntRect area{0, 0, 2, 2};
      // Draw area, blend mode and brightness are not arguments of the blits, so all three are set
      // before every draw to keep one row from affecting the next.
      SetMemImgDrawArea(&area);
      SetMemImgBlendMode(c.mode, c.param);
      SetMemImgDrawBrightness(c.brightness);
      const MEMIMG* pat = c.threshold == kNoPattern ? nullptr : pattern.get();
      if (scaled) {
        const IntRect rect{0, 0, 2, 2};
        MemImgDrawScaled(dst.get(), src.get(), &rect, c.trans, pat);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.Get(i % 2, i / 2), c.want) << "scaled " << i;
      } else {
        MemImgDraw(dst.get(), src.get(), 0, 0, c.trans, pat);
        EXPECT_EQ(dst.Get(0, 0), c.want) << "point";
        EXPECT_EQ(dst.Get(1, 0), c.dst) << "point, outside the source";
      }
    }
  }
};

// The signed table is indexed by weight and difference, with kSignedMulZero added so that negative
// differences give valid indexes. The results fit weight * difference / 255 cut toward zero: 128 *
// -2 / 255 is about -1.004 and gives -1, while 128 * -1 / 255 gives 0.
TEST_F(BlendExamples, Tables) {
  EXPECT_EQ(MemImgSignedMulTable[255][-255 + kSignedMulZero], -255);
  EXPECT_EQ(MemImgSignedMulTable[255][255 + kSignedMulZero], 255);
  EXPECT_EQ(MemImgSignedMulTable[1][254 + kSignedMulZero], 0);
  EXPECT_EQ(MemImgSignedMulTable[128][-2 + kSignedMulZero], -1);
  EXPECT_EQ(MemImgSignedMulTable[128][-1 + kSignedMulZero], 0);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(MemImgMulTable[255][k], k);
    EXPECT_EQ(MemImgMulTable[0][k], 0);
  }
  EXPECT_EQ(MemImgMulTable[128][255], 128);
  EXPECT_EQ(MemImgMulTable[128][1], 0);
  EXPECT_TRUE(IsWhiteBrightness(0xFFFFFFFF));
  EXPECT_TRUE(IsWhiteBrightness(0x00FFFFFF));
  EXPECT_FALSE(IsWhiteBrightness(0x00FFFFFE));
}

// With 128 as first argument, range 255 gives the identity and range 0 a hard step in which 128
// itself keeps its value. The table is shared, but Check rewrites the entry it uses, so test order
// does not matter.
TEST_F(BlendExamples, PatternThresholds) {
  BuildPatternThresholdTable(128, 255);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(PatternThresholdTable[v], v);
  for (int range : {0, 17, 255}) {
    BuildPatternThresholdTable(0, range);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(PatternThresholdTable[v], 255);
  }
  BuildPatternThresholdTable(128, 0);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(PatternThresholdTable[v], v < 128 ? 0 : v == 128 ? 128 : 255);
  BuildPatternThresholdTable(128, -1);  // clamped to range 0, no division by zero
  EXPECT_EQ(PatternThresholdTable[128], 128);
}

// Mixed results here fit d + ((s - d) * w >> 8), which is why full weight falls one short: 255 *
// 255 >> 8 is 254 and 31 * 255 >> 8 is 30. The shift rounds down, so 200 under 0 at weight 1 loses
// a whole step: -200 >> 8 is -1, giving 199.
TEST_F(BlendExamples, PlainCopy) {
  // Byte 3 depends on the path taken: a direct copy writes the source's, a mix or a brightness
  // change keeps the destination's. Blue 0x33 at brightness 0xFE becomes 51 * 254 / 255 = 50, or
  // 0x32.
  const PixelCase cases[] = {
      {"parameter 0 still draws", 1, kDirect, 0, 0, kWhite, kNoPattern, 0, 0x00123456, 0, 0x00123456},
      {"pattern weight 0 leaves the pixel", 1, kDirect, 0, 0, kWhite, 0, 0, 0x00FFFFFF, 0x11223344, 0x11223344},
      {"pattern weight 255: 255 over 0 gives 254", 1, kDirect, 0, 0, kWhite, 255, 0, 0x00FFFFFF, 0, 0x00FEFEFE},
      {"pattern weight 255: 31 over 0 gives 30", 0, kDirect, 0, 0, kWhite, 255, 0, 0x001F, 0, 0x001E},
      {"alpha 255, flag off: mixed", 0, kAlpha, 0, 0, kWhite, kNoPattern, 0, 0x00FF001F, 0, 0x001E},
      {"alpha 255, flag on: copied", 0, kAlpha, 0, 0, kWhite, kNoPattern, 1, 0x00FF001F, 0, 0x001F},
      {"alpha 255, flag on, 32-bit: all four bytes", 1, kAlpha, 0, 0, kWhite, kNoPattern, 1, 0xFF102030, 0x01020304, 0xFF102030},
      {"alpha 0, flag off: unchanged", 1, kAlpha, 0, 0, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x12345678, 0x12345678},
      {"alpha 128 over 0: half", 1, kAlpha, 0, 0, kWhite, kNoPattern, 0, 0x80FF0080, 0, 0x007F0040},
      {"brightness 0: black, fourth byte kept", 1, kDirect, 0, 0, 0, kNoPattern, 0, 0x00FFFFFF, 0xAB123456, 0xAB000000},
      {"brightness 0x808080 on red 31", 0, kDirect, 0, 0, 0x808080, kNoPattern, 0, 0xF800, 0, 0x7800},
      {"differs from the key in byte 3 only: drawn", 1, kDirect, 0, 0, kWhite, kNoPattern, 1, 0xFF123456, 0, 0xFF123456, 0x00123456},
      {"equals the key: skipped", 1, kDirect, 0, 0, kWhite, kNoPattern, 1, 0x00123456, 9, 9, 0x00123456},
      {"white palette copy sets the fourth byte to 0", 1, kPalette, 0, 0, kWhite, kNoPattern, 0, 0x00112233, 0xAA000000, 0x00112233},
      {"non-white palette copy keeps the fourth byte", 1, kPalette, 0, 0, 0xFFFFFE, kNoPattern, 0, 0x00112233, 0xAA000000, 0xAA112232},
      {"palette key 300 never matches", 1, kPalette, 0, 0, kWhite, kNoPattern, 1, 0x00112233, 0, 0x00112233, 300},
      {"palette index equal to the key: skipped", 1, kPalette, 0, 0, kWhite, kNoPattern, 1, 0x00112233, 5, 5, 1},
      {"200 under source 0 at weight 1 gives 199", 1, kDirect, 0, 0, kWhite, 1, 0, 0, 0x00C8C8C8, 0x00C7C7C7},
  };
  for (const PixelCase& c : cases) Check(c);
}

// The parameter p weights the source, except that 0 draws nothing and 255 copies. Other weights
// are multiplied into it first: alpha or threshold 255 turns p 254 into 254 * 255 >> 8 = 253, and
// 255 * 253 >> 8 gives 252. With the flag on, alpha 255 leaves p at 254 and the result is 253.
TEST_F(BlendExamples, AlphaBlend) {
  // Halving rounds differently by depth. In 32-bit both 0 to 255 and 255 to 0 end at 127, since
  // -127.5 is rounded down; in 16-bit the change is cut to 15 both ways, so 0 to 31 ends at 15 and
  // 31 to 0 at 16.
  const PixelCase cases[] = {
      {"p 0 draws nothing", 1, kDirect, 1, 0, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x01020304, 0x01020304},
      {"p 255 is the plain copy", 1, kDirect, 1, 255, kWhite, kNoPattern, 0, 0x7F123456, 0, 0x7F123456},
      {"32-bit p 128", 1, kDirect, 1, 128, kWhite, kNoPattern, 0, 0x00FF0000, 0xEE00FFFF, 0xEE7F7F7F},
      {"16-bit blue p 128 up", 0, kDirect, 1, 128, kWhite, kNoPattern, 0, 0x001F, 0, 0x000F},
      {"16-bit blue p 128 down", 0, kDirect, 1, 128, kWhite, kNoPattern, 0, 0, 0x001F, 0x0010},
      {"p 254, alpha 255, flag on", 1, kAlpha, 1, 254, kWhite, kNoPattern, 1, 0xFFFFFFFF, 0, 0x00FDFDFD},
      {"p 254, alpha 255, flag off", 1, kAlpha, 1, 254, kWhite, kNoPattern, 0, 0xFFFFFFFF, 0, 0x00FCFCFC},
      {"threshold 255 at p 254", 1, kDirect, 1, 254, kWhite, 255, 0, 0x00FFFFFF, 0, 0x00FCFCFC},
      {"brightness green only at p 200", 1, kDirect, 1, 200, 0x00FF00, kNoPattern, 0, 0x00FFFFFF, 0, 0x0000C700},
  };
  for (const PixelCase& c : cases) Check(c);
}

// Mode 2 adds and mode 3 subtracts on packed pixels, so carries cross channel borders. In 16-bit,
// green 62 plus 62 stays at 62 and puts 1 in red, which gives 0x0FC0. Subtracting 0 is not neutral
// either: black becomes 0x0800 in 16-bit and 0x00010100 in 32-bit.
TEST_F(BlendExamples, AddAndSubtract) {
  // Of the p 0 rows, only the palette source in mode 3 still draws, running the subtraction with
  // nothing to subtract.
  const PixelCase cases[] = {
      {"mode 2 p 0 draws nothing", 1, kPalette, 2, 0, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x12345678, 0x12345678},
      {"mode 3 p 0 direct draws nothing", 1, kDirect, 3, 0, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x12345678, 0x12345678},
      {"mode 3 p 0 palette, 16-bit", 0, kPalette, 3, 0, kWhite, kNoPattern, 0, 0xFFFF, 0xFFFF, 0xFFDF},
      {"mode 3 p 0 palette, 32-bit", 1, kPalette, 3, 0, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x12345678, 0x00355778},
      {"mode 2 16-bit Q 0 keeps the word", 0, kDirect, 2, 255, kWhite, 0, 0, 0xFFFF, 0x1234, 0x1234},
      {"mode 2 16-bit white stays white", 0, kDirect, 2, 255, kWhite, kNoPattern, 0, 0x1234, 0xFFFF, 0xFFFF},
      {"mode 2 16-bit green 62 plus 62", 0, kDirect, 2, 255, kWhite, kNoPattern, 0, 0x07C0, 0x07C0, 0x0FC0},
      {"mode 2 32-bit Q 0 clears byte 3", 1, kDirect, 2, 255, kWhite, 0, 0, 0x00FFFFFF, 0x12345678, 0x00345678},
      {"mode 2 32-bit saturates, byte 3 the red carry", 1, kDirect, 2, 255, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x00FFFFFF, 0x01FFFFFF},
      {"mode 3 16-bit black minus 0", 0, kDirect, 3, 255, kWhite, 0, 0, 0xFFFF, 0, 0x0800},
      {"mode 3 16-bit black minus green 2", 0, kDirect, 3, 255, kWhite, kNoPattern, 0, 0x0040, 0, 0x0000},
      {"mode 3 32-bit black minus 0", 1, kDirect, 3, 255, kWhite, 0, 0, 0x00FFFFFF, 0, 0x00010100},
      {"mode 2 100 plus 100", 1, kDirect, 2, 255, kWhite, kNoPattern, 0, 0x00646464, 0xFF646464, 0x00C8C8C8},
      {"mode 2 200 plus 100", 1, kDirect, 2, 255, kWhite, kNoPattern, 0, 0x00646464, 0x00C8C8C8, 0x01FFFFFF},
      {"q 253 with T 255", 1, kDirect, 2, 255, kWhite, 255, 0, 0x00FFFFFF, 0, 0x00FDFDFD},
      {"q 252 with T and a 255", 1, kAlpha, 2, 255, kWhite, 255, 0, 0xFFFFFFFF, 0, 0x00FCFCFC},
      {"q 253 with a 255, flag off", 1, kAlpha, 2, 255, kWhite, kNoPattern, 0, 0xFFFFFFFF, 0, 0x00FDFDFD},
      {"q 255 with a 255, flag on", 1, kAlpha, 2, 255, kWhite, kNoPattern, 1, 0xFFFFFFFF, 0, 0x00FFFFFF},
      {"16-bit p 128", 0, kDirect, 2, 128, kWhite, kNoPattern, 0, 0xFFFF, 0, 0x7BEF},
      {"16-bit brightness after the alpha product", 0, kAlpha, 2, 255, 0x808080, kNoPattern, 0, 0x00C8001F, 0, 0x000C},
      {"alpha 0, flag off: byte 3 cleared", 1, kAlpha, 2, 255, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x12345678, 0x00345678},
  };
  // Order matters in the brightness row: 31 at alpha 200 is 24, and 24 at brightness 128 is 12.
  // Dimming first would give 15 and then 11.
  for (const PixelCase& c : cases) Check(c);
}

// Mode 4 multiplies the weight into the source factor, so weight 0 turns the destination black
// instead of leaving it alone; alpha 0 with the flag on is the exception and skips the pixel. Mode
// 11 fades from the destination towards the product, so p 0 changes nothing and black at p 128
// halves it.
TEST_F(BlendExamples, Multiply) {
  // White times white loses a step, 255 * 255 >> 8 = 254, and in mode 4 a threshold or flag-off
  // alpha of 255 costs one more each: 253, then 252. In 16-bit at brightness 0x80 the source's 31
  // drops to 15, and 31 * 15 >> 5 is 14, the red and blue of 0x73CE.
  const PixelCase cases[] = {
      {"mode 4 white on white, 32-bit", 1, kDirect, 4, 0, kWhite, kNoPattern, 0, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFEFEFE},
      {"mode 4 white on white, 16-bit", 0, kDirect, 4, 255, kWhite, kNoPattern, 0, 0xFFFF, 0xFFFF, 0xF7DE},
      {"mode 4 black keeps byte 3", 1, kDirect, 4, 255, kWhite, kNoPattern, 0, 0, 0xAB123456, 0xAB000000},
      {"mode 4 T 255", 1, kDirect, 4, 255, kWhite, 255, 0, 0x00FFFFFF, 0x00FFFFFF, 0x00FDFDFD},
      {"mode 4 T and a 255, flag off", 1, kAlpha, 4, 255, kWhite, 255, 0, 0xFFFFFFFF, 0x00FFFFFF, 0x00FCFCFC},
      {"mode 4 T 0", 1, kDirect, 4, 255, kWhite, 0, 0, 0x00FFFFFF, 0x00FFFFFF, 0},
      {"mode 4 alpha 0, flag off", 1, kAlpha, 4, 255, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x00FFFFFF, 0},
      {"mode 4 alpha 0, flag on", 1, kAlpha, 4, 255, kWhite, kNoPattern, 1, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF},
      {"mode 4 alpha 255, flag on", 1, kAlpha, 4, 255, kWhite, kNoPattern, 1, 0xFFFFFFFF, 0x00FFFFFF, 0x00FEFEFE},
      {"mode 4 alpha 255, flag off", 1, kAlpha, 4, 255, kWhite, kNoPattern, 0, 0xFFFFFFFF, 0x00FFFFFF, 0x00FDFDFD},
      {"mode 11 p 0 unchanged", 1, kDirect, 11, 0, kWhite, kNoPattern, 0, 0, 0x12345678, 0x12345678},
      {"mode 11 p 254 16-bit", 0, kDirect, 11, 254, kWhite, kNoPattern, 0, 0xFFFF, 0xFFFF, 0xFFFF},
      {"mode 11 p 254 32-bit", 1, kDirect, 11, 254, kWhite, kNoPattern, 0, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFEFEFE},
      {"mode 11 p 128 black, 32-bit", 1, kDirect, 11, 128, kWhite, kNoPattern, 0, 0, 0x00FFFFFF, 0x007F7F7F},
      {"mode 11 p 128 black, 16-bit blue", 0, kDirect, 11, 128, kWhite, kNoPattern, 0, 0, 0x001F, 0x0010},
      {"mode 11 black on 255, T 255", 1, kDirect, 11, 255, kWhite, 255, 0, 0, 0x00FFFFFF, 0x00010101},
      {"mode 11 finer green", 0, kAlpha, 11, 255, kWhite, kNoPattern, 0, 0x008000E0, 0x0120, 0x00A0},
      {"mode 11 alpha 255, flag on", 0, kAlpha, 11, 254, kWhite, kNoPattern, 1, 0x00FFFFFF, 0xFFFF, 0xFFFF},
      {"mode 11 alpha 255, flag off", 0, kAlpha, 11, 254, kWhite, kNoPattern, 0, 0x00FFFFFF, 0xFFFF, 0xF7DE},
      {"mode 4 brightness 0x808080", 0, kDirect, 4, 255, 0x808080, kNoPattern, 0, 0xFFFF, 0xFFFF, 0x73CE},
  };
  for (const PixelCase& c : cases) Check(c);
}

// Mode 10 blends with the complement of the source. The key test comes before the inversion and
// brightness after it, so brightness 0 gives black rather than white. With red brightness 128,
// black inverts to 255, dims to 128 and mixes to 128 * 255 >> 8 = 127, or 0x7F.
TEST_F(BlendExamples, InvertedAlphaBlend) {
  // At p 255 the 16-bit row gives the exact complement, while 32-bit is still weighted and stops
  // at 254. The p 0 row also sets a brightness and a pattern, to show that neither matters then.
  const PixelCase cases[] = {
      {"p 0 unchanged", 1, kAlpha, 10, 0, 0x123456, 255, 0, 0x80FFFFFF, 0x12345678, 0x12345678},
      {"p 255 16-bit: the complement", 0, kDirect, 10, 255, kWhite, kNoPattern, 0, 0xF800, 0x1234, 0x07FF},
      {"p 255 black on black keeps byte 3", 1, kDirect, 10, 255, kWhite, kNoPattern, 0, 0, 0xAB000000, 0xABFEFEFE},
      {"p 255 white gives 0", 1, kDirect, 10, 255, kWhite, kNoPattern, 0, 0x00FFFFFF, 0x00123456, 0},
      {"32-bit p 128", 1, kDirect, 10, 128, kWhite, kNoPattern, 0, 0x0000FFFF, 0x0000FFFF, 0x007F7F7F},
      {"16-bit blue p 128, 0 on 0", 0, kDirect, 10, 128, kWhite, kNoPattern, 0, 0, 0, 0x7BEF},
      {"16-bit blue p 128, 31 on 31", 0, kDirect, 10, 128, kWhite, kNoPattern, 0, 0x001F, 0x001F, 0x7BF0},
      {"brightness 0 gives black", 1, kDirect, 10, 255, 0, kNoPattern, 0, 0x00123456, 0x00FFFFFF, 0},
      {"brightness red 128", 1, kDirect, 10, 255, 0x80FFFF, kNoPattern, 0, 0, 0, 0x007FFEFE},
      {"p 254 alpha 255, flag on", 1, kAlpha, 10, 254, kWhite, kNoPattern, 1, 0xFF000000, 0, 0x00FDFDFD},
      {"p 254 alpha 255, flag off", 1, kAlpha, 10, 254, kWhite, kNoPattern, 0, 0xFF000000, 0, 0x00FCFCFC},
      {"threshold 0 unchanged", 0, kDirect, 10, 255, kWhite, 0, 0, 0, 0x1234, 0x1234},
      {"threshold 255, 16-bit blue", 0, kDirect, 10, 255, kWhite, 255, 0, 0xFFE0, 0, 0x001E},
      {"key compared before the inversion", 1, kPalette, 10, 255, kWhite, kNoPattern, 1, 0, 0x00ABCDEF, 0x00ABCDEF, 1},
  };
  for (const PixelCase& c : cases) Check(c);
}

}  // namespace blend_examples_test
